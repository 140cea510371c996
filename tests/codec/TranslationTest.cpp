// The two translations as the window runs them: File > Load, "File-DNA
// Translate", DNA > Load, "DNA-file Translate", on files in a scratch folder.

#include <sys/stat.h>

#include "support/TestSupport.h"
#include "codec/DnaToFile.h"
#include "codec/FileToDna.h"
#include "letters/NucleotideCode.h"
#include "workspace/CommandRunner.h"
#include "platform/Failure.h"
#include "workspace/ProgressMeter.h"
#include "workspace/SlotCommands.h"

namespace quenlix::testing {
namespace {

// Each test gets its own scratch folder and its own scripted workspace. The helpers drive that
// workspace as a user would: they script the file chooser's answer, run the load command, run the
// translation, then read the result from disk. RunCommand gives nullopt on success and the
// failure's text otherwise, so a test can demand either.
class TranslationTest : public ScratchFolder {
protected:
    void LoadFile(const std::string& name) {
        s.fileChooser.AnswerWith(Path(name).string());
        // A failed ASSERT leaves this helper alone, not the calling test, which then runs on with
        // whatever the slot held before.
        ASSERT_EQ(RunCommand(s.ws, [](Workspace& ws) { LoadSlot(ws, SlotId::File); }), std::nullopt);
    }
    void LoadDna(const std::string& name) {
        s.dnaChooser.AnswerWith(Path(name).string());
        ASSERT_EQ(RunCommand(s.ws, [](Workspace& ws) { LoadSlot(ws, SlotId::Dna); }), std::nullopt);
    }
    std::optional<std::string> Encode() { return RunCommand(s.ws, codec::TranslateFileToDna); }
    std::optional<std::string> Decode() { return RunCommand(s.ws, codec::TranslateDnaToFile); }

    std::string EncodeFile(const std::string& bytes) {
        WriteFile(Path("source"), bytes);
        LoadFile("source");
        EXPECT_EQ(Encode(), std::nullopt);
        return ReadFile(Path("source.dna"));
    }
    // The name needs more than four characters, since RestoredName throws on shorter ones. The
    // result is read from the name without its last four: "text.dna" is restored as "text".
    std::string DecodeText(const std::string& letters, const std::string& name = "text.dna") {
        WriteFile(Path(name), letters);
        LoadDna(name);
        EXPECT_EQ(Decode(), std::nullopt);
        return ReadFile(Path(codec::RestoredName(name)));
    }

