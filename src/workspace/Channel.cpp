/*
 * Serves reads and writes at 1-based positions through a single write-back window over a file
 * descriptor. Small requests are copied to or from the window, and Flush writes its changed range
 * out before the window is moved or dropped; larger ones flush first and then go straight to the
 * file. The descriptor comes either from Open, which works on the file in place, or from
 * OpenReplacement, where output_ holds the new file and Close commits it.
 */
#include "workspace/Channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Failure.h"
#include "platform/Names.h"
#include "platform/SystemCalls.h"

namespace quenlix {

namespace {

// Turns a 1-based position into a 0-based file offset: 1 becomes 0, while 0 or less throws before
// any system call sees it.
std::int64_t OffsetOf(std::int64_t position) {
    if (position < 1) {
        throw Failure("Internal error: file position " + std::to_string(position) + " lies before the first byte.");
    }
    return position - 1;
}

int OpenForReadAndWrite(const std::string& path, bool& writable) {
    // O_NONBLOCK keeps a named pipe chosen by mistake from hanging the
    // window; it is cleared again once the file is known to be regular.
    int fd = files::OpenFile(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    // Set from the first attempt only, so a descriptor gained by the read-only retry leaves it
    // false and Write refuses later.
    writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
        // A file that may only be read can still be loaded and read; only a
        // write to it fails, with its own message.
        const int refusal = errno;
        fd = files::OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // The caller builds its message from errno, which the retry has overwritten; the first
            // refusal is the one to report.
            errno = refusal;
        }
    }
    return fd;
}

[[noreturn]] void FailNotAFile(const std::string& path, const char* what) {
    throw Failure("Cannot open \"" + DisplayName(path) + "\": it is " + what + ".");
}

}  // namespace

Channel::~Channel() {
    Discard();
}

