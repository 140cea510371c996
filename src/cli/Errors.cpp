#include "cli/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Progress.h"

namespace quenlix::cli {

std::string ReasonOf(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return "the disk is full";
    case EFBIG:
        return "the file would grow past the largest size allowed";
    case EISDIR:
        return "it is a folder, not a file";
    default:
        return std::strerror(errorNumber);
    }
}

void FailWithErrno(const std::string& name, int errorNumber) {
    throw FileError(name, ReasonOf(errorNumber));
}

void ReportFileError(const FileError& error) {
    Progress::EraseActiveBar();
    std::fprintf(stderr, "quenlix-cli: %s: %s\n", error.Name().c_str(), error.what());
}

void ReportUsageError(const UsageError& error) {
    std::fprintf(stderr, "quenlix-cli: %s\nTry 'quenlix-cli --help' for more information.\n", error.what());
}

}  // namespace quenlix::cli