    // The workspace lives for the whole test, so slots, channels and the bar's count carry over
    // from one helper call to the next.
    ScriptedWorkspace s;
};

TEST_F(TranslationTest, FileToDnaWritesTwelveLettersPerGroupAndNamesTheDnaSlot) {
    EXPECT_EQ(EncodeFile("abc"), "ATGAATGTATGC");
    EXPECT_EQ(s.ws.DnaSlot().Name, "source.dna");
    EXPECT_EQ(s.ws.DnaSlot().Size, "12");
    EXPECT_EQ(s.dnaChooser.FileName(), "source.dna");
    EXPECT_TRUE(s.ws.Command1Enabled);
    // The DNA slot now shows a name and a size, but its channel is closed. Decoding the result
    // takes a DNA load first, as RoundTrip does.
    EXPECT_FALSE(s.ws.Command3Enabled);
    EXPECT_FALSE(s.ws.Channel2().IsOpen());
    EXPECT_EQ(s.ws.Channel1().ReadByte(1), 'a') << "the source stays open and readable";
}

TEST_F(TranslationTest, ShortLastGroupsReadZerosPastTheEnd) {
    // A zero byte encodes as GGGG, so "a" gives ATGA and two words of padding. The empty source is
    // the exception to padding: it has no group at all and gives no letters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {std::string("\x00\xFF\x1B", 3), "GGGGCCCCGATC"},
        {"a", "ATGAGGGGGGGG"},
        {"ab", "ATGAATGTGGGG"},
        {"abca", "ATGAATGTATGCATGAGGGGGGGG"},
    };
    for (const auto& [bytes, letters] : cases) {
        EXPECT_EQ(EncodeFile(bytes), letters) << bytes.size() << " bytes";
        EXPECT_EQ(s.ws.DnaSlot().Size, std::to_string(letters.size()));
    }
}

TEST_F(TranslationTest, DnaToFileDecodesFourPositionsPerByte) {
    // The letter values are G 0, A 1, T 2, C 3. In "AtGA" the lower-case t is no letter and
    // repeats the A before it, giving 01 01 00 01, which is 0x51. In "atga" no position has a
    // letter before it to repeat, so all four count as 0.
    const std::pair<std::string, std::string> cases[] = {
        {"ATGAATGTATGC", "abc"},
        {"GGGGCCCCGATC", std::string("\x00\xFF\x1B", 3)},
        {"atga", std::string(1, '\0')},
        {"AtGA", "\x51"},
        {"", ""},
        {"ATG", "\x60"},  // the missing fourth position reads as NUL and takes G's value
    };
    for (const auto& [letters, bytes] : cases) {
        EXPECT_EQ(DecodeText(letters), bytes) << letters;
        EXPECT_EQ(s.ws.FileSlot().Name, "text");
        EXPECT_EQ(s.ws.FileSlot().Size, std::to_string(bytes.size()));
        EXPECT_FALSE(s.ws.Command1Enabled);
        EXPECT_TRUE(s.ws.Command3Enabled);
        EXPECT_FALSE(s.ws.Channel1().IsOpen());
    }
}

// 30 bytes make 120 letters, and the break goes in after letter 60, the end of byte 15. The 122
// characters then decode to 31 bytes: the first 15 are intact, and group 15 starts with the break
// itself.
TEST_F(TranslationTest, ALineBreakShiftsEveryLaterGroupByTwoPositions) {
    const std::string source = RandomBytes(30);
    const std::string letters = EncodeFile(source);
    std::string broken = letters.substr(0, 60) + "\r\n" + letters.substr(60);
    const std::string restored = DecodeText(broken, "broken.dna");
    ASSERT_EQ(restored.size(), (broken.size() + 3) / 4);
    EXPECT_EQ(restored.substr(0, 15), source.substr(0, 15));
    // Rounds the length up to whole groups and adds a spare group of NULs: 122 becomes 124, then
    // 128. DecodeGroup reads four characters, so the short last group needs this padding behind
    // it.
    std::string shifted(broken.size() + 3 - (broken.size() + 3) % 4 + 4, '\0');
    shifted.replace(0, broken.size(), broken);
    for (std::size_t i = 15; i < restored.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(restored[i]), codec::DecodeGroup(shifted.data() + 4 * i)) << i;
    }
}

// Sizes around the block loop's edges and the last short group.
class RoundTrip : public TranslationTest, public ::testing::WithParamInterface<std::size_t> {};

// The source's length is not stored in the DNA text, so decoding cannot drop the padding: 100
// bytes come back as 102, the last two zero.
TEST_P(RoundTrip, RestoresTheSourcePaddedWithZerosToWholeGroups) {
    const std::size_t size = GetParam();
    const std::string source = RandomBytes(size, static_cast<unsigned>(size));
    WriteFile(Path("data.bin"), source);
    LoadFile("data.bin");
    ASSERT_EQ(Encode(), std::nullopt);
    ASSERT_EQ(RunCommand(s.ws, ClearSlots), std::nullopt);
    // Moving the source away frees the name "data.bin", so the bytes compared below can come only
    // from the decoding.
    std::filesystem::rename(Path("data.bin"), Path("original.bin"));
    LoadDna("data.bin.dna");
    ASSERT_EQ(Decode(), std::nullopt);
    const std::string restored = ReadFile(Path("data.bin"));
    const std::size_t padded = (size + 2) / 3 * 3;
    ASSERT_EQ(restored.size(), padded);
    EXPECT_TRUE(restored.substr(0, size) == source) << "the source's bytes differ";
    // When the size is already a multiple of 3, substr starts exactly at the end and yields an
    // empty string, which matches the empty padding.
    EXPECT_EQ(restored.substr(size), std::string(padded - size, '\0'));
    EXPECT_EQ(s.ws.FileSlot().Size, std::to_string(padded));
    EXPECT_EQ(s.bar.Width(), 1.0F);
}

