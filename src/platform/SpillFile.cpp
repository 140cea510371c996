#include "platform/SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileAccess.h"
#include "platform/HiddenFiles.h"
#include "platform/SystemCalls.h"

namespace quenlix::files {

SpillOptions SpillOptionsFrom(const char* tmpdir) {
    SpillOptions options;
    if (tmpdir != nullptr && *tmpdir != '\0') {
        options.folder = tmpdir;
    }
    return options;
}

SpillError::SpillError(const std::string& folder, int errorNumber)
    : std::runtime_error("temporary file in " + folder + ": " + ReasonOf(errorNumber)),
      subject_("temporary file in " + folder),
      reason_(ReasonOf(errorNumber)),
      error_(errorNumber) {}

SpillFile::~SpillFile() {
    if (fd_ >= 0) {
        sys::Close(fd_);
    }
}

void SpillFile::Open() {
    const std::string& folder = options_.folder;
    // Where the folder has no unnamed files, a hidden one, gone from the
    // folder as soon as it is open. Only a KILL between the two leaves it,
    // and the next run that needs one removes it.
    std::string hidden;
    const int fd = OpenUnnamedFile(folder, hidden);
    if (!hidden.empty()) {
        ::unlink(hidden.c_str());
    }
    if (fd < 0) {
        throw SpillError(folder, errno);
    }
    fd_ = fd;
}

std::uint64_t SpillFile::Append(const void* data, std::size_t size) {
    if (fd_ < 0) {
        Open();
    }
    if (const int error = PwriteFully(fd_, data, size, static_cast<off_t>(size_)); error != 0) {
        throw SpillError(options_.folder, error);
    }
    const std::uint64_t at = size_;
    size_ += size;
    return at;
}

void SpillFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
    if (size == 0) {
        return;
    }
    std::size_t got = 0;
    const int error = fd_ < 0 ? EBADF : PreadFully(fd_, data, size, static_cast<off_t>(offset), got);
    if (error != 0 || got != size) {
        throw SpillError(options_.folder, error != 0 ? error : EIO);
    }
}

void SpillFile::Clear() {
    if (fd_ >= 0) {
        if (const int error = Truncate(fd_, 0)) {
            throw SpillError(options_.folder, error);
        }
    }
    size_ = 0;
}

}  // namespace quenlix::files
