#include "platform/FileAccess.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/HiddenFiles.h"
#include "platform/SystemCalls.h"

namespace quenlix::files {

std::string ReasonOf(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file would grow past the largest size allowed";
    case EISDIR:
        return "it is a folder, not a file";
    case ENOTDIR:
        return "not a folder";
    default:
        return std::strerror(errorNumber);
    }
}

// --- reads and writes that go on until done ---

namespace {

// Calls `transfer(done)` (one read of the bytes from `done` on) until
// `count` bytes are in; EINTR and short reads are retried. A read that
// gives nothing is the end. Returns 0 or the errno of the call
// that failed; `done` counts the bytes moved either way.
template <typename Transfer>
int ReadRepeatedly(std::size_t count, std::size_t& done, Transfer transfer) {
    done = 0;
    while (done < count) {
        const ssize_t now = transfer(done);
        if (now == 0) {
            break;
        }
        if (now < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(now);
    }
    return 0;
}

}  // namespace

int ReadFully(int fd, void* destination, std::size_t count, std::size_t& got) {
    auto* bytes = static_cast<char*>(destination);
    return ReadRepeatedly(count, got, [&](std::size_t done) { return sys::Read(fd, bytes + done, count - done); });
}

int PreadFully(int fd, void* destination, std::size_t count, off_t offset, std::size_t& got) {
    auto* bytes = static_cast<char*>(destination);
    return ReadRepeatedly(count, got, [&](std::size_t done) {
        return sys::Pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    });
}

int WriteFully(int fd, const void* source, std::size_t count) {
    const auto* bytes = static_cast<const char*>(source);
    while (count > 0) {
        const ssize_t now = sys::Write(fd, bytes, count);
        if (now < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += now;
        count -= static_cast<std::size_t>(now);
    }
    return 0;
}

int PwriteFully(int fd, const void* source, std::size_t count, off_t offset) {
    const auto* bytes = static_cast<const char*>(source);
    while (count > 0) {
        const ssize_t now = sys::Pwrite(fd, bytes, count, offset);
        if (now < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += now;
        offset += now;
        count -= static_cast<std::size_t>(now);
    }
    return 0;
}

int OpenFile(const char* path, int flags, mode_t mode) {
    int fd;
    while ((fd = sys::Open(path, flags, mode)) < 0 && errno == EINTR) {
    }
    return fd;
}

int OpenUnnamedFile(const std::string& folder, std::string& hidden) {
    hidden.clear();
    int fd = OpenFile(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    RemoveStaleHiddenFiles(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = NewHiddenName(folder);
        fd = OpenFile(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            hidden = name;
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return -1;
}

int Status(int fd, struct stat* status) {
    int result;
    while ((result = sys::Fstat(fd, status)) != 0 && errno == EINTR) {
    }
    return result;
}

int Truncate(int fd, off_t length) {
    while (sys::Ftruncate(fd, length) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int Sync(int fd) {
    while (sys::Fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int StartWriteback(int fd, off_t offset, off_t count) {
    while (sys::StartWriteback(fd, offset, count) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// --- which file is which ---

std::optional<FileId> RegularFileIdOf(int fd) {
    struct stat status {};
    if (Status(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

namespace {

struct NamedInput {
    FileId id;
    std::string name;
};

std::mutex inputsLock;
std::vector<NamedInput> openInputs;

const std::string* InputNamed(const FileId& id, const std::vector<FileId>& alsoNot, const std::string& outputName) {
    if (std::find(alsoNot.begin(), alsoNot.end(), id) != alsoNot.end()) {
        return &outputName;
    }
    const std::lock_guard<std::mutex> hold(inputsLock);
    for (const NamedInput& input : openInputs) {
        if (input.id == id) {
            return &input.name;
        }
    }
    return nullptr;
}

void RefuseIfInput(const FileId& id, const std::vector<FileId>& alsoNot, const std::string& outputName) {
    if (const std::string* input = InputNamed(id, alsoNot, outputName)) {
        throw FileProblem(0, kInputIsOutput, *input);
    }
}

}  // namespace

void OpenInputs::Add(const FileId& id, const std::string& name) {
    const std::lock_guard<std::mutex> hold(inputsLock);
    openInputs.push_back({id, name});
}

void OpenInputs::Remove(const FileId& id) {
    const std::lock_guard<std::mutex> hold(inputsLock);
    const auto found = std::find_if(openInputs.begin(), openInputs.end(),
                                    [&](const NamedInput& input) { return input.id == id; });
    if (found != openInputs.end()) {
        openInputs.erase(found);
    }
}

// --- hidden files and signals ---

namespace {

// The hidden files that a signal handler removes: only async-signal-safe
// state, a few fixed slots.
constexpr int kHiddenSlots = 4;
char hiddenNames[kHiddenSlots][PATH_MAX];
volatile std::sig_atomic_t hiddenInUse[kHiddenSlots] = {};

void RememberHidden(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return;
    }
    for (int slot = 0; slot < kHiddenSlots; ++slot) {
        if (hiddenInUse[slot] == 0) {
            std::memcpy(hiddenNames[slot], path.c_str(), path.size() + 1);
            hiddenInUse[slot] = 1;
            return;
        }
    }
}

void ForgetHidden(const std::string& path) {
    for (int slot = 0; slot < kHiddenSlots; ++slot) {
        if (hiddenInUse[slot] != 0 && path == hiddenNames[slot]) {
            hiddenInUse[slot] = 0;
            return;
        }
    }
}

extern "C" void RemoveHiddenAndDie(int signalNumber) {
    for (int slot = 0; slot < kHiddenSlots; ++slot) {
        if (hiddenInUse[slot] != 0) {
            ::unlink(hiddenNames[slot]);
        }
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Every signal whose default action ends the program, but KILL and STOP,
// which cannot be caught (an unnamed temporary file needs no cleaning up),
// and the ones the program raises on a fault of its own.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGTRAP, SIGSYS};

// Only a signal at its default action is taken over: one set to be
// ignored stays ignored, and one that the program (or a harness around it)
// handles keeps its handler.
bool IsAtDefault(int signalNumber) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor that the system's own names of an open descriptor stand
// for: writing there must reach that very descriptor (with its position
// and append mode), not a file opened anew.
std::optional<int> SystemDescriptorOf(const std::string& path) {
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            path.size() - prefix.size() < 9) {
            return std::atoi(path.c_str() + prefix.size());
        }
    }
    return std::nullopt;
}

bool IsUnderSystemFolder(const std::string& path) {
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

unsigned ModeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666U & ~static_cast<unsigned>(mask);
}

[[noreturn]] void FailWith(int errorNumber) {
    throw FileProblem(errorNumber, ReasonOf(errorNumber));
}

}  // namespace

void HandleSignalsForOutputs() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signalNumber : kEndingSignals) {
            if (IsAtDefault(signalNumber)) {
                struct sigaction action {};
                action.sa_handler = RemoveHiddenAndDie;
                sigemptyset(&action.sa_mask);
                ::sigaction(signalNumber, &action, nullptr);
            }
        }
        // Past a file size limit a write then fails with EFBIG, which is
        // reported as any failed write.
        if (IsAtDefault(SIGXFSZ)) {
            ::signal(SIGXFSZ, SIG_IGN);
        }
    });
}

// --- outputs ---

void OutputFile::Open(const std::string& path, const Policy& policy, const std::vector<FileId>& alsoNot) {
    Discard();
    HandleSignalsForOutputs();
    mayReplace_ = policy.mayReplace;
    if (const std::optional<int> descriptor = SystemDescriptorOf(path)) {
        const int fd = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            FailWith(errno);
        }
        OpenInPlace(path, fd, alsoNot);
        return;
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            FailWith(errno);
        }
        OpenReplacement(path, nullptr);
        return;
    }
    std::string target = path;
    struct stat status = link;
    if (S_ISLNK(link.st_mode)) {
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                throw FileProblem(ENOENT, "it is a link to a file that does not exist");
            }
            FailWith(errno);
        }
        if (S_ISREG(status.st_mode) && !IsUnderSystemFolder(path)) {
            char resolved[PATH_MAX];
            if (::realpath(path.c_str(), resolved) == nullptr) {
                FailWith(errno);
            }
            target = resolved;
        }
    }
    if (S_ISDIR(status.st_mode)) {
        FailWith(EISDIR);
    }
    const bool inPlace = !S_ISREG(status.st_mode) || (S_ISLNK(link.st_mode) && IsUnderSystemFolder(path));
    if (inPlace) {
        if (!policy.allowSpecial) {
            throw FileProblem(0, "it is not a regular file");
        }
        const int fd = OpenFile(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            FailWith(errno);
        }
        OpenInPlace(path, fd, alsoNot);
        return;
    }
    RefuseIfInput(FileId{status.st_dev, status.st_ino}, alsoNot, path);
    if (!policy.mayReplace) {
        throw FileProblem(EEXIST, ReasonOf(EEXIST));
    }
    OpenReplacement(target, &status);
}

void OutputFile::OpenStandardOutput() {
    Discard();
    HandleSignalsForOutputs();
    if (const std::optional<FileId> id = RegularFileIdOf(STDOUT_FILENO)) {
        RefuseIfInput(*id, {}, "standard output");  // `encode -o - s >> s`
    }
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
}

void OutputFile::OpenInPlace(const std::string& path, int fd, const std::vector<FileId>& alsoNot) {
    fd_ = fd;
    ownsFd_ = true;
    temporary_ = false;
    finalPath_ = path;
    if (const std::optional<FileId> id = RegularFileIdOf(fd)) {
        try {
            RefuseIfInput(*id, alsoNot, path);
        } catch (...) {
            Discard();
            throw;
        }
    }
}

void OutputFile::OpenReplacement(const std::string& finalPath, const struct stat* existing) {
    const std::string folder = FolderOf(finalPath);
    // No unnamed files here: a hidden file of a short name, so that any name
    // the folder takes works, removed on failure and on signals.
    std::string hidden;
    const int fd = OpenUnnamedFile(folder, hidden);
    if (!hidden.empty()) {
        hiddenPath_ = hidden;
        RememberHidden(hiddenPath_);
    }
    if (fd < 0) {
        FailWith(errno);
    }
    fd_ = fd;
    ownsFd_ = true;
    temporary_ = true;
    finalPath_ = finalPath;
    written_ = 0;
    writebackFrom_ = 0;
    existed_ = existing != nullptr;
    if (existing != nullptr) {
        owner_ = existing->st_uid;
        group_ = existing->st_gid;
        mode_ = existing->st_mode & 0777U;  // no set-ID or sticky bit
    } else {
        mode_ = ModeForNewFile();
    }
}

void OutputFile::Commit() {
    if (fd_ < 0) {
        return;
    }
    if (temporary_) {
        try {
            PutInPlace();
        } catch (...) {
            Discard();
            throw;
        }
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (ownsFd_ && sys::Close(fd) != 0 && errno != EINTR) {
        FailWith(errno);
    }
}

int OutputFile::StartWritebackOfWritten() {
    const auto from = static_cast<off_t>(writebackFrom_);
    const auto count = static_cast<off_t>(written_ - writebackFrom_);
    writebackFrom_ = written_;
    return StartWriteback(fd_, from, count);
}

void OutputFile::PutInPlace() {
    // The data reaches the disk before the name does, so that after a power
    // cut the name holds either the old file or the whole new one.
    if (const int error = Sync(fd_)) {
        FailWith(error);
    }
    unsigned mode = mode_;
    if (existed_) {
        (void)::fchown(fd_, owner_, group_);  // only where the system lets us
        struct stat now {};
        if (Status(fd_, &now) == 0 && now.st_gid != group_) {
            mode = (mode & ~070U) | (mode & 070U & ((mode & 07U) << 3));
        }
    }
    if (::fchmod(fd_, mode) != 0) {
        FailWith(errno);
    }
    if (hiddenPath_.empty()) {
        // An unnamed file gets a hidden name first: linkat cannot replace,
        // rename can. Only a KILL between the two leaves it behind.
        const std::string folder = FolderOf(finalPath_);
        RemoveStaleHiddenFiles(folder);
        for (int attempt = 0;; ++attempt) {
            const std::string hidden = NewHiddenName(folder);
            int linked;
            while ((linked = sys::LinkOpenFile(fd_, hidden.c_str())) != 0 && errno == EINTR) {
            }
            if (linked == 0) {
                hiddenPath_ = hidden;
                RememberHidden(hiddenPath_);
                break;
            }
            if (errno != EEXIST || attempt == 100) {
                FailWith(errno);
            }
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (sys::Close(fd) != 0 && errno != EINTR) {  // some file systems report a failed write only here
        FailWith(errno);
    }
    int renamed = 0;
    while ((renamed = sys::Rename(hiddenPath_.c_str(), finalPath_.c_str(), !mayReplace_)) != 0 && errno == EINTR) {
    }
    if (renamed != 0 && !mayReplace_ && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: the check made at
        // the start stands.
        while ((renamed = sys::Rename(hiddenPath_.c_str(), finalPath_.c_str())) != 0 && errno == EINTR) {
        }
    }
    if (renamed != 0) {
        FailWith(errno);
    }
    ForgetHidden(hiddenPath_);
    hiddenPath_.clear();
    temporary_ = false;
    // The rename reaches the disk too. A folder that cannot be synced (some
    // file systems refuse it) changes nothing that is already in place.
    const int folder = OpenFile(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)Sync(folder);
        sys::Close(folder);
    }
}

void OutputFile::Discard() noexcept {
    if (ownsFd_ && fd_ >= 0) {
        sys::Close(fd_);
    }
    fd_ = -1;
    ownsFd_ = false;
    if (!hiddenPath_.empty()) {
        ::unlink(hiddenPath_.c_str());
        ForgetHidden(hiddenPath_);
        hiddenPath_.clear();
    }
    temporary_ = false;
}

void OutputFile::Swap(OutputFile& other) noexcept {
    std::swap(static_cast<OutputFileState&>(*this), static_cast<OutputFileState&>(other));
}

}  // namespace quenlix::files
