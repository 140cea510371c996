#pragma once
// Runs the built quenlix-cli as a child process, the way a shell would: the
// test decides what its standard input holds, where its standard output and
// error go, and which limits it runs under, and gets back its exit status
// and what it printed.

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

namespace quenlix::clitest {

struct CliRun {
    int status = -1;      // the exit status; -1 when a signal ended the program
    int signal = 0;       // the signal that ended it, if any
    std::string out;      // standard output, unless it went to a file
    std::string err;      // standard error (what the terminal showed, with a terminal)
};

struct CliOptions {
    std::optional<std::string> input;       // piped to standard input (else /dev/null)
    std::optional<std::string> inputFile;   // a file as standard input
    std::optional<std::string> outputFile;  // standard output goes to this file (say /dev/full)
    std::optional<std::string> appendOutputFile;  // standard output appends to this file (>>)
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child
    std::vector<int> ignoredSignals;        // set to be ignored in the child, as nohup or trap '' do
    std::optional<rlim_t> fileSizeLimit;    // writes past this fail as on a full disk
    bool fileSizeSignalAtDefault = false;   // with the limit, leave SIGXFSZ as it is (it ends a program)
    std::optional<rlim_t> memoryLimit;      // address space, in bytes
    bool errorOnTerminal = false;           // standard error is a terminal
    std::vector<int> closedDescriptors;     // closed in the child, as the shell's >&- and <&- do
    bool withoutRootRights = false;         // run as "nobody" when the tests run as root
    std::optional<std::string> programCopy; // run this copy of the program instead of the built one
};

inline CliOptions WithInput(std::string bytes) {
    CliOptions options;
    options.input = std::move(bytes);
    return options;
}

// The path of the built program.
std::string BuiltProgram();

CliRun RunCli(const std::vector<std::string>& arguments, const CliOptions& options = {});

// A child that the test keeps running while it looks at the folder: its
// standard input is a pipe that stays open until Stop.
class RunningCli {
public:
    explicit RunningCli(const std::vector<std::string>& arguments, const CliOptions& options = {});
    // Sends `signalNumber` and returns at once.
    void Send(int signalNumber);
    // Closes standard input and waits; returns what ended the child.
    CliRun Finish();
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;
    ~RunningCli();

    void Feed(const std::string& bytes);
    // Sends `signalNumber` and waits; returns the signal that ended the child.
    int StopWith(int signalNumber);

private:
    int pid_ = -1;
    int inputFd_ = -1;
};

}  // namespace quenlix::clitest
