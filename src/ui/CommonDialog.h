#pragma once
// The window's file chooser: ShowOpen over Qt's file-open dialog.
//
// The filter is written as the classic dialogs wrote it: pairs of a
// description and its patterns, each followed by a bar, the patterns
// separated by semicolons ("Text (*.TXT)|*.TXT;*.ASC|"). The dialog shows
// each description exactly as written and lists the names that match its
// patterns without regard to case, so "x.dna" is offered under "*.DNA".
//
// For tests, the next answers of the dialog can be given in advance (a
// path, or a cancel). Once an answer has been given, the chooser never
// shows a dialog: a ShowOpen without an answer left is a cancel.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "workspace/FileChooser.h"

class QFileDialog;
class QWidget;

namespace quenlix::ui {

struct NameFilter {
    QString description;
    QStringList patterns;
};

// The pairs of a classic filter text; an empty text gives none (all files).
std::vector<NameFilter> ParseFilter(const std::string& filter);

// The filter in Qt's form: the description, then the patterns in brackets
// for Qt to match.
QString QtNameFilter(const NameFilter& filter);

class CommonDialog : public FileChooser {
public:
    explicit CommonDialog(QWidget* owner = nullptr) : owner_(owner) {}

    void SetOwner(QWidget* owner) { owner_ = owner; }

    // The open dialog as ShowOpen shows it, not yet shown.
    std::unique_ptr<QFileDialog> CreateDialog() const;
    // Whether the dialog lists a file of this name: its filter's patterns,
    // matched without regard to case; every name when there is no filter.
    bool Lists(const QString& fileName) const;
    // The next ShowOpen takes this file as if the user had chosen it in the
    // dialog (a file dropped on the window), before any test answer.
    void AnswerNextWith(const std::string& path) { dropped_ = path; }

    // Test seam: answers for the next ShowOpen calls, without any dialog.
    void setNextFileName(const std::string& path);
    void setNextCancel();
    int TimesShown() const { return timesShown_; }

protected:
    std::optional<std::string> AskForFile() override;

private:
    QWidget* owner_;
    std::optional<std::string> dropped_;
    bool scripted_ = false;
    std::deque<std::optional<std::string>> answers_;
    int timesShown_ = 0;
};

}  // namespace quenlix::ui
