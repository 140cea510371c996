// Text1 as the user meets it: the DNA text or the chain wraps at the right
// edge, at hyphens and blanks where it can; the mouse and the keyboard select,
// Ctrl+C and the context menu copy exactly the selected characters; nothing
// edits the text; a text of twenty million characters shows its start at once
// and scrolls down to its last character.

#include <filesystem>
#include <numeric>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollBar>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

// A DNA text without repeats that a wrong offset could hide behind.
std::string DnaLetters(std::size_t count, unsigned seed = 11) {
    std::string letters = RandomBytes(count, seed);
    for (char& letter : letters) {
        letter = "GATC"[static_cast<unsigned char>(letter) & 3];
    }
    return letters;
}

std::string Joined(const std::vector<QString>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string all, const QString& line) { return all + line.toStdString(); });
}

class TextViewTest : public FormTest {
protected:
    LongTextView* View() { return Control<LongTextView>("Text1"); }
    QWidget* Surface() { return View()->viewport(); }
    std::vector<QString> Lines() { return View()->ShownLines(); }

    void ShowDna(const std::string& bytes) { LoadDna(Write("shown.dna", bytes)); }
    std::string ShowChainOf(const std::string& dna) {
        LoadDna(Write("gene.dna", dna));
        Form().Command4_Click();
        EXPECT_TRUE(messages_.empty());
        return Text1();
    }
    // DNA > New DNA shows the whole text of Untitled.DNA in the current folder.
    void ShowNewDna(const std::string& bytes) {
        std::filesystem::current_path(Write("Untitled.DNA", bytes).parent_path());
        Form().mdne_Click();
        ASSERT_TRUE(messages_.empty());
    }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(View(), key, modifiers);
        }
    }
    QPoint LeftOf(std::size_t line) { return View()->ShownLineRect(line).center() - QPoint(View()->ShownLineRect(line).width() / 2, 0); }
    QPoint PastEndOf(std::size_t line) { return {Surface()->width() - 1, View()->ShownLineRect(line).center().y()}; }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(Surface(), (from + to) / 2);
        QTest::mouseMove(Surface(), to);
        QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, to);
    }

    std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }
    void SetClipboard(const char* text) { QApplication::clipboard()->setText(QString::fromUtf8(text)); }

    // Characters stand side by side at their advances.
    double Width(const QString& text) {
        const QFontMetricsF metrics(View()->font());
        double width = 0;
        for (const QChar character : text) {
            width += metrics.horizontalAdvance(character);
        }
        return width;
    }
    double TextWidth() { return View()->ShownLineRect(0).width(); }
};

// Each shown line fits the width, and the next line's first piece (up to
// where the text may wrap) would not have fitted after it.
struct WrapCase {
    const char* name;
    QTextOption::WrapMode mode;
    std::string text;
    bool (*mayEndLine)(const QString& line);  // how a wrapped line may end
    std::size_t (*firstPiece)(const QString& next);
};

bool EndsAnywhere(const QString&) { return true; }
bool EndsAfterHyphen(const QString& line) { return line.endsWith(u'-'); }
bool EndsAfterBlank(const QString& line) { return line.endsWith(u' '); }
std::size_t OneCharacter(const QString&) { return 1; }
std::size_t ThroughHyphen(const QString& next) {
    const auto hyphen = next.indexOf(u'-');
    return hyphen < 0 ? static_cast<std::size_t>(next.size()) : static_cast<std::size_t>(hyphen + 1);
}
std::size_t UpToBlank(const QString& next) {
    const auto blank = next.indexOf(u' ');
    return blank < 0 ? static_cast<std::size_t>(next.size()) : static_cast<std::size_t>(blank);
}

std::string Words(std::size_t count) {
    static const char* const kWords[] = {"gene", "codon", "chain", "protein", "helix", "base", "strand"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kWords[(i * 5 + i / 3) % 7];
        text += ' ';
    }
    return text;
}

TEST_F(TextViewTest, LinesFillTheWidthAndWrapWhereTheTextAllows) {
    const std::string chainDna = DnaLetters(900);
    const WrapCase cases[] = {
        {"DNA letters", QTextOption::WrapAtWordBoundaryOrAnywhere, DnaLetters(3000), EndsAnywhere, OneCharacter},
        {"words", QTextOption::WrapAtWordBoundaryOrAnywhere, Words(200), EndsAfterBlank, UpToBlank},
        {"words anywhere", QTextOption::WrapAnywhere, Words(200), EndsAnywhere, OneCharacter},
    };
    for (const WrapCase& test : cases) {
        View()->setWordWrapMode(test.mode);
        ShowDna(test.text);
        const std::vector<QString> lines = Lines();
        ASSERT_GE(lines.size(), 5U) << test.name;
        EXPECT_EQ(Joined(lines), test.text.substr(0, Joined(lines).size())) << test.name;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_LE(Width(lines[i].trimmed()), TextWidth()) << test.name << " line " << i;
            EXPECT_TRUE(test.mayEndLine(lines[i])) << test.name << ": " << lines[i].toStdString();
            const QString piece = lines[i + 1].left(static_cast<qsizetype>(test.firstPiece(lines[i + 1])));
            EXPECT_GT(Width(lines[i] + piece), TextWidth()) << test.name << " line " << i << " could hold more";
        }
    }
    View()->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    // The chain wraps after a label, never inside one.
    ShowChainOf(chainDna);
    const std::vector<QString> lines = Lines();
    ASSERT_GE(lines.size(), 5U);
    EXPECT_EQ(Joined(lines), Text1().substr(0, Joined(lines).size()));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(EndsAfterHyphen(lines[i])) << lines[i].toStdString();
        EXPECT_LE(Width(lines[i]), TextWidth());
        EXPECT_GT(Width(lines[i] + lines[i + 1].left(static_cast<qsizetype>(ThroughHyphen(lines[i + 1])))),
                  TextWidth());
    }
}

