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

class ReadSource {
public:
    explicit ReadSource(const std::string& path);  // throws std::runtime_error naming the reason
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
