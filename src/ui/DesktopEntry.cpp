/*
 * Finds a desktop entry by its id, reads it, and turns its Exec line into a program with
 * arguments. The path from FindDesktopFile goes to ReadDesktopEntry, which gives nothing for an
 * empty path, and the entry then goes to ExpandExec. There the order matters: UnescapeValue undoes
 * the file's escapes, SplitWords cuts at blanks and reads the quotes, and the field codes are
 * filled in last, so a blank in a file name cannot split an argument.
 */
#include "ui/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace quenlix::ui {

namespace {

// The escapes of a string value: \s \n \t \r \\. Any other backslash stays,
// for the quoting rules of the Exec line to read.
QString UnescapeValue(const QString& value) {
    QString plain;
    plain.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner to read and is kept as it stands.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            plain += u' ';
            break;
        case 'n':
            plain += u'\n';
            break;
        case 't':
            plain += u'\t';
            break;
        case 'r':
            plain += u'\r';
            break;
        case '\\':
            plain += u'\\';
            break;
        default:
            plain += u'\\';
            plain += next;
            break;
        }
    }
    return plain;
}

// One argument before its field codes are read. A quote anywhere marks the whole word, so a"%f" is
// passed on as a%f.
struct Word {
    QString text;
    bool quoted = false;  // field codes are not read inside quotes
};

// Splits at blanks outside double quotes; inside them a backslash keeps the
// next " ` $ or \ as it is. Nothing when a quote is left open.
std::optional<std::vector<Word>> SplitWords(const QString& line) {
    std::vector<Word> words;
    // Empty between words; a word with empty text is still an argument. The opening quote creates
    // the word, so "" gives one empty argument, and inside quotes there is always a word to add
    // to.
    std::optional<Word> word;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < line.size() && QStringLiteral("\"`$\\").contains(line[i + 1])) {
                // This is the second round of unescaping: "\\$5" in the file is "\$5" after
                // UnescapeValue and becomes $5 here.
                word->text += line[++i];
            } else {
                word->text += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (word) {
                words.push_back(*word);
                word.reset();
            }
            continue;
        }
        if (!word) {
            word.emplace();
        }
        if (c == u'"') {
            inQuotes = true;
            word->quoted = true;
        } else {
            word->text += c;
        }
    }
    if (inQuotes) {
        return std::nullopt;
    }
    if (word) {
        words.push_back(*word);
    }
    return words;
}

bool IsFileCode(QChar code) {
    return code == u'f' || code == u'F' || code == u'u' || code == u'U';
}

// The codes inside a longer word: each is replaced by its text.
QString ExpandInWord(const QString& word, const DesktopEntry& entry, const QString& file, bool& fileUsed) {
    QString expanded;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] != u'%' || i + 1 == word.size()) {
            expanded += word[i];
            continue;
        }
        const QChar code = word[++i];
        if (IsFileCode(code)) {
            expanded += file;
            fileUsed = true;
        } else if (code == u'%') {
            expanded += u'%';
        } else if (code == u'c') {
            expanded += entry.name;
        } else if (code == u'k') {
            expanded += entry.path;
        } else if (code == u'i') {
            expanded += entry.icon;
        }
        // The deprecated %d %D %n %N %v %m, and unknown codes, give nothing.
    }
    return expanded;
}

}  // namespace

std::optional<DesktopEntry> ReadDesktopEntry(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream lines(&file);
    DesktopEntry entry;
    entry.path = path;
    bool inGroup = false;
    bool found = false;
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Any other header ends the group, so an Exec or Name in a later group cannot
            // overwrite the entry's own.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            found = found || inGroup;
            continue;
        }
        // Only the first = divides the line: Exec=env A=1 prog gives the value "env A=1 prog".
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();  // "Name[de]" is not "Name"
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Exec")) {
            // Kept raw because ExpandExec unescapes it; doing so here as well would halve doubled
            // backslashes twice.
            entry.exec = value;
        } else if (key == QStringLiteral("TryExec")) {
            entry.tryExec = UnescapeValue(value);
        } else if (key == QStringLiteral("Name")) {
            entry.name = UnescapeValue(value);
        } else if (key == QStringLiteral("Icon")) {
            entry.icon = UnescapeValue(value);
        } else if (key == QStringLiteral("Terminal")) {
            entry.terminal = value == QStringLiteral("true");
        } else if (key == QStringLiteral("Hidden")) {
            entry.hidden = value == QStringLiteral("true");
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return entry;
}

QStringList ApplicationFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) {
        home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    }
    QStringList folders{home + QStringLiteral("/applications")};
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        // The default /usr/share/ ends in a slash, so the joined path holds "//", which cleanPath
        // folds into one.
        folders << QDir::cleanPath(dir + QStringLiteral("/applications"));
    }
    return folders;
}

QString FindDesktopFile(const QString& id) {
    if (id.isEmpty() || id.contains(u'/')) {
        return {};
    }
    // The id is the path below "applications" with each "/" written "-":
    // "a-b-c.desktop" may be a-b-c.desktop, a/b-c.desktop or a/b/c.desktop.
    QStringList candidates{id};
    QString path = id;
    for (qsizetype dash = path.indexOf(u'-'); dash >= 0; dash = path.indexOf(u'-', dash + 1)) {
        path[dash] = u'/';
        candidates << path;
    }
    // Folders are the outer loop, so any spelling of the id in an earlier folder wins over the
    // plain id in a later one.
    for (const QString& folder : ApplicationFolders()) {
        for (const QString& candidate : candidates) {
            const QString file = folder + u'/' + candidate;
            if (QFileInfo(file).isFile()) {
                return file;
            }
        }
    }
    return {};
}

// Builds the list word by word. The line "edit -n %U" with the file "/tmp/a b.txt" gives edit, -n
// and /tmp/a b.txt as three arguments; with no file it gives edit and -n.
std::optional<QStringList> ExpandExec(const DesktopEntry& entry, const QString& file) {
    const std::optional<std::vector<Word>> words = SplitWords(UnescapeValue(entry.exec));
    if (!words || words->empty()) {
        return std::nullopt;
    }
    QStringList arguments;
    bool fileUsed = false;
    for (const Word& word : *words) {
        if (word.quoted) {
            // Added even when empty, since an empty pair of quotes asks for an empty argument.
            arguments << word.text;
        } else if (word.text.size() == 2 && word.text[0] == u'%' && IsFileCode(word.text[1])) {
            // Set even without a file, because it records that the line has a place for one.
            fileUsed = true;
            if (!file.isEmpty()) {
                arguments << file;
            }
        } else if (word.text == QStringLiteral("%i")) {
            // A lone %i becomes two arguments, or none without an icon; inside a longer word
            // ExpandInWord puts in just the icon's name.
            if (!entry.icon.isEmpty()) {
                arguments << QStringLiteral("--icon") << entry.icon;
            }
        } else {
            const QString expanded = ExpandInWord(word.text, entry, file, fileUsed);
            // A word made only of dropped codes, such as %m, vanishes instead of reaching the
            // program as an empty argument.
            if (!expanded.isEmpty()) {
                arguments << expanded;
            }
        }
    }
    // A line of just %f with no file ends here. A returned list therefore has a first item, which
    // the caller takes as the program.
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    if (!fileUsed && !file.isEmpty()) {
        arguments << file;
    }
    return arguments;
}

}  // namespace quenlix::ui
