// The slot commands and their state table: Load, New and Clear on scripted
// choosers, with files in a scratch folder that is the current folder.

#include "workspace/SlotCommands.h"

#include "support/TestSupport.h"
#include "codec/FileToDna.h"
#include "workspace/CommandRunner.h"

namespace quenlix::testing {
namespace {

// The helpers run a command through RunCommand, which gives nullopt on success and the error
// message on failure. GoogleTest builds a new fixture for each test, so no slot or chooser name
// carries over from one test to the next.
class SlotCommandsTest : public ScratchFolder {
protected:
    std::optional<std::string> Load(SlotId slot) {
        return RunCommand(s.ws, [slot](Workspace& ws) { LoadSlot(ws, slot); });
    }
    std::optional<std::string> New(SlotId slot) {
        return RunCommand(s.ws, [slot](Workspace& ws) { NewSlot(ws, slot); });
    }
    std::optional<std::string> Clear() { return RunCommand(s.ws, ClearSlots); }

    ScriptedWorkspace s;
};

TEST_F(SlotCommandsTest, TheFirstLoadCancelledDoesNothing) {
    // The chooser has held no name yet, so a cancel leaves nothing to reopen.
    s.fileChooser.AnswerCancel();
    EXPECT_EQ(Load(SlotId::File), std::nullopt);
    EXPECT_EQ(s.fileChooser.TimesAsked(), 1);
    EXPECT_FALSE(s.ws.Channel1().IsOpen());
    EXPECT_EQ(s.ws.FileSlot().Name, "");
    EXPECT_EQ(s.ws.FileSlot().Size, "");
    EXPECT_FALSE(s.ws.Command1Enabled);
}

TEST_F(SlotCommandsTest, ALoadShowsTheBareNameAndThePlainSize) {
    std::filesystem::create_directory(Path("sub"));
    // Seven digits would reveal a thousands separator in the size label.
    WriteFile(Path("sub/photo.jpg"), std::string(1234567, 'x'));
    s.fileChooser.AnswerWith(Path("sub/photo.jpg").string());
    EXPECT_EQ(Load(SlotId::File), std::nullopt);
    EXPECT_EQ(s.ws.FileSlot().Name, "photo.jpg");
    EXPECT_EQ(s.ws.FileSlot().Size, "1234567");
    EXPECT_EQ(s.fileChooser.FileName(), Path("sub/photo.jpg").string());
    EXPECT_TRUE(s.ws.Command1Enabled);
    EXPECT_TRUE(s.ws.Channel1().IsOpen());
    // Later bare names, such as those of the untitled files, therefore resolve in the folder of
    // the chosen file.
    EXPECT_EQ(std::filesystem::current_path(), Path("sub")) << "choosing a file makes its folder current";
}

TEST_F(SlotCommandsTest, ALoadOfAMissingNameCreatesAnEmptyFile) {
    s.fileChooser.AnswerWith(Path("new").string());
    EXPECT_EQ(Load(SlotId::File), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(Path("new")));
    EXPECT_EQ(s.ws.FileSlot().Size, "0");
}

// A cancel once the chooser has held a name opens that file again: after a
// Load, and also after "Clear", which empties the slot but not the chooser.
TEST_F(SlotCommandsTest, ACancelledLoadReopensTheFileChosenBefore) {
    WriteFile(Path("f"), "12345");
    s.fileChooser.AnswerWith(Path("f").string());
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    s.fileChooser.AnswerCancel();
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    EXPECT_EQ(s.ws.FileSlot().Name, "f");
    EXPECT_EQ(s.ws.FileSlot().Size, "5");
    EXPECT_TRUE(s.ws.Channel1().IsOpen());

    // Clear closes the channel and empties the labels, yet the chooser still holds the path, which
    // is what the next cancel falls back on.
    ASSERT_EQ(Clear(), std::nullopt);
    EXPECT_EQ(s.ws.FileSlot().Name, "");
    EXPECT_FALSE(s.ws.Channel1().IsOpen());
    s.fileChooser.AnswerCancel();
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    EXPECT_EQ(s.ws.FileSlot().Name, "f");
    EXPECT_TRUE(s.ws.Channel1().IsOpen());
    EXPECT_TRUE(s.ws.Command1Enabled);
}

// After "File-DNA Translate" the DNA chooser names the bare DNA file; a
// cancelled DNA > Load opens it and names it, so label and file agree.
TEST_F(SlotCommandsTest, ACancelledLoadAfterATranslationOpensTheFileItWrote) {
    WriteFile(Path("src"), "abc");
    s.fileChooser.AnswerWith(Path("src").string());
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    // Each byte becomes four letters, one for each pair of bits from the high end, so 3 bytes give
    // the size 12. The letter a is 01 10 00 01 and gives ATGA; b and c differ in the last pair and
    // end in T and C.
    ASSERT_EQ(RunCommand(s.ws, codec::TranslateFileToDna), std::nullopt);
    s.dnaChooser.AnswerCancel();
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.DnaSlot().Name, "src.dna");
    EXPECT_EQ(s.ws.DnaSlot().Size, "12");
    EXPECT_EQ(s.ws.Text1(), "ATGAATGTATGC");
    EXPECT_TRUE(s.ws.Command3Enabled);
}

TEST_F(SlotCommandsTest, DnaTextsShorterThanTheLimitAreShown) {
    // The two sizes sit on either side of the limit: 4999 bytes are still shown, 5000 are not.
    WriteFile(Path("short.dna"), std::string(4999, 'A'));
    WriteFile(Path("long.dna"), std::string(5000, 'C'));
    WriteFile(Path("empty.dna"), "");
    s.dnaChooser.AnswerWith(Path("short.dna").string());
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.Text1(), std::string(4999, 'A'));
    EXPECT_TRUE(s.ws.Command3Enabled);

