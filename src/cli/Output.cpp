/*
 * Gathers output in a buffer, deflates it when the operand calls for gzip, and hands it to
 * `file_`. Bytes pass through WriteAll, which deflates them or not, to WriteToFile. The caller
 * must end with Commit: until then the last bytes may still sit in memory and the gzip member is
 * open. OpenClosedStandardDescriptors has to run before an Output is made, as the constructor
 * relies on the flag it sets.
 */
#include "cli/Output.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cli/Errors.h"
#include "cli/Input.h"

namespace quenlix::cli {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

constexpr const char* kExists = "the file already exists (use -f to overwrite it)";

constexpr const char* kStandardOutputClosed = "standard output is closed";

// With /dev/null opened in place of a closed descriptor 1, writes would succeed and the output
// vanish; this flag lets the constructor refuse instead.
bool standardOutputClosed = false;

// The names that lead to descriptor 1 itself rather than to a file.
bool NamesStandardOutput(const std::string& operand) {
    return operand == kStandardStream || operand == "/dev/stdout" || operand == "/dev/fd/1" ||
           operand == "/proc/self/fd/1";
}

}  // namespace

// One gzip member over the whole output, made block by block: each block
// the output hands over is deflated into `out_` and handed on to `write`.
class GzipDeflater {
public:
    GzipDeflater() : level_(ISAL_DEF_LVL1_DEFAULT), out_(kBufferSize) {
        isal_deflate_init(&stream_);
        stream_.level = 1;
        // The stream keeps this bare pointer, so `level_` must not be resized or moved while the
        // deflater lives.
        stream_.level_buf = level_.data();
        stream_.level_buf_size = static_cast<std::uint32_t>(level_.size());
        stream_.gzip_flag = IGZIP_GZIP;
    }

    template <typename Write>
    void Deflate(const char* data, std::size_t count, bool last, Write&& write) {
        stream_.end_of_stream = last ? 1 : 0;
        // avail_in is 32 bits: a large block goes in pieces.
        do {
            // With `last` set, a block of 2.5 GiB goes as pieces of 1, 1 and 0.5 GiB, and just the
            // third one ends the stream.
            const std::size_t piece = std::min<std::size_t>(count, std::size_t{1} << 30);
            stream_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
            stream_.avail_in = static_cast<std::uint32_t>(piece);
            data += piece;
            count -= piece;
            const bool ends = last && count == 0;
            stream_.end_of_stream = ends ? 1 : 0;
            // Runs again while input is left and, at the end, until the stream is fully written
            // out, which may take more than one filling of `out_`. Both loops run at least once,
            // even for a count of 0: that is how Commit ends the member without new data.
            do {
                stream_.next_out = out_.data();
                stream_.avail_out = static_cast<std::uint32_t>(out_.size());
                if (isal_deflate(&stream_) != COMP_OK) throw std::runtime_error("gzip compression failed");
                write(reinterpret_cast<const char*>(out_.data()), out_.size() - stream_.avail_out);
            } while (stream_.avail_in > 0 || (ends && stream_.internal_state.state != ZSTATE_END));
        } while (count > 0);
    }

private:
    isal_zstream stream_{};
    std::vector<std::uint8_t> level_;
    std::vector<std::uint8_t> out_;
};

bool NamesGzip(const std::string& operand) {
    // Something must stand before the suffix: "a.gz" is compressed, a file named just ".gz" is
    // not.
    return operand != kStandardStream && operand.size() > 3 && operand.ends_with(".gz");
}

Output::~Output() = default;

Output::Output(const std::string& operand, bool overwrite, OutputKind kind)
    : name_(operand == kStandardStream ? kStandardOutputName : operand),
      gzip_(kind == OutputKind::kText && NamesGzip(operand) ? std::make_unique<GzipDeflater>() : nullptr),
      buffer_(kBufferSize) {
    if (standardOutputClosed && NamesStandardOutput(operand)) {
        throw FileError(kStandardOutputClosed);
    }
    try {
        if (operand == kStandardStream) {
            file_.OpenStandardOutput();
        } else {
            file_.Open(operand, {.mayReplace = overwrite, .allowSpecial = true});
        }
    } catch (const files::FileProblem& problem) {
        Fail(problem);
    }
}

void Output::Fail(const files::FileProblem& problem) const {
    if (!problem.Subject().empty()) {
        throw FileError(problem.Subject(), problem.what());
    }
    throw FileError(name_, problem.Error() == EEXIST ? kExists : problem.what());
}

void Output::WriteLarge(const char* data, std::size_t count) {
    // What was buffered earlier must go out first, or the bytes would change order.
    Flush();
    if (count >= kDirectBytes) {
        WriteAll(data, count);  // a large block goes straight through
    } else {
        // The flush has left the buffer empty, so the copy starts at 0; it fits as long as
        // kDirectBytes is no greater than kBufferSize.
        std::copy_n(data, count, buffer_.data());
        used_ = count;
    }
}

void Output::WriteZeros(std::uint64_t count) {
    while (count > 0) {
        if (used_ == buffer_.size()) {
            Flush();
        }
        // From an empty buffer, 2.5 MiB of zeros fill it twice, with a flush after each, and leave
        // 0.5 MiB buffered.
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size() - used_));
        std::fill_n(buffer_.data() + used_, now, '\0');
        used_ += now;
        count -= now;
    }
}

void Output::Flush() {
    WriteAll(buffer_.data(), used_);
    used_ = 0;
}

void Output::WriteAll(const char* data, std::size_t count) {
    if (gzip_) {
        gzip_->Deflate(data, count, false, [this](const char* bytes, std::size_t size) { WriteToFile(bytes, size); });
    } else {
        WriteToFile(data, count);
    }
}

void Output::WriteToFile(const char* data, std::size_t count) {
    if (const int error = files::WriteFully(file_.Fd(), data, count)) {
        FailWithErrno(name_, error);
    }
    if (const int error = file_.Wrote(count)) {
        FailWithErrno(name_, error);
    }
}

void Output::Commit() {
    Flush();
    // An output that got no data still becomes a complete, empty gzip member here.
    if (gzip_) {
        gzip_->Deflate(nullptr, 0, true, [this](const char* bytes, std::size_t size) { WriteToFile(bytes, size); });
    }
    try {
        file_.Commit();
    } catch (const files::FileProblem& problem) {
        Fail(problem);
    }
}

void RemoveUnfinishedOutputOnSignals() {
    files::HandleSignalsForOutputs();
}

// Has to run before other files are opened: one opened while 0, 1 or 2 is free would take that
// number and receive what is meant for the standard stream.
void OpenClosedStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one: the lower ones are open.
        const int opened = files::OpenFile("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        standardOutputClosed = standardOutputClosed || fd == STDOUT_FILENO;
    }
}

}  // namespace quenlix::cli
