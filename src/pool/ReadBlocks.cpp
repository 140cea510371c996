#include "pool/ReadBlocks.h"

#include <algorithm>
#include <cstring>

#include "engine/Workers.h"
#include "pool/ReadSource.h"
#include "tools/SequenceReader.h"

namespace quenlix::pool {

namespace {

// What the bytes from a record's start hold.
enum class Shape {
    Whole,  // a record of the plain shape, ending at `end`
    Short,  // the start of one: its end lies beyond the bytes
    Other,  // a record of another shape, or damaged: the reader's to read
    None,   // no record: blank lines to the end
};

struct Span {
    Shape shape;
    std::size_t end = 0;  // with Whole: past its last line end
    std::size_t lettersBegin = 0, lettersEnd = 0;  // FASTQ: its sequence line
    std::uint64_t lines = 0;  // line ends up to `end`
};

const char* FindLineEnd(const char* from, const char* end) {
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

// Where the bytes run out: at the input's end a record cut short is one
// the reader must judge; anywhere else its end is still to come.
Span RunOut(bool final) { return {final ? Shape::Other : Shape::Short}; }

// A FASTQ record of four lines from `at`, after any blank lines: '@' and a
// header up to the longest name, one sequence line, a '+' line, and one
// quality line of the sequence's length.
Span FastqRecord(const char* bytes, std::size_t size, std::size_t at, bool final) {
    const char* const end = bytes + size;
    const char* p = bytes + at;
    Span span{Shape::Whole};
    while (p < end && *p == '\n') ++p, ++span.lines;
    if (p == end) return {Shape::None, size, 0, 0, span.lines};
    if (*p != '@') return {Shape::Other};
    const char* lineEnd = FindLineEnd(p + 1, end);
    if (lineEnd == nullptr) return static_cast<std::size_t>(end - p - 1) > tools::kLongestName ? Span{Shape::Other} : RunOut(final);
    if (static_cast<std::size_t>(lineEnd - p - 1) > tools::kLongestName) return {Shape::Other};
    const char* letters = lineEnd + 1;
    if (letters == end) return RunOut(final);
    if (*letters == '+') return {Shape::Other};  // no sequence line: the reader's case
    lineEnd = FindLineEnd(letters, end);
    if (lineEnd == nullptr) return static_cast<std::size_t>(end - letters) > kLongestOligoRecord ? Span{Shape::Other} : RunOut(final);
    const auto length = static_cast<std::size_t>(lineEnd - letters);
    if (length > kLongestOligoRecord) return {Shape::Other};
    const char* plus = lineEnd + 1;
    if (plus == end) return RunOut(final);
    if (*plus != '+') return {Shape::Other};  // a sequence of several lines
    lineEnd = FindLineEnd(plus, end);
    if (lineEnd == nullptr) return RunOut(final);
    const char* quality = lineEnd + 1;
    if (static_cast<std::size_t>(end - quality) < length) return RunOut(final);
    if (std::memchr(quality, '\n', length) != nullptr) return {Shape::Other};  // a quality of several lines
    const char* after = quality + length;
    span.lettersBegin = static_cast<std::size_t>(letters - bytes);
    span.lettersEnd = span.lettersBegin + length;
    span.lines += 3;
    if (after == end) {
        if (!final) return {Shape::Short};  // its line end may follow
        span.end = size;
        return span;
    }
    if (*after != '\n') return {Shape::Other};  // a quality longer than the sequence
    span.end = static_cast<std::size_t>(after + 1 - bytes);
    ++span.lines;
    return span;
}

// The last place in bytes[1, size) where a FASTA record begins ('>' at a
// line's start); 0 for none.
std::size_t LastFastaStart(const char* bytes, std::size_t size) {
    for (std::size_t end = size; end > 1;) {
        const void* mark = memrchr(bytes + 1, '>', end - 1);
        if (mark == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
        if (bytes[at - 1] == '\n') return at;
        end = at;
    }
    return 0;
}

// The reads of one block, appended to `text` as ReadSource gives them.
class BlockReads {
public:
    BlockReads(std::string& text, std::vector<std::uint32_t>& ends) : text_(text), ends_(ends) {}
    void Begin() { start_ = text_.size(); }
    void Letters(const char* from, std::size_t count) { text_.append(from, count); }
    std::size_t Count() const { return text_.size() - start_; }
    void Drop() { text_.resize(start_); }
    // The record's letters become its read, or nothing when it holds none.
    void End() {
        const std::string_view read = ReadOfRecord(std::string_view(text_).substr(start_));
        if (read.empty()) {
            Drop();
            return;
        }
        std::memmove(text_.data() + start_, read.data(), read.size());
        text_.resize(start_ + read.size());
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

private:
    std::string& text_;
    std::vector<std::uint32_t>& ends_;
    std::size_t start_ = 0;
};

// A FASTA record from `at`: its letters go to `reads`. The bytes end where
// a record ends (before a '>' at a line's start, or at the input's end).
Span FastaRecord(const char* bytes, std::size_t size, std::size_t at, BlockReads& reads) {
    const char* const end = bytes + size;
    const char* p = bytes + at;
    Span span{Shape::Whole};
    while (p < end && *p == '\n') ++p, ++span.lines;
    if (p == end) return {Shape::None, size, 0, 0, span.lines};
    if (*p != '>') return {Shape::Other};
    const char* lineEnd = FindLineEnd(p + 1, end);
    if (static_cast<std::size_t>((lineEnd ? lineEnd : end) - p - 1) > tools::kLongestName) return {Shape::Other};
    p = lineEnd ? lineEnd + 1 : end;
    span.lines += lineEnd ? 1 : 0;
    reads.Begin();
    while (p < end && *p != '>') {
        lineEnd = FindLineEnd(p, end);
        const char* lettersEnd = lineEnd ? lineEnd : end;
        reads.Letters(p, static_cast<std::size_t>(lettersEnd - p));
        if (reads.Count() > kLongestOligoRecord) {
            reads.Drop();
            return {Shape::Other};
        }
        p = lineEnd ? lineEnd + 1 : end;
        span.lines += lineEnd ? 1 : 0;
    }
    reads.End();
    span.end = static_cast<std::size_t>(p - bytes);
    return span;
}

}  // namespace

ReadBlocks::ReadBlocks(tools::SequenceReader& reader, bool fastq, unsigned parsers, std::size_t blockBytes)
    : reader_(reader), fastq_(fastq), blockBytes_(std::max<std::size_t>(blockBytes, 1)), blocks_(parsers + 3) {
    threads_ = std::make_unique<engine::Workers>(parsers + 1);
    threads_->Launch(parsers + 1, [this](unsigned part) { part == 0 ? Cut() : Parse(); });
}

ReadBlocks::~ReadBlocks() { Stop(); }

void ReadBlocks::Stop() {
    if (!threads_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    try {
        threads_->Wait();
    } catch (...) {
        // The cutter and the parsers keep what they meet in the blocks.
    }
    threads_.reset();
}

// Reads until `want` bytes are held, the input ends or reading fails.
bool ReadBlocks::TakeMore(std::vector<char>& work, std::size_t& used, std::size_t want, std::exception_ptr& failure,
                          bool& ended) {
    if (work.size() < want) work.resize(want);
    try {
        while (used < want && !ended) {
            const std::size_t got = reader_.TakeBytes(work.data() + used, want - used);
            if (got == 0) ended = true;
            used += got;
        }
    } catch (...) {
        failure = std::current_exception();
        return false;
    }
    return true;
}

// The block of bytes work[0, size) to the parsers, once a place is free;
// `work` gets that place's old buffer. False when stopping: the bytes stay
// in `work`.
bool ReadBlocks::Hand(std::vector<char>& work, std::size_t size, bool final, bool rest, std::exception_ptr failure) {
    std::unique_lock lock(mutex_);
    Block& block = blocks_[handed_ % blocks_.size()];
    changed_.wait(lock, [&] { return stopping_ || block.state == State::Free; });
    if (stopping_) return false;
    block.bytes.swap(work);
    block.size = size;
    block.final = final;
    block.rest = rest;
    block.failure = failure;
    block.state = State::Filled;
    ++handed_;
    if (rest) cutDone_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

// Cuts the input into blocks of whole records, each about blockBytes_
// long; a record that reaches kLongestBlock alone, or one of another shape,
// begins the rest, which goes back to the reader.
void ReadBlocks::Cut() {
    std::vector<char> work, next;
    std::size_t used = 0;
    std::size_t want = blockBytes_;
    bool ended = false;
    std::exception_ptr failure;
    auto keepCarry = [&] {
        const std::lock_guard lock(mutex_);
        if (!stopping_) return false;
        carry_ = std::move(work);
        carryUsed_ = used;
        carryFailure_ = failure;
        return true;
    };
    // The bytes held, for the reader to read on from.
    auto handRest = [&] {
        if (Hand(work, used, ended, true, failure)) {
            used = 0;
        } else {
            keepCarry();
        }
    };
    for (;;) {
        if (keepCarry()) return;
        if (!TakeMore(work, used, want, failure, ended)) {
            handRest();
            return;
        }
        std::size_t cut = 0;
        bool other = false;
        if (fastq_) {
            for (;;) {
                const Span span = FastqRecord(work.data(), used, cut, ended);
                if (span.shape == Shape::Whole || span.shape == Shape::None) cut = span.end;
                if (span.shape != Shape::Whole) {
                    other = span.shape == Shape::Other;
                    break;
                }
            }
        } else {
            cut = ended ? used : LastFastaStart(work.data(), used);
        }
        if (cut == 0 && !other && !ended) {
            // Not one whole record yet: a longer block, up to the longest.
            if (used >= kLongestBlock) {
                handRest();
                return;
            }
            want = std::max(used + blockBytes_, 2 * used);  // doubling: each walk from the start pays
            continue;
        }
        want = blockBytes_;
        const bool final = ended && !other && cut == used;
        if (next.size() < std::max(used - cut, blockBytes_)) next.resize(std::max(used - cut, blockBytes_));
        std::memcpy(next.data(), work.data() + cut, used - cut);
        if (cut > 0 && !Hand(work, cut, final, false, nullptr)) {
            keepCarry();  // the block was not taken: its bytes are still in `work`
            return;
        }
        work.swap(next);
        used -= cut;
        if (other) {
            handRest();
            return;
        }
        if (final || (ended && used == 0)) {
            const std::lock_guard lock(mutex_);
            cutDone_ = true;
            changed_.notify_all();
            return;
        }
    }
}

void ReadBlocks::Parse() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || nextParse_ < handed_ || cutDone_; });
        if (stopping_ || nextParse_ == handed_) return;
        Block& block = blocks_[nextParse_++ % blocks_.size()];
        block.state = State::Parsing;
        lock.unlock();
        block.text.clear();
        block.ends.clear();
        block.records = block.lines = block.parsed = 0;
        block.parseFailure = nullptr;
        if (!block.rest) {
            try {
                ParseBlock(block);
            } catch (...) {
                block.parseFailure = std::current_exception();
            }
        }
        lock.lock();
        block.state = State::Parsed;
        lock.unlock();
        changed_.notify_all();
    }
}

void ReadBlocks::ParseBlock(Block& block) const {
    block.text.reserve(block.size);
    BlockReads reads(block.text, block.ends);
    const char* bytes = block.bytes.data();
    std::size_t at = 0;
    while (at < block.size) {
        Span span;
        if (fastq_) {
            span = FastqRecord(bytes, block.size, at, block.final);
            if (span.shape == Shape::Whole) {
                reads.Begin();
                reads.Letters(bytes + span.lettersBegin, span.lettersEnd - span.lettersBegin);
                reads.End();
            }
        } else {
            span = FastaRecord(bytes, block.size, at, reads);
        }
        if (span.shape == Shape::None) {
            block.lines += span.lines;
            at = block.size;
            break;
        }
        if (span.shape != Shape::Whole) break;
        ++block.records;
        block.lines += span.lines;
        at = span.end;
    }
    block.parsed = at;
}

bool ReadBlocks::Next(std::string_view& read) {
    for (;;) {
        if (handedBack_ || over_) return false;
        if (current_ != nullptr) {
            if (index_ < current_->ends.size()) {
                const std::uint32_t start = index_ == 0 ? 0 : current_->ends[index_ - 1];
                read = std::string_view(current_->text.data() + start, current_->ends[index_] - start);
                ++index_;
                return true;
            }
            records_ += current_->records;
            lines_ += current_->lines;
            bytesConsumed_ += current_->parsed;
            if (current_->rest || current_->parsed < current_->size) {
                GiveRestBack(*current_);
                return false;
            }
            {
                const std::lock_guard lock(mutex_);
                current_->state = State::Free;
                ++reading_;
                current_ = nullptr;
            }
            changed_.notify_all();
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return (reading_ < handed_ && blocks_[reading_ % blocks_.size()].state == State::Parsed) ||
                   (cutDone_ && reading_ == handed_);
        });
        if (reading_ == handed_) {
            over_ = true;
            lock.unlock();
            Stop();
            return false;
        }
        current_ = &blocks_[reading_ % blocks_.size()];
        index_ = 0;
        if (current_->parseFailure) std::rethrow_exception(current_->parseFailure);
    }
}

// Everything after the reads handed out goes back to the reader: the rest
// of this block, the blocks cut after it, the bytes the cutter held.
void ReadBlocks::GiveRestBack(Block& from) {
    Stop();
    std::string rest(from.bytes.data() + from.parsed, from.size - from.parsed);
    std::exception_ptr failure = from.failure;
    for (std::uint64_t later = reading_ + 1; later < handed_; ++later) {
        const Block& block = blocks_[later % blocks_.size()];
        rest.append(block.bytes.data(), block.size);
        failure = block.failure;
    }
    rest.append(carry_.data(), carryUsed_);
    if (carryFailure_) failure = carryFailure_;
    handedBack_ = true;
    reader_.GiveBack(rest, lines_, failure);
}

}  // namespace quenlix::pool
