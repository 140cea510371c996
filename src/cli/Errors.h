#pragma once
// How quenlix-cli reports trouble. A file that cannot be read or written
// throws FileError, which the command catches, prints as
// "quenlix-cli: NAME: reason" and turns into exit status 1; the next FILE
// is still handled. Bad usage throws UsageError (exit status 2) before any
// file is touched.

#include <stdexcept>
#include <string>

namespace quenlix::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsage = 2;

inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

class FileError : public std::runtime_error {
public:
    FileError(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    // A trouble of no one file ("standard output is closed"): printed
    // without a name.
    explicit FileError(const std::string& reason) : std::runtime_error(reason), named_(false) {}
    const std::string& Name() const { return name_; }
    bool Named() const { return named_; }

private:
    std::string name_;
    bool named_ = true;
};

class UsageError : public std::runtime_error {
public:
    // `command`: the command whose words are wrong, whose help the message
    // then points at; empty for the tool's own words.
    explicit UsageError(const std::string& reason, std::string command = {})
        : std::runtime_error(reason), command_(std::move(command)) {}
    const std::string& Command() const { return command_; }

private:
    std::string command_;
};

// The reason of a failed system call in plain words, as the window gives it.
std::string ReasonOf(int errorNumber);

[[noreturn]] void FailWithErrno(const std::string& name, int errorNumber);

// Prints "quenlix-cli: NAME: reason" on standard error, first erasing a
// progress bar that stands on the terminal line. NAME is shown safely: a
// name with control characters cannot act on the terminal.
void ReportFileError(const FileError& error);

// Prints "quenlix-cli: reason" and the hint to --help: the command's own
// when the error names a command.
void ReportUsageError(const UsageError& error);

}  // namespace quenlix::cli
