// The menus, their shortcuts, which commands can be used when, and the Tab
// order through the controls.

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

// Holds the window's commands to a fixed picture. The menu bar is compared with a table of
// expected menus; the other tests send keys and clicks to the form and read back captions, enabled
// states and the focus. What is enabled depends on which files are loaded, so the order of loads
// and clicks within a test matters. Tests that depend on shortcuts or the focus first call
// Activate.
struct MenuItem {
    const char* name;
    const char* caption;
    // Written as QKeySequence::toString gives it, such as "Ctrl+N"; empty when the item has no
    // shortcut.
    const char* shortcut;
    bool enabled;
};

struct Menu {
    const char* name;
    const char* caption;
    // The state of the title itself. It says nothing about the items, which carry their own flags:
    // the title MRNA is disabled while its three items are enabled.
    bool enabled;
    std::vector<MenuItem> items;  // a separator is named and has no caption
};

// The order is that of the menu bar, as menus and items are compared by position. Captions repeat
// ("Load" is in all three menus), so the object names are what tells the items apart.
const std::vector<Menu> kMenuTree = {
    {"mfile", "File", true,
     {{"mfnew", "New", "Ctrl+N", false},
      {"mflo", "Load", "Ctrl+O", true},
      {"mfsa", "Save", "Ctrl+S", false},
      {"mfr", "", "", true},
      {"mexit", "Exit", "Ctrl+Q", true}}},
    {"mdna", "DNA", true, {{"mdne", "New DNA", "", false}, {"mdlo", "Load", "", true}, {"msda", "Save", "", false}}},
    {"MRNA", "RNA", false, {{"nrn", "New RNA", "", true}, {"rlo", "Load", "", true}, {"rsa", "Save", "", true}}},
};

class CommandStateTest : public FormTest {
protected:
    // Until the window is active, no widget of it has the focus and its shortcuts do not fire, so
    // keys must wait for this.
    void Activate() {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go where a keyboard would send them, to the widget with the focus, or to the form
        // if there is none.
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &Form();
        QTest::keyClick(target, key, modifiers);
    }
    // The controls that Tab visits, starting from the one with the focus,
    // once round.
    std::vector<std::string> TabRound() {
        std::vector<std::string> visited;
        QWidget* first = QApplication::focusWidget();
        // The limit ends the loop if the focus never comes back to the first control; the list
        // then holds 20 names and matches no expected order. Something must have the focus before
        // the call. The first control is listed once, not again at the end.
        for (int i = 0; i < 20; ++i) {
            visited.push_back(QApplication::focusWidget()->objectName().toStdString());
            Press(Qt::Key_Tab);
            if (QApplication::focusWidget() == first) {
                break;
            }
        }
        return visited;
    }
};

TEST_F(CommandStateTest, MenuTreeHasItsCaptionsShortcutsAndStates) {
    const QList<QAction*> titles = Form().menuBar()->actions();
    // The sizes are asserted, not just expected, because the loop indexes the live list by the
    // table's positions.
    ASSERT_EQ(titles.size(), static_cast<qsizetype>(kMenuTree.size()));
    for (std::size_t m = 0; m < kMenuTree.size(); ++m) {
        const Menu& expected = kMenuTree[m];
        QAction* title = titles[static_cast<qsizetype>(m)];
        EXPECT_EQ(title->objectName().toStdString(), expected.name);
        EXPECT_EQ(title->text().toStdString(), expected.caption);
        EXPECT_EQ(title->isEnabled(), expected.enabled) << expected.name;
        const QList<QAction*> items = title->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.items.size())) << expected.name;
        for (std::size_t i = 0; i < expected.items.size(); ++i) {
            const MenuItem& item = expected.items[i];
            QAction* action = items[static_cast<qsizetype>(i)];
            EXPECT_EQ(action->objectName().toStdString(), item.name);
            // An empty caption in the table calls for a separator, and a real item must have one.
            EXPECT_EQ(action->isSeparator(), std::string(item.caption).empty()) << item.name;
            EXPECT_EQ(action->text().toStdString(), item.caption) << item.name;
            EXPECT_EQ(action->shortcut().toString().toStdString(), item.shortcut) << item.name;
            EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
            EXPECT_FALSE(action->text().contains(u'&')) << item.name;  // no access keys
        }
    }
}

// Command2, Command7, Command8 and Command10 need no loaded file. They are also the ones left
// enabled once Command2 has cleared the slots.
TEST_F(CommandStateTest, ButtonsStartAsTheCommandTableSays) {
    const std::pair<const char*, bool> buttons[] = {
        {"Command1", false}, {"Command2", true}, {"Command3", false}, {"Command4", false}, {"Command5", false},
        {"Command6", false}, {"Command7", true}, {"Command8", true},  {"Command9", false}, {"Command10", true},
    };
    for (const auto& [name, enabled] : buttons) {
        EXPECT_EQ(Button(name)->isEnabled(), enabled) << name;
    }
}

