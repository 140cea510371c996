#pragma once
// The records of a FASTA or FASTQ input parsed on several threads. One
// thread takes the input's bytes from the sequence reader and cuts them
// into blocks of whole records (FASTA before a '>' that begins a line;
// FASTQ after the quality of a record read by its four-line shape from a
// start known to be one); the parsers turn each block into its reads, and
// Next hands them out in the input's order: the same reads, in the same
// order, as reading record by record.
//
// Only records of the plain shapes are parsed here: a FASTA header up to
// the longest name, a FASTQ record of one sequence line, its '+' line and
// one quality line as long as the sequence, and no record of more letters
// than a read holds. At the first record of any other shape (a wrapped
// FASTQ record, a damaged one, one too long) the threads stop and the bytes
// from that record on go back to the sequence reader, which reads on as it
// always does: its messages, its line numbers, its limits.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix::engine {
class Workers;
}
namespace quenlix::tools {
class SequenceReader;
}

namespace quenlix::pool {

class ReadBlocks {
public:
    // `reader` is between records, of FASTA or FASTQ; it is read only by
    // this object's threads until Next returns false or it is destroyed.
    // Throws std::system_error when the system gives no thread.
    ReadBlocks(tools::SequenceReader& reader, bool fastq, unsigned parsers, std::size_t blockBytes);
    ReadBlocks(const ReadBlocks&) = delete;
    ReadBlocks& operator=(const ReadBlocks&) = delete;
    ~ReadBlocks();

    // The next read as ReadSource gives it (valid until the next call);
    // false at the input's end or once the rest went back to the reader
    // (HandedBack). Rethrows what a parser threw.
    bool Next(std::string_view& read);
    bool HandedBack() const { return handedBack_; }
    // Records passed so far, the empty ones too (the reader numbers on).
    std::uint64_t Records() const { return records_; }
    // Bytes of the blocks whose reads were handed out, for progress.
    std::uint64_t BytesConsumed() const { return bytesConsumed_; }

    // The most bytes a record's block grows to before the reader takes it.
    static constexpr std::size_t kLongestBlock = 4 << 20;

private:
    enum class State { Free, Filled, Parsing, Parsed };
    struct Block {
        std::vector<char> bytes;
        std::size_t size = 0;
        bool final = false;          // ends at the input's end
        bool rest = false;           // the bytes for the reader to read on from
        std::exception_ptr failure;  // with `rest`: what reading on threw
        State state = State::Free;
        // What the parse made of it.
        std::string text;
        std::vector<std::uint32_t> ends;  // of each read in `text`
        std::uint64_t records = 0;
        std::uint64_t lines = 0;
        std::size_t parsed = 0;   // bytes parsed; short of `size` when the reader takes over
        std::exception_ptr parseFailure;
    };

    void Cut();
    void Parse();
    bool TakeMore(std::vector<char>& work, std::size_t& used, std::size_t want, std::exception_ptr& failure, bool& ended);
    bool Hand(std::vector<char>& work, std::size_t size, bool final, bool rest, std::exception_ptr failure);
    void ParseBlock(Block& block) const;
    void GiveRestBack(Block& from);
    void Stop();

    tools::SequenceReader& reader_;
    const bool fastq_;
    const std::size_t blockBytes_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t handed_ = 0;     // blocks cut so far
    std::uint64_t nextParse_ = 0;  // the next block a parser takes
    std::uint64_t reading_ = 0;    // the block Next is in
    bool cutDone_ = false;         // the cutter handed its last block
    bool stopping_ = false;
    std::vector<char> carry_;      // bytes the cutter took and had not handed when stopped
    std::size_t carryUsed_ = 0;
    std::exception_ptr carryFailure_;

    Block* current_ = nullptr;
    std::size_t index_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t bytesConsumed_ = 0;
    bool handedBack_ = false;
    bool over_ = false;
    std::unique_ptr<engine::Workers> threads_;
};

}  // namespace quenlix::pool