void Channel::Open(const std::string& path) {
    // The previous file is written back and closed first. If that throws, the new path has not
    // been touched.
    Close();
    bool writable = false;
    const int fd = OpenForReadAndWrite(path, writable);
    if (fd < 0) {
        if (errno == EISDIR) {
            FailNotAFile(path, "a folder, not a file");
        }
        FailOnFile("open", path, errno);
    }
    struct stat status {};
    if (files::Status(fd, &status) != 0) {
        // Saved at once, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        FailOnFile("open", path, error);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        FailNotAFile(path, "a folder, not a file");
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        FailNotAFile(path, "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Members are set only after the checks have passed, so a failed check leaves the channel
    // closed instead of half open.
    fd_ = fd;
    writable_ = writable;
    written_ = false;
    changes_ = 0;
    path_ = path;
    fileLength_ = status.st_size;
    windowValid_ = false;
    writtenEnd_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
}

void Channel::OpenReplacement(const std::string& path, const Channel& source) {
    Close();
    std::vector<files::FileId> inputs;
    if (source.IsOpen()) {
        // Identity is taken from the open descriptor, not from the path text, so a differently
        // spelled path to the same file can still be recognised.
        if (const auto id = files::RegularFileIdOf(source.fd_)) {
            inputs.push_back(*id);
        }
    }
    files::OutputFile output;
    try {
        output.Open(path, {.mayReplace = true, .allowSpecial = false}, inputs);
    } catch (const files::FileProblem& problem) {
        // The order of these tests picks the message: a folder, then a clash with the source, then
        // a system error, and last a problem without an error number, which supplies its own
        // wording.
        if (problem.Error() == EISDIR) {
            FailNotAFile(path, "a folder, not a file");
        }
        if (!problem.Subject().empty()) {
            throw Failure("Cannot write \"" + DisplayName(path) + "\": it is the very file being read (\"" +
                          DisplayName(source.Path()) + "\").");
        }
        if (problem.Error() != 0) {
            FailOnFile("write", path, problem.Error());
        }
        throw Failure("Cannot write \"" + DisplayName(path) + "\": " + problem.what() + ".");
    }
    // Opened in a local and swapped in only on success, so a failed open leaves output_ as it was.
    // From here fd_ is the same descriptor output_ holds, which is why Close and Discard leave the
    // closing to output_.
    output_.Swap(output);
    fd_ = output_.Fd();
    writable_ = true;
    written_ = false;
    path_ = path;
    fileLength_ = 0;
    windowValid_ = false;
    writtenEnd_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
}

void Channel::FailToWrite(int errorNumber) const {
    if (output_.Replaces()) {
        FailOnFile("write", path_, errorNumber);
    }
    // Written in place (the RNA text): what reached the file stays there,
    // which the command's runner adds to the message.
    FailOnFile("write", path_, errorNumber);
}

void Channel::Close() {
    if (fd_ < 0) {
        return;
    }
    try {
        Flush();
    } catch (...) {
        // A failed write-back still releases the file, so the channel is closed when the caller
        // sees the exception. Flush has already forgotten the dirty range, so Discard does not try
        // those bytes again.
        Discard();
        throw;
    }
    windowValid_ = false;
    if (output_.IsOpen()) {
        // Cleared before the commit, so that a failing commit also leaves the channel closed and a
        // later Close returns at once.
        fd_ = -1;
        try {
            output_.Commit();
        } catch (const files::FileProblem& problem) {
            if (problem.Error() == 0) {
                throw Failure("Cannot write \"" + DisplayName(path_) + "\": " + problem.what() + ".");
            }
            FailOnFile("write", path_, problem.Error());
        }
        return;
    }
    const int result = sys::Close(fd_);
    // Cleared whatever the result, so the descriptor is not closed twice; its number may soon
    // belong to another file.
    fd_ = -1;
    // A close that fails loses nothing of a file that was only read.
    if (result != 0 && errno != EINTR && written_) {
        FailToWrite(errno);
    }
}

void Channel::Discard() noexcept {
    if (fd_ < 0) {
        return;
    }
    if (output_.IsOpen()) {
        // Bytes still waiting in the window are not flushed, since the file they were meant for is
        // being dropped.
        output_.Discard();
    } else {
        // This method is noexcept and the destructor calls it, so a failed flush is swallowed here
        // and the descriptor still gets closed.
        try {
            Flush();  // an in-place file keeps what was written to it
        } catch (...) {
        }
        sys::Close(fd_);
    }
    fd_ = -1;
    windowValid_ = false;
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
    if (files::Status(fd_, &status) != 0) {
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

// The string's current size sets how many bytes are read, so the caller sizes it first; an empty
// string reads nothing.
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
    // More than 524288 bytes, half the window, bypasses it; exactly that many still goes through.
    // The flush comes first so that the direct read finds pending writes in the file.
    if (count > kWindowSize / 2) {
        Flush();
        windowValid_ = false;
        ReadDirect(offset, out, count);
        return;
    }
    // The whole request must fit in the window, and a reload starts at the requested offset. With
    // the window at 0, 100 bytes at offset 1048500 would end at 1048600, past 1048576, so the
    // window is reloaded from 1048500.
    if (!windowValid_ || offset < windowStart_ ||
        offset + static_cast<std::int64_t>(count) > windowStart_ + static_cast<std::int64_t>(kWindowSize)) {
        Flush();
        LoadWindow(offset);
    }
    const auto at = static_cast<std::size_t>(offset - windowStart_);
    // With 10 bytes filled, a read of 4 at index 8 copies 2 and zeroes 2. The comparison comes
    // first because the unsigned subtraction would wrap for an index past the filled part.
    const std::size_t held = at < windowFilled_ ? std::min(count, windowFilled_ - at) : 0;
    std::memcpy(out, window_.data() + at, held);
    std::memset(out + held, 0, count - held);
}

void Channel::Write(std::int64_t position, const void* source, std::size_t count) {
    RequireOpen("write");
    // Tested before the zero-count return, so even an empty write to a read-only file fails.
    if (!writable_) {
        throw Failure("Cannot write \"" + DisplayName(path_) + "\": the file may only be read.");
    }
    if (count == 0) {
        return;
    }
    const std::int64_t offset = OffsetOf(position);
    const auto* in = static_cast<const char*>(source);
    if (count > kWindowSize / 2) {
        Flush();
        windowValid_ = false;
        ++changes_;  // a part may reach the file even when the write fails
        WriteDirect(offset, in, count);
        return;
    }
    const auto end = offset + static_cast<std::int64_t>(count);
    if (!windowValid_ || offset < windowStart_ || end > windowStart_ + static_cast<std::int64_t>(kWindowSize)) {
        Flush();
        LoadWindow(offset);
    }
    const auto at = static_cast<std::size_t>(offset - windowStart_);
    // Bytes past windowFilled_ are leftovers, as the buffer is not cleared on loading. With 10
    // filled and a write at index 15, indices 10 to 14 are zeroed here.
    if (at > windowFilled_) {
        std::memset(window_.data() + windowFilled_, 0, at - windowFilled_);  // a gap holds zeros
    }
    std::memcpy(window_.data() + at, in, count);
    windowFilled_ = std::max(windowFilled_, at + count);
    // One range covers all pending changes: 2 bytes at offset 10 and 2 at offset 50 give [10, 52).
    // The bytes between are written back too, which is why a write loads the window before
    // changing it.
    if (dirtyBegin_ == dirtyEnd_) {
        dirtyBegin_ = offset;
        dirtyEnd_ = end;
    } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }
    writtenEnd_ = std::max(writtenEnd_, end);
    ++changes_;
}

void Channel::ShareForReading() {
    RequireOpen("read");
    Flush();
    windowValid_ = false;
}

void Channel::ReadAt(std::int64_t position, void* destination, std::size_t count) const {
    RequireOpen("read");
    // A zero count skips the position check as well.
    if (count > 0) {
        ReadDirect(OffsetOf(position), static_cast<char*>(destination), count);
    }
}

void Channel::TakeOver(Channel& other) {
    Close();
    // If Close throws, the other channel keeps its file. The swap also exchanges path_ and
    // changes_, so the other channel ends up with this one's former values.
    std::swap(static_cast<ChannelState&>(*this), static_cast<ChannelState&>(other));
}

std::optional<files::FileId> Channel::Id() const {
    return fd_ >= 0 ? files::RegularFileIdOf(fd_) : std::nullopt;
}

bool Channel::IsSameFile(const Channel& other) const {
    if (fd_ < 0 || other.fd_ < 0) {
        return false;
    }
    const auto mine = files::RegularFileIdOf(fd_);
    const auto theirs = files::RegularFileIdOf(other.fd_);
    // Two channels without an id do not count as the same file.
    return mine && theirs && *mine == *theirs;
}

void Channel::Truncate(std::int64_t length) {
    RequireOpen("cut the file");
    // Pending bytes go out before the cut; flushed afterwards, those beyond the new end would
    // lengthen the file again.
    Flush();
    windowValid_ = false;
    written_ = true;
    ++changes_;
    if (const int error = files::Truncate(fd_, length)) {
        FailToWrite(error);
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
    // Cleared before the write, so that a failure does not make a later Close or the destructor
    // repeat it.
    dirtyBegin_ = dirtyEnd_ = 0;
    try {
        WriteDirect(begin, window_.data() + (begin - windowStart_), static_cast<std::size_t>(end - begin));
    } catch (...) {
        windowValid_ = false;  // what did not reach the file is gone; forget it
        writtenEnd_ = 0;
        throw;
    }
}

// Callers flush first, because the dirty range is reset here without being written.
void Channel::LoadWindow(std::int64_t offset) {
    // Allocated once and never cleared: only the bytes read are used.
    window_.Resize(kWindowSize);
    // Stays false until the read succeeds, so a failure cannot leave old bytes passing for those
    // at the new offset.
    windowValid_ = false;
    windowStart_ = offset;
    windowFilled_ = 0;
    writtenEnd_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
    // Read as far as the file goes now, whatever length was last known.
    std::size_t got = 0;
    if (const int error = files::PreadFully(fd_, window_.data(), kWindowSize, offset, got)) {
        FailOnFile("read", path_, error);
    }
    windowFilled_ = got;
    fileLength_ = std::max(fileLength_, offset + static_cast<std::int64_t>(got));
    windowValid_ = true;
}

// Passes its offset with the call and changes no member, which ReadAt relies on when several
// threads read.
void Channel::ReadDirect(std::int64_t offset, char* destination, std::size_t count) const {
    std::size_t got = 0;
    if (const int error = files::PreadFully(fd_, destination, count, offset, got)) {
        FailOnFile("read", path_, error);
    }
    std::memset(destination + got, 0, count - got);  // past the end: zeros
}

void Channel::WriteDirect(std::int64_t offset, const char* source, std::size_t count) {
    // Set before the attempt, since a failing write may already have changed part of the file;
    // Close checks it to decide whether a failed close matters.
    written_ = true;
    if (const int error = files::PwriteFully(fd_, source, count, offset)) {
        FailToWrite(error);
    }
    fileLength_ = std::max(fileLength_, offset + static_cast<std::int64_t>(count));
}

}  // namespace quenlix
