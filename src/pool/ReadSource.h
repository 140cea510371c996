#pragma once
// Reads of a sequencing run or the oligos of a pool, one record at a
// time, through the project's sequence reader: FASTA, FASTQ or one
// sequence a line (an order sheet's second column when a line has tabs),
// plain or gzip-compressed, told apart by content, never by name. "-" is
// standard input.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenlix::pool {

// The sequence of an order sheet's line (TSV or CSV): its longest field of
// A, C, G, T letters; empty for a title line.
std::string_view SequenceField(std::string_view line);

class ReadSource {
public:
    explicit ReadSource(const std::string& path);  // throws std::runtime_error naming the reason
    ~ReadSource();
    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    // The next record's letters; false at the end. Throws on a read error.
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
