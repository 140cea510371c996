#include "tools/SequenceReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileAccess.h"
#include "platform/Names.h"
#include "platform/SystemCalls.h"
#include "tools/GzipInflater.h"
#include "tools/InflateAhead.h"

namespace quenlix::tools {

namespace {

// Large enough that a read call moves a good share of a megabyte; the
// buffer is the reader's whole memory, whatever the records' lengths.
constexpr std::size_t kBufferSize = 1 << 20;

constexpr const char* kStandardInputName = "standard input";

struct FormatName {
    SequenceFormat format;
    std::string_view name;
};
constexpr std::array<FormatName, 5> kFormatNames = {{
    {SequenceFormat::Raw, "raw"},
    {SequenceFormat::Fasta, "fasta"},
    {SequenceFormat::Fastq, "fastq"},
    {SequenceFormat::Lines, "lines"},
    {SequenceFormat::Auto, "auto"},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A byte as a message shows it: printable ones quoted, the others in hex.
std::string Shown(int byte) {
    if (byte < 0) {
        return "the end of the input";
    }
    char text[16];
    if (byte >= 0x21 && byte < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", byte);
    } else {
        std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    }
    return text;
}

}  // namespace

std::optional<SequenceFormat> ParseSequenceFormat(std::string_view name) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view NameOf(SequenceFormat format) {
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "";
}

bool StartsLikeRecordsOrGzip(std::string_view start) {
    if (StartsLikeGzip(start)) {
        return true;
    }
    if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        start.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t first = start.find_first_not_of("\r\n");
    return first != std::string_view::npos && (start[first] == '>' || start[first] == '@');
}

SequenceReadError::SequenceReadError(std::string source, std::string reason)
    : Failure(source + ": " + reason), source_(std::move(source)), reason_(std::move(reason)) {}

SequenceReader::SequenceReader(const std::string& path, SequenceFormat format)
    : format_(format), buffer_(kBufferSize) {
    OpenPath(path);
    try {
        StartInput();
        if (format_ == SequenceFormat::Auto || format_ == SequenceFormat::RecordsOrRaw) {
            DetectFormat();
        }
        if (format_ != SequenceFormat::Raw) {
            StartRecords();
        }
    } catch (...) {
        // A constructor that throws runs no destructor: the input that
        // cannot be read (damaged gzip data, say) is closed here.
        Release();
        throw;
    }
}

SequenceReader::~SequenceReader() {
    Release();
}

void SequenceReader::Release() {
    ahead_.reset();
    gzip_.reset();
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SequenceReader::Compressed() const {
    return gzip_ != nullptr;
}

void SequenceReader::OpenPath(const std::string& path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        sourceName_ = kStandardInputName;
    } else {
        sourceName_ = path;
        fd_ = files::OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw SequenceReadError(sourceName_, files::ReasonOf(errno));
        }
        ownsFd_ = true;
    }
    struct stat info {};
    if (files::Status(fd_, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            if (ownsFd_) {
                ::close(fd_);
            }
            throw SequenceReadError(sourceName_, "it is a folder, not a file");
        }
        if (S_ISREG(info.st_mode)) {
            size_ = static_cast<std::uint64_t>(info.st_size);
        }
    }
}

// Raw input is read as it is. Every other format looks at the first two
// bytes: gzip's magic bytes make the rest of the input go through inflate.
void SequenceReader::StartInput() {
    if (format_ == SequenceFormat::Raw) {
        return;
    }
    while (end_ < 2 && Fill()) {
    }
    if (StartsLikeGzip(std::string_view(buffer_.data(), end_))) {
        gzip_ = std::make_unique<GzipInflater>(fd_, sourceName_, std::string_view(buffer_.data(), end_));
        // A regular file is inflated ahead of the parsing, on a thread of
        // its own. A pipe is not: a reader that stops early must not wait
        // for a writer that may never write again.
        if (size_) ahead_ = std::make_unique<InflateAhead>(*gzip_);
        end_ = 0;
        eof_ = false;
    }
}

// Looks at the first bytes only; they stay in the buffer for the records.
void SequenceReader::DetectFormat() {
    while (end_ < kFormatWindow && Fill()) {
    }
    std::string_view start(buffer_.data(), end_);
    const bool recordsOnly = format_ == SequenceFormat::RecordsOrRaw;
    if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        start.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t first = start.find_first_not_of("\r\n");
    const char firstByte = first == std::string_view::npos ? '\0' : start[first];
    if (firstByte == '>') {
        format_ = SequenceFormat::Fasta;
    } else if (firstByte == '@') {
        format_ = SequenceFormat::Fastq;
    } else if (recordsOnly) {
        format_ = SequenceFormat::Raw;
    } else if (start.empty()) {
        format_ = SequenceFormat::Raw;
        rawDone_ = true;  // an empty input holds no record
    } else {
        format_ = SequenceFormat::Lines;
        undecided_ = start.find_first_of("\r\n") == std::string_view::npos;
    }
}

void SequenceReader::StartRecords() {
    while (end_ < kByteOrderMark.size() && Fill()) {
    }
    if (std::string_view(buffer_.data(), end_).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        pos_ = kByteOrderMark.size();
    }
    lineEndsAsLf_ = true;
    NormalizeLineEnds(pos_);
}

// CR LF becomes LF and a lone CR becomes LF, in the bytes from `from` to the
// buffer's end; a CR that ends them waits for the next bytes, whose first
// LF it then takes with it.
void SequenceReader::NormalizeLineEnds(std::size_t from) {
    if (crBeforeEnd_ && from < end_) {
        crBeforeEnd_ = false;
        if (buffer_[from] == '\n') {
            std::memmove(buffer_.data() + from, buffer_.data() + from + 1, end_ - from - 1);
            --end_;
            ++consumed_;
        }
    }
    char* const data = buffer_.data();
    const void* cr = std::memchr(data + from, '\r', end_ - from);
    if (cr == nullptr) {
        return;
    }
    std::size_t write = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    for (std::size_t read = write; read < end_; ++read) {
        const char c = data[read];
        if (c != '\r') {
            data[write++] = c;
            continue;
        }
        data[write++] = '\n';
        if (read + 1 == end_) {
            crBeforeEnd_ = true;
        } else if (data[read + 1] == '\n') {
            ++read;
        }
    }
    consumed_ += end_ - write;
    end_ = write;
}

void SequenceReader::Fail(const std::string& reason) const {
    throw SequenceReadError(sourceName_, reason);
}

// Moves the unread bytes to the front and reads behind them. A read that
// gives fewer bytes than asked is not the end; only one that gives none is.
bool SequenceReader::Fill() {
    if (eof_) {
        return false;
    }
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    const std::size_t room = buffer_.size() - end_;
    if (room == 0) {
        return true;
    }
    const std::size_t got = ReadInput(buffer_.data() + end_, room);
    if (got == 0) {
        eof_ = true;
        return false;
    }
    const std::size_t from = end_;
    end_ += got;
    if (lineEndsAsLf_) {
        NormalizeLineEnds(from);
    }
    return end_ > from || Fill();
}

std::size_t SequenceReader::ReadInput(char* destination, std::size_t capacity) {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (ahead_ != nullptr) {
        return ahead_->Read(destination, capacity);
    }
    if (gzip_ != nullptr) {
        return gzip_->Read(destination, capacity);
    }
    for (;;) {
        const ssize_t got = sys::Read(fd_, destination, capacity);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail(errno == EISDIR ? "it is a folder, not a file" : files::ReasonOf(errno));
        }
        return static_cast<std::size_t>(got);
    }
}

bool SequenceReader::AtEnd() {
    return pos_ == end_ && !Fill();
}

int SequenceReader::Peek() {
    if (AtEnd()) {
        return -1;
    }
    return static_cast<unsigned char>(buffer_[pos_]);
}

void SequenceReader::SkipBlankLines() {
    while (Peek() == '\n') {
        ++lineNumber_;
        ++pos_;
    }
}

// The rest of the current line without its line end, up to kLongestName
// bytes: a longer line is refused before it can take the memory.
std::string SequenceReader::ReadLine() {
    std::string line;
    while (!AtEnd()) {
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t length = newline ? static_cast<const char*>(newline) - start : available;
        if (line.size() + length > kLongestName) {
            Fail("line " + std::to_string(lineNumber_ + 1) + ": a header line longer than " +
                 std::to_string(kLongestName) + " bytes (the longest header read)");
        }
        line.append(start, length);
        pos_ += length;
        if (newline) {
            ++pos_;
            ++lineNumber_;
            break;
        }
    }
    return line;
}

void SequenceReader::SkipLine() {
    while (!AtEnd()) {
        const char* start = buffer_.data() + pos_;
        const void* newline = std::memchr(start, '\n', end_ - pos_);
        if (newline) {
            pos_ += static_cast<const char*>(newline) - start + 1;
            ++lineNumber_;
            return;
        }
        pos_ = end_;
    }
}

bool SequenceReader::NextRecord() {
    if (inRecord_) {
        char rest[1 << 14];
        while (ReadLetters(rest, sizeof rest) > 0) {
        }
    }
    SkipQuality();
    recordLetters_ = 0;
    switch (format_) {
    case SequenceFormat::Raw:
        if (rawDone_) {
            return false;
        }
        rawDone_ = true;
        name_.clear();
        inRecord_ = true;
        return true;
    case SequenceFormat::Lines:
        // Every line is a record, an empty one too, so that the output's
        // lines stand for the input's lines.
        if (Peek() < 0) {
            return false;
        }
        name_ = std::to_string(lineNumber_ + 1);
        inRecord_ = true;
        atLineStart_ = false;
        return true;
    case SequenceFormat::Fasta:
    case SequenceFormat::Fastq: {
        SkipBlankLines();
        const int c = Peek();
        if (c < 0) {
            return false;
        }
        const char marker = format_ == SequenceFormat::Fasta ? '>' : '@';
        if (c != marker) {
            Fail("line " + std::to_string(lineNumber_ + 1) + ": a " + std::string(NameOf(format_)) +
                 " record starts with '" + marker + "', not with " + Shown(c));
        }
        ++pos_;
        name_ = ReadLine();
        inRecord_ = true;
        atLineStart_ = true;
        return true;
    }
    case SequenceFormat::Auto:
    case SequenceFormat::RecordsOrRaw:
        break;
    }
    return false;
}

// At the start of a line inside a record: does the sequence end here?
bool SequenceReader::RecordEndsHere() {
    const int c = Peek();
    if (format_ == SequenceFormat::Lines) {
        return true;  // a line is a record
    }
    if (format_ == SequenceFormat::Fasta) {
        return c < 0 || c == '>';
    }
    if (c < 0) {
        Fail("record " + QuotedName(name_) + " ends without its '+' line and quality");
    }
    return c == '+';
}

// The quality of a FASTQ record: as many characters as the sequence had
// letters, over as many lines as they take, then the end of its line.
std::size_t SequenceReader::ReadQuality(char* destination, std::size_t capacity) {
    std::size_t written = 0;
    while (qualityPending_ && written < capacity) {
        if (qualityLeft_ == 0) {
            FinishQualityLine();
            break;
        }
        if (AtEnd()) {
            Fail("record " + QuotedName(name_) + ": its quality is shorter than its sequence");
        }
        // A run of quality characters up to the end of its line at most.
        const char* start = buffer_.data() + pos_;
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>({end_ - pos_, capacity - written, qualityLeft_}));
        const void* newline = std::memchr(start, '\n', room);
        const std::size_t taken = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : room;
        std::memcpy(destination + written, start, taken);
        written += taken;
        qualityLeft_ -= taken;
        pos_ += taken;
        if (newline) {
            ++pos_;
            ++lineNumber_;
        }
    }
    return written;
}

