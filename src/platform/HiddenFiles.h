#pragma once
// The hidden files the program makes beside an output or in the temporary
// folder where a file system has no unnamed files (O_TMPFILE), and the
// removal of those that an earlier run left behind.
//
// A hidden file normally goes away with its run: on success it is renamed,
// on a failure or a caught signal it is removed. Only a signal that cannot
// be caught (KILL) or one that stops the program at once (SEGV, BUS, FPE,
// ABRT) leaves it. So that a later run can tell such a file from one in
// use, its name says which process made it and on which machine:
//
//     .quenlix-HHHHHHHH-PID-RRRRRR
//
// HHHHHHHH is a hash of the host name, PID the process that made it, R a
// random letter or digit. A run that makes a hidden file in a folder first
// removes every file of that form there that it may call stale: a regular
// file of its own user, made on this host, by a process that no longer
// exists. Anything else (other users' files, other hosts' files on a shared
// folder, files of live processes, names of any other form) stays.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenlix::files {

// A new hidden name in `folder` ("." for the current folder), of the form
// above, for this process.
std::string NewHiddenName(const std::string& folder);

// What a hidden name says of the run that made it; nothing for a name of
// any other form.
struct HiddenNameOwner {
    std::string host;  // the eight hex digits of the host's hash
    pid_t pid = 0;
};
std::optional<HiddenNameOwner> OwnerOfHiddenName(std::string_view name);

// The hash of this machine's host name, as hidden names carry it.
const std::string& HostTag();

// Removes the stale hidden files of `folder` (see above). A folder that
// cannot be read, or a file that cannot be removed, is left as it is: this
// never fails a command. It costs one listing of the folder, made only when
// a hidden name is about to be used there.
void RemoveStaleHiddenFiles(const std::string& folder);

}  // namespace quenlix::files
