/*
 * Starts the built program by fork and exec with its standard streams, signals, limits and rights
 * set as the test asks, and collects how it ended. RunCli prepares the three streams, forks,
 * trades input and output with the child until all pipes are closed, and then waits for it.
 * RunningCli forks the same way but keeps the child's input pipe open between calls, so that the
 * test can feed, signal and stop it. Both rely on ExecChild for the child's side and on ReadStatus
 * for the result. SIGPIPE is ignored in the test process from the first run on.
 */
#include "support/CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlix::clitest {

namespace {

// The pointers borrow from `arguments`, `programCopy` or the static path, so those must outlive
// the vector's use. It is built before the fork, which spares the child that allocation. The casts
// are there because execv takes pointers to plain char.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& programCopy = std::nullopt) {
    static std::string program = QUENLIX_CLI;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programCopy ? programCopy->c_str() : program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// Reads the limit first so that the hard limit is passed back unchanged and the soft one alone
// moves.
void SetLimit(int resource, rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(resource, &limit);
}

// The callers open their descriptors close-on-exec, and the copy dup2 makes does not have that
// flag, so it outlives execv.
void MoveTo(int fd, int target) {
    if (fd != target) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

// In the child, between fork and exec: only plain system calls.
[[noreturn]] void ExecChild(const std::vector<char*>& argv, const CliOptions& options, int inputFd, int outputFd,
                            int errorFd) {
    MoveTo(inputFd, STDIN_FILENO);
    MoveTo(outputFd, STDOUT_FILENO);
    MoveTo(errorFd, STDERR_FILENO);
    // Comes after the moves, so a listed 1 closes the output just put in place.
    for (const int closed : options.closedDescriptors) {
        ::close(closed);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across execv. SIGPIPE goes back to its default before this
    // loop, because the parent ignores it, and a test that lists it still gets it ignored.
    for (const int ignored : options.ignoredSignals) {
        ::signal(ignored, SIG_IGN);
    }
    for (const auto& [name, value] : options.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (options.fileSizeLimit) {
        if (!options.fileSizeSignalAtDefault) {
            ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails with EFBIG
        } else {
            ::signal(SIGXFSZ, SIG_DFL);
        }
        SetLimit(RLIMIT_FSIZE, *options.fileSizeLimit);
    }
    if (options.memoryLimit) {
        SetLimit(RLIMIT_AS, *options.memoryLimit);
    }
    // The group goes first: once setuid has given up root, setgid would be refused. Status 126
    // means the rights could not be dropped, 127 that execv failed.
    if (options.withoutRootRights && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

int OpenOrDie(const char* path, int flags) {
    const int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        ::perror(path);
        ::abort();
    }
    return fd;
}

// The pseudo-terminal that stands in for the user's terminal.
int OpenTerminal(int& childSide) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::abort();
    }
    // The child's side goes out through the reference and the master is returned, for the parent
    // to read what the terminal would show.
    childSide = OpenOrDie(::ptsname(master), O_RDWR | O_NOCTTY);
    return master;
}

// Feeds the input and drains both outputs together, so that neither side
// waits for the other on a full pipe.
void Exchange(const std::string& input, int inputFd, int outputFd, int errorFd, CliRun& run) {
    std::size_t fed = 0;
    // With nothing to feed, closing at once gives the child the end of its input. From here on -1
    // marks a closed descriptor, which poll passes over.
    if (input.empty() && inputFd >= 0) {
        ::close(inputFd);
        inputFd = -1;
    }
    // POLLOUT promises room for a little, not for a whole chunk: a blocking
    // write could wait on a child that waits for us to read its output.
    if (inputFd >= 0) {
        ::fcntl(inputFd, F_SETFL, ::fcntl(inputFd, F_GETFL) | O_NONBLOCK);
    }
    char chunk[1 << 16];
    while (inputFd >= 0 || outputFd >= 0 || errorFd >= 0) {
        pollfd fds[3] = {{inputFd, POLLOUT, 0}, {outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::abort();
        }
        // Any event counts, not just POLLOUT: when the child has closed its input, poll reports an
        // error, the write fails, and the pipe is closed below.
        if (inputFd >= 0 && fds[0].revents != 0) {
            const ssize_t written = ::write(inputFd, input.data() + fed, std::min<std::size_t>(input.size() - fed, 1 << 16));
            if (written > 0) {
                fed += static_cast<std::size_t>(written);
            }
            // A full pipe or an interrupted call is tried again on the next round. Of 100000 bytes
            // the first write offers 65536, and if all are taken the next offers 34464.
            const bool full = written < 0 && (errno == EAGAIN || errno == EINTR);
            if ((written <= 0 && !full) || fed == input.size()) {
                ::close(inputFd);
                inputFd = -1;
            }
        }
        int* readers[2] = {&outputFd, &errorFd};
        std::string* sinks[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads here, so bytes still in the pipe are read before a read of 0
            // closes it.
            if (*readers[i] >= 0 && fds[i + 1].revents != 0) {
                const ssize_t got = ::read(*readers[i], chunk, sizeof chunk);
                if (got > 0) {
                    sinks[i]->append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {  // a terminal whose far side closed gives EIO
                    ::close(*readers[i]);
                    *readers[i] = -1;
                }
            }
        }
    }
}

// A normal exit sets `status` and leaves `signal` at 0; a death by signal sets `signal` and leaves
// `status` at -1.
void ReadStatus(int pid, CliRun& run) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
}

}  // namespace

std::string BuiltProgram() {
    return QUENLIX_CLI;
}

// Where several targets are given, `inputFile` wins over `input` and `appendOutputFile` over
// `outputFile`. The file appended to must exist already, as it is opened without O_CREAT.
CliRun RunCli(const std::vector<std::string>& arguments, const CliOptions& options) {
    // A closed pipe must give the test an error, not end it.
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<char*> argv = ArgumentVector(arguments, options.programCopy);

    // Both ends stay -1 when no pipe is made, and Exchange then skips that stream.
    int inputPipe[2] = {-1, -1};
    int childInput = -1;
    if (options.inputFile) {
        childInput = OpenOrDie(options.inputFile->c_str(), O_RDONLY);
    } else if (options.input) {
        if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
            ::abort();
        }
        childInput = inputPipe[0];
    } else {
        childInput = OpenOrDie("/dev/null", O_RDONLY);
    }
    int outputPipe[2] = {-1, -1};
    int childOutput = -1;
    if (options.appendOutputFile) {
        childOutput = OpenOrDie(options.appendOutputFile->c_str(), O_WRONLY | O_APPEND);
    } else if (options.outputFile) {
        childOutput = OpenOrDie(options.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
            ::abort();
        }
        childOutput = outputPipe[1];
    }
    int errorRead = -1;
    int childError = -1;
    if (options.errorOnTerminal) {
        errorRead = OpenTerminal(childError);
    } else {
        int errorPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
            ::abort();
        }
        errorRead = errorPipe[0];
        childError = errorPipe[1];
    }

    // After the fork the parent must close its copies of the child's ends. While it held a writing
    // end, reading the output would never reach its end and Exchange would not return.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecChild(argv, options, childInput, childOutput, childError);
    }
    ::close(childInput);
    ::close(childOutput);
    ::close(childError);

