#include "workspace/Channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "workspace/Failure.h"

namespace quenlix {

namespace {

std::int64_t OffsetOf(std::int64_t position) {
    if (position < 1) {
        throw Failure("Internal error: file position " + std::to_string(position) + " lies before the first byte.");
    }
    return position - 1;
}

int OpenForReadAndWrite(const std::string& path, bool& writable) {
    // O_NONBLOCK keeps a named pipe chosen by mistake from hanging the
    // window; it is cleared again once the file is known to be regular.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        // A file that may only be read can still be loaded and read; only a
        // write to it fails, with its own message.
        const int refusal = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            errno = refusal;
        }
    }
    return fd;
}

}  // namespace

Channel::~Channel() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close is called explicitly wherever a
        // failure matters.
    }
}

void Channel::Open(const std::string& path) {
    Close();
    bool writable = false;
    const int fd = OpenForReadAndWrite(path, writable);
    if (fd < 0) {
        if (errno == EISDIR) {
            throw Failure("Cannot open \"" + path + "\": it is a folder, not a file.");
        }
        FailOnFile("open", path, errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        FailOnFile("open", path, error);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw Failure("Cannot open \"" + path + "\": it is a folder, not a file.");
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Failure("Cannot open \"" + path + "\": it is not a regular file.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    writable_ = writable;
    path_ = path;
    fileLength_ = status.st_size;
    windowValid_ = false;
    writtenEnd_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
}

void Channel::Close() {
    if (fd_ < 0) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    windowValid_ = false;
    if (result != 0 && errno != EINTR) {
        FailOnFile("write", path_, errno);
    }
}

void Channel::RequireOpen(const char* action) const {
    if (fd_ < 0) {
        throw Failure(std::string("Cannot ") + action + ": no file is open on this channel.");
    }
}

std::int64_t Channel::LogicalLength() const {
    return std::max(fileLength_, writtenEnd_);
}

std::int64_t Channel::Length() {
    RequireOpen("measure the file");
    // Write back and forget the window, so the length (and later reads) see
    // the file as it is now, also when another program has changed it.
    Flush();
    windowValid_ = false;
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        FailOnFile("read", path_, errno);
    }
    fileLength_ = status.st_size;
    writtenEnd_ = 0;
    return fileLength_;
}

std::uint8_t Channel::ReadByte(std::int64_t position) {
    std::uint8_t value = 0;
    Read(position, &value, 1);
    return value;
}

void Channel::ReadText(std::int64_t position, std::string& text) {
    Read(position, text.data(), text.size());
}

void Channel::WriteByte(std::int64_t position, std::uint8_t value) {
    Write(position, &value, 1);
}

void Channel::WriteText(std::int64_t position, const std::string& text) {
    Write(position, text.data(), text.size());
}

void Channel::Read(std::int64_t position, void* destination, std::size_t count) {
    RequireOpen("read");
    if (count == 0) {
        return;
    }
    const std::int64_t offset = OffsetOf(position);
    auto* out = static_cast<char*>(destination);
    if (count > kWindowSize / 2) {
        Flush();
        windowValid_ = false;
        ReadDirect(offset, out, count);
        return;
    }
    if (!windowValid_ || offset < windowStart_ ||
        offset + static_cast<std::int64_t>(count) > windowStart_ + static_cast<std::int64_t>(kWindowSize)) {
        Flush();
        LoadWindow(offset);
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), count);
}

void Channel::Write(std::int64_t position, const void* source, std::size_t count) {
    RequireOpen("write");
    if (!writable_) {
        throw Failure("Cannot write \"" + path_ + "\": the file may only be read.");
    }
    if (count == 0) {
        return;
    }
    const std::int64_t offset = OffsetOf(position);
    const auto* in = static_cast<const char*>(source);
    if (count > kWindowSize / 2) {
        Flush();
        windowValid_ = false;
        WriteDirect(offset, in, count);
        return;
    }
    const auto end = offset + static_cast<std::int64_t>(count);
    if (!windowValid_ || offset < windowStart_ || end > windowStart_ + static_cast<std::int64_t>(kWindowSize)) {
        Flush();
        LoadWindow(offset);
    }
    std::memcpy(window_.data() + (offset - windowStart_), in, count);
    if (dirtyBegin_ == dirtyEnd_) {
        dirtyBegin_ = offset;
        dirtyEnd_ = end;
    } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }
    writtenEnd_ = std::max(writtenEnd_, end);
}

void Channel::TakeOver(Channel& other) {
    Close();
    std::swap(fd_, other.fd_);
    std::swap(writable_, other.writable_);
    std::swap(path_, other.path_);
    std::swap(fileLength_, other.fileLength_);
    std::swap(window_, other.window_);
    std::swap(windowValid_, other.windowValid_);
    std::swap(windowStart_, other.windowStart_);
    std::swap(writtenEnd_, other.writtenEnd_);
    std::swap(dirtyBegin_, other.dirtyBegin_);
    std::swap(dirtyEnd_, other.dirtyEnd_);
}

bool Channel::IsSameFile(const Channel& other) const {
    struct stat mine {};
    struct stat theirs {};
    if (fd_ < 0 || other.fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::fstat(other.fd_, &theirs) != 0) {
        return false;
    }
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void Channel::Truncate(std::int64_t length) {
    RequireOpen("cut the file");
    Flush();
    windowValid_ = false;
    if (::ftruncate(fd_, length) != 0) {
        FailOnFile("write", path_, errno);
    }
    fileLength_ = length;
    writtenEnd_ = 0;
}

void Channel::Flush() {
    if (!windowValid_ || dirtyBegin_ == dirtyEnd_) {
        return;
    }
    const std::int64_t begin = dirtyBegin_;
    const std::int64_t end = dirtyEnd_;
    dirtyBegin_ = dirtyEnd_ = 0;
    try {
        WriteDirect(begin, window_.data() + (begin - windowStart_), static_cast<std::size_t>(end - begin));
    } catch (...) {
        windowValid_ = false;  // what did not reach the file is gone; forget it
        writtenEnd_ = 0;
        throw;
    }
}

void Channel::LoadWindow(std::int64_t offset) {
    window_.assign(kWindowSize, '\0');
    windowValid_ = false;
    windowStart_ = offset;
    writtenEnd_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
    if (offset < fileLength_) {
        const auto available = static_cast<std::size_t>(std::min<std::int64_t>(fileLength_ - offset, kWindowSize));
        ReadDirect(offset, window_.data(), available);
    }
    windowValid_ = true;
}

void Channel::ReadDirect(std::int64_t offset, char* destination, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, destination + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailOnFile("read", path_, errno);
        }
        if (got == 0) {
            break;  // the end of the file: the rest reads as zeros
        }
        done += static_cast<std::size_t>(got);
    }
    std::memset(destination + done, 0, count - done);
}

void Channel::WriteDirect(std::int64_t offset, const char* source, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(fd_, source + done, count - done, offset + static_cast<std::int64_t>(done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            FailOnFile("write", path_, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    fileLength_ = std::max(fileLength_, offset + static_cast<std::int64_t>(count));
}

}  // namespace quenlix