    s.dnaChooser.AnswerWith(Path("long.dna").string());
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.DnaSlot().Size, "5000");
    EXPECT_EQ(s.ws.Text1(), std::string(4999, 'A')) << "the text box keeps the earlier preview";

    // An empty file counts as a short text, so it replaces the old preview with nothing, unlike
    // the long file before it.
    s.dnaChooser.AnswerWith(Path("empty.dna").string());
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.DnaSlot().Size, "0");
    EXPECT_EQ(s.ws.Text1(), "");
}

TEST_F(SlotCommandsTest, ThePreviewShowsEveryByteAsOneCharacter) {
    // The byte C9 is not valid UTF-8 by itself. It is taken as the character with that code and
    // becomes two bytes in the text, so 5 bytes in the file give 6 in Text1, while the line break
    // passes through unchanged.
    WriteFile(Path("odd.dna"), std::string("AT\r\n\xC9", 5));
    s.dnaChooser.AnswerWith(Path("odd.dna").string());
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.Text1(), "AT\r\n\xC3\x89");  // U+00C9 in UTF-8
}

TEST_F(SlotCommandsTest, NewOpensTheUntitledFilesInTheCurrentFolder) {
    // The file exists already and is longer than the limit for a preview on Load, so this shows
    // both that New keeps the content and that the limit does not apply to it.
    WriteFile(Path("Untitled.DNA"), std::string(6000, 'G'));
    ASSERT_EQ(New(SlotId::Dna), std::nullopt);
    EXPECT_EQ(s.ws.DnaSlot().Name, "Untitled.DNA");
    EXPECT_EQ(s.ws.DnaSlot().Size, "6000");
    EXPECT_EQ(s.ws.Text1(), std::string(6000, 'G')) << "New DNA shows the whole text";
    EXPECT_EQ(s.dnaChooser.FileName(), "Untitled.DNA");
    EXPECT_TRUE(s.ws.Command3Enabled);

    ASSERT_EQ(New(SlotId::File), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(Path("Untitled")));
    EXPECT_EQ(s.ws.FileSlot().Size, "0");
    // The DNA chooser above took over the untitled name; the file chooser does not, so it is still
    // empty here.
    EXPECT_EQ(s.fileChooser.FileName(), "") << "File > New leaves the chooser's name alone";
    EXPECT_TRUE(s.ws.Command1Enabled);

    // The order matters: the DNA slot was filled by the first New, and opening the RNA slot
    // afterwards is what enables Command5.
    ASSERT_EQ(New(SlotId::Rna), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(Path("Untitled1.RNA")));
    EXPECT_TRUE(s.ws.Command5Enabled) << "the DNA slot holds a file";
    EXPECT_EQ(ReadFile(Path("Untitled.DNA")), std::string(6000, 'G'));
}

