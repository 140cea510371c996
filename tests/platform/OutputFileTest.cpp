// The one replacement policy of both front ends: what a replacement keeps
// of the file it replaces, where a link leads, what is refused, and that
// nothing is left beside the name on any path.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "support/TestSupport.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"

namespace quenlix::files {
namespace {

using quenlix::testing::NamesIn;
using quenlix::testing::ReadFile;
using quenlix::testing::WriteFile;

class OutputFileTest : public quenlix::testing::ScratchFolder {
protected:
    // The armed fault is shared state that outlives a test. Disarming here covers a test that an
    // ASSERT ended early, so its fault cannot hit a later one.
    void TearDown() override {
        fault::Disarm();
        ScratchFolder::TearDown();
    }

    // Writes `bytes` to `path` under the policy and commits.
    void Replace(const std::string& path, const std::string& bytes, bool mayReplace = true) {
        // A failed ASSERT returns from this helper only: Commit is skipped, `out` is dropped, and
        // the calling test goes on to its own checks.
        OutputFile out;
        out.Open(path, {.mayReplace = mayReplace, .allowSpecial = true});
        ASSERT_EQ(WriteFully(out.Fd(), bytes.data(), bytes.size()), 0);
        out.Commit();
    }

    // Uses lstat, so a link would show its own status and not that of its target. The check is an
    // EXPECT because ASSERT works only in functions that return void; on failure the caller gets a
    // zeroed status.
    struct stat StatusOf(const std::string& name) {
        struct stat status {};
        EXPECT_EQ(::lstat(Path(name).c_str(), &status), 0) << name;
        return status;
    }
};

TEST_F(OutputFileTest, ANewFileAppearsOnlyAtCommitWithTheUsualMode) {
    // Fixes the umask so that the expected mode does not depend on who runs the test: 0666 less
    // 022 is 0644. It stays in force until after Commit, and the earlier mask is put back before
    // the checks.
    const mode_t mask = ::umask(022);
    {
        OutputFile out;
        out.Open(Path("new").string(), {});
        ASSERT_EQ(WriteFully(out.Fd(), "abc", 3), 0);
        EXPECT_TRUE(NamesIn(dir_).empty()) << "an unfinished output has no name";
        out.Commit();
    }
    ::umask(mask);
    EXPECT_EQ(ReadFile(Path("new")), "abc");
    EXPECT_EQ(StatusOf("new").st_mode & 07777, 0644U);
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"new"});
}

TEST_F(OutputFileTest, AnOutputDroppedBeforeCommitLeavesTheEarlierFileAsItWas) {
    WriteFile(Path("kept"), "earlier");
    {
        // The block ends without a Commit, so the destructor has to drop the written bytes. Both
        // checks must come after the closing brace to see its effect.
        OutputFile out;
        out.Open(Path("kept").string(), {.mayReplace = true});
        ASSERT_EQ(WriteFully(out.Fd(), "new bytes", 9), 0);
    }
    EXPECT_EQ(ReadFile(Path("kept")), "earlier");
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"kept"});
}

// What a replacement keeps of the old file's mode: the permission bits, but
// never set-user-ID, set-group-ID or sticky.
struct ModeCase {
    unsigned before;
    unsigned after;
};

// Adds only the parameter interface, since OutputFileTest already brings GoogleTest's Test base;
// TestWithParam would bring a second one.
class ReplacementModes : public OutputFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReplacementModes, KeepThePermissionsAndDropTheSpecialBits) {
    WriteFile(Path("f"), "old");
    // Set with chmod, not at creation, because the umask would take bits away from the mode under
    // test.
    ASSERT_EQ(::chmod(Path("f").c_str(), GetParam().before), 0);
    Replace(Path("f").string(), "new");
    EXPECT_EQ(ReadFile(Path("f")), "new");
    EXPECT_EQ(StatusOf("f").st_mode & 07777, GetParam().after);
}

// Each `after` is `before` & 0777: 06777 loses both set-ID bits and gives 0777, 01644 loses sticky
// and gives 0644. 0444 has no write bit at all and is still replaced, with its mode kept.
INSTANTIATE_TEST_SUITE_P(Table, ReplacementModes,
                         ::testing::Values(ModeCase{0640, 0640}, ModeCase{0600, 0600}, ModeCase{0444, 0444},
                                           ModeCase{04755, 0755}, ModeCase{02750, 0750}, ModeCase{06777, 0777},
                                           ModeCase{01644, 0644}));

