// Hidden files: their names say who made them, and a run that needs one in
// a folder removes there exactly the ones a dead run of its own user on
// this host left behind, nothing else.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/FileAccess.h"
#include "platform/HiddenFiles.h"
#include "platform/SystemCalls.h"
#include "support/TestSupport.h"

namespace quenlix::files {
namespace {

using quenlix::testing::EndedProcess;
using quenlix::testing::NamesIn;
using quenlix::testing::WriteFile;

std::string HiddenName(const std::string& host, pid_t pid, const std::string& random = "abc123") {
    return ".quenlix-" + host + "-" + std::to_string(pid) + "-" + random;
}

TEST(HiddenNames, SayWhichProcessOnWhichHostMadeThem) {
    const std::string path = NewHiddenName("some/folder");
    ASSERT_TRUE(path.starts_with("some/folder/.quenlix-")) << path;
    const std::string name = path.substr(std::string("some/folder/").size());
    const std::optional<HiddenNameOwner> owner = OwnerOfHiddenName(name);
    ASSERT_TRUE(owner) << name;
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->host, HostTag());
    EXPECT_EQ(HostTag().size(), 8U);
    EXPECT_NE(NewHiddenName("."), NewHiddenName(".")) << "two names in a row differ";
}

TEST(HiddenNames, OnlyNamesOfTheirOwnFormAreTakenForThem) {
    const std::string host = HostTag();
    const std::string others[] = {
        ".quenlix-abcdefgh",                       // the form of earlier versions: no owner to ask
        ".quenlix-" + host + "-123",               // no random part
        ".quenlix-" + host + "--abc123",           // no process
        ".quenlix-" + host + "-0-abc123",          // no process has id 0
        ".quenlix-" + host + "-12x-abc123",        // not a number
        ".quenlix-" + host + "-12-abc12",          // random part too short
        ".quenlix-" + host + "-12-abc1234",        // too long
        ".quenlix-" + host + "-12-ABC123",         // not its letters
        ".quenlix-ABCDEFGH-12-abc123",             // not its hex digits
        ".quenlix-abcdefg-12-abc123",              // a host part too short
        "quenlix-" + host + "-12-abc123",          // not hidden
        ".quenlix-" + host + "-99999999999999-abc123",  // beyond any process id
    };
    for (const std::string& name : others) {
        EXPECT_FALSE(OwnerOfHiddenName(name)) << name;
    }
    const std::optional<HiddenNameOwner> owner = OwnerOfHiddenName(HiddenName("0123abcd", 4321, "z9z9z9"));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->host, "0123abcd");
    EXPECT_EQ(owner->pid, 4321);
}

class StaleHiddenFiles : public quenlix::testing::ScratchFolder {
protected:
    void TearDown() override {
        fault::Disarm();
        ScratchFolder::TearDown();
    }
};

// What may go and what stays, side by side in one folder.
TEST_F(StaleHiddenFiles, OnlyRegularFilesOfDeadProcessesOfThisHostGo) {
    const std::string host = HostTag();
    const std::string otherHost = host == "00000000" ? "11111111" : "00000000";
    const pid_t dead = EndedProcess();
    const std::string stale = HiddenName(host, dead);
    const std::string staleToo = HiddenName(host, dead, "zzzzzz");
    const std::set<std::string> kept = {
        HiddenName(host, ::getpid()),   // this very process
        HiddenName(host, ::getppid()),  // a live one
        HiddenName(otherHost, dead),    // another host's, on a shared folder
        ".quenlix-abcdefgh",            // an earlier version's: nothing says it is old
        "photo.jpg",
    };
    for (const std::string& name : kept) {
        WriteFile(Path(name), "kept");
    }
    WriteFile(Path(stale), "stale");
    WriteFile(Path(staleToo), "stale");
    const std::string folderOfThatName = HiddenName(host, dead, "dir000");
    const std::string linkOfThatName = HiddenName(host, dead, "lnk000");
    std::filesystem::create_directory(Path(folderOfThatName));
    std::filesystem::create_symlink("photo.jpg", Path(linkOfThatName));

    RemoveStaleHiddenFiles(dir_.string());

    std::set<std::string> expected = kept;
    expected.insert(folderOfThatName);
    expected.insert(linkOfThatName);
    EXPECT_EQ(NamesIn(dir_), expected);
}

// Another user's file stays, whatever its name says (as root, the file is
// given to "nobody").
TEST_F(StaleHiddenFiles, AnotherUsersFileStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    const std::string name = HiddenName(HostTag(), EndedProcess());
    WriteFile(Path(name), "theirs");
    ASSERT_EQ(::chown(Path(name).c_str(), 65534, 65534), 0);
    RemoveStaleHiddenFiles(dir_.string());
    EXPECT_EQ(NamesIn(dir_), std::set<std::string>{name});
}

// The next output into the folder clears what a killed run left, with
// unnamed files and where a hidden file must stand in.
TEST_F(StaleHiddenFiles, AnOutputIntoTheFolderRemovesThemFirst) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "hidden file");
        const std::filesystem::path folder = Path(unnamed ? "unnamed" : "hidden");
        std::filesystem::create_directory(folder);
        const std::string stale = HiddenName(HostTag(), EndedProcess());
        WriteFile(folder / stale, "left by a killed run");
        if (unnamed) {
            fault::Count();
        } else {
            fault::Arm({sys::Call::Open, 1, EOPNOTSUPP});
        }
        OutputFile out;
        out.Open((folder / "out").string(), {.mayReplace = true});
        ASSERT_EQ(WriteFully(out.Fd(), "new", 3), 0);
        out.Commit();
        EXPECT_EQ(fault::Delivered(), !unnamed);
        fault::Disarm();
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{"out"});
    }
}

}  // namespace
}  // namespace quenlix::files