void SequenceReader::FinishQualityLine() {
    qualityPending_ = false;
    const int c = Peek();
    if (c == '\n') {
        ++pos_;
        ++lineNumber_;
    } else if (c >= 0) {
        Fail("record " + QuotedName(name_) + ": its quality is longer than its sequence");
    }
}

void SequenceReader::SkipQuality() {
    char rest[4096];
    while (qualityPending_) {
        ReadQuality(rest, sizeof rest);
    }
}

// Letters up to the end of the current line (which is consumed with its
// line end) or until `capacity` is reached. Auto's first line, read before
// any line end was seen, decides between lines and raw where it ends.
std::size_t SequenceReader::ReadLineLetters(char* destination, std::size_t capacity) {
    std::size_t written = 0;
    while (written < capacity) {
        if (AtEnd()) {
            atLineStart_ = true;  // the input's end ends the line
            if (undecided_) {
                undecided_ = false;
                format_ = SequenceFormat::Raw;  // no line end anywhere: one raw record
                rawDone_ = true;
                name_.clear();
            }
            break;
        }
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t lineLength = newline ? static_cast<const char*>(newline) - start : available;
        const std::size_t taken = std::min(lineLength, capacity - written);
        std::memcpy(destination + written, start, taken);
        written += taken;
        pos_ += taken;
        if (taken < lineLength) {
            break;  // the caller's block is full
        }
        if (newline) {
            ++pos_;
            ++lineNumber_;
            atLineStart_ = true;
            undecided_ = false;
            break;
        }
    }
    return written;
}