    CliRun run;
    Exchange(options.input.value_or(""), inputPipe[1], outputPipe[0], errorRead, run);
    ReadStatus(pid, run);
    return run;
}

// Of the options, those that ExecChild and the argument list use take effect. Input is a pipe
// whatever they say, and both outputs go to /dev/null.
RunningCli::RunningCli(const std::vector<std::string>& arguments, const CliOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<char*> argv = ArgumentVector(arguments, options.programCopy);
    int inputPipe[2];
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
        ::abort();
    }
    const int quiet = OpenOrDie("/dev/null", O_WRONLY);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The error stream needs a descriptor of its own, since MoveTo closes the one it has moved
        // to standard output.
        ExecChild(argv, options, inputPipe[0], quiet, ::dup(quiet));
    }
    ::close(inputPipe[0]);
    ::close(quiet);
    inputFd_ = inputPipe[1];
}

// Kills and reaps a child that neither Finish nor StopWith has waited for, so that none outlives
// the test.
RunningCli::~RunningCli() {
    if (inputFd_ >= 0) {
        ::close(inputFd_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Goes on after partial writes and gives up silently at the first failed one, such as when the
// child has ended. It must come before Finish, which closes the pipe.
void RunningCli::Feed(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(inputFd_, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

void RunningCli::Send(int signalNumber) {
    ::kill(pid_, signalNumber);
}

CliRun RunningCli::Finish() {
    ::close(inputFd_);
    inputFd_ = -1;
    CliRun run;
    ReadStatus(pid_, run);
    // The child is reaped and its id may be handed out again, so the destructor must not signal
    // it.
    pid_ = -1;
    return run;
}

// Standard input stays open until the destructor runs. The result is 0 if the child exited by
// itself instead of dying from a signal.
int RunningCli::StopWith(int signalNumber) {
    ::kill(pid_, signalNumber);
    CliRun run;
    ReadStatus(pid_, run);
    pid_ = -1;
    return run.signal;
}

}  // namespace quenlix::clitest
