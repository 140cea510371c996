/*
 * Checks a Channel, which reads and writes a file at byte positions counted from 1, against real
 * files in a scratch folder. A typical test prepares a file, works on it through the channel, and
 * calls Close before it compares the bytes on disk, because written data may sit in a buffer until
 * then. Reads and writes share one view of the file, so a read or a Length call must reflect
 * writes that are still buffered. Errors arrive as Failure exceptions, whose messages the tests
 * search for the path or the reason.
 */
#include "workspace/Channel.h"

#include <sys/stat.h>

#include <random>
#include <vector>

#include "support/TestSupport.h"
#include "platform/Failure.h"

namespace quenlix::testing {
namespace {

class ChannelTest : public ScratchFolder {};

TEST_F(ChannelTest, OpenCreatesAMissingFileAndNeverShortensAnExistingOne) {
    Channel channel;
    channel.Open(Path("new").string());
    EXPECT_TRUE(std::filesystem::exists(Path("new")));
    EXPECT_EQ(channel.Length(), 0);
    channel.Close();

    const std::string old = RandomBytes(100);
    WriteFile(Path("old"), old);
    channel.Open(Path("old").string());
    // Twelve letters replace bytes 1 to 12 of the 100, so the length stays 100 and the tail from
    // index 12 must survive.
    channel.WriteText(1, "ATGAATGTATGC");
    EXPECT_EQ(channel.Length(), 100);
    channel.Close();
    EXPECT_EQ(ReadFile(Path("old")), "ATGAATGTATGC" + old.substr(12));
}

TEST_F(ChannelTest, ReadTextTakesOneByteForEachCharacterAndZerosPastTheEnd) {
    WriteFile(Path("f"), "GATTACA");
    Channel channel;
    channel.Open(Path("f").string());
    std::string text(7, ' ');
    channel.ReadText(1, text);
    EXPECT_EQ(text, "GATTACA");

    std::string empty;
    channel.ReadText(1, empty);
    EXPECT_EQ(empty, "");

    // Positions 6 and 7 hold the last two letters, C and A; positions 8 and 9 lie past the end and
    // come back as zeros. The expected string needs its explicit length 4, or it would stop at the
    // first zero.
    std::string straddling(4, ' ');
    channel.ReadText(6, straddling);
    EXPECT_EQ(straddling, std::string("CA\0\0", 4));
    EXPECT_EQ(channel.ReadByte(8), 0);
    EXPECT_EQ(channel.ReadByte(1000000), 0);
    EXPECT_EQ(channel.Length(), 7) << "reads past the end must not extend the file";
}

TEST_F(ChannelTest, WritesPastTheEndLeaveZerosInTheGapAndCountInTheLength) {
    WriteFile(Path("f"), "AB");
    Channel channel;
    channel.Open(Path("f").string());
    // The file ends at position 2, so writing position 6 leaves positions 3, 4 and 5 as the gap.
    channel.WriteByte(6, 'Z');
    EXPECT_EQ(channel.Length(), 6);
    EXPECT_EQ(channel.ReadByte(6), 'Z') << "reads see earlier writes";
    channel.Close();
    EXPECT_EQ(ReadFile(Path("f")), std::string("AB\0\0\0Z", 6));
}

TEST_F(ChannelTest, ClosingAClosedChannelDoesNothing) {
    Channel channel;
    EXPECT_NO_THROW(channel.Close());
    channel.Open(Path("f").string());
    channel.Close();
    EXPECT_NO_THROW(channel.Close());
}

// Every kind of access, at every kind of offset and size, against a plain
// in-memory model of the file: small and large, inside and across the
// channel's window, past the end and back.
TEST_F(ChannelTest, MixedReadsAndWritesMatchAPlainModelOfTheFile) {
    // The fixed seed repeats the same sequence of accesses on each run, so a failing round can be
    // reproduced.
    std::mt19937 generator(42);
    std::string model = RandomBytes(3 * Channel::kWindowSize + 17, 3);
    WriteFile(Path("f"), model);
    Channel channel;
    channel.Open(Path("f").string());
    // The sizes lie below, at and above the window and on both sides of half of it, so that
    // accesses fall inside one window or need several.
    const std::vector<std::size_t> sizes = {1, 3, 4, 12, 4096, Channel::kWindowSize / 2, Channel::kWindowSize / 2 + 1,
                                            Channel::kWindowSize, 2 * Channel::kWindowSize + 5};
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = sizes[generator() % sizes.size()];
        // The range reaches one window beyond the current end, so some accesses start past it. It
        // follows the model's size, which grows with the writes.
        const std::size_t offset = generator() % (model.size() + Channel::kWindowSize);
        const auto position = static_cast<std::int64_t>(offset) + 1;
        if (generator() % 2 == 0) {
            const std::string data = RandomBytes(size, round);
            channel.Write(position, data.data(), data.size());
            // The model has to grow before the replace, which throws if the offset lies past the
            // end. With 10 bytes, offset 15 and size 3, it grows to 18: bytes 10 to 14 stay zero
            // and 15 to 17 take the data.
            if (model.size() < offset + size) {
                model.resize(offset + size, '\0');
            }
            model.replace(offset, size, data);
        } else {
            std::string got(size, '?');
            channel.Read(position, got.data(), size);
            // Starts as zeros and takes over the part that overlaps the model. With 10 bytes,
            // offset 8 and size 4, two bytes come from the model and two stay zero. The check on
            // the offset keeps substr from throwing.
            std::string expected(size, '\0');
            if (offset < model.size()) {
                const std::string inside = model.substr(offset, size);
                expected.replace(0, inside.size(), inside);
            }
            ASSERT_EQ(got, expected) << "round " << round << ": read of " << size << " at " << position;
        }
        if (round % 50 == 0) {
            ASSERT_EQ(channel.Length(), static_cast<std::int64_t>(model.size()));
        }
    }
    channel.Close();
    EXPECT_EQ(ReadFile(Path("f")), model);
}

TEST_F(ChannelTest, TruncateCutsTheFile) {
    WriteFile(Path("f"), "0123456789");
    Channel channel;
    channel.Open(Path("f").string());
    channel.WriteText(1, "ab");
    // The cut comes while "ab" may still be buffered, so the result must combine the new first two
    // bytes with the old third and fourth.
    channel.Truncate(4);
    EXPECT_EQ(channel.Length(), 4);
    channel.Close();
    EXPECT_EQ(ReadFile(Path("f")), "ab23");
}

TEST_F(ChannelTest, AFileThatMayOnlyBeReadCanBeReadButNotWritten) {
    WriteFile(Path("ro"), "DATA");
    std::filesystem::permissions(Path("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    // The body below may run with other rights than the test itself, so others may read the file
    // and the folder is open to everybody.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    const std::string path = Path("ro").string();
    // Permission bits do not hold root back, hence the detour through WithoutRootRights. The body
    // reports by its return value: an empty string means that the read worked and the write was
    // refused with a clear message.
    EXPECT_EQ(WithoutRootRights([&]() -> std::string {
                  Channel channel;
                  channel.Open(path);
                  if (channel.ReadByte(1) != 'D') {
                      return "the file could not be read";
                  }
                  // Close belongs inside the try because a buffered write may be refused there and
                  // not in WriteByte.
                  try {
                      channel.WriteByte(1, 'x');
                      channel.Close();
                      return "a write to a read-only file succeeded";
                  } catch (const Failure& failure) {
                      return std::string(failure.what()).find("may only be read") == std::string::npos
                                 ? std::string("unclear message: ") + failure.what()
                                 : std::string();
                  }
              }),
              "");
    EXPECT_EQ(ReadFile(Path("ro")), "DATA");
}

// The path goes to Open unchanged, so a relative one is resolved against the current folder. The
// text in what becomes the test's name.
struct OpenFailureCase {
    const char* what;
    const char* path;       // relative to the scratch folder
    const char* messagePart;
};

class ChannelOpenFailure : public ChannelTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(ChannelOpenFailure, NamesTheFileAndTheReason) {
    std::filesystem::create_directory(Path("folder"));
    Channel channel;
    try {
        channel.Open(GetParam().path);
        FAIL() << "opening " << GetParam().path << " succeeded";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(GetParam().path), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find(GetParam().messagePart), std::string::npos) << failure.what();
    }
    // A failed Open must leave the channel closed.
    EXPECT_FALSE(channel.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelOpenFailure,
                         ::testing::Values(OpenFailureCase{"a folder", "folder", "folder"},
                                           OpenFailureCase{"a missing folder", "missing/file", "No such file"},
                                           OpenFailureCase{"a device", "/dev/null", "not a regular file"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a missing folder" becomes "a_missing_folder". The cast
                             // is needed because isalnum is undefined for negative char values.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(ChannelTest, AWriteThatDoesNotFitIsReportedAtTheLatestOnClose) {
    Channel channel;
    channel.Open(Path("f").string());
    // The limit is declared after the channel and so is lifted before the channel is destroyed.
    const FileSizeLimit limit(1000);
    const std::string letters(5000, 'A');
    try {
        channel.WriteText(1, letters);  // buffered: may only fail when written back
        channel.Close();
        FAIL() << "a write past the size limit was reported as success";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(Path("f").string()), std::string::npos) << failure.what();
    }
    // The channel must count as closed whichever of the two calls threw.
    EXPECT_FALSE(channel.IsOpen());
}

}  // namespace
}  // namespace quenlix::testing
