#include "cli/Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/Errors.h"

namespace quenlix::cli {

Input::Input(const std::string& operand)
    : fd_(STDIN_FILENO), owned_(operand != kStandardStream), name_(owned_ ? operand : kStandardInputName) {
    if (owned_) {
        fd_ = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            FailWithErrno(name_, errno);
        }
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        CloseAndFail(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        // Said before any output is made, rather than at the first read.
        CloseAndFail(EISDIR);
    }
    if (S_ISREG(info.st_mode)) {
        size_ = static_cast<std::uint64_t>(info.st_size);
    }
}

Input::~Input() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

void Input::CloseAndFail(int errorNumber) {
    if (owned_) {
        ::close(fd_);
        fd_ = -1;
    }
    FailWithErrno(name_, errorNumber);
}

std::size_t Input::Read(void* destination, std::size_t count) {
    auto* bytes = static_cast<char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd_, bytes + done, count - done);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailWithErrno(name_, errno);
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace quenlix::cli
