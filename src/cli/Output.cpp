#include "cli/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/Errors.h"
#include "cli/Input.h"

namespace quenlix::cli {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

constexpr const char* kExists = "the file already exists (use -f to overwrite it)";

constexpr const char* kStandardOutputClosed = "standard output is closed";

bool standardOutputClosed = false;

// The names that lead to descriptor 1 itself rather than to a file.
bool NamesStandardOutput(const std::string& operand) {
    return operand == kStandardStream || operand == "/dev/stdout" || operand == "/dev/fd/1" ||
           operand == "/proc/self/fd/1";
}

}  // namespace

Output::Output(const std::string& operand, bool overwrite)
    : name_(operand == kStandardStream ? kStandardOutputName : operand), buffer_(kBufferSize) {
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
    Flush();
    if (count >= kDirectBytes) {
        WriteAll(data, count);  // a large block goes straight through
    } else {
        std::copy_n(data, count, buffer_.data());
        used_ = count;
    }
}

void Output::WriteZeros(std::uint64_t count) {
    while (count > 0) {
        if (used_ == buffer_.size()) {
            Flush();
        }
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
    if (const int error = files::WriteFully(file_.Fd(), data, count)) {
        FailWithErrno(name_, error);
    }
}

void Output::Commit() {
    Flush();
    try {
        file_.Commit();
    } catch (const files::FileProblem& problem) {
        Fail(problem);
    }
}

void RemoveUnfinishedOutputOnSignals() {
    files::HandleSignalsForOutputs();
}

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