// The large sizes lie around multiples of 786432 bytes, which is 262144 groups. One less needs one
// zero of padding, one more needs two; 2^20 + 2 is divisible by 3 and needs none.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 100, 3 * (1 << 18) - 1, 3 * (1 << 18) + 1,
                                           (1 << 20) + 2, 2 * 3 * (1 << 18) + 5));

// Letters of the code with lower-case letters, line breaks and other bytes
// among them.
std::string NoisyDna(std::size_t length, unsigned seed) {
    std::string dna = RandomBytes(length, seed);
    for (char& c : dna) {
        // The literal has 21 characters, 16 of them letters of the code. It is indexed as an
        // array, so the NUL inside does not end it, and the remainder never reaches the
        // terminator. The cast keeps the index from being negative.
        c = "GATCGATCGATCGATCa\r\n\0U"[static_cast<unsigned char>(c) % 21];
    }
    return dna;
}

// How often the bar grows when the meter is stepped at every `stride`-th
// position, one step at a time.
int GrowthsStepByStep(std::int64_t total, std::int64_t stride) {
    CountingBar bar;
    ProgressMeter meter(bar);
    meter.Start(total);
    // Positions count from 1, as the workspace's do, so a stride of 4 visits the first position of
    // each group: 1, 5, 9.
    for (std::int64_t position = 1; position <= total; position += stride) {
        meter.Step(position);
    }
    return bar.growths;
}

// A text of many blocks, which several threads read side by side: the bytes,
// the fields and the bar end as the loop over groups leaves them. 12 MiB + 4
// leaves the loop a range of whole blocks before its last group.
TEST_F(TranslationTest, DnaToFileOnSeveralThreadsEndsAsTheGroupLoopDoes) {
    constexpr std::size_t kTwelveMib = std::size_t{12} << 20;
    // The three lengths past 13 MiB leave a last group of one, two and three characters; the first
    // and last lengths are whole groups.
    const std::size_t lengths[] = {kTwelveMib + 4, (13 << 20) + 1, (13 << 20) + 2, (13 << 20) + 3,
                                   std::size_t{14} << 20};
    for (const std::size_t length : lengths) {
        const std::string letters = NoisyDna(length, static_cast<unsigned>(length));
        std::string padded = letters;
        padded.resize((length + 3) / 4 * 4, '\0');  // past the end a channel reads NUL
        std::string expected(padded.size() / 4, '\0');
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<char>(codec::DecodeGroup(padded.data() + 4 * i));
        }
        const auto groups = static_cast<std::int64_t>(expected.size());
        // The expected growth comes from stepping a separate meter group by group, so the threaded
        // run must move the bar as often as a plain loop would.
        const int growths = GrowthsStepByStep(static_cast<std::int64_t>(length), 4);
        for (const unsigned threads : {2U, 3U, 8U}) {
            SCOPED_TRACE(std::to_string(length) + " letters, " + std::to_string(threads) + " threads");
            s.ws.EngineThreads = threads;
            // The count adds up over runs and has to be cleared before each one.
            s.bar.growths = 0;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of both
            // strings.
            EXPECT_TRUE(DecodeText(letters) == expected) << "the restored bytes differ";
            EXPECT_EQ(s.ws.FileSlot().Size, std::to_string(expected.size()));
            EXPECT_EQ(s.ws.SourceLength, static_cast<std::int64_t>(length));
            // The position moves by whole groups, even past the end of the text: 13 MiB + 1 is
            // 13631489 letters in 3407873 groups, so reading ends at 13631493.
            EXPECT_EQ(s.ws.ReadPos, 4 * groups + 1);
            EXPECT_EQ(s.ws.WritePos, groups + 1);
            EXPECT_EQ(s.ws.ByteValue, 0);
            for (int q = 1; q <= 4; ++q) {
                // Cells counts from 1 and keeps the last group read. For a short last group the
                // positions past the end hold a NUL character, not an empty string.
                EXPECT_EQ(s.ws.Cells[q], padded.substr(4 * (expected.size() - 1) + q - 1, 1)) << "cell " << q;
            }
            EXPECT_EQ(s.bar.growths, growths);
            EXPECT_EQ(s.bar.Width(), 1.0F);
        }
    }
}

