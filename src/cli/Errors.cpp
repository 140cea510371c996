/*
 * Turns error numbers into FileError exceptions and prints file and usage errors on standard
 * error, first erasing an active progress bar so that the message does not run into it.
 */
#include "cli/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Progress.h"
#include "platform/FileAccess.h"
#include "platform/Names.h"

namespace quenlix::cli {

std::string ReasonOf(int errorNumber) {
    return files::ReasonOf(errorNumber);
}

void FailWithErrno(const std::string& name, int errorNumber) {
    throw FileError(name, ReasonOf(errorNumber));
}

void ReportFileError(const FileError& error) {
    Progress::EraseActiveBar();
    if (!error.Named()) {
        std::fprintf(stderr, "quenlix-cli: %s\n", error.what());
        return;
    }
    std::fprintf(stderr, "quenlix-cli: %s: %s\n", DisplayName(error.Name()).c_str(), error.what());
}

void ReportUsageError(const UsageError& error) {
    Progress::EraseActiveBar();
    // For the command "pool" the hint reads "quenlix-cli pool --help"; without a command it is
    // "quenlix-cli --help".
    const std::string help = error.Command().empty() ? "--help" : error.Command() + " --help";
    std::fprintf(stderr, "quenlix-cli: %s\nTry 'quenlix-cli %s' for more information.\n", error.what(), help.c_str());
}

}  // namespace quenlix::cli
