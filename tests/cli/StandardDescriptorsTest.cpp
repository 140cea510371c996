// A program started with standard input, output or error closed (the
// shell's <&-, >&-, 2>&-): no file it opens takes their place, so nothing
// meant for the terminal lands in a file, and an output that is standard
// output fails with "standard output is closed".

#include <unistd.h>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

constexpr const char* kClosed = "quenlix-cli: standard output is closed\n";

class CliClosedDescriptors : public CliScratchFolder {
protected:
    void SetUp() override {
        CliScratchFolder::SetUp();
        WriteFile(Path("data.bin"), RandomBytes(3000, 11));
        WriteFile(Path("t.fa"), ">one\nACGTACGTTTGA\n");
        ASSERT_EQ(RunCli({"pool", "-o", "p.fa", "data.bin"}).status, 0);
    }
    static CliOptions Closing(std::vector<int> descriptors) {
        CliOptions options;
        options.closedDescriptors = std::move(descriptors);
        return options;
    }
};

TEST_F(CliClosedDescriptors, ChartIsNotMadeWhenTheCountsHaveNowhereToGo) {
    CliOptions options = Closing({STDOUT_FILENO});
    options.inputFile = Path("data.bin").string();
    const std::set<std::string> before = NamesIn(dir_);
    const CliRun run = RunCli({"spectrum", "--png", "c.png", "-"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kClosed);
    EXPECT_EQ(NamesIn(dir_), before) << "no chart holding the table";
}

// Every command whose output is standard output, by default or by "-" or
// /dev/stdout.
TEST_F(CliClosedDescriptors, EveryOutputToStandardOutputSaysItIsClosed) {
    WriteFile(Path("r.fa"), RunCli({"simulate", "p.fa"}).out);
    const std::string input = ReadFile(Path("data.bin"));
    const std::vector<std::vector<std::string>> commands = {
        {"pool", "data.bin"},
        {"encode", "-o", "-", "data.bin"},
        {"encode", "-o", "/dev/stdout", "data.bin"},
        {"translate", "t.fa"},
        {"revcomp", "t.fa"},
        {"translate", "--format", "fasta", "t.fa"},
        {"spectrum", "data.bin"},
        {"simulate", "p.fa"},
        {"check", "p.fa"},
        {"recover", "-o", "-", "r.fa"},
        {"--help"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const CliRun run = RunCli(command, Closing({STDOUT_FILENO}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, kClosed);
    }
    EXPECT_EQ(ReadFile(Path("data.bin")), input);
}

// Outputs to files work as ever; what goes to the closed standard error
// goes nowhere, never into the output made.
TEST_F(CliClosedDescriptors, OutputsToFilesAreUntouchedByClosedDescriptors) {
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{
             {STDOUT_FILENO}, {STDERR_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}) {
        SCOPED_TRACE(closed.size());
        std::filesystem::remove(Path("q.fa"));
        std::filesystem::remove(Path("e.dna"));
        const CliRun pooled = RunCli({"pool", "-o", "q.fa", "data.bin"}, Closing(closed));
        EXPECT_EQ(pooled.status, 0) << pooled.err;
        EXPECT_EQ(ReadFile(Path("q.fa")), ReadFile(Path("p.fa")));
        // A closed standard input reads as empty.
        const CliRun empty = RunCli({"encode", "-o", "e.dna", "-"}, Closing(closed));
        EXPECT_EQ(empty.status, 0) << empty.err;
        EXPECT_TRUE(std::filesystem::exists(Path("e.dna")));
    }
}

}  // namespace
}  // namespace quenlix::clitest
