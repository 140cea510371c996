// How quenlix-cli treats its outputs: an existing file is kept unless -f; a
// regular file appears only complete, so a failure part-way leaves neither
// a partial file nor a changed earlier one; devices and pipes are written in
// place; a write error on standard output is an error.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

constexpr const char* kEarlierContents = "earlier contents";

class CliOutputFixture : public CliScratchFolder {
protected:
    void SetUp() override {
        CliScratchFolder::SetUp();
        WriteFile(Path("a"), "abc");
        WriteFile(Path("t.dna"), "ATGAATGTATGC");
    }
};

// Each command with an output that exists already.
struct OverwriteCase {
    const char* name;
    std::vector<std::string> arguments;  // -f is added for the second run
    std::string output;
    std::vector<std::string> toStandardOutput;  // the same result on standard output; empty for the chart
};

// Failures name the case, not its bytes.
void PrintTo(const OverwriteCase& c, std::ostream* os) {
    *os << c.name;
}

class CliOverwrite : public CliOutputFixture, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(CliOverwrite, ExistingOutputIsKeptWithoutForceAndReplacedWithIt) {
    const OverwriteCase& c = GetParam();
    WriteFile(Path(c.output), kEarlierContents);
    const std::set<std::string> before = NamesIn(dir_);

    const CliRun refused = RunCli(c.arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quenlix-cli: " + c.output + ": the file already exists (use -f to overwrite it)\n");
    EXPECT_EQ(ReadFile(Path(c.output)), kEarlierContents);
    EXPECT_EQ(NamesIn(dir_), before);

    std::vector<std::string> forced = c.arguments;
    forced.insert(forced.begin() + 1, "-f");
    const CliRun replaced = RunCli(forced);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(NamesIn(dir_), before);
    const std::string now = ReadFile(Path(c.output));
    if (c.toStandardOutput.empty()) {
        EXPECT_EQ(now.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    } else {
        EXPECT_EQ(now, RunCli(c.toStandardOutput).out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, CliOverwrite,
    ::testing::Values(
        OverwriteCase{"encode_beside", {"encode", "a"}, "a.dna", {"encode", "-o", "-", "a"}},
        OverwriteCase{"encode_o", {"encode", "-o", "x", "a"}, "x", {"encode", "-o", "-", "a"}},
        OverwriteCase{"decode_beside", {"decode", "t.dna"}, "t", {"decode", "-o", "-", "t.dna"}},
        OverwriteCase{"transcribe_o", {"transcribe", "-o", "r.rna", "t.dna"}, "r.rna", {"transcribe", "t.dna"}},
        OverwriteCase{"translate_o", {"translate", "-o", "p.txt", "t.dna"}, "p.txt", {"translate", "t.dna"}},
        OverwriteCase{"spectrum_png", {"spectrum", "--png", "c.png", "a"}, "c.png", {}}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) { return info.param.name; });

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(CliOutputFixture, CliReplacedFileKeepsItsModeAndNewFileFollowsTheUmask) {
    WriteFile(Path("a.dna"), kEarlierContents);
    ::chmod(Path("a.dna").c_str(), 0640);
    const mode_t previous = ::umask(022);
    const CliRun replaced = RunCli({"encode", "-f", "a"});
    const CliRun created = RunCli({"decode", "t.dna"});
    ::umask(previous);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(ModeOf(Path("a.dna")), 0640U);
    EXPECT_EQ(ModeOf(Path("t")), 0644U);
}

// The input and the output are one file, by its name, a link, a hard link
// or standard output: refused as cat refuses it, and the file stays as it
// was (writing it would read back what was just written, or run until the
// disk is full).
struct OwnInputCase {
    const char* name;
    std::vector<std::string> arguments;
    bool standardOutputIsInput;  // standard output opened on t.dna for appending
};

void PrintTo(const OwnInputCase& c, std::ostream* os) {
    *os << c.name;
}

class CliOwnInput : public CliOutputFixture, public ::testing::WithParamInterface<OwnInputCase> {};

TEST_P(CliOwnInput, IsRefusedAndTheFileStaysAsItWas) {
    std::filesystem::create_symlink("t.dna", Path("link.dna"));
    std::filesystem::create_hard_link(Path("t.dna"), Path("hard.dna"));
    std::filesystem::create_hard_link(Path("t.dna"), Path("t.dna.dna"));
    const std::set<std::string> before = NamesIn(dir_);
    CliOptions options;
    if (GetParam().standardOutputIsInput) {
        options.appendOutputFile = Path("t.dna").string();
    }
    const CliRun run = RunCli(GetParam().arguments, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": input file is output file\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Path("t.dna")), "ATGAATGTATGC");
    EXPECT_EQ(NamesIn(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, CliOwnInput,
    ::testing::Values(
        OwnInputCase{"transcribe_by_name", {"transcribe", "-f", "-o", "t.dna", "t.dna"}, false},
        OwnInputCase{"encode_by_name", {"encode", "-f", "-o", "t.dna", "t.dna"}, false},
        OwnInputCase{"decode_through_a_link", {"decode", "-f", "-o", "link.dna", "t.dna"}, false},
        OwnInputCase{"translate_through_a_hard_link", {"translate", "-f", "-o", "hard.dna", "t.dna"}, false},
        OwnInputCase{"encode_beside_onto_a_hard_link", {"encode", "-f", "t.dna"}, false},
        OwnInputCase{"decode_beside_onto_a_hard_link", {"decode", "-f", "t.dna.dna"}, false},
        OwnInputCase{"chart_over_its_input", {"spectrum", "-f", "--png", "t.dna", "t.dna"}, false},
        OwnInputCase{"encode_to_appended_standard_output", {"encode", "-o", "-", "t.dna"}, true},
        OwnInputCase{"translate_to_appended_standard_output", {"translate", "t.dna"}, true},
        OwnInputCase{"spectrum_to_appended_standard_output", {"spectrum", "t.dna"}, true},
        OwnInputCase{"dev_stdout_is_the_input", {"transcribe", "-o", "/dev/stdout", "t.dna"}, true}),
    [](const ::testing::TestParamInfo<OwnInputCase>& info) { return info.param.name; });

// A disk that fills part-way through: the file size limit makes a write
// past 64 KiB fail, in the middle of each command's output.
struct FullDiskCase {
    const char* name;
    std::string command;
    std::string input;
};

// Failures name the case, not its bytes.
void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFullDisk : public CliOutputFixture, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(CliFullDisk, FailurePartWayLeavesNoPartialFileAndTheEarlierOneAsItWas) {
    WriteFile(Path("input.dat"), GetParam().input);
    CliOptions limited;
    limited.fileSizeLimit = 64 << 10;
    for (const bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "over an earlier file" : "a new file");
        if (earlierFile) {
            WriteFile(Path("out"), kEarlierContents);
        }
        const std::set<std::string> before = NamesIn(dir_);
        const CliRun run = RunCli({GetParam().command, "-f", "-o", "out", "input.dat"}, limited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quenlix-cli: out: the file would grow past the largest size allowed\n");
        EXPECT_EQ(NamesIn(dir_), before) << "no partial file, no hidden file left behind";
        if (earlierFile) {
            EXPECT_EQ(ReadFile(Path("out")), kEarlierContents);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, CliFullDisk,
    ::testing::Values(FullDiskCase{"encode", "encode", RandomBytes(1 << 20)},
                      FullDiskCase{"decode", "decode", std::string(1 << 20, 'A')},
                      FullDiskCase{"transcribe", "transcribe", std::string(1 << 20, 'G')},
                      FullDiskCase{"translate", "translate", std::string(1 << 20, 'T')}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

// /dev/full as standard output and as -o: the error is reported, never a
// silent success.
struct DeviceCase {
    const char* name;
    std::vector<std::string> arguments;
    bool standardOutputIsFull;
    int status;
    std::string error;
};

// Failures name the case, not its bytes.
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class CliDevices : public CliOutputFixture, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(CliDevices, WrittenInPlaceAndWriteErrorsReported) {
    CliOptions options;
    if (GetParam().standardOutputIsFull) {
        options.outputFile = "/dev/full";
    }
    const std::set<std::string> before = NamesIn(dir_);
    const CliRun run = RunCli(GetParam().arguments, options);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err, GetParam().error);
    EXPECT_EQ(NamesIn(dir_), before);
}

const std::string kStandardOutputFull = "quenlix-cli: standard output: the disk is full\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CliDevices,
    ::testing::Values(
        DeviceCase{"encode_to_standard_output", {"encode", "-o", "-", "a"}, true, 1, kStandardOutputFull},
        DeviceCase{"decode_to_standard_output", {"decode", "-o", "-", "t.dna"}, true, 1, kStandardOutputFull},
        DeviceCase{"transcribe", {"transcribe", "t.dna"}, true, 1, kStandardOutputFull},
        DeviceCase{"translate", {"translate", "t.dna"}, true, 1, kStandardOutputFull},
        DeviceCase{"spectrum", {"spectrum", "a"}, true, 1, kStandardOutputFull},
        DeviceCase{"help", {"--help"}, true, 1, kStandardOutputFull},
        DeviceCase{"version", {"--version"}, true, 1, kStandardOutputFull},
        DeviceCase{"o_dev_full_needs_no_force", {"encode", "-o", "/dev/full", "a"}, false, 1,
                   "quenlix-cli: /dev/full: the disk is full\n"},
        DeviceCase{"png_to_dev_full", {"spectrum", "--png", "/dev/full", "a"}, false, 1,
                   "quenlix-cli: /dev/full: the disk is full\n"},
        DeviceCase{"o_dev_null_needs_no_force", {"translate", "-o", "/dev/null", "t.dna"}, false, 0, ""}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

TEST_F(CliOutputFixture, CliFolderWithoutWritePermissionGetsNoFile) {
    std::filesystem::create_directory(Path("locked"));
    ::chmod(Path("locked").c_str(), 0555);
    CliOptions asUser;
    asUser.withoutRootRights = true;  // root would write into any folder
    // A copy in the scratch folder: the build may lie where that user may
    // not go (under /root, say).
    asUser.programCopy = Path("quenlix-cli").string();
    std::filesystem::copy_file(BuiltProgram(), *asUser.programCopy);
    const CliRun run = RunCli({"encode", "-o", "locked/a.dna", "a"}, asUser);
    ::chmod(Path("locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quenlix-cli: locked/a.dna: Permission denied\n");
    EXPECT_TRUE(NamesIn(Path("locked")).empty());
}

// A signal part-way through a run leaves nothing beside the output and an
// earlier file of its name as it was: the output is an unnamed file until
// it is complete, so even KILL leaves nothing.
class CliSignals : public CliOutputFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignals, NoSignalLeavesAnythingBehind) {
    WriteFile(Path("out.dna"), kEarlierContents);
    const std::set<std::string> before = NamesIn(dir_);
    RunningCli running({"encode", "-f", "-o", "out.dna", "-"});
    // Feed returns once the run has taken all but a pipe's worth: by then
    // it has written megabytes of letters.
    running.Feed(RandomBytes(3 << 20));
    EXPECT_EQ(running.StopWith(GetParam()), GetParam());
    EXPECT_EQ(NamesIn(dir_), before);
    EXPECT_EQ(ReadFile(Path("out.dna")), kEarlierContents);
}

INSTANTIATE_TEST_SUITE_P(EachEndingSignal, CliSignals,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE,
                                           SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// Where the file system has no unnamed files (the test copy of the program
// is told so: its O_TMPFILE open fails with EOPNOTSUPP), the output is a
// hidden file, and every signal that can be caught removes it.
class CliSignalsWithHiddenFile : public CliOutputFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CliSignalsWithHiddenFile, RemoveIt) {
    WriteFile(Path("out.dna"), kEarlierContents);
    const std::set<std::string> before = NamesIn(dir_);
    CliOptions options;
    options.programCopy = QUENLIX_CLI_FAULTS;
    options.environment = {{"QUENLIX_FAULT", "open:1:EOPNOTSUPP"}};
    RunningCli running({"encode", "-f", "-o", "out.dna", "-"}, options);
    running.Feed(RandomBytes(3 << 20));
    bool hidden = false;
    for (const std::string& name : NamesIn(dir_)) {
        hidden = hidden || (name.starts_with(".quenlix-") && std::filesystem::file_size(Path(name)) > 0);
    }
    EXPECT_TRUE(hidden) << "the run wrote no hidden file";
    EXPECT_EQ(running.StopWith(GetParam()), GetParam());
    EXPECT_EQ(NamesIn(dir_), before);
    EXPECT_EQ(ReadFile(Path("out.dna")), kEarlierContents);
}

INSTANTIATE_TEST_SUITE_P(EachCatchableSignal, CliSignalsWithHiddenFile,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A signal that the caller set to be ignored (nohup, trap '' INT) stays
// ignored: the run goes on to its end.
TEST_F(CliOutputFixture, CliIgnoredSignalStaysIgnored) {
    CliOptions options;
    options.ignoredSignals = {SIGINT, SIGHUP};
    RunningCli running({"encode", "-o", "out.dna", "-"}, options);
    running.Feed(RandomBytes(1 << 20));
    running.Send(SIGINT);
    running.Send(SIGHUP);
    running.Feed("abc");
    const CliRun run = running.Finish();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::filesystem::file_size(Path("out.dna")), ((1U << 20) + 3 + 2) / 3 * 12);
}

// A file size limit is a write error like a full disk, also when the caller
// left SIGXFSZ at its default, which would end the run.
TEST_F(CliOutputFixture, CliFileSizeLimitIsAWriteError) {
    WriteFile(Path("big"), RandomBytes(1 << 20));
    const std::set<std::string> before = NamesIn(dir_);
    CliOptions limited;
    limited.fileSizeLimit = 64 << 10;
    limited.fileSizeSignalAtDefault = true;
    const CliRun run = RunCli({"encode", "big"}, limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quenlix-cli: big.dna: the file would grow past the largest size allowed\n");
    EXPECT_EQ(NamesIn(dir_), before);
}

// Memory stays flat: under a 32 MiB address space the tool turns 30 MB of
// DNA text into 70 MB of chain and 120 MB of letters, which it could not
// hold at once.
TEST_F(CliOutputFixture, CliLargeStreamsRunInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit allows";
#endif
    WriteFile(Path("big.dna"), std::string(30000000, 'A'));
    CliOptions bounded;
    bounded.memoryLimit = 32 << 20;
    bounded.inputFile = Path("big.dna").string();
    bounded.outputFile = Path("out").string();

    const CliRun translated = RunCli({"translate", "-"}, bounded);
    ASSERT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(std::filesystem::file_size(Path("out")), 10000000U * std::string("ЛИЗ-").size() + 1);

    const CliRun encoded = RunCli({"encode", "-o", "-", "-"}, bounded);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(std::filesystem::file_size(Path("out")), 120000000U);
}

// The progress bar: on a terminal for long work only, never when piped.
TEST_F(CliOutputFixture, CliProgressBarOnlyOnATerminalAndOnlyForLongWork) {
    WriteFile(Path("big"), RandomBytes(9 << 20));
    CliOptions terminal;
    terminal.errorOnTerminal = true;

    const CliRun piped = RunCli({"encode", "big"});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    const CliRun shown = RunCli({"encode", "-f", "big"}, terminal);
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("big ["), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("%"), std::string::npos);
    EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << "the bar is erased at the end";

    const CliRun shortWork = RunCli({"encode", "-f", "a"}, terminal);
    ASSERT_EQ(shortWork.status, 0);
    EXPECT_EQ(shortWork.err, "");
}

}  // namespace
}  // namespace quenlix::clitest