TEST_F(CommandStateTest, CtrlOLoadsWhileCtrlNAndCtrlSDoNothing) {
    Activate();
    const auto path = Write("photo.jpg", "abcd");
    // The answer is set before any key is pressed, so a dialog opened by mistake by the first two
    // shortcuts would be counted and would load the file.
    Form().CommonDialog1().setNextFileName(path.string());
    Press(Qt::Key_N, Qt::ControlModifier);
    Press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Form().CommonDialog1().TimesShown(), 0);
    EXPECT_EQ(Caption("Label2"), "");
    EXPECT_FALSE(std::filesystem::exists("Untitled"));  // File > New would have opened it here

    Press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Form().CommonDialog1().TimesShown(), 1);
    // The label shows the name without its folder, and Label5 shows the 4 bytes of "abcd".
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
    EXPECT_EQ(Caption("Label5"), "4");
    EXPECT_TRUE(Button("Command1")->isEnabled());
}

TEST_F(CommandStateTest, TranslationsSwitchEachOthersButtonAndClearDisablesBoth) {
    LoadFile(Write("a.bin", "abc"));
    EXPECT_TRUE(Button("Command1")->isEnabled());
    EXPECT_FALSE(Button("Command3")->isEnabled());

    // Translating a.bin writes a.bin.dna beside it and names it in the DNA slot, but only loading
    // that file below enables Command3.
    Click("Command1");
    EXPECT_TRUE(Button("Command1")->isEnabled());
    EXPECT_FALSE(Button("Command3")->isEnabled());  // although the DNA slot names a.bin.dna
    EXPECT_EQ(Caption("Label4"), "a.bin.dna");

    LoadDna(Path("a.bin.dna"));
    EXPECT_TRUE(Button("Command3")->isEnabled());
    // The answer must be queued before the click, since the question comes up while the command
    // runs.
    ReplaceQuestion::QueueAnswer(QMessageBox::Yes);  // a.bin is there: restoring replaces it
    Click("Command3");
    EXPECT_FALSE(Button("Command1")->isEnabled());
    EXPECT_TRUE(Button("Command3")->isEnabled());

    Click("Command2");
    EXPECT_FALSE(Button("Command1")->isEnabled());
    EXPECT_FALSE(Button("Command3")->isEnabled());
    for (const char* button : {"Command2", "Command7", "Command8", "Command10"}) {
        EXPECT_TRUE(Button(button)->isEnabled()) << button;
    }
    for (const char* button : {"Command4", "Command5", "Command6", "Command9"}) {
        EXPECT_FALSE(Button(button)->isEnabled()) << button;
    }
}

TEST_F(CommandStateTest, DisabledToolButtonsIgnoreClicks) {
    // ATG GCC TAA reads as Met, Ala and a stop, so a click that got through would have something
    // to translate. Loading DNA alone does not enable Command4.
    LoadDna(Write("t.dna", "ATGGCCTAA"));
    Click("Command4");
    EXPECT_EQ(Text1(), "ATGGCCTAA");  // no chain of amino acids
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CommandStateTest, TabVisitsTheEnabledControlsInDesignOrderStartingAtText1) {
    Activate();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "Text1");
    // Disabled buttons are passed over, so the round holds the two text boxes and the four buttons
    // enabled at the start.
    EXPECT_EQ(TabRound(), (std::vector<std::string>{"Text1", "Text2", "Command2", "Command7", "Command8",
                                                     "Command10"}));

    // Enabling the buttons directly goes round the rules of the commands and brings the whole
    // order into view.
    for (const char* name : {"Command1", "Command3", "Command4", "Command5", "Command6", "Command9"}) {
        Button(name)->setEnabled(true);
    }
    Button("Command1")->setFocus();
    // The order does not follow the numbers: Command7 and Command8 come before Command6 and
    // Command9. Twelve stops fit within TabRound's limit of 20.
    EXPECT_EQ(TabRound(),
              (std::vector<std::string>{"Command1", "Text1", "Text2", "Command2", "Command3", "Command4",
                                        "Command5", "Command7", "Command8", "Command6", "Command9", "Command10"}));
}

TEST_F(CommandStateTest, TypingIntoText2ChangesNothingElse) {
    LoadFile(Write("a.bin", "abc"));
    // The comparison covers the whole snapshot, which therefore must not include the text of
    // Text2.
    const Visible before = Seen();
    auto* text2 = Control<QLineEdit>("Text2");
    QTest::keyClicks(text2, "ATGC typed");
    EXPECT_EQ(text2->text(), "ATGC typed");
    EXPECT_EQ(Seen(), before);
}

TEST_F(CommandStateTest, ExitClosesTheWindow) {
    LoadFile(Write("a.bin", "abc"));
    // Triggers the action itself, not its shortcut, so the window need not be active. The form is
    // still used afterwards, so closing must hide it and not delete it. A loaded file brings up no
    // message on the way out.
    Item("mexit")->trigger();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace quenlix::ui::testing
