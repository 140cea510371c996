#pragma once
// The system calls that touch a file, each through one thin function, so
// that tests can make any one of them fail the way a disk, a file system or
// a signal would make it fail.
//
// Everything that reads or writes a file (the window's channels, the
// command line's input and output, the replacement of an output) calls
// these instead of the system directly. In a normal run they do nothing but
// call the system. A test arms a fault: the Nth call of one kind then fails
// with a chosen errno without reaching the system, or moves fewer bytes
// than asked. The callers above must turn the first into a clear message
// and retry the second (and EINTR) as the system allows.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quenlix::sys {

// The kinds of call a fault can be aimed at.
enum class Call { Open, Read, Pread, Write, Pwrite, Ftruncate, Fsync, Close, Rename, Link, Fstat, SyncFileRange };
inline constexpr int kCallKinds = 12;

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t Write(int fd, const void* buffer, std::size_t count);
ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
int Ftruncate(int fd, off_t length);
int Fsync(int fd);
int Close(int fd);
// rename(2); with `noReplace`, renameat2's RENAME_NOREPLACE.
int Rename(const char* from, const char* to, bool noReplace = false);
// linkat(2) from an open file (an unnamed temporary file) to a name.
int LinkOpenFile(int fd, const char* to);
int Fstat(int fd, struct stat* status);
// sync_file_range(2) with SYNC_FILE_RANGE_WRITE: starts writing the dirty
// pages of the range to the disk and returns without waiting for them.
int StartWriteback(int fd, off_t offset, off_t count);

}  // namespace quenlix::sys

namespace quenlix::fault {

// A fault: the `nth` call (1-based, counted from Arm) of kind `call` fails
// with `error`, or, with `error` 0, transfers fewer bytes than asked (reads
// and writes only; half of the request, at least one byte).
struct Plan {
    sys::Call call = sys::Call::Read;
    int nth = 0;
    int error = 0;
};

// Arms one fault and restarts every call count.
void Arm(const Plan& plan);
// Only counts calls from now on, with no fault.
void Count();
// Forgets the fault.
void Disarm();
// How many calls of that kind were made since Arm or Count.
int CallsMade(sys::Call call);
// True once the armed fault has been delivered.
bool Delivered();

// Names of the kinds ("open", "read", ...), for tests and for the test
// build's environment switch.
const char* NameOf(sys::Call call);
bool CallNamed(const std::string& name, sys::Call& call);

}  // namespace quenlix::fault