TEST_F(OutputFileTest, AReplacementKeepsTheOwnerAndGroupWhereItMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    WriteFile(Path("theirs"), "old");
    ASSERT_EQ(::chown(Path("theirs").c_str(), 65534, 65534), 0);
    // Comes after the chown, which may itself clear set-user-ID. In the other order the bit could
    // be gone before the replacement, and 0750 at the end would prove nothing.
    ASSERT_EQ(::chmod(Path("theirs").c_str(), 04750), 0);
    Replace(Path("theirs").string(), "new");
    const struct stat status = StatusOf("theirs");
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_gid, 65534U);
    EXPECT_EQ(status.st_mode & 07777, 0750U);
}

TEST_F(OutputFileTest, ALinkToAFileReplacesTheFileAndStaysALink) {
    std::filesystem::create_directory(Path("real"));
    WriteFile(Path("real/data"), "old");
    // The target is relative to the folder of the link, so the new bytes belong in "real". That is
    // why both folders are listed below: a leftover could lie beside the data or beside the link.
    std::filesystem::create_symlink("real/data", Path("link"));
    Replace(Path("link").string(), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(ReadFile(Path("real/data")), "new");
    EXPECT_EQ(NamesIn(Path("real")), std::set<std::string>{"data"});
    EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"link", "real"}));
}

// What the policy refuses, and leaves as it was.
struct RefusalCase {
    const char* name;
    std::string path;
    bool mayReplace;
    int error;
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class Refusals : public OutputFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, SayWhyAndChangeNothing) {
    WriteFile(Path("existing"), "old");
    std::filesystem::create_directory(Path("folder"));
    std::filesystem::create_symlink("nowhere", Path("dangling"));
    // Taken after the setup, so that any name added or lost by the refused Open shows up as a
    // difference.
    const std::set<std::string> before = NamesIn(dir_);
    OutputFile out;
    try {
        out.Open(GetParam().path, {.mayReplace = GetParam().mayReplace, .allowSpecial = true});
        // Records the failure without leaving the test, so the checks that nothing changed still
        // run when Open wrongly succeeds.
        ADD_FAILURE() << "not refused";
    } catch (const FileProblem& problem) {
        EXPECT_EQ(problem.Error(), GetParam().error);
        EXPECT_EQ(std::string(problem.what()), GetParam().reason);
    }
    EXPECT_EQ(NamesIn(dir_), before);
    EXPECT_EQ(ReadFile(Path("existing")), "old");
}

