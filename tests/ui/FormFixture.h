#pragma once
// A real Form1, shown on the offscreen platform, with its choosers answered
// from the test, its messages and viewer starts collected instead of shown,
// and a scratch folder for files. The choosers make the chosen file's
// folder current, so the fixture puts the current folder back afterwards.

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/Controls.h"
#include "ui/Form1.h"
#include "ui/LongTextView.h"
#include "ui/ReplaceQuestion.h"

namespace quenlix::ui::testing {

using quenlix::testing::RandomBytes;
using quenlix::testing::ReadFile;
using quenlix::testing::WriteFile;

using quenlix::testing::NamesIn;

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        folder_ = std::filesystem::path(scratch_.path().toStdString());
        savedFolder_ = std::filesystem::current_path();
        // A question that no test answered is a fault of the test: it is
        // reported, and answered No, rather than waiting for a user.
        ReplaceQuestion::Reset();
        ReplaceQuestion::SetFallback([](const QString& text) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return QMessageBox::No;
        });
        form_ = std::make_unique<Form1>();
        form_->SetReporter([this](const QString& message) { messages_.push_back(message); });
        form_->Viewer().SetStarter([this](const ViewerLaunch& launch) {
            launches_.push_back(launch);
            return true;
        });
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    void TearDown() override {
        EXPECT_EQ(ReplaceQuestion::AnswersLeft(), 0U) << "an answer queued for a question never asked";
        ReplaceQuestion::Reset();
        form_.reset();
        std::filesystem::current_path(savedFolder_);
    }

    Form1& Form() { return *form_; }

    std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
        return Path(name);
    }

    template <class Widget = QWidget>
    Widget* Control(const char* name) {
        auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no control " << name;
        return widget;
    }
    QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
    QAction* Item(const char* name) { return Control<QAction>(name); }
    std::string Caption(const char* label) { return Control<QLabel>(label)->text().toStdString(); }
    std::string Text1() { return Control<LongTextView>("Text1")->toPlainText().toStdString(); }
    ProgressShape* Bar() { return Control<ProgressShape>("Shape1"); }

    void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
    void Choose(const char* menuItem, CommonDialog& chooser, const std::filesystem::path& path) {
        chooser.setNextFileName(path.string());
        Item(menuItem)->trigger();
    }
    void CancelChoosing(const char* menuItem, CommonDialog& chooser) {
        chooser.setNextCancel();
        Item(menuItem)->trigger();
    }
    void LoadFile(const std::filesystem::path& path) { Choose("mflo", Form().CommonDialog1(), path); }
    void LoadDna(const std::filesystem::path& path) { Choose("mdlo", Form().CommonDialog2(), path); }

    // What a failure must leave as it was.
    struct Visible {
        std::string label2, label4, label5, label6, text1;
        bool command1, command3;
        bool operator==(const Visible&) const = default;
    };
    Visible Seen() {
        return {Caption("Label2"), Caption("Label4"), Caption("Label5"), Caption("Label6"), Text1(),
                Button("Command1")->isEnabled(), Button("Command3")->isEnabled()};
    }

    std::vector<QString> messages_;
    std::vector<ViewerLaunch> launches_;

private:
    QTemporaryDir scratch_;
    std::filesystem::path folder_;
    std::filesystem::path savedFolder_;
    std::unique_ptr<Form1> form_;
};

}  // namespace quenlix::ui::testing