TEST_F(TextViewTest, LineFeedsEndLinesAndCarriageReturnsAreNotShown) {
    ShowDna("ATG\r\nGCC\n\nTAA\n");
    EXPECT_EQ(Lines(), (std::vector<QString>{"ATG\r", "GCC", "", "TAA", ""}));
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "ATG\r\nGCC\n\nTAA\n");
}

TEST_F(TextViewTest, ResizingWrapsAgainAndKeepsTheTopCharacterInView) {
    const std::string letters = DnaLetters(4000);
    ShowDna(letters);
    const std::vector<QString> wide = Lines();
    View()->resize(200, View()->height());
    const std::vector<QString> narrow = Lines();
    ASSERT_FALSE(narrow.empty());
    EXPECT_LT(narrow[0].size(), wide[0].size());
    EXPECT_EQ(Joined(narrow), letters.substr(0, Joined(narrow).size()));
    EXPECT_LE(Width(narrow[0]), TextWidth());
    EXPECT_GT(Width(narrow[0] + narrow[1].left(1)), TextWidth());

    // Scrolled down, the character on top stays in the first line shown.
    View()->verticalScrollBar()->setValue(20);
    const QString top = Lines()[0];
    const auto topOffset = letters.find(top.toStdString());
    View()->resize(377, View()->height());
    const std::string shownTop = Lines()[0].toStdString();
    const auto shownOffset = letters.find(shownTop);
    EXPECT_LE(shownOffset, topOffset);
    EXPECT_GT(shownOffset + shownTop.size(), topOffset);
    View()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(Lines(), wide);
}

TEST_F(TextViewTest, MouseDragSelectsAcrossAWrapAndCtrlCCopiesIt) {
    const std::string chain = ShowChainOf(DnaLetters(600));
    const std::vector<QString> lines = Lines();
    ASSERT_GE(lines.size(), 4U);

    Drag(LeftOf(1), LeftOf(3));  // from the start of the second line to that of the fourth
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), (lines[1] + lines[2]).toStdString());

    Drag(LeftOf(0), PastEndOf(1));  // past the right edge: to the end of that line
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), (lines[0] + lines[1]).toStdString());
    EXPECT_EQ(chain.substr(0, Clipboard().size()), Clipboard()) << "the copy is the chain's own bytes";

    // A double click selects the label under the pointer, without its hyphen.
    QTest::mouseDClick(Surface(), Qt::LeftButton, Qt::NoModifier, LeftOf(0) + QPoint(3, 0));
    EXPECT_EQ(View()->SelectedText(), lines[0].left(lines[0].indexOf(u'-')));

    // A click without a drag selects nothing, and copying nothing leaves the
    // clipboard alone.
    QTest::mouseClick(Surface(), Qt::LeftButton, Qt::NoModifier, LeftOf(2));
    EXPECT_TRUE(View()->SelectedText().isEmpty());
    SetClipboard("kept");
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(TextViewTest, ShiftAndTheMovementKeysSelectCharactersAndLines) {
    ShowChainOf(DnaLetters(600));
    const std::vector<QString> lines = Lines();
    ASSERT_GE(lines.size(), 4U);
    struct Keys {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses;
        QString selected;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // A page is the lines wholly in view.
    QString page;
    for (std::size_t i = 0; i < lines.size() && View()->ShownLineRect(i).bottom() < Surface()->height(); ++i) {
        page += lines[i];
    }
    ASSERT_FALSE(page.isEmpty());
    const Keys cases[] = {
        {"five letters", {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift},
                          {Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, lines[0].left(5)},
        {"one back", {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, shift}}, lines[0].left(1)},
        {"two lines down", {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}}, lines[0] + lines[1]},
        {"to the end of the line", {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_End, shift}}, lines[1]},
        {"back up from a line's end",
         {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Home, shift}, {Qt::Key_Up, shift}},
         lines[1]},
        {"a page down", {{Qt::Key_PageDown, shift}}, page},
        {"a page down and back up", {{Qt::Key_PageDown, shift}, {Qt::Key_PageUp, shift}}, QString()},
    };
    for (const Keys& test : cases) {
        Key(Qt::Key_Home, Qt::ControlModifier);  // the caret back to the start, nothing selected
        for (const auto& [key, modifiers] : test.presses) {
            Key(key, modifiers);
        }
        EXPECT_EQ(View()->SelectedText(), test.selected) << test.name;
        SetClipboard("");
        Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), test.selected) << test.name;
    }
}