TEST_F(TranslationTest, RestoredNamesDropExactlyTheLastFourCharacters) {
    // Characters are counted, not bytes: ".днк" takes seven bytes in UTF-8 but is four characters.
    // What the four characters are does not matter, so "abcde" becomes "a".
    const std::pair<std::string, std::string> cases[] = {
        {"photo.jpg.dna", "photo.jpg"}, {"GENOME.DNA", "GENOME"}, {"x.DNT", "x"},
        {"фото.днк", "фото"},           {"abcde", "a"},           {"name with blanks.dna", "name with blanks"},
    };
    for (const auto& [dnaName, restored] : cases) {
        EXPECT_EQ(codec::RestoredName(dnaName), restored);
    }
    for (const std::string tooShort : {"", "x", "abcd", "днк."}) {
        EXPECT_THROW(codec::RestoredName(tooShort), Failure) << tooShort;
    }
}

// Dropping four characters from ".dna" would leave an empty file name. The refusal has to come
// before any destination is created, hence the count of one directory entry at the end.
TEST_F(TranslationTest, AFourCharacterDnaNameIsRefusedAndNothingChanges) {
    WriteFile(Path(".dna"), "ATGA");
    LoadDna(".dna");
    const auto message = Decode();
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("\".dna\""), std::string::npos) << *message;
    EXPECT_TRUE(s.ws.Command3Enabled);
    EXPECT_EQ(s.ws.FileSlot().Name, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no file was created";
}

TEST_F(TranslationTest, EachTranslationCutsAnOlderLongerDestination) {
    // Without the cut, 988 old letters would stay behind the 12 new ones and be decoded as data
    // later.
    WriteFile(Path("source.dna"), std::string(1000, 'C'));
    EXPECT_EQ(EncodeFile("abc"), "ATGAATGTATGC");
    EXPECT_EQ(s.ws.DnaSlot().Size, "12");

    WriteFile(Path("text"), std::string(1000, 'x'));
    EXPECT_EQ(DecodeText("ATGAATGTATGC"), "abc");
    EXPECT_EQ(s.ws.FileSlot().Size, "3");
}

// Each translation writes through the channel of the other slot, so a file loaded there is still
// open when the translation wants the channel for its destination.
TEST_F(TranslationTest, ADestinationStillOpenInItsSlotIsClosedFirst) {
    WriteFile(Path("other.dna"), "GGGG");
    LoadDna("other.dna");
    EXPECT_EQ(EncodeFile("abc"), "ATGAATGTATGC");
    EXPECT_FALSE(s.ws.Channel2().IsOpen());

    WriteFile(Path("loaded"), "123");
    LoadFile("loaded");
    EXPECT_EQ(DecodeText("ATGAATGTATGC"), "abc");
    EXPECT_FALSE(s.ws.Channel1().IsOpen());
}