std::size_t SequenceReader::ReadLetters(char* destination, std::size_t capacity) {
    if (!inRecord_ || capacity == 0) {
        return 0;
    }
    std::size_t written = 0;
    if (format_ == SequenceFormat::Raw) {
        while (written < capacity && !AtEnd()) {
            const std::size_t taken = std::min(end_ - pos_, capacity - written);
            std::memcpy(destination + written, buffer_.data() + pos_, taken);
            pos_ += taken;
            written += taken;
        }
    } else {
        while (written < capacity) {
            if (atLineStart_) {
                if (RecordEndsHere()) {
                    if (written > 0) {
                        break;  // hand these over; the next call ends the record
                    }
                    if (format_ == SequenceFormat::Fastq) {
                        SkipLine();  // the '+' line
                        qualityLeft_ = recordLetters_;
                        qualityPending_ = true;
                        if (!keepQuality_) {
                            SkipQuality();
                        }
                    }
                    inRecord_ = false;
                    break;
                }
                atLineStart_ = false;
            }
            written += ReadLineLetters(destination + written, capacity - written);
            if (format_ == SequenceFormat::Raw) {
                break;  // the input ended before any line did
            }
        }
    }
    recordLetters_ += written;
    if (written == 0) {
        inRecord_ = false;
    }
    return written;
}

