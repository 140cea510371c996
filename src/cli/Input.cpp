#include "cli/Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/Errors.h"
#include "platform/SystemCalls.h"

namespace quenlix::cli {

Input::Input(const std::string& operand)
    : fd_(STDIN_FILENO), owned_(operand != kStandardStream), name_(owned_ ? operand : kStandardInputName) {
    if (owned_) {
        fd_ = files::OpenFile(operand.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            FailWithErrno(name_, errno);
        }
    }
    struct stat info {};
    if (files::Status(fd_, &info) != 0) {
        CloseAndFail(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        // Said before any output is made, rather than at the first read.
        CloseAndFail(EISDIR);
    }
    if (S_ISREG(info.st_mode)) {
        size_ = static_cast<std::uint64_t>(info.st_size);
        id_ = files::FileId{info.st_dev, info.st_ino};
        files::OpenInputs::Add(*id_, name_);
        // Read once from start to end: a file not in the page cache is read
        // ahead in larger steps. Only a hint, so its failure changes nothing.
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

Input::~Input() {
    if (id_) {
        files::OpenInputs::Remove(*id_);
    }
    if (owned_ && fd_ >= 0) {
        sys::Close(fd_);
    }
}

void Input::CloseAndFail(int errorNumber) {
    if (owned_) {
        sys::Close(fd_);
        fd_ = -1;
    }
    FailWithErrno(name_, errorNumber);
}

std::size_t Input::Read(void* destination, std::size_t count) {
    if (ended_) {
        return 0;
    }
    std::size_t got = 0;
    if (const int error = files::ReadFully(fd_, destination, count, got)) {
        FailWithErrno(name_, error);
    }
    // The first read that gives nothing is the end, for good: bytes that a
    // growing file gains later would land after the padding of the end.
    ended_ = got < count;
    return got;
}

std::optional<std::uint64_t> Input::BytesAhead() {
    if (!size_ || ended_) {
        return std::nullopt;
    }
    // Standard input may be a file opened by the shell at any position.
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0) {
        return std::nullopt;
    }
    position_ = static_cast<std::uint64_t>(position);
    return *size_ > position_ ? *size_ - position_ : 0;
}

std::size_t Input::ReadAhead(void* destination, std::size_t count, std::uint64_t offset) {
    std::size_t got = 0;
    if (const int error = files::PreadFully(fd_, destination, count, static_cast<off_t>(position_ + offset), got)) {
        FailWithErrno(name_, error);
    }
    return got;
}

void Input::Advance(std::uint64_t count, bool ended) {
    // Leaves the position where reading from the start would have left it,
    // for the reads after these and for a shell that shares the file.
    position_ += count;
    if (::lseek(fd_, static_cast<off_t>(position_), SEEK_SET) < 0) {
        FailWithErrno(name_, errno);
    }
    ended_ = ended_ || ended;
}

}  // namespace quenlix::cli