TEST_F(TranslationTest, TheBarGrowsByTheRuleAndReturnsToRest) {
    EncodeFile(std::string(99, 'x'));
    EXPECT_EQ(s.bar.growths, 0);
    EncodeFile(std::string(150, 'x'));  // positions 1, 4, ..., 148
    // 150 bytes take 50 steps, of which 17 grow the bar. The count needs no clearing before this
    // run because the 99-byte run left it at 0.
    EXPECT_EQ(s.bar.growths, 17);
    EXPECT_EQ(s.bar.Width(), 1.0F);
    s.bar.growths = 0;
    DecodeText(std::string(100, 'A'));  // positions 1, 5, ..., 97
    EXPECT_EQ(s.bar.growths, 0);
}

// A failed translation names the file, and leaves the labels, the buttons
// and the chooser's name as they were.
TEST_F(TranslationTest, ADestinationThatCannotBeOpenedLeavesTheWindowAsItWas) {
    WriteFile(Path("source"), "abc");
    // A directory under the destination's name makes opening it for writing fail whatever rights
    // the tests run with.
    std::filesystem::create_directory(Path("source.dna"));
    LoadFile("source");
    WriteFile(Path("loaded.dna"), "ATGA");
    LoadDna("loaded.dna");
    const auto message = Encode();
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("source.dna"), std::string::npos) << *message;
    EXPECT_EQ(s.ws.DnaSlot().Name, "loaded.dna");
    EXPECT_EQ(s.ws.DnaSlot().Size, "4");
    // Loading leaves the full path in the chooser, while a successful translation sets the bare
    // name, so the full path shows that the chooser was not touched.
    EXPECT_EQ(s.dnaChooser.FileName(), Path("loaded.dna").string());
    EXPECT_TRUE(s.ws.Command3Enabled);
    EXPECT_EQ(s.bar.Width(), 1.0F);
    EXPECT_EQ(ReadFile(Path("source")), "abc");
    EXPECT_EQ(ReadFile(Path("loaded.dna")), "ATGA");
    // The DNA text loaded before is still open, so its own translation works.
    EXPECT_EQ(Decode(), std::nullopt);
    EXPECT_EQ(ReadFile(Path("loaded")), "\x61");
}

TEST_F(TranslationTest, AFullDiskIsReportedAndTheDestinationClosed) {
    // 3 MiB of source becomes 12 MiB of letters, far past the 1 MiB limit, so the failure strikes
    // while writing and not on opening.
    const std::string source = RandomBytes(3 << 20);
    WriteFile(Path("big"), source);
    LoadFile("big");
    std::optional<std::string> message;
    {
        // The limit lives only in this block, while the message is declared outside so that it can
        // be checked afterwards.
        const FileSizeLimit limit(1 << 20);
        message = Encode();
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("big.dna"), std::string::npos) << *message;
    EXPECT_NE(message->find("Cannot write"), std::string::npos) << *message;
    EXPECT_EQ(s.ws.DnaSlot().Name, "");
    EXPECT_FALSE(s.ws.Channel2().IsOpen());
    EXPECT_EQ(ReadFile(Path("big")), source);
}

TEST_F(TranslationTest, ADestinationThatIsTheSourceItselfIsRefused) {
    WriteFile(Path("DATA.DNA"), "ATGAATGTATGC");
    // "DATA.DNA" is restored as "DATA", here a link back to the source. Cutting that destination
    // would empty the source before it was read, and comparing names alone would not reveal it.
    std::filesystem::create_symlink(Path("DATA.DNA"), Path("DATA"));
    LoadDna("DATA.DNA");
    const auto message = Decode();
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("very file"), std::string::npos) << *message;
    EXPECT_EQ(ReadFile(Path("DATA.DNA")), "ATGAATGTATGC");
}

// Nothing has been loaded, so both channels are closed. Each message must name the slot its own
// direction reads from.
TEST_F(TranslationTest, ATranslationWithoutAnOpenSourceSaysSo) {
    const auto message = Encode();
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("File slot"), std::string::npos) << *message;
    const auto dnaMessage = Decode();
    ASSERT_TRUE(dnaMessage.has_value());
    EXPECT_NE(dnaMessage->find("DNA slot"), std::string::npos) << *dnaMessage;
}

}  // namespace
}  // namespace quenlix::testing
