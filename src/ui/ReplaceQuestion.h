#pragma once
// The question the window asks before a translation replaces an existing
// file: a message box that names the file, with "No" as the default, so
// that a stray Enter keeps the file.
//
// Tests answer it without a box (as KeePassXC's MessageBox::setNextAnswer
// does): answers queued here are given in order instead of showing it, and
// a question that finds no queued answer goes to the fallback, when one is
// set, instead of a box that would wait for a user.

#include <functional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace quenlix::ui {

class ReplaceQuestion {
public:
    // True when the user agrees to replace the file at `path`.
    static bool Ask(QWidget* parent, const std::string& path);

    // --- for tests ---
    static void QueueAnswer(QMessageBox::StandardButton answer);
    static void SetFallback(std::function<QMessageBox::StandardButton(const QString& text)> fallback);
    static std::size_t AnswersLeft();
    static const std::vector<QString>& Asked();  // the text of every question so far
    static void Reset();
};

}  // namespace quenlix::ui
