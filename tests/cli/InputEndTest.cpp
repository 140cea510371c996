// An input ends at the first read that gives nothing, and only there: a
// short read (a pipe fed piece by piece) is not its end, and bytes that a
// file gains after its end was met are not taken in after the padding.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "CliTestSupport.h"
#include "cli/Input.h"

namespace quenlix::clitest {
namespace {

using CliInputEnd = CliScratchFolder;

TEST_F(CliInputEnd, AFileThatGrowsAfterItsEndWasMetGivesNothingMore) {
    WriteFile(Path("growing"), "abcd");
    cli::Input in(Path("growing").string());
    char block[8] = {};
    EXPECT_EQ(in.Read(block, sizeof block), 4U);
    std::ofstream(Path("growing"), std::ios::app) << "efgh";
    EXPECT_EQ(in.Read(block, sizeof block), 0U);
}

TEST_F(CliInputEnd, AShortReadIsNotTheEnd) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "ab", 2), 2);  // one piece now, one later
    const int child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::usleep(20000);
        (void)!::write(pipeFds[1], "cde", 3);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);
    char block[8] = {};
    std::size_t got = 0;
    {
        cli::Input in("-");
        got = in.Read(block, sizeof block);
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(std::string(block, got), "abcde");
}

// The same through the program: a pipe fed in pieces of one and two bytes
// gives the letters of the whole input, with the padding only at its end.
TEST_F(CliInputEnd, APipeFedInPiecesEncodesAsOneInput) {
    RunningCli running({"encode", "-o", "out.dna", "-"});
    for (const char* piece : {"a", "bc", "d", "ef", "g"}) {
        running.Feed(piece);
    }
    const CliRun run = running.Finish();
    ASSERT_EQ(run.status, 0);
    WriteFile(Path("whole"), "abcdefg");
    ASSERT_EQ(RunCli({"encode", "whole"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.dna")), ReadFile(Path("whole.dna")));
}

}  // namespace
}  // namespace quenlix::clitest
