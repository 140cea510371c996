/*
 * Wraps the system calls so that one chosen call can be made to fail or to transfer less than
 * asked. Each wrapper first asks FaultFor, which counts the call under its kind and compares it
 * with the plan that Arm stored; the wrapper then fails with errno set, makes a shortened call or
 * makes the real one unchanged. Counters and plan are shared by the whole process. Arm or Count
 * starts a run, Disarm ends it, and CallsMade and Delivered tell what happened.
 */
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

namespace quenlix::fault {

namespace {

// Counters are atomic: the engines may read and write from several threads.
std::array<std::atomic<int>, sys::kCallKinds> calls{};
std::atomic<bool> counting{false};
std::atomic<int> armedCall{-1};
std::atomic<int> armedNth{0};
std::atomic<int> armedError{0};
std::atomic<bool> delivered{false};

// Indexed by the value of a Call, so the order has to follow the enumerators.
constexpr std::array<const char*, sys::kCallKinds> kNames = {
    "open", "read", "pread", "write", "pwrite", "ftruncate", "fsync", "close", "rename", "link", "fstat",
    "sync_file_range"};

void Restart() {
    for (auto& count : calls) {
        count = 0;
    }
    delivered = false;
}

}  // namespace

// The parts of the plan are stored one after another, not as a unit, so arm it while no other
// thread is making calls.
void Arm(const Plan& plan) {
    Restart();
    armedCall = static_cast<int>(plan.call);
    armedNth = plan.nth;
    armedError = plan.error;
    counting = true;
}

void Count() {
    Restart();
    armedCall = -1;
    counting = true;
}

// The counts and the delivered flag are left standing, so they can still be read afterwards.
void Disarm() {
    armedCall = -1;
    counting = false;
}

int CallsMade(sys::Call call) {
    return calls[static_cast<int>(call)];
}

bool Delivered() {
    return delivered;
}

const char* NameOf(sys::Call call) {
    return kNames[static_cast<int>(call)];
}

bool CallNamed(const std::string& name, sys::Call& call) {
    for (int i = 0; i < sys::kCallKinds; ++i) {
        if (name == kNames[i]) {
            call = static_cast<sys::Call>(i);
            return true;
        }
    }
    return false;
}

// What the armed fault does to this call: -1 nothing, 0 a short transfer,
// else the errno to fail with.
int FaultFor(sys::Call call) {
    if (!counting.load(std::memory_order_relaxed)) {
        return -1;
    }
    const int kind = static_cast<int>(call);
    // The increment hands each call its own number, so with nth 3 only the third call is hit and a
    // retry of it goes through.
    const int number = ++calls[kind];
    if (armedCall != kind || number != armedNth) {
        return -1;
    }
    delivered = true;
    return armedError;
}

}  // namespace quenlix::fault

namespace quenlix::sys {

namespace {

using fault::FaultFor;

// A failure without a system call: -1 with errno set, as the system fails.
bool Failed(int fault) {
    // 0 is no failure here; calls without a byte count then run as usual.
    if (fault > 0) {
        errno = fault;
        return true;
    }
    return false;
}

std::size_t Shortened(int fault, std::size_t count) {
    // 4096 becomes 2048, but 1 stays 1: halving it to 0 would look like the end of the file to a
    // reader.
    return fault == 0 && count > 1 ? count / 2 : count;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
    return Failed(FaultFor(Call::Open)) ? -1 : ::open(path, flags, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
    // Kept in a variable, since asking FaultFor again would count the call twice.
    const int fault = FaultFor(Call::Read);
    return Failed(fault) ? -1 : ::read(fd, buffer, Shortened(fault, count));
}

ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) {
    const int fault = FaultFor(Call::Pread);
    return Failed(fault) ? -1 : ::pread(fd, buffer, Shortened(fault, count), offset);
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
    const int fault = FaultFor(Call::Write);
    return Failed(fault) ? -1 : ::write(fd, buffer, Shortened(fault, count));
}

ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    const int fault = FaultFor(Call::Pwrite);
    return Failed(fault) ? -1 : ::pwrite(fd, buffer, Shortened(fault, count), offset);
}

int Ftruncate(int fd, off_t length) {
    return Failed(FaultFor(Call::Ftruncate)) ? -1 : ::ftruncate(fd, length);
}

int Fsync(int fd) {
    return Failed(FaultFor(Call::Fsync)) ? -1 : ::fsync(fd);
}

int Close(int fd) {
    if (Failed(FaultFor(Call::Close))) {
        // A failed close still releases the descriptor on Linux; so does
        // the injected one, or the test would leak it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return ::close(fd);
}

int Rename(const char* from, const char* to, bool noReplace) {
    if (Failed(FaultFor(Call::Rename))) {
        return -1;
    }
    // With noReplace an existing target makes the call fail with EEXIST instead of being replaced.
    return noReplace ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) : ::rename(from, to);
}

int LinkOpenFile(int fd, const char* to) {
    if (Failed(FaultFor(Call::Link))) {
        return -1;
    }
    // Through /proc, which needs no special right; AT_EMPTY_PATH where /proc
    // is not mounted (it needs CAP_DAC_READ_SEARCH).
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is itself a link, so it has to be followed to reach the open file.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    // Only ENOENT, which a missing /proc gives, leads to the second way; other errors, such as an
    // existing target, are final.
    if (errno != ENOENT) {
        return -1;
    }
    return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
}

int Fstat(int fd, struct stat* status) {
    return Failed(FaultFor(Call::Fstat)) ? -1 : ::fstat(fd, status);
}

int StartWriteback(int fd, off_t offset, off_t count) {
    // This makes nothing durable by itself; Fsync is still needed for that.
    return Failed(FaultFor(Call::SyncFileRange)) ? -1 : ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

}  // namespace quenlix::sys
