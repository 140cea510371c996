#pragma once
// Sources of a record's letters in blocks, and a spool that keeps one
// record so that it can be read again, forward or reverse-complemented from
// its end. The spool holds a record in memory up to a limit and moves a
// longer one into a spill file (platform/SpillFile.h), so a record larger
// than the memory still reads back in blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/SpillFile.h"
#include "tools/ReverseComplement.h"
#include "tools/SequenceReader.h"

namespace quenlix::tools {

class LetterSource {
public:
    virtual ~LetterSource() = default;
    // Up to `capacity` letters; 0 once there are no more.
    virtual std::size_t Read(char* destination, std::size_t capacity) = 0;
};

// The letters of the reader's current record. With `strict`, the first
// byte that is not A, C, G or T (upper case) throws SequenceReadError with
// its 1-based position in the record: line ends of the record formats are
// no part of the letters and so never counted.
class RecordLetters : public LetterSource {
public:
    RecordLetters(SequenceReader& reader, bool strict) : reader_(reader), strict_(strict) {}
    std::size_t Read(char* destination, std::size_t capacity) override;

private:
    void Check(const char* letters, std::size_t count) const;

    SequenceReader& reader_;
    bool strict_;
    std::uint64_t position_ = 0;  // letters handed over so far
};

// What a record may take in memory before it moves to a spill file, and
// where that file goes.
struct SpoolOptions {
    static constexpr std::size_t kDefaultMemoryLimit = 8 << 20;
    std::size_t memoryLimit = kDefaultMemoryLimit;
    files::SpillOptions spill;
};

class RecordSpool {
public:
    static constexpr std::size_t kDefaultMemoryLimit = SpoolOptions::kDefaultMemoryLimit;

    explicit RecordSpool(std::size_t memoryLimit = kDefaultMemoryLimit, files::SpillOptions spill = {})
        : limit_(memoryLimit), file_(std::move(spill)) {}
    explicit RecordSpool(const SpoolOptions& options) : RecordSpool(options.memoryLimit, options.spill) {}
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    // Replaces what the spool held with every letter `source` gives. A
    // spill file that fails throws SequenceReadError naming it.
    void Load(LetterSource& source);
    std::uint64_t Size() const { return size_; }
    bool InFile() const { return file_.IsOpen(); }
    // Exactly `count` letters from `offset` on, which lie inside the record.
    void ReadAt(std::uint64_t offset, char* destination, std::size_t count) const;
    // The same letters reverse-complemented: destination[0] is the
    // complement of the letter at offset + count - 1.
    void ReverseComplementAt(std::uint64_t offset, std::size_t count, char* destination,
                             const std::array<char, 256>& complement) const;

private:
    void MoveToFile();
    void Append(const char* letters, std::size_t count);

    std::size_t limit_;
    std::vector<char> memory_;
    // Made once and kept, so that a run of many short records allocates
    // nothing per record.
    std::vector<char> block_;
    mutable std::vector<char> scratch_;
    files::SpillFile file_;  // made once a record outgrows the memory, then kept
    std::uint64_t size_ = 0;
};

// The spooled record from its first letter on.
class SpoolForward : public LetterSource {
public:
    explicit SpoolForward(const RecordSpool& spool) : spool_(spool) {}
    std::size_t Read(char* destination, std::size_t capacity) override;

private:
    const RecordSpool& spool_;
    std::uint64_t offset_ = 0;
};

// The spooled record backwards, read in blocks from its end.
class SpoolReverse : public LetterSource {
public:
    explicit SpoolReverse(const RecordSpool& spool) : spool_(spool), end_(spool.Size()) {}
    std::size_t Read(char* destination, std::size_t capacity) override;

private:
    const RecordSpool& spool_;
    std::uint64_t end_;
};

// The reverse complement of the spooled record, read in blocks from its end.
class SpoolReverseComplement : public LetterSource {
public:
    SpoolReverseComplement(const RecordSpool& spool, NucleicAcid acid)
        : spool_(spool), complement_(ComplementTable(acid)), end_(spool.Size()) {}
    std::size_t Read(char* destination, std::size_t capacity) override;

private:
    const RecordSpool& spool_;
    const std::array<char, 256>& complement_;
    std::uint64_t end_;  // letters not read yet lie before this offset
};

}  // namespace quenlix::tools
