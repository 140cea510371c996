// What the window offers beyond its fixed layout: the whole file name in a
// tooltip on the name labels, Ctrl+Q for File > Exit, and a window that
// paints itself after the replace question, before the job starts.

#include <QApplication>
#include <QEvent>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

class WindowConveniencesTest : public FormTest {};

std::string ToolTip(QLabel* label) { return label->toolTip().toStdString(); }

TEST_F(WindowConveniencesTest, NameLabelsShowTheWholeNameInATooltip) {
    const std::string name = "a-rather-long-name-of-a-photograph-2026.jpg";
    LoadFile(Write(name, "abcdef"));
    auto* fileName = Control<QLabel>("Label2");
    EXPECT_EQ(fileName->text().toStdString(), name);
    EXPECT_EQ(ToolTip(fileName), name);
    Click("Command1");
    auto* dnaName = Control<QLabel>("Label4");
    EXPECT_EQ(ToolTip(dnaName), name + ".dna");
    // The name labels run past the frame: the tooltip is what shows it.
    EXPECT_GT(fileName->width(), 200);
    Click("Command2");  // Clear
    EXPECT_EQ(ToolTip(fileName), "");
    EXPECT_EQ(ToolTip(dnaName), "");
    EXPECT_EQ(ToolTip(Control<QLabel>("Label8")), "");
}

TEST_F(WindowConveniencesTest, CtrlQEndsTheProgram) {
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    ASSERT_TRUE(Form().isVisible());
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &Form(), Qt::Key_Q,
                    Qt::ControlModifier);
    EXPECT_FALSE(Form().isVisible());
}

// Counts the window's own paint events while a command's handler runs.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool counting = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (counting && event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(WindowConveniencesTest, TheWindowPaintsAfterYesBeforeTheJobRuns) {
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        Write("a.bin.dna", "the user's own file");
        // Too short for the progress bar to grow, which paints of its own.
        LoadFile(Write("a.bin", std::string(30, 'x')));
        PaintCounter counter;
        Form().installEventFilter(&counter);
        // Paints are counted from the answer on, until the handler, which
        // runs the whole job before it returns, is done.
        ReplaceQuestion::SetFallback([&counter, answer](const QString&) {
            counter.counting = true;
            return answer;
        });
        Click("Command1");
        counter.counting = false;
        ReplaceQuestion::SetFallback([](const QString& text) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return QMessageBox::No;
        });
        Form().removeEventFilter(&counter);
        if (answer == QMessageBox::Yes) {
            EXPECT_GE(counter.paints, 1) << "the window did not paint between the answer and the job";
            EXPECT_EQ(ReadFile(Path("a.bin.dna")).size(), 120u);
        } else {
            EXPECT_EQ(counter.paints, 0) << "No changes nothing, nor paints";
        }
        Click("Command2");
    }
}

}  // namespace
}  // namespace quenlix::ui::testing
