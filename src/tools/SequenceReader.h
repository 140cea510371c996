#pragma once
// Reads sequence records from a file or standard input ("-"): FASTA, FASTQ,
// one sequence a line, or the raw bytes as one record. Every format but raw
// is read through zlib, which recognises gzip by its magic bytes and reads
// any other input as it is, so a compressed and a plain file read alike.
//
// Two ways to read:
//  - record by record with Next(SequenceRecord&), which holds a whole
//    record: fine for short reads;
//  - streaming: NextRecord() moves to a record and sets Name(), then
//    ReadLetters() hands its letters in blocks until it returns 0. Memory
//    stays the reader's buffer, whatever the record's length.
//
// In the record formats line ends (LF, and a CR before it) are not part of
// the sequence. Nothing else is changed: case, spaces and any other byte
// reach the caller as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace quenlix::tools {

enum class SequenceFormat { Raw, Fasta, Fastq, Lines, Auto };

// "raw", "fasta", "fastq", "lines", "auto"; none for anything else.
std::optional<SequenceFormat> ParseSequenceFormat(std::string_view name);
std::string_view NameOf(SequenceFormat format);

// An input that cannot be read, or does not hold records of its format.
class SequenceReadError : public Failure {
public:
    SequenceReadError(std::string source, std::string reason);
    const std::string& Source() const { return source_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string source_;
    std::string reason_;
};

struct SequenceRecord {
    std::string name;      // the header line without '>' or '@' (id and description)
    std::string sequence;  // the letters, line ends removed
};

class SequenceReader {
public:
    // `path` "-" is standard input. Auto picks the format by content: FASTA
    // for a first byte '>', FASTQ for '@', one sequence a line when the
    // start of the input holds a line end, raw otherwise.
    SequenceReader(const std::string& path, SequenceFormat format);
    SequenceReader(const SequenceReader&) = delete;
    SequenceReader& operator=(const SequenceReader&) = delete;
    ~SequenceReader();

    // The format read (never Auto).
    SequenceFormat Format() const { return format_; }
    // The name messages use: the path, or "standard input".
    const std::string& SourceName() const { return sourceName_; }
    // The size of a regular file (compressed size for gzip), for progress.
    std::optional<std::uint64_t> Size() const { return size_; }
    // Whether the input is gzip (known once the first bytes are read).
    bool Compressed() const;
    // Input bytes consumed so far (after decompression), for progress.
    std::uint64_t BytesConsumed() const { return consumed_ + pos_; }

    // Moves to the next record, skipping what is left of the current one.
    // False at the end of the input. Raw input is exactly one record, with
    // an empty name; in the lines format a record is named by its line
    // number.
    bool NextRecord();
    const std::string& Name() const { return name_; }

    // Copies up to `capacity` letters of the current record; 0 once the
    // record has no more.
    std::size_t ReadLetters(char* destination, std::size_t capacity);

    // The whole next record; false at the end.
    bool Next(SequenceRecord& record);

    // FASTQ: with KeepQuality(true), once ReadLetters has returned 0 the
    // record's quality can be read in blocks, until ReadQuality returns 0.
    // Otherwise (and for what is not read) the quality is skipped.
    void KeepQuality(bool keep) { keepQuality_ = keep; }
    std::size_t ReadQuality(char* destination, std::size_t capacity);

private:
    void OpenPath(const std::string& path);
    void Release();  // closes the gzip stream and the descriptor this reader owns
    void DetectFormat();
    bool Fill();  // keeps unread bytes; false when no byte could be added
    bool AtEnd();
    int Peek();   // the next byte, or -1 at the end
    void SkipBlankLines();
    std::string ReadLine();
    void SkipLine();
    std::size_t ReadLineLetters(char* destination, std::size_t capacity);
    bool RecordEndsHere();
    void FinishQualityLine();
    void SkipQuality();
    [[noreturn]] void Fail(const std::string& reason) const;

    SequenceFormat format_;
    std::string sourceName_;
    std::optional<std::uint64_t> size_;
    int fd_ = -1;
    bool ownsFd_ = false;
    void* gz_ = nullptr;  // gzFile, kept out of the header
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t consumed_ = 0;  // bytes dropped from the buffer's front

    std::string name_;
    bool inRecord_ = false;
    bool atLineStart_ = true;
    std::uint64_t recordLetters_ = 0;
    std::uint64_t lineNumber_ = 0;  // lines format: lines started so far
    bool rawDone_ = false;
    bool keepQuality_ = false;
    bool qualityPending_ = false;   // the quality's characters are next
    std::uint64_t qualityLeft_ = 0;  // of them, not read yet
};

}  // namespace quenlix::tools