// Only the first case forbids replacing; the others allow it, so their refusals have another
// cause. The dangling link and the missing folder share ENOENT and are told apart by the reason
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"existing_without_leave", "existing", false, EEXIST, std::strerror(EEXIST)},
                      RefusalCase{"folder", "folder", true, EISDIR, "it is a folder, not a file"},
                      RefusalCase{"dangling_link", "dangling", true, ENOENT,
                                  "it is a link to a file that does not exist"},
                      RefusalCase{"through_a_file", "existing/x", true, ENOTDIR, "not a folder"},
                      RefusalCase{"missing_folder", "missing/x", true, ENOENT, std::strerror(ENOENT)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(OutputFileTest, AnOpenInputIsNeverAnOutputByAnyName) {
    WriteFile(Path("in"), "input bytes");
    std::filesystem::create_hard_link(Path("in"), Path("hard"));
    std::filesystem::create_symlink("in", Path("soft"));
    const int fd = ::open(Path("in").c_str(), O_RDONLY);
    const FileId id = *RegularFileIdOf(fd);
    // Registered by file identity, not by name, which is how the hard link and the symbolic link
    // are recognised as the same file. The name given here is the one each refusal reports as its
    // Subject, whichever name was tried.
    OpenInputs::Add(id, "in");
    for (const char* name : {"in", "hard", "soft"}) {
        OutputFile out;
        try {
            // Replacing is allowed, so the refusal cannot come from the file merely existing.
            out.Open(Path(name).string(), {.mayReplace = true});
            ADD_FAILURE() << name << " was not refused";
        } catch (const FileProblem& problem) {
            EXPECT_EQ(std::string(problem.what()), kInputIsOutput) << name;
            EXPECT_EQ(problem.Subject(), "in");
        }
    }
    // The list of open inputs is not tied to this test object, so the entry has to be taken out by
    // hand before the descriptor closes.
    OpenInputs::Remove(id);
    ::close(fd);
    EXPECT_EQ(ReadFile(Path("in")), "input bytes");
    EXPECT_EQ(NamesIn(dir_), (std::set<std::string>{"hard", "in", "soft"}));
}

// Without unnamed files (O_TMPFILE refused, as some file systems do) the
// output is a hidden file of a short name, which a failure removes.
TEST_F(OutputFileTest, WithoutUnnamedFilesAHiddenFileStandsInAndNeverStays) {
    WriteFile(Path("f"), "old");
    fault::Arm({sys::Call::Open, 1, EOPNOTSUPP});
    {
        OutputFile out;
        out.Open(Path("f").string(), {.mayReplace = true});
        EXPECT_EQ(NamesIn(dir_).size(), 2U) << "a hidden file beside f";
        ASSERT_EQ(WriteFully(out.Fd(), "dropped", 7), 0);
    }
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"f"});
    EXPECT_EQ(ReadFile(Path("f")), "old");
    // The first fault is used up, so the second pass arms its own. The Delivered check then proves
    // that the Open was refused; without it the test could pass by way of an unnamed file.
    fault::Arm({sys::Call::Open, 1, EOPNOTSUPP});
    Replace(Path("f").string(), "new");
    EXPECT_TRUE(fault::Delivered());
    EXPECT_EQ(ReadFile(Path("f")), "new");
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"f"});
}

// A name as long as the folder takes works: the hidden name is short and
// fixed, not the final name with more added.
TEST_F(OutputFileTest, ANameOfTheLongestLengthWorks) {
    // A name of NAME_MAX bytes leaves no room for even one more, so a temporary name made by
    // adding to it would be too long. The second round replaces the file of the first, this time
    // through a hidden file.
    const std::string longest(NAME_MAX, 'n');
    for (const bool unnamed : {true, false}) {
        if (!unnamed) {
            fault::Arm({sys::Call::Open, 1, EOPNOTSUPP});
        }
        Replace(Path(longest).string(), unnamed ? "first" : "second");
        EXPECT_EQ(ReadFile(Path(longest)), unnamed ? "first" : "second");
    }
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{longest});
}

// The system's names of an open descriptor write to that descriptor, with
// its position and append mode; nothing is created or replaced.
TEST_F(OutputFileTest, TheSystemsNamesOfADescriptorWriteThroughIt) {
    WriteFile(Path("log"), "first line\n");
    // O_APPEND matters for the expected text: without it the first "more" would land at position
    // 0, over "first line".
    const int fd = ::open(Path("log").c_str(), O_WRONLY | O_APPEND);
    for (const std::string& name : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
        OutputFile out;
        // The file exists and replacing is not allowed, yet this is no refusal, because nothing is
        // replaced. Commit must leave the caller's descriptor open, as the second name refers to
        // it again.
        out.Open(name, {.mayReplace = false, .allowSpecial = true});
        EXPECT_FALSE(out.Replaces());
        ASSERT_EQ(WriteFully(out.Fd(), "more\n", 5), 0);
        out.Commit();
    }
    ::close(fd);
    EXPECT_EQ(ReadFile(Path("log")), "first line\nmore\nmore\n");
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"log"});
}

