#pragma once
// A spill file: bytes that do not fit in memory, written out and read back
// at offsets by the run that wrote them. It is an unnamed file in the
// temporary folder (O_TMPFILE), so whatever holds it goes with the process,
// however the process ends. Where the folder's file system has no unnamed
// files, a hidden file (HiddenFiles.h) stands in, removed the moment it is
// open. Every call goes through the fault seam (SystemCalls.h).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quenlix::files {

// Where spill files go. A front end fills it once, at start, from the
// environment (SpillOptionsFrom(getenv("TMPDIR"))); the library below reads
// no environment of its own.
struct SpillOptions {
    std::string folder = "/tmp";
};

// The folder `tmpdir` names, or /tmp when it is unset or empty.
SpillOptions SpillOptionsFrom(const char* tmpdir);

// The spill file could not be made, written or read back. The text reads
// "temporary file in FOLDER: REASON".
class SpillError : public std::runtime_error {
public:
    SpillError(const std::string& folder, int errorNumber);
    // "temporary file in FOLDER", the file a message names.
    const std::string& Subject() const { return subject_; }
    // The reason in plain words (ReasonOf).
    const std::string& Reason() const { return reason_; }
    int Error() const { return error_; }

private:
    std::string subject_;
    std::string reason_;
    int error_;
};

class SpillFile {
public:
    explicit SpillFile(SpillOptions options = {}) : options_(std::move(options)) {}
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();

    // Writes `size` bytes after everything written so far and returns the
    // offset they start at. The file is made by the first write. Throws
    // SpillError.
    std::uint64_t Append(const void* data, std::size_t size);
    // Exactly `size` bytes from `offset`, which lie inside what was
    // written. Throws SpillError.
    void ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
    // Empties the file, keeping it for the next bytes. Throws SpillError.
    void Clear();

    std::uint64_t Size() const { return size_; }
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Folder() const { return options_.folder; }

private:
    void Open();

    SpillOptions options_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace quenlix::files
