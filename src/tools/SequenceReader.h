#pragma once
// Reads sequence records from a file or standard input ("-"): FASTA, FASTQ,
// one sequence a line, or the raw bytes as one record. In every format but
// raw a gzip input (known by its magic bytes) is decompressed, so that a
// compressed and a plain file read alike.
//
// Two ways to read:
//  - record by record with Next(SequenceRecord&), which holds a whole
//    record: fine for short reads;
//  - streaming: NextRecord() moves to a record and sets Name(), then
//    ReadLetters() hands its letters in blocks until it returns 0. Memory
//    stays the reader's buffer, whatever the record's length.
//
// In the record formats a line ends at LF, CR LF or a lone CR (old Mac
// files), and line ends are not part of the sequence; a UTF-8 byte-order
// mark at the start is dropped. Nothing else is changed: case, spaces and
// any other byte reach the caller as they are. Raw input keeps every byte.
//
// Memory stays bounded whatever the input holds: a header line longer than
// kLongestName is refused with a message that names the input and the
// limit, and so is a record longer than the limit Next is given.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace quenlix::tools {

class GzipInflater;
class InflateAhead;

// RecordsOrRaw has no name of its own: it is what a command reads when the
// user names no format and a DNA text must give the window's bytes. FASTA
// for a first byte '>', FASTQ for '@' (after a byte-order mark and blank
// lines, gzip decompressed first), and otherwise raw with every byte kept.
enum class SequenceFormat { Raw, Fasta, Fastq, Lines, Auto, RecordsOrRaw };

// "raw", "fasta", "fastq", "lines", "auto"; none for anything else.
std::optional<SequenceFormat> ParseSequenceFormat(std::string_view name);
std::string_view NameOf(SequenceFormat format);

// How many first bytes the content tests look at.
inline constexpr std::size_t kFormatWindow = 1 << 16;

// Whether the first bytes of an input show gzip, or FASTA or FASTQ (a '>'
// or '@' after a byte-order mark and blank lines): what RecordsOrRaw reads
// as records, a DNA text never being either.
bool StartsLikeRecordsOrGzip(std::string_view start);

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

// The longest header line read, in bytes: far beyond any real header, and
// small enough that every record command runs in a few megabytes.
inline constexpr std::size_t kLongestName = 1 << 20;
// The longest record Next holds by default.
inline constexpr std::size_t kLongestWholeRecord = 256u << 20;

struct SequenceRecord {
    std::string name;      // the header line without '>' or '@' (id and description)
    std::string sequence;  // the letters, line ends removed
};

class SequenceReader {
public:
    // `path` "-" is standard input. Auto picks the format by content: FASTA
    // for a first byte '>', FASTQ for '@' (after a byte-order mark and blank
    // lines), nothing for an empty input, one sequence a line when the input
    // holds a line end anywhere, and raw (one record) when it holds none,
    // however long its lines are: until the first line ends the reader reads
    // it as a line, and Format() says Lines.
    SequenceReader(const std::string& path, SequenceFormat format);
    SequenceReader(const SequenceReader&) = delete;
    SequenceReader& operator=(const SequenceReader&) = delete;
    ~SequenceReader();

    // The format read (never Auto or RecordsOrRaw).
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

    // The whole next record; false at the end. A record longer than
    // `longest` letters is refused, naming the input and the limit.
    bool Next(SequenceRecord& record, std::size_t longest = kLongestWholeRecord);

    // FASTQ: with KeepQuality(true), once ReadLetters has returned 0 the
    // record's quality can be read in blocks, until ReadQuality returns 0.
    // Otherwise (and for what is not read) the quality is skipped.
    void KeepQuality(bool keep) { keepQuality_ = keep; }
    std::size_t ReadQuality(char* destination, std::size_t capacity);

    // For a reader that parses the records itself, on threads of its own
    // say: the input's bytes from here on, line ends already LF and a
    // byte-order mark dropped; 0 at the end. Only between records, and
    // only FASTA or FASTQ.
    std::size_t TakeBytes(char* destination, std::size_t capacity);
    // Puts bytes taken and not parsed back in front of those still to be
    // read, so that NextRecord goes on from there as if they had never
    // left. `linesBefore`: the line ends read before them, for messages.
    // `failure`, when given, is what reading on after them threw: it is
    // thrown again once they are read.
    void GiveBack(std::string_view bytes, std::uint64_t linesBefore, std::exception_ptr failure);

private:
    void OpenPath(const std::string& path);
    void Release();  // closes the descriptor this reader owns
    void StartInput();  // reads the first bytes; decompresses gzip from there on
    void DetectFormat();
    void StartRecords();  // drops a byte-order mark, reads line ends as LF
    bool Fill();  // keeps unread bytes; false when no byte could be added
    std::size_t ReadInput(char* destination, std::size_t capacity);
    void NormalizeLineEnds(std::size_t from);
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
    std::unique_ptr<GzipInflater> gzip_;
    std::unique_ptr<InflateAhead> ahead_;  // gzip_ read on a thread of its own
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t consumed_ = 0;  // bytes dropped from the buffer's front
    bool lineEndsAsLf_ = false;   // CR LF and CR are made LF as bytes arrive
    bool crBeforeEnd_ = false;    // the last byte read was a CR: a LF next is its
    bool undecided_ = false;      // Auto: lines, or raw if no line ever ends
    std::exception_ptr failure_;  // thrown again by every read after the bytes given back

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
