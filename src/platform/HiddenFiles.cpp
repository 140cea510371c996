/*
 * Builds the names of hidden temporary files and reads such names back, so that files whose maker
 * has died can be deleted. NewHiddenName writes the format and OwnerOfHiddenName parses it with
 * the same constants; a change to one alone would leave old files unrecognised.
 * RemoveStaleHiddenFiles walks a folder, parses each entry and deletes it only when host tag,
 * process, file type and owner all allow it.
 */
#include "platform/HiddenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::files {

namespace {

constexpr std::string_view kPrefix = ".quenlix-";
constexpr std::size_t kHostDigits = 8;
constexpr std::size_t kRandomLetters = 6;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool IsRandomLetter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The process is gone when signal 0 cannot reach it for want of a process;
// EPERM means it exists under another user.
bool ProcessIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

const std::string& HostTag() {
    static const std::string tag = [] {
        // Zero-filled and one byte longer than gethostname is told, so the text ends in a NUL even
        // if the name was cut.
        char host[HOST_NAME_MAX + 1] = {};
        if (::gethostname(host, sizeof host - 1) != 0) {
            host[0] = '\0';
        }
        std::uint32_t hash = 2166136261U;  // FNV-1a: short, stable, enough to tell hosts apart
        for (const char* c = host; *c != '\0'; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619U;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text(kHostDigits, '0');
        // Filled from the right with leading zeros kept: 0x1a2b becomes 00001a2b. The parser
        // relies on this fixed width.
        for (std::size_t i = 0; i < kHostDigits; ++i) {
            text[kHostDigits - 1 - i] = kHex[(hash >> (4 * i)) & 0xF];
        }
        return text;
    }();
    return tag;
}

std::string NewHiddenName(const std::string& folder) {
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/" + std::string(kPrefix) + HostTag() + "-" + std::to_string(::getpid()) + "-";
    // The generator is shared by all threads and does not lock itself.
    const std::lock_guard<std::mutex> hold(lock);
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        name += kLetters[generator() % (sizeof kLetters - 1)];
    }
    return name;
}

std::optional<HiddenNameOwner> OwnerOfHiddenName(std::string_view name) {
    if (!name.starts_with(kPrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(kPrefix.size());
    if (name.size() < kHostDigits + 1 || name[kHostDigits] != '-') {
        return std::nullopt;
    }
    const std::string_view host = name.substr(0, kHostDigits);
    for (const char c : host) {
        if (!IsHexDigit(c)) {
            return std::nullopt;
        }
    }
    name.remove_prefix(kHostDigits + 1);
    const std::size_t dash = name.find('-');
    // For 4711-a1b2c3 the dash is at 4, and 11 - 4 - 1 leaves the six letters.
    if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != kRandomLetters) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    // An overflowing number sets error, and text such as 12x stops end before the dash. Zero has
    // to go too, since kill would take it as the caller's process group.
    if (error != std::errc() || end != name.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    for (const char c : name.substr(dash + 1)) {
        if (!IsRandomLetter(c)) {
            return std::nullopt;
        }
    }
    return HiddenNameOwner{std::string(host), pid};
}

void RemoveStaleHiddenFiles(const std::string& folder) {
    const int fd = OpenFile(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        sys::Close(fd);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<HiddenNameOwner> owner = OwnerOfHiddenName(entry->d_name);
        // The host is compared before the process is probed, because a process number from another
        // machine means nothing here.
        if (!owner || owner->host != HostTag() || owner->pid == ::getpid() || !ProcessIsGone(owner->pid)) {
            continue;
        }
        struct stat status {};
        // Links are not followed, so a symbolic link counts as itself, is no regular file and
        // stays.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == me) {
            (void)::unlinkat(fd, entry->d_name, 0);
        }
    }
    ::closedir(listing);  // closes fd
}

}  // namespace quenlix::files
