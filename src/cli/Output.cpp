#include "cli/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/Errors.h"
#include "cli/Input.h"

namespace quenlix::cli {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The hidden file that a signal handler removes; only async-signal-safe
// state. One output at a time is unfinished.
char unfinishedPath[4096];
volatile std::sig_atomic_t hasUnfinishedPath = 0;

void RememberUnfinished(const std::string& path) {
    if (path.size() < sizeof unfinishedPath) {
        std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
        hasUnfinishedPath = 1;
    }
}

void ForgetUnfinished() {
    hasUnfinishedPath = 0;
}

extern "C" void RemoveUnfinishedAndDie(int signalNumber) {
    if (hasUnfinishedPath != 0) {
        ::unlink(unfinishedPath);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

unsigned ModeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666U & ~static_cast<unsigned>(mask);
}

}  // namespace

Output::Output(const std::string& operand, bool overwrite)
    : name_(operand == kStandardStream ? kStandardOutputName : operand), overwrite_(overwrite), buffer_(kBufferSize) {
    if (operand == kStandardStream) {
        fd_ = STDOUT_FILENO;
        return;
    }
    struct stat link {};
    if (::lstat(operand.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            FailWithErrno(name_, errno);
        }
        OpenBeside(operand, ModeForNewFile());
        return;
    }
    struct stat target {};
    const bool targetExists = ::stat(operand.c_str(), &target) == 0;
    if (targetExists && S_ISDIR(target.st_mode)) {
        FailWithErrno(name_, EISDIR);
    }
    if (targetExists && !S_ISREG(target.st_mode)) {
        OpenInPlace(operand);
        return;
    }
    // A regular file, or a link to one or to nothing: a file that -f replaces.
    if (!overwrite) {
        throw FileError(name_, "the file already exists (use -f to overwrite it)");
    }
    OpenBeside(operand, targetExists ? target.st_mode & 07777 : ModeForNewFile());
}

Output::~Output() {
    if (!committed_) {
        Discard();
    }
}

void Output::OpenInPlace(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
        FailWithErrno(name_, errno);
    }
    ownsFd_ = true;
}

void Output::OpenBeside(const std::string& path, unsigned mode) {
    std::string pattern = FolderOf(path) + "/.quenlix-cli.XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        FailWithErrno(name_, errno);
    }
    ownsFd_ = true;
    temporaryPath_ = pattern;
    finalPath_ = path;
    mode_ = mode;
    RememberUnfinished(temporaryPath_);
}

void Output::WriteLarge(const char* data, std::size_t count) {
    Flush();
    if (count >= buffer_.size()) {
        WriteAll(data, count);  // a whole block goes straight through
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
    while (count > 0) {
        const ssize_t written = ::write(fd_, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailWithErrno(name_, errno);
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
}

void Output::Commit() {
    Flush();
    if (!temporaryPath_.empty()) {
        PutInPlace();
    } else if (ownsFd_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            FailWithErrno(name_, errno);
        }
    }
    committed_ = true;
}

void Output::PutInPlace() {
    // The hidden file was made private; the result gets the mode of the file
    // it replaces, or that of a new file.
    if (::fchmod(fd_, mode_) != 0) {
        FailWithErrno(name_, errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {  // some file systems report a failed write only here
        FailWithErrno(name_, errno);
    }
    if (overwrite_) {
        if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
            FailWithErrno(name_, errno);
        }
    } else if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            throw FileError(name_, "the file already exists (use -f to overwrite it)");
        }
        if (errno != EINVAL && errno != ENOSYS) {
            FailWithErrno(name_, errno);
        }
        // A file system without the no-replace rename: the check made at the
        // start stands.
        if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
            FailWithErrno(name_, errno);
        }
    }
    temporaryPath_.clear();
    ForgetUnfinished();
}

void Output::Discard() {
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        ForgetUnfinished();
    }
}

void RemoveUnfinishedOutputOnSignals() {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signalNumber, RemoveUnfinishedAndDie);
    }
}

}  // namespace quenlix::cli