TEST_F(SlotCommandsTest, DnaRnaTranslateNeedsTheDnaSlotFilledFirst) {
    WriteFile(Path("r.RNA"), "UAGC");
    WriteFile(Path("d.DNA"), "ATCG");
    s.rnaChooser.AnswerWith(Path("r.RNA").string());
    // Command5 is decided when the RNA slot is loaded, from the state of the DNA slot at that
    // moment, which is still empty.
    ASSERT_EQ(Load(SlotId::Rna), std::nullopt);
    EXPECT_EQ(s.ws.RnaSlot().Name, "r.RNA");
    EXPECT_EQ(s.ws.RnaSlot().Size, "4");
    EXPECT_FALSE(s.ws.Command5Enabled);
    s.dnaChooser.AnswerWith(Path("d.DNA").string());
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    EXPECT_FALSE(s.ws.Command5Enabled) << "loading the DNA slot later does not enable it";
    // The cancel reopens r.RNA, and this time the DNA slot is filled, so the same file now enables
    // the command.
    s.rnaChooser.AnswerCancel();
    ASSERT_EQ(Load(SlotId::Rna), std::nullopt);
    EXPECT_TRUE(s.ws.Command5Enabled);
}

TEST_F(SlotCommandsTest, ClearEmptiesTheFileAndDnaSlotsOnly) {
    WriteFile(Path("f"), "x");
    WriteFile(Path("d.DNA"), "ATCG");
    WriteFile(Path("r.RNA"), "UAGC");
    s.fileChooser.AnswerWith(Path("f").string());
    s.dnaChooser.AnswerWith(Path("d.DNA").string());
    s.rnaChooser.AnswerWith(Path("r.RNA").string());
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    ASSERT_EQ(Load(SlotId::Dna), std::nullopt);
    ASSERT_EQ(Load(SlotId::Rna), std::nullopt);
    // Values other than the defaults, so that the checks after Clear can tell a reset from a field
    // that was never touched.
    s.ws.Buffer = "scratch";
    s.ws.Bits[5] = -1;

    // The second pass runs Clear on slots that are already empty, which must succeed and leave the
    // same state.
    for (int time = 0; time < 2; ++time) {
        ASSERT_EQ(Clear(), std::nullopt);
        EXPECT_FALSE(s.ws.Channel1().IsOpen());
        EXPECT_FALSE(s.ws.Channel2().IsOpen());
        // The joined string is empty only if all four labels are.
        EXPECT_EQ(s.ws.FileSlot().Name + s.ws.FileSlot().Size + s.ws.DnaSlot().Name + s.ws.DnaSlot().Size, "");
        EXPECT_FALSE(s.ws.Command1Enabled);
        EXPECT_FALSE(s.ws.Command3Enabled);
        EXPECT_EQ(s.ws.Text1(), "");
        EXPECT_EQ(s.ws.Buffer, "");
        EXPECT_EQ(s.ws.Bits[5], 0);
        // The RNA slot keeps its open channel and its name, and Command5 stays enabled although
        // the DNA slot is now empty.
        EXPECT_TRUE(s.ws.Channel3().IsOpen());
        EXPECT_EQ(s.ws.RnaSlot().Name, "r.RNA");
        EXPECT_TRUE(s.ws.Command5Enabled);
        // The DNA chooser keeps its path, so a cancelled Load can still reopen that file.
        EXPECT_EQ(s.dnaChooser.FileName(), Path("d.DNA").string());
    }
}

TEST_F(SlotCommandsTest, AFolderChosenAsAFileIsReportedAndTheSlotKeepsItsLabels) {
    WriteFile(Path("f"), "abc");
    std::filesystem::create_directory(Path("folder"));
    // A good load comes first, so that there are labels and a chooser name that the failed one
    // could spoil.
    s.fileChooser.AnswerWith(Path("f").string());
    ASSERT_EQ(Load(SlotId::File), std::nullopt);
    s.fileChooser.AnswerWith(Path("folder").string());
    const auto message = Load(SlotId::File);
    // Has to be an ASSERT, because the message is dereferenced next.
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("folder"), std::string::npos) << *message;
    EXPECT_EQ(s.ws.FileSlot().Name, "f");
    EXPECT_EQ(s.ws.FileSlot().Size, "3");
    // The chooser was answered with the folder, but after the failure it must name the earlier
    // file again, so that a later cancel does not lead back to the folder.
    EXPECT_EQ(s.fileChooser.FileName(), Path("f").string());
    EXPECT_TRUE(s.ws.Command1Enabled);
}

}  // namespace
}  // namespace quenlix::testing
