#include "tools/SequenceReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::tools {

namespace {

// Large enough that a read call moves a good share of a megabyte; the
// buffer is the reader's whole memory, whatever the records' lengths.
constexpr std::size_t kBufferSize = 1 << 20;
// How much of the input the content test of Auto looks at.
constexpr std::size_t kDetectWindow = 1 << 16;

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

gzFile AsGz(void* handle) {
    return static_cast<gzFile>(handle);
}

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

SequenceReadError::SequenceReadError(std::string source, std::string reason)
    : Failure(source + ": " + reason), source_(std::move(source)), reason_(std::move(reason)) {}

SequenceReader::SequenceReader(const std::string& path, SequenceFormat format)
    : format_(format), buffer_(kBufferSize) {
    OpenPath(path);
    if (format_ != SequenceFormat::Raw) {
        // zlib reads gzip when the input starts with its magic bytes and
        // passes any other input through unchanged. It gets a descriptor of
        // its own, so that closing it leaves standard input open.
        const int gzFd = ::dup(fd_);
        gzFile gz = gzFd < 0 ? nullptr : gzdopen(gzFd, "rb");
        if (gz == nullptr) {
            const int error = errno;
            if (gzFd >= 0) {
                ::close(gzFd);
            }
            if (ownsFd_) {
                ::close(fd_);
            }
            throw SequenceReadError(sourceName_, files::ReasonOf(error));
        }
        gzbuffer(gz, 1 << 17);
        gz_ = gz;
    }
    if (format_ == SequenceFormat::Auto) {
        try {
            DetectFormat();
        } catch (...) {
            // A constructor that throws runs no destructor: the input that
            // cannot be read (damaged gzip data, say) is closed here.
            Release();
            throw;
        }
    }
}

SequenceReader::~SequenceReader() {
    Release();
}

void SequenceReader::Release() {
    if (gz_ != nullptr) {
        gzclose(AsGz(gz_));
        gz_ = nullptr;
    }
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SequenceReader::Compressed() const {
    return gz_ != nullptr && gzdirect(AsGz(gz_)) == 0;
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

// Looks at the first bytes only; they stay in the buffer for the records.
void SequenceReader::DetectFormat() {
    while (end_ < kDetectWindow && Fill()) {
    }
    std::size_t first = 0;
    while (first < end_ && (buffer_[first] == '\n' || buffer_[first] == '\r')) {
        ++first;
    }
    const char* start = buffer_.data();
    if (first < end_ && buffer_[first] == '>') {
        format_ = SequenceFormat::Fasta;
    } else if (first < end_ && buffer_[first] == '@') {
        format_ = SequenceFormat::Fastq;
    } else if (std::memchr(start, '\n', end_) != nullptr) {
        format_ = SequenceFormat::Lines;
    } else {
        format_ = SequenceFormat::Raw;
    }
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
    for (;;) {
        long got;
        if (gz_ != nullptr) {
            got = gzread(AsGz(gz_), buffer_.data() + end_, static_cast<unsigned>(room));
            if (got <= 0) {
                int code = Z_OK;
                const char* message = gzerror(AsGz(gz_), &code);
                if (code == Z_ERRNO) {
                    Fail(files::ReasonOf(errno));
                }
                if (code != Z_OK && code != Z_STREAM_END) {
                    Fail(std::string("the gzip data is damaged: ") + message);
                }
            }
        } else {
            got = sys::Read(fd_, buffer_.data() + end_, room);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                Fail(errno == EISDIR ? "it is a folder, not a file" : files::ReasonOf(errno));
            }
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
        return true;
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
    for (int c = Peek(); c == '\n' || c == '\r'; c = Peek()) {
        if (c == '\n') {
            ++lineNumber_;
        }
        ++pos_;
    }
}

// The rest of the current line without its line end.
std::string SequenceReader::ReadLine() {
    std::string line;
    while (!AtEnd()) {
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t length = newline ? static_cast<const char*>(newline) - start : available;
        line.append(start, length);
        pos_ += length;
        if (newline) {
            ++pos_;
            ++lineNumber_;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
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
        SkipBlankLines();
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
        Fail("record '" + name_ + "' ends without its '+' line and quality");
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
            Fail("record '" + name_ + "': its quality is shorter than its sequence");
        }
        const char c = buffer_[pos_++];
        if (c == '\n') {
            ++lineNumber_;
        } else if (c != '\r') {
            destination[written++] = c;
            --qualityLeft_;
        }
    }
    return written;
}

void SequenceReader::FinishQualityLine() {
    qualityPending_ = false;
    while (Peek() == '\r') {
        ++pos_;
    }
    const int c = Peek();
    if (c == '\n') {
        ++pos_;
        ++lineNumber_;
    } else if (c >= 0) {
        Fail("record '" + name_ + "': its quality is longer than its sequence");
    }
}

void SequenceReader::SkipQuality() {
    char rest[4096];
    while (qualityPending_) {
        ReadQuality(rest, sizeof rest);
    }
}

// Letters up to the end of the current line (which is consumed with its LF
// or CR LF) or until `capacity` is reached. A CR at the end of the buffer
// is held back until the next byte shows whether a LF follows it.
std::size_t SequenceReader::ReadLineLetters(char* destination, std::size_t capacity) {
    std::size_t written = 0;
    while (written < capacity) {
        if (AtEnd()) {
            atLineStart_ = true;  // the input's end ends the line
            break;
        }
        const char* start = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t lineLength = newline ? static_cast<const char*>(newline) - start : available;
        std::size_t content = lineLength;
        if (lineLength > 0 && start[lineLength - 1] == '\r') {
            --content;
        }
        const std::size_t taken = std::min(content, capacity - written);
        std::memcpy(destination + written, start, taken);
        written += taken;
        pos_ += taken;
        if (taken < content) {
            break;  // the caller's block is full
        }
        if (newline) {
            pos_ += lineLength - content + 1;
            ++lineNumber_;
            atLineStart_ = true;
            break;
        }
        if (lineLength > content && !Fill()) {
            ++pos_;  // a CR at the very end is a line end
            atLineStart_ = true;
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
        }
    }
    recordLetters_ += written;
    if (written == 0) {
        inRecord_ = false;
    }
    return written;
}

bool SequenceReader::Next(SequenceRecord& record) {
    if (!NextRecord()) {
        return false;
    }
    record.name = name_;
    record.sequence.clear();
    char block[1 << 14];
    for (std::size_t got; (got = ReadLetters(block, sizeof block)) > 0;) {
        record.sequence.append(block, got);
    }
    return true;
}

}  // namespace quenlix::tools
