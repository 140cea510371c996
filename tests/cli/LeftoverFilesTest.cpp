// Where a file system has no unnamed files, an output is written as a
// hidden file beside its name. A run killed while it writes (a signal that
// cannot be caught) leaves that file; the next run that writes into the
// folder removes it, and nothing it may not call its own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"
#include "platform/HiddenFiles.h"

namespace quenlix::clitest {
namespace {

// The hidden files of a folder.
std::vector<std::string> HiddenIn(const std::filesystem::path& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : NamesIn(folder)) {
        if (name.starts_with(".quenlix-")) {
            hidden.push_back(name);
        }
    }
    return hidden;
}

class LeftoverFiles : public CliScratchFolder {};

TEST_F(LeftoverFiles, AKilledRunsHiddenFileIsRemovedByTheNextRun) {
    WriteFile(Path("photo.bin"), RandomBytes(4096, 3));
    // A run that reads standard input from a pipe kept open, with its
    // unnamed output file refused, so that it writes a hidden one and waits.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("QUENLIX_FAULT", "open:1:EOPNOTSUPP", 1);
        ::execl(QUENLIX_CLI_FAULTS, "quenlix-cli", "encode", "-f", "-o", "out.dna", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
    std::vector<std::string> hidden;
    for (int wait = 0; wait < 500 && hidden.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hidden = HiddenIn(dir_);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[1]);
    ASSERT_EQ(hidden.size(), 1U) << "the killed run wrote no hidden file";
    ASSERT_EQ(HiddenIn(dir_), hidden) << "a killed run cannot remove its hidden file";
    const std::optional<files::HiddenNameOwner> owner = files::OwnerOfHiddenName(hidden.front());
    ASSERT_TRUE(owner) << hidden.front();
    EXPECT_EQ(owner->pid, child);
    EXPECT_EQ(owner->host, files::HostTag());

    // A hidden file of a live process (this test's) stays.
    const std::string live = ".quenlix-" + files::HostTag() + "-" + std::to_string(::getpid()) + "-live00";
    WriteFile(Path(live), "in use");
    const CliRun next = RunCli({"encode", "-f", "-o", "photo.dna", "photo.bin"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"photo.bin", "photo.dna", live}));
}

}  // namespace
}  // namespace quenlix::clitest
