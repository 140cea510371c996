// How quenlix-cli names files in its messages and where its outputs go
// through links: names are shown so that they cannot act on the terminal,
// the name rule counts characters as the window does, any name the folder
// takes works, and a link writes where it leads without being replaced.

#include <sys/stat.h>
#include <unistd.h>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

using CliNames = CliScratchFolder;

struct MessageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
    *out << c.name;
}

class CliMessages : public CliScratchFolder, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CliMessages, NameTheFileSafelyAndTruly) {
    WriteFile(Path("x.dna"), "ACGT");
    const std::set<std::string> before = NamesIn(dir_);
    const CliRun run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, GetParam().error);
    EXPECT_EQ(NamesIn(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMessages,
    ::testing::Values(
        MessageCase{"line_break_in_a_name", {"encode", "a\nquenlix-cli: b"},
                    "quenlix-cli: 'a'$'\\n''quenlix-cli: b': No such file or directory\n"},
        MessageCase{"escape_sequence_in_a_name", {"translate", "\x1B]0;title\a.dna"},
                    "quenlix-cli: $'\\033'']0;title'$'\\a''.dna': No such file or directory\n"},
        MessageCase{"a_file_taken_for_a_folder", {"decode", "x.dna/"}, "quenlix-cli: x.dna/: not a folder\n"},
        MessageCase{"a_path_through_a_file", {"encode", "x.dna/a"}, "quenlix-cli: x.dna/a: not a folder\n"},
        MessageCase{"a_missing_folder_name", {"decode", "nothing/"},
                    "quenlix-cli: nothing/: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST_F(CliNames, ALatin1NameIsRestoredByCharacters) {
    WriteFile(Path("\xB5.dna"), "ATGAATGTATGC");
    const CliRun run = RunCli({"decode", "\xB5.dna"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path("\xB5")), "abc");
}

TEST_F(CliNames, TheLongestNameTheFolderTakesWorks) {
    const std::string source(NAME_MAX - 4, 's');
    WriteFile(Path(source), "abc");
    CliRun run = RunCli({"encode", source});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path(source + ".dna")), "ATGAATGTATGC");
    run = RunCli({"decode", "-f", source + ".dna"});  // replaces the source: same bytes
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path(source)), "abc");
    EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{source, source + ".dna"}));
}

// -o /dev/stdout while standard output is a file opened for appending: the
// bytes are appended to that file, which is neither refused as existing
// nor replaced.
TEST_F(CliNames, DevStdoutWritesIntoWhatStandardOutputIs) {
    WriteFile(Path("a"), "abc");
    WriteFile(Path("log"), "before\n");
    struct stat status {};
    ::stat(Path("log").c_str(), &status);
    CliOptions options;
    options.appendOutputFile = Path("log").string();
    const CliRun run = RunCli({"encode", "-o", "/dev/stdout", "a"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path("log")), "before\nATGAATGTATGC");
    struct stat after {};
    ::stat(Path("log").c_str(), &after);
    EXPECT_EQ(after.st_ino, status.st_ino) << "the file was replaced";
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
}

TEST_F(CliNames, ALinkToAFileIsFollowedAndKept) {
    WriteFile(Path("a"), "abc");
    std::filesystem::create_directory(Path("store"));
    WriteFile(Path("store/a.dna"), "old");
    std::filesystem::create_symlink("store/a.dna", Path("a.dna"));
    const CliRun refused = RunCli({"encode", "a"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadFile(Path("store/a.dna")), "old");
    const CliRun run = RunCli({"encode", "-f", "a"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("a.dna")));
    EXPECT_EQ(ReadFile(Path("store/a.dna")), "ATGAATGTATGC");
    EXPECT_EQ(NamesIn(Path("store")), std::set<std::string>{"a.dna"});
}

// Run as root, -f over another user's set-user-ID file: the result is still
// theirs, and runs as nobody's program.
TEST_F(CliNames, AReplacementKeepsItsOwnerAndDropsSetIdBits) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    WriteFile(Path("a"), "abc");
    WriteFile(Path("a.dna"), "old");
    ASSERT_EQ(::chown(Path("a.dna").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path("a.dna").c_str(), 06755), 0);
    const CliRun run = RunCli({"encode", "-f", "a"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::stat(Path("a.dna").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_gid, 65534U);
    EXPECT_EQ(status.st_mode & 07777, 0755U);
    EXPECT_EQ(ReadFile(Path("a.dna")), "ATGAATGTATGC");
}

// Run as another user over a file whose group that user cannot give it:
// the replacement is the user's own, and its group bits are cut to what
// everyone had, so the file is open to no one it was closed to.
TEST_F(CliNames, AReplacementThatCannotKeepItsGroupIsNoMoreOpen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to set up a file of another owner and to run as nobody";
    }
    std::filesystem::create_directory(Path("shared"));
    ::chmod(Path("shared").c_str(), 0777);
    WriteFile(Path("shared/a"), "abc");
    WriteFile(Path("shared/a.dna"), "old");
    ASSERT_EQ(::chown(Path("shared/a.dna").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Path("shared/a.dna").c_str(), 0664), 0);
    CliOptions asUser;
    asUser.withoutRootRights = true;
    asUser.programCopy = Path("quenlix-cli").string();  // the build may lie where nobody may not go
    std::filesystem::copy_file(BuiltProgram(), *asUser.programCopy);
    const CliRun run = RunCli({"encode", "-f", Path("shared/a").string()}, asUser);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::stat(Path("shared/a.dna").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_NE(status.st_gid, 0U);
    EXPECT_EQ(status.st_mode & 07777, 0644U);
    EXPECT_EQ(ReadFile(Path("shared/a.dna")), "ATGAATGTATGC");
}

}  // namespace
}  // namespace quenlix::clitest
