// Loading, cancelling and clearing the slots through the menus and "Clear",
// as the labels, the buttons and the text box show it.

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

using SlotStatesTest = FormTest;

// The pick repeats every five letters, since five steps add 36 to the index, a multiple of 4: the
// text is "AGCTA" over and over. It is the same on each run, and a shorter text is a prefix of a
// longer one.
std::string Letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back("ATCG"[(i * 7 + i / 5) % 4]);
    }
    return text;
}

TEST_F(SlotStatesTest, FirstLoadCancelledLeavesTheSlotEmpty) {
    CancelChoosing("mflo", Form().CommonDialog1());
    // One showing proves that the dialog did open, so the empty labels below come from the
    // cancelling and not from a command that never ran.
    EXPECT_EQ(Form().CommonDialog1().TimesShown(), 1);
    EXPECT_EQ(Caption("Label2"), "");
    EXPECT_EQ(Caption("Label5"), "");
    EXPECT_FALSE(Button("Command1")->isEnabled());
    EXPECT_TRUE(messages_.empty());
}

// The file grows from 3 to 8 bytes between the two loads because its name alone could not tell a
// reopened file from labels left untouched.
TEST_F(SlotStatesTest, CancelledLoadReopensTheFileChosenBefore) {
    const auto path = Write("photo.jpg", "abc");
    LoadFile(path);
    EXPECT_EQ(Caption("Label2"), "photo.jpg");  // the name without its folder
    EXPECT_EQ(Caption("Label5"), "3");

    WriteFile(path, "abcdefgh");  // reopening shows the size it has now
    CancelChoosing("mflo", Form().CommonDialog1());
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
    EXPECT_EQ(Caption("Label5"), "8");
    EXPECT_TRUE(Button("Command1")->isEnabled());
}

TEST_F(SlotStatesTest, CancelledLoadAfterClearReopensTheFileChosenBeforeClear) {
    LoadFile(Write("photo.jpg", "abcd"));
    Click("Command2");
    // The slot has to be seen empty here, or the name and size checked after the cancelling could
    // be left over from the first load.
    EXPECT_EQ(Caption("Label2"), "");
    EXPECT_FALSE(Button("Command1")->isEnabled());

    CancelChoosing("mflo", Form().CommonDialog1());
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
    EXPECT_EQ(Caption("Label5"), "4");
    EXPECT_TRUE(Button("Command1")->isEnabled());
}

TEST_F(SlotStatesTest, DnaTextShorterThan5000BytesIsPreviewedAndLongerKeepsTheOldPreview) {
    const std::string shorter = Letters(4999);
    LoadDna(Write("short.dna", shorter));
    EXPECT_EQ(Caption("Label4"), "short.dna");
    EXPECT_EQ(Caption("Label6"), "4999");
    EXPECT_EQ(Text1(), shorter);

    // 5000 is the first length without a preview. The slot itself still takes the file, so from
    // here the labels describe long.dna while Text1 holds the text of short.dna.
    LoadDna(Write("long.dna", Letters(5000)));
    EXPECT_EQ(Caption("Label4"), "long.dna");
    EXPECT_EQ(Caption("Label6"), "5000");
    EXPECT_TRUE(Button("Command3")->isEnabled());
    EXPECT_EQ(Text1(), shorter);
}

TEST_F(SlotStatesTest, EmptyDnaTextEmptiesThePreview) {
    LoadDna(Write("some.dna", "GATTACA"));
    // Without a preview to remove, the empty text box checked below would prove nothing.
    ASSERT_EQ(Text1(), "GATTACA");
    LoadDna(Write("empty.dna", ""));
    EXPECT_EQ(Caption("Label6"), "0");
    EXPECT_EQ(Text1(), "");
    EXPECT_TRUE(Button("Command3")->isEnabled());
}

TEST_F(SlotStatesTest, ClearEmptiesFileAndDnaSlotsAndLeavesTheRnaSlot) {
    LoadFile(Write("a.bin", "abc"));
    LoadDna(Write("a.dna", "GATTACA"));
    // The answer is queued first because triggering the item runs the dialog at once.
    Form().CommonDialog3().setNextFileName(Write("a.rna", "UU").string());
    Item("rlo")->trigger();  // under the disabled RNA title, reachable only from code
    EXPECT_EQ(Caption("Label8"), "a.rna");
    EXPECT_EQ(Caption("Label9"), "2");
    EXPECT_TRUE(Button("Command5")->isEnabled());

    Click("Command2");
    for (const char* label : {"Label2", "Label4", "Label5", "Label6"}) {
        EXPECT_EQ(Caption(label), "") << label;
    }
    EXPECT_EQ(Text1(), "");
    EXPECT_EQ(Caption("Label8"), "a.rna");
    EXPECT_EQ(Caption("Label9"), "2");
    EXPECT_TRUE(Button("Command5")->isEnabled());

    const Visible cleared = Seen();
    Click("Command2");  // a second time changes nothing
    EXPECT_EQ(Seen(), cleared);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SlotStatesTest, RnaLoadEnablesTranscriptionOnlyWhileTheDnaSlotHoldsAFile) {
    Form().CommonDialog3().setNextFileName(Write("a.rna", "").string());
    Item("rlo")->trigger();
    EXPECT_EQ(Caption("Label8"), "a.rna");
    EXPECT_FALSE(Button("Command5")->isEnabled());
    // The order of loading decides: the RNA load enables Command5 if a DNA file is already there,
    // as in the test above, but a DNA load that comes later does not.
    LoadDna(Write("a.dna", "ACGT"));
    EXPECT_FALSE(Button("Command5")->isEnabled());
}

}  // namespace
}  // namespace quenlix::ui::testing
