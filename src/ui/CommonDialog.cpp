/*
 * Answers a request for a file name from one of three sources, tried in order: a dropped file,
 * answers queued in advance, or a Qt dialog run modally. The dialog and the name check in Lists
 * both read the filter text through ParseFilter, so they work from the same patterns.
 */
#include "ui/CommonDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>

namespace quenlix::ui {

std::vector<NameFilter> ParseFilter(const std::string& filter) {
    // "Text|*.TXT;*.ASC|" splits into three parts: the first two make a pair and the empty third
    // is left over. An empty text splits into one part and so gives no pair.
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    std::vector<NameFilter> filters;
    // Pairs of description and patterns; the text after the closing bar of
    // the last pair is empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            patterns << pattern.trimmed();
        }
        filters.push_back({parts[i], patterns});
    }
    return filters;
}

QString QtNameFilter(const NameFilter& filter) {
    return filter.description + QStringLiteral(" (") + filter.patterns.join(u' ') + u')';
}

// The dialog is a child of owner_ but belongs to the returned pointer; deleting it there also
// removes it from the owner's children.
std::unique_ptr<QFileDialog> CommonDialog::CreateDialog() const {
    auto dialog = std::make_unique<QFileDialog>(owner_);
    // Qt's own dialog everywhere, so the filters work as described above.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);

    const std::vector<NameFilter> filters = ParseFilter(Filter());
    if (!filters.empty()) {
        // Qt would show the bracketed patterns after each description and
        // fold its runs of blanks; hide the patterns and put the
        // description back as written.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        QStringList qtFilters;
        for (const NameFilter& filter : filters) {
            qtFilters << QtNameFilter(filter);
        }
        dialog->setNameFilters(qtFilters);
        // This must follow setNameFilters, which fills the box. If no child has this object name,
        // the filters still work and only the descriptions keep Qt's form.
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count() && i < static_cast<int>(filters.size()); ++i) {
                types->setItemText(i, filters[static_cast<std::size_t>(i)].description);
            }
        }
    }
    // InitDir is never set: the dialog opens in the current folder.
    dialog->setDirectory(QDir::currentPath());
    return dialog;
}

bool CommonDialog::Lists(const QString& fileName) const {
    const std::vector<NameFilter> filters = ParseFilter(Filter());
    if (filters.empty()) {
        return true;
    }
    for (const NameFilter& filter : filters) {
        for (const QString& pattern : filter.patterns) {
            // The generated expression is anchored, so the whole name must match: "*.DNA" takes
            // "x.dna" but not "x.dna.bak".
            const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern),
                                             QRegularExpression::CaseInsensitiveOption);
            if (matcher.match(fileName).hasMatch()) {
                return true;
            }
        }
    }
    return false;
}

void CommonDialog::setNextFileName(const std::string& path) {
    scripted_ = true;
    answers_.emplace_back(path);
}

void CommonDialog::setNextCancel() {
    scripted_ = true;
    answers_.emplace_back(std::nullopt);
}

std::optional<std::string> CommonDialog::AskForFile() {
    if (dropped_) {
        std::optional<std::string> answer = std::move(dropped_);
        // Moving from an optional leaves it engaged, so without the reset the same drop would
        // answer every later request.
        dropped_.reset();
        return answer;
    }
    // Scripted answers and cancels count as shown too; a dropped file does not.
    ++timesShown_;
    if (scripted_) {
        if (answers_.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    const std::unique_ptr<QFileDialog> dialog = CreateDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // encodeName gives the path in the bytes the file system uses, ready for opening.
    return QFile::encodeName(dialog->selectedFiles().constFirst()).toStdString();
}

}  // namespace quenlix::ui
