// Commands that cannot do their job: the user sees a message naming the
// file and the reason, and the slots and buttons stay as they were.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

class FailureTest : public FormTest {
protected:
    void ExpectOneMessageNaming(const std::string& file, const std::string& reason) {
        ASSERT_EQ(messages_.size(), 1U);
        const std::string message = messages_.front().toStdString();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        messages_.clear();
    }
};

TEST_F(FailureTest, FolderChosenAsAFileIsRefusedInEitherSlot) {
    LoadFile(Write("a.bin", "abc"));
    LoadDna(Write("a.dna", "GATTACA"));
    std::filesystem::create_directory(Path("folder"));
    const Visible before = Seen();

    LoadFile(Path("folder"));
    ExpectOneMessageNaming(Path("folder").string(), "folder");
    EXPECT_EQ(Seen(), before);

    LoadDna(Path("folder"));
    ExpectOneMessageNaming(Path("folder").string(), "folder");
    EXPECT_EQ(Seen(), before);
}

TEST_F(FailureTest, FileInAMissingFolderCannotBeOpened) {
    const auto missing = Path("missing") / "x.bin";
    LoadFile(missing);
    ExpectOneMessageNaming(missing.string(), "No such file or directory");
    EXPECT_EQ(Caption("Label2"), "");
    EXPECT_FALSE(Button("Command1")->isEnabled());
    // The chooser did not keep the failed name: a cancel opens nothing.
    CancelChoosing("mflo", Form().CommonDialog1());
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Caption("Label2"), "");
}

TEST_F(FailureTest, UnwritableDnaDestinationLeavesTheDnaSlotAsItWas) {
    LoadDna(Write("other.dna", "GATTACA"));
    LoadFile(Write("a.bin", "abc"));
    std::filesystem::create_directory(Path("a.bin.dna"));  // the destination's name is taken by a folder
    const Visible before = Seen();
    ASSERT_TRUE(before.command3);

    Click("Command1");
    ExpectOneMessageNaming("a.bin.dna", "folder");
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(Bar()->Width(), 1.0F);
}

TEST_F(FailureTest, DnaNameOfFourCharactersGivesNoRestoredName) {
    LoadFile(Write("a.bin", "abc"));
    LoadDna(Write("x.dn", "GGGA"));
    const Visible before = Seen();
    ASSERT_TRUE(before.command1);

    Click("Command3");
    ExpectOneMessageNaming("x.dn", "too short");
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(ReadFile(Path("a.bin")), "abc");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path(""))) {
        ++files;
    }
    EXPECT_EQ(files, 2U);  // nothing was written beside them
}

TEST(FailureMessage, WindowShowsItInAMessageBoxAndGoesOn) {
    const std::filesystem::path saved = std::filesystem::current_path();
    Form1 form;
    form.show();
    QString shown;
    // Runs inside the message box's own event loop, once the box is up.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    form.CommonDialog1().setNextFileName("/nonexistent-quenlix-folder/x.bin");
    form.findChild<QAction*>(QStringLiteral("mflo"))->trigger();
    EXPECT_TRUE(shown.contains("/nonexistent-quenlix-folder/x.bin")) << shown.toStdString();
    EXPECT_TRUE(form.isVisible());
    std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace quenlix::ui::testing
