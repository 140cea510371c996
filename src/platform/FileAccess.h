#pragma once
// The one file-access layer under the window's channels and the command
// line's inputs and outputs: the reason texts of failed calls, reads and
// writes that go on until done, buffers fit for fast reads, and the one
// policy by which an output replaces a file.
//
// Every call goes through the fault seam (SystemCalls.h).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenlix::files {

// The reason of a failed system call, in plain words.
std::string ReasonOf(int errorNumber);

// Reads until `count` bytes are in or a read returns nothing (the end);
// EINTR and short reads are retried. Returns 0 or the errno of the failed
// read; `got` counts the bytes read either way.
int ReadFully(int fd, void* destination, std::size_t count, std::size_t& got);
int PreadFully(int fd, void* destination, std::size_t count, off_t offset, std::size_t& got);
// Writes all of `count` bytes; EINTR and short writes are retried. Returns
// 0 or the errno of the failed write.
int WriteFully(int fd, const void* source, std::size_t count);
int PwriteFully(int fd, const void* source, std::size_t count, off_t offset);
// open(2) and fstat(2) with EINTR retried; they fail as the system does.
int OpenFile(const char* path, int flags, mode_t mode = 0);
// A new file for reading and writing in `folder`, mode 0600: unnamed
// (O_TMPFILE) where the file system has such files, else a hidden file of
// this run (HiddenFiles.h, the stale ones of earlier runs removed first),
// whose name is then put in `hidden` (else it is left empty). Returns the
// descriptor, or -1 with errno set.
int OpenUnnamedFile(const std::string& folder, std::string& hidden);
int Status(int fd, struct stat* status);
// ftruncate and fsync, with EINTR retried. Return 0 or the errno.
int Truncate(int fd, off_t length);
int Sync(int fd);
// Starts the writeback of `count` bytes from `offset` without waiting for
// it (EINTR retried). Returns 0 or the errno.
int StartWriteback(int fd, off_t offset, off_t count);

// Which file a descriptor is open on.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> RegularFileIdOf(int fd);

// The inputs open in this process, so that an output can refuse to be one
// of them. An input registers while it is open.
class OpenInputs {
public:
    static void Add(const FileId& id, const std::string& name);
    static void Remove(const FileId& id);
};

// Why an output cannot be made. `Subject()` is the file to blame when it is
// not the output itself (an input that the output would overwrite).
class FileProblem : public std::runtime_error {
public:
    FileProblem(int errorNumber, std::string reason, std::string subject = {})
        : std::runtime_error(std::move(reason)), error_(errorNumber), subject_(std::move(subject)) {}
    int Error() const { return error_; }  // 0 when no system call failed
    const std::string& Subject() const { return subject_; }

private:
    int error_;
    std::string subject_;
};

// The reason texts of outputs that the policy refuses.
inline constexpr const char* kInputIsOutput = "input file is output file";

// An output under the one replacement policy of both front ends.
//
//  - A regular file (new, or existing when `mayReplace`) is written as an
//    unnamed temporary file in the final folder (O_TMPFILE; a hidden file
//    of a short fixed name where the file system lacks it). Commit flushes
//    its data to the disk, gives it its final name in one rename and
//    flushes the folder, so a run that fails or is killed part-way leaves
//    nothing behind and an earlier file of that name exactly as it was. A
//    replacement keeps the old file's owner and group where the system lets
//    it, never carries set-user-ID or set-group-ID bits over, and is never
//    more permissive than the old file: when its group cannot be kept, the
//    group bits are cut to those that everyone had.
//  - A name that leads through a link to a regular file replaces the file
//    the link points to; the link stays.
//  - A device, named pipe, terminal or socket (also through a link), and the
//    system's own links (/dev/stdout, /dev/fd/N, /proc/self/fd/N and any
//    link under /dev or /proc) are written in place: there is no earlier
//    file to keep, and such a link is never replaced.
//  - An output that is the file an input is being read from is refused
//    ("input file is output file"), as cat refuses it; so is an existing
//    regular file when `mayReplace` is false (EEXIST).
// Everything an OutputFile holds, in one struct so that a swap or a move
// takes all of it: a member added here can never be left behind.
struct OutputFileState {
    int fd_ = -1;
    bool temporary_ = false;  // an unnamed or hidden file that Commit names
    bool ownsFd_ = false;
    bool mayReplace_ = false;
    bool existed_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    unsigned mode_ = 0;
    std::string finalPath_;
    std::string hiddenPath_;  // the hidden fallback's name, while it has one
    std::uint64_t written_ = 0;        // bytes written to a replacement so far
    std::uint64_t writebackFrom_ = 0;  // where the writeback not yet started begins
};

class OutputFile : private OutputFileState {
public:
    struct Policy {
        bool mayReplace = false;   // an existing regular file may be replaced
        bool allowSpecial = true;  // devices, pipes and terminals may be written
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A move takes the open output along and leaves `other` closed.
    OutputFile(OutputFile&& other) noexcept { Swap(other); }
    OutputFile& operator=(OutputFile&& other) noexcept {
        if (this != &other) {
            Discard();
            Swap(other);
        }
        return *this;
    }
    ~OutputFile() { Discard(); }

    // Throws FileProblem. `alsoNot` names files that count as inputs too.
    void Open(const std::string& path, const Policy& policy, const std::vector<FileId>& alsoNot = {});
    // Standard output, in place; refused when it is an open input.
    void OpenStandardOutput();

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    bool Replaces() const { return temporary_; }

    // Says that `count` more bytes were written at the end of the output.
    // A replacement has its writeback started every kWritebackBytes, so
    // that the disk takes the data while the rest is being made and
    // Commit's sync waits only for the last of it. Returns 0, or the errno
    // of a writeback that could not be started: the output cannot be made
    // durable then, and the caller fails as for a failed write.
    int Wrote(std::size_t count) {
        if (!temporary_) {
            return 0;
        }
        written_ += count;
        return written_ - writebackFrom_ >= kWritebackBytes ? StartWritebackOfWritten() : 0;
    }

    // Puts a replacement under its final name (see above); closes an
    // in-place output. Throws FileProblem; the output is discarded then.
    void Commit();
    // Drops an unfinished output: nothing is left beside the final name.
    void Discard() noexcept;

    void Swap(OutputFile& other) noexcept;

private:
    // 8 MiB: measured on 256 MiB outputs, pieces of 2 to 16 MiB all let the
    // disk take the data as fast as it would take it in one piece; 1 MiB
    // pieces slowed the writing down, and 32 MiB left more for the sync.
    static constexpr std::uint64_t kWritebackBytes = 8 << 20;

    int StartWritebackOfWritten();
    void OpenInPlace(const std::string& path, int fd, const std::vector<FileId>& alsoNot);
    void OpenReplacement(const std::string& finalPath, const struct stat* existing);
    void PutInPlace();

};

// Makes every signal that would end the program remove a hidden output
// file first, and makes a file size limit fail a write (EFBIG) instead of
// ending the program. Only signals at their default action are changed: a
// signal that the caller set to be ignored stays ignored, and one that the
// program (or a harness around it) handles keeps its handler. Called once
// by the first output; harmless to call again.
void HandleSignalsForOutputs();

}  // namespace quenlix::files
