#pragma once
// Reads of a sequencing run or the oligos of a pool, one record at a
// time, through the project's sequence reader: FASTA, FASTQ or one
// sequence a line (an order sheet's second column when a line has tabs),
// plain or gzip-compressed, told apart by content, never by name. "-" is
// standard input. Each record is read into a buffer of its own budget:
// an input of one endless record (a gzip of gigabytes of one letter) is
// refused at that budget, never held.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenlix::pool {

// The letters of one record read at most: the longest oligo a pool makes
// is 200 letters and two primers of 255, reads a few hundred letters; an
// order sheet's line holds more than its oligo.
inline constexpr std::size_t kLongestOligoRecord = 1 << 16;

// A record longer than kLongestOligoRecord: `record` is its number, from 1.
class RecordTooLong : public std::runtime_error {
public:
    explicit RecordTooLong(std::uint64_t record);
    std::uint64_t record;
};

// The sequence of an order sheet's line (TSV or CSV): its longest field of
// A, C, G, T letters; empty for a title line.
std::string_view SequenceField(std::string_view line);

// What a record's letters give as a read: an order sheet's line its
// sequence field, trailing spaces and line ends dropped; empty for a record
// that holds none (passed over).
std::string_view ReadOfRecord(std::string_view letters);

// How a ReadSource reads.
struct ReadSourceOptions {
    // Threads that parse FASTA and FASTQ records, besides the caller's;
    // 0 or 1: the caller parses them.
    unsigned threads = 1;
    // The bytes of a block the parsing threads take at a time.
    std::size_t blockBytes = 256 << 10;
};

class ReadSource {
public:
    // Throws std::runtime_error naming the reason. With several threads the
    // records are the same, in the same order, as with one.
    explicit ReadSource(const std::string& path, const ReadSourceOptions& options = {});
    ~ReadSource();
    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    // The next record's letters (valid until the next call); false at the
    // end. Throws RecordTooLong past the budget, std::runtime_error on a
    // read error.
    bool Next(std::string_view& sequence);

    // For a progress bar: the bytes to read when known (a plain regular
    // file) and those read so far.
    std::optional<std::uint64_t> Size() const;
    std::uint64_t BytesConsumed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quenlix::pool