std::size_t SequenceReader::TakeBytes(char* destination, std::size_t capacity) {
    if (pos_ == end_ && !Fill()) {
        return 0;
    }
    const std::size_t taken = std::min(end_ - pos_, capacity);
    std::memcpy(destination, buffer_.data() + pos_, taken);
    pos_ += taken;
    return taken;
}

void SequenceReader::GiveBack(std::string_view bytes, std::uint64_t linesBefore, std::exception_ptr failure) {
    std::vector<char> joined(std::max(bytes.size() + (end_ - pos_), kBufferSize));
    std::memcpy(joined.data(), bytes.data(), bytes.size());
    std::memcpy(joined.data() + bytes.size(), buffer_.data() + pos_, end_ - pos_);
    end_ = bytes.size() + (end_ - pos_);
    consumed_ = consumed_ + pos_ >= bytes.size() ? consumed_ + pos_ - bytes.size() : 0;
    pos_ = 0;
    buffer_ = std::move(joined);
    lineNumber_ = linesBefore;
    failure_ = failure;
}

bool SequenceReader::Next(SequenceRecord& record, std::size_t longest) {
    if (!NextRecord()) {
        return false;
    }
    record.sequence.clear();
    char block[1 << 14];
    for (std::size_t got; (got = ReadLetters(block, sizeof block)) > 0;) {
        if (record.sequence.size() + got > longest) {
            Fail("record " + QuotedName(name_) + " is longer than " + std::to_string(longest) +
                 " letters (the longest record read whole)");
        }
        record.sequence.append(block, got);
    }
    record.name = name_;  // known for sure once the letters are read (Auto's raw)
    return true;
}

}  // namespace quenlix::tools
