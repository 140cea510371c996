// The spill file: what goes in comes back at its offsets, nothing of it is
// ever seen in the folder, and every failure of a call under it is a
// SpillError naming the folder and the reason.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileAccess.h"
#include "platform/HiddenFiles.h"
#include "platform/SpillFile.h"
#include "platform/SystemCalls.h"
#include "support/TestSupport.h"

namespace quenlix::files {
namespace {

using quenlix::testing::NamesIn;
using quenlix::testing::RandomBytes;

class SpillFileTest : public quenlix::testing::ScratchFolder {
protected:
    void TearDown() override {
        fault::Disarm();
        ScratchFolder::TearDown();
    }
    SpillOptions Here() const { return {dir_.string()}; }

    // Appends `bytes` in pieces of `piece`, checking the offsets given back.
    static void AppendInPieces(SpillFile& file, const std::string& bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t count = std::min(piece, bytes.size() - at);
            EXPECT_EQ(file.Append(bytes.data() + at, count), at);
            EXPECT_EQ(file.Size(), at + count);
        }
    }
    static std::string ReadBack(const SpillFile& file, std::uint64_t offset, std::size_t count) {
        std::string bytes(count, '\0');
        file.ReadAt(offset, bytes.data(), count);
        return bytes;
    }
};

TEST(SpillOptions, TmpdirNamesTheFolderUnlessUnsetOrEmpty) {
    EXPECT_EQ(SpillOptionsFrom(nullptr).folder, "/tmp");
    EXPECT_EQ(SpillOptionsFrom("").folder, "/tmp");
    EXPECT_EQ(SpillOptionsFrom("/var/tmp/x").folder, "/var/tmp/x");
}

// With unnamed files and without them (O_TMPFILE refused): the bytes come
// back from any offset, a cleared file takes new bytes from 0, and the
// folder shows nothing at any time. A hidden file that a killed run left
// there goes when a hidden one is needed again.
TEST_F(SpillFileTest, BytesComeBackAtTheirOffsetsAndTheFolderStaysEmpty) {
    const std::string bytes = RandomBytes(3 << 20, 5);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "hidden file");
        if (unnamed) {
            fault::Count();
        } else {
            quenlix::testing::WriteFile(
                Path(".quenlix-" + HostTag() + "-" + std::to_string(quenlix::testing::EndedProcess()) + "-killed"),
                "left by a killed run");
            fault::Arm({sys::Call::Open, 1, EOPNOTSUPP});
        }
        SpillFile file(Here());
        EXPECT_FALSE(file.IsOpen()) << "made by the first write only";
        AppendInPieces(file, bytes, 777777);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(fault::Delivered(), !unnamed);
        EXPECT_TRUE(NamesIn(dir_).empty());
        EXPECT_EQ(file.Size(), bytes.size());
        EXPECT_EQ(ReadBack(file, 0, bytes.size()), bytes);
        EXPECT_EQ(ReadBack(file, 1234567, 99), bytes.substr(1234567, 99));
        file.Clear();
        EXPECT_EQ(file.Size(), 0U);
        EXPECT_EQ(file.Append("again", 5), 0U);
        EXPECT_EQ(ReadBack(file, 0, 5), "again");
        fault::Disarm();
    }
    EXPECT_TRUE(NamesIn(dir_).empty());
}

struct SpillFault {
    const char* name;
    sys::Call call;
    int error;  // 0: a short transfer, which is retried
};

// Each call the spill file makes, failed: the error names the folder and
// the reason; a short transfer and EINTR are retried and lose nothing.
TEST_F(SpillFileTest, EveryFailedCallIsASpillErrorAndShortTransfersAreRetried) {
    const SpillFault faults[] = {
        {"open", sys::Call::Open, EACCES},        {"pwrite", sys::Call::Pwrite, ENOSPC},
        {"pread", sys::Call::Pread, EIO},         {"ftruncate", sys::Call::Ftruncate, EIO},
        {"short pwrite", sys::Call::Pwrite, 0},   {"short pread", sys::Call::Pread, 0},
        {"pwrite EINTR", sys::Call::Pwrite, EINTR}, {"pread EINTR", sys::Call::Pread, EINTR},
    };
    const std::string bytes = RandomBytes(100000, 9);
    for (const SpillFault& f : faults) {
        SCOPED_TRACE(f.name);
        SpillFile file(Here());
        fault::Arm({f.call, 1, f.error});
        try {
            file.Append(bytes.data(), bytes.size());
            EXPECT_EQ(ReadBack(file, 0, bytes.size()), bytes);
            file.Clear();
            EXPECT_TRUE(f.error == 0 || f.error == EINTR) << "the fault went unnoticed";
            EXPECT_TRUE(fault::Delivered());
        } catch (const SpillError& error) {
            EXPECT_NE(f.error, 0);
            EXPECT_NE(f.error, EINTR);
            EXPECT_EQ(error.Error(), f.error);
            EXPECT_EQ(std::string(error.what()), "temporary file in " + dir_.string() + ": " + ReasonOf(f.error));
        }
        fault::Disarm();
    }
    EXPECT_TRUE(NamesIn(dir_).empty());
}

TEST_F(SpillFileTest, AFolderThatIsMissingIsNamedInTheError) {
    SpillFile file({(dir_ / "absent").string()});
    try {
        file.Append("x", 1);
        ADD_FAILURE() << "a spill file in a missing folder";
    } catch (const SpillError& error) {
        EXPECT_EQ(error.Subject(), "temporary file in " + (dir_ / "absent").string());
        EXPECT_EQ(error.Reason(), ReasonOf(ENOENT));
    }
}

}  // namespace
}  // namespace quenlix::files
