/*
 * Gets the yes-or-no answer for replacing a file from a queue first, then from a fallback
 * function, and only then from a message box. The queue, the fallback and the record of questions
 * are file-wide variables without a lock, so they carry over from one question to the next until
 * Reset clears them.
 */
#include "ui/ReplaceQuestion.h"

#include <deque>

#include <QWidget>

#include "platform/Names.h"

namespace quenlix::ui {

namespace {

std::deque<QMessageBox::StandardButton> queued;
std::function<QMessageBox::StandardButton(const QString&)> fallback;
std::vector<QString> asked;

}  // namespace

bool ReplaceQuestion::Ask(QWidget* parent, const std::string& path) {
    const QString text = QString::fromUtf8("\"%1\" already exists.\nDo you want to replace it?")
                             .arg(QString::fromStdString(DisplayName(path)));
    // Recorded before an answer is sought, so questions met by the queue or the fallback are
    // listed too.
    asked.push_back(text);
    QMessageBox::StandardButton answer = QMessageBox::No;
    if (!queued.empty()) {
        answer = queued.front();
        queued.pop_front();
    } else if (fallback) {
        answer = fallback(text);
    } else {
        const QString title = parent != nullptr ? parent->windowTitle() : QString();
        answer = QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }
    // The job runs next without giving the window its events: the window
    // paints now, so that the question's image does not stay on it until
    // the job ends.
    if (answer == QMessageBox::Yes && parent != nullptr) parent->window()->repaint();
    // A queued or fallback answer other than Yes, Cancel for instance, counts as a refusal.
    return answer == QMessageBox::Yes;
}

void ReplaceQuestion::QueueAnswer(QMessageBox::StandardButton answer) {
    queued.push_back(answer);
}

void ReplaceQuestion::SetFallback(std::function<QMessageBox::StandardButton(const QString&)> answer) {
    fallback = std::move(answer);
}

std::size_t ReplaceQuestion::AnswersLeft() {
    return queued.size();
}

const std::vector<QString>& ReplaceQuestion::Asked() {
    return asked;
}

void ReplaceQuestion::Reset() {
    queued.clear();
    fallback = nullptr;
    asked.clear();
}

}  // namespace quenlix::ui