TEST_F(OutputFileTest, ADeviceIsWrittenInPlaceOrRefusedWhereOnlyFilesMayBe) {
    {
        OutputFile out;
        out.Open("/dev/null", {.mayReplace = false, .allowSpecial = true});
        EXPECT_FALSE(out.Replaces());
        out.Commit();
    }
    OutputFile out;
    // Allowing replacement does not make a device replaceable. The check after it matters most as
    // root, where a wrong replacement could leave an ordinary file at /dev/null.
    EXPECT_THROW(out.Open("/dev/null", {.mayReplace = true, .allowSpecial = false}), FileProblem);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A replacement has its writeback started as it grows, every 8 MiB, so that
// the sync at Commit waits for little; an output written in place never
// does (a device or a pipe has no pages to write back).
struct WritebackCase {
    const char* name;
    std::vector<std::size_t> writes;  // MiB each
    bool replacement;
    int starts;  // writebacks started
};

void PrintTo(const WritebackCase& c, std::ostream* out) {
    *out << c.name;
}

class Writeback : public OutputFileTest, public ::testing::WithParamInterface<WritebackCase> {};

TEST_P(Writeback, StartsAsTheReplacementGrows) {
    const WritebackCase& c = GetParam();
    // 20 MiB, the largest single write in the table. A case with a larger one would read past the
    // end of this string.
    const std::string piece(20 << 20, 'u');
    OutputFile out;
    out.Open(c.replacement ? Path("out").string() : "/dev/null", {.mayReplace = true});
    // Counting starts before the first write, so each SyncFileRange call that the writes lead to
    // is seen.
    fault::Count();
    for (const std::size_t mib : c.writes) {
        ASSERT_EQ(WriteFully(out.Fd(), piece.data(), mib << 20), 0);
        // WriteFully is given only the descriptor, so the output learns of its growth from this
        // call. It has to follow each write with the same size.
        ASSERT_EQ(out.Wrote(mib << 20), 0);
    }
    EXPECT_EQ(fault::CallsMade(sys::Call::SyncFileRange), c.starts);
}

// A start comes once 8 MiB have gathered, the limit included: 7 gives none, 8 gives one. Writes of
// 3 pass the limit at 9 and again at 18, which makes two. A single write of 20 covers two full
// pieces but starts one writeback, since one Wrote call makes one start.
INSTANTIATE_TEST_SUITE_P(
    Outputs, Writeback,
    ::testing::Values(WritebackCase{"UnderThePiece", {7}, true, 0}, WritebackCase{"OnePiece", {8}, true, 1},
                      WritebackCase{"SmallWritesPassingTwoPieces", {3, 3, 3, 3, 3, 3}, true, 2},
                      WritebackCase{"OneLargeWrite", {20}, true, 1},
                      WritebackCase{"InPlace", {20, 20}, false, 0}),
    [](const ::testing::TestParamInfo<WritebackCase>& info) { return std::string(info.param.name); });

// A writeback that cannot be started is the caller's failure to report, as
// a failed write is; EINTR is retried. The earlier file stays either way
// until a Commit.
TEST_F(OutputFileTest, AWritebackThatFailsIsReportedAndEintrRetried) {
    WriteFile(Path("kept"), "earlier");
    // 9 MiB is past the 8 MiB limit, so a single Wrote has to start a writeback and meet the
    // fault.
    const std::string piece(9 << 20, 'u');
    for (const int error : {EIO, ENOSPC, EINTR}) {
        SCOPED_TRACE(std::strerror(error));
        OutputFile out;
        out.Open(Path("kept").string(), {.mayReplace = true});
        fault::Arm({sys::Call::SyncFileRange, 1, error});
        ASSERT_EQ(WriteFully(out.Fd(), piece.data(), piece.size()), 0);
        EXPECT_EQ(out.Wrote(piece.size()), error == EINTR ? 0 : error);
        EXPECT_TRUE(fault::Delivered());
        // EINTR makes two calls, the interrupted one and its retry. EIO and ENOSPC make one, as
        // they go straight back to the caller.
        EXPECT_EQ(fault::CallsMade(sys::Call::SyncFileRange), error == EINTR ? 2 : 1);
        if (error == EINTR) {
            out.Commit();
            EXPECT_EQ(ReadFile(Path("kept")), piece);
            // Puts the earlier bytes back, so that each round begins with the same file whatever
            // the order of the errors.
            WriteFile(Path("kept"), "earlier");
        } else {
            // The checks that follow run while `out` is still alive, so Discard itself must have
            // cleared everything away and not left it to the destructor.
            out.Discard();
            EXPECT_EQ(ReadFile(Path("kept")), "earlier");
        }
        EXPECT_EQ(NamesIn(dir_), std::set<std::string>{"kept"});
    }
}

}  // namespace
}  // namespace quenlix::files