TEST_F(TextViewTest, SelectAllCopiesTheWholeTextByteForByte) {
    const std::string chain = ShowChainOf(DnaLetters(3000) + "AT");  // ends in the label of a short codon
    ASSERT_GT(chain.size(), 4000U);
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toUtf8().toStdString(), chain);

    // A DNA text's bytes are shown one character each.
    std::string bytes = "GATTACA\r\n";
    for (int value = 1; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    ShowDna(bytes);
    EXPECT_TRUE(View()->SelectedText().isEmpty()) << "a new text starts with nothing selected";
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

TEST_F(TextViewTest, ContextMenuCopiesTheSelectionAndSelectsAll) {
    ShowChainOf("ATGGCCTAAGTGTGA");
    QMenu* menu = View()->CreateContextMenu(View());
    auto* copy = menu->findChild<QAction*>(QStringLiteral("copy"));
    auto* all = menu->findChild<QAction*>(QStringLiteral("select-all"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_FALSE(copy->isEnabled()) << "nothing is selected yet";
    delete menu;

    Key(Qt::Key_Right, Qt::ShiftModifier, 8);
    menu = View()->CreateContextMenu(View());
    copy = menu->findChild<QAction*>(QStringLiteral("copy"));
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(Clipboard(), "МЕТ(!)-А");
    menu->findChild<QAction*>(QStringLiteral("select-all"))->trigger();
    copy->trigger();
    EXPECT_EQ(Clipboard(), "МЕТ(!)-АЛА-NO(1)-ВАЛ(!)-NO(3)-");
    delete menu;
}

TEST_F(TextViewTest, KeysAndPastingNeverChangeTheText) {
    const std::string chain = ShowChainOf("ATGGCCTAA");
    SetClipboard("pasted");
    View()->setFocus();
    Key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(View(), "ATGC typed");
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Enter}) {
        Key(key);
    }
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_X, Qt::ControlModifier);  // cut: copies at most
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text1(), chain);
    EXPECT_EQ(Form().findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), "");
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), chain);
}

TEST_F(TextViewTest, TwentyMillionCharactersShowTheirStartAndScrollToTheirLast) {
    std::string letters = DnaLetters(20'000'000, 5);
    letters.replace(letters.size() - 7, 7, "GATTACA");
    ShowNewDna(letters);
    const std::vector<QString> start = Lines();
    ASSERT_GE(start.size(), 5U);
    EXPECT_EQ(Joined(start), letters.substr(0, Joined(start).size()));
    EXPECT_FALSE(View()->LayoutComplete()) << "showing the start laid out the whole text";
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    View()->setFocus();
    ASSERT_TRUE(View()->hasFocus());
    Key(Qt::Key_A, Qt::ControlModifier);
    Surface()->grab();  // a paint with the caret at the very end
    EXPECT_FALSE(View()->LayoutComplete()) << "selecting all laid out the whole text";

    // Dragging the scroll bar to its end, as often as it moves on, reaches
    // the last line.
    QScrollBar* bar = View()->verticalScrollBar();
    for (int drag = 0; drag < 50 && bar->value() != bar->maximum(); ++drag) {
        bar->setValue(bar->maximum());
    }
    bar->setValue(bar->maximum());
    ASSERT_TRUE(View()->LayoutComplete());
    const std::vector<QString> end = Lines();
    ASSERT_FALSE(end.empty());
    EXPECT_TRUE(end.back().endsWith(QStringLiteral("GATTACA"))) << end.back().toStdString();
    const std::string tail = Joined(end);
    EXPECT_EQ(letters.substr(letters.size() - tail.size()), tail);
    EXPECT_EQ(View()->OffsetAt(PastEndOf(end.size() - 1)), letters.size());

    // The last line is painted where it is shown.
    const QImage shown = Surface()->grab().toImage();
    const QRect last = View()->ShownLineRect(end.size() - 1);
    const QColor ground = View()->palette().color(QPalette::Base);
    int inked = 0;
    for (int x = last.left(); x < last.right(); ++x) {
        inked += shown.pixelColor(x, last.center().y()) != ground ? 1 : 0;
    }
    EXPECT_GT(inked, 0);

    // Shift+Ctrl+Home from the end selects all of it; the copy is the text.
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(View()->SelectionEnd() - View()->SelectionStart(), letters.size());
    EXPECT_EQ(Lines(), start);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().toLatin1().toStdString() == letters);
}

}  // namespace
}  // namespace quenlix::ui::testing
