#include "ui/ExternalViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "ui/DesktopEntry.h"
#include "platform/Names.h"

namespace quenlix::ui {

namespace {

QString Shown(const QString& name) {
    return QString::fromStdString(DisplayName(QFile::encodeName(name).toStdString()));
}

#ifndef Q_OS_WIN
// A program named with a folder must be there and executable; a bare name
// is looked up on PATH. The full path, or empty.
QString FindProgram(const QString& name) {
    if (name.contains(u'/')) {
        const QFileInfo program(name);
        return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

// The desktop file id of the desktop's default program for text files, as
// xdg-mime tells it; empty when xdg-mime is missing or names none.
QString DefaultTextEditorId() {
    const QString xdgMime = FindProgram(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        return {};
    }
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    // A query reads a few small files; one that hangs is given up.
    constexpr int kQueryMilliseconds = 5000;
    if (!query.waitForFinished(kQueryMilliseconds)) {
        query.kill();
        query.waitForFinished();
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// The entry's program started as the desktop starts it; nothing when the
// entry or its program is missing. A terminal program runs in the Debian
// terminal emulator, as a desktop runs it in its terminal.
std::optional<ViewerLaunch> DesktopEntryLaunch(const QString& id, const QString& file) {
    const std::optional<DesktopEntry> entry = ReadDesktopEntry(FindDesktopFile(id));
    if (!entry || entry->hidden) {
        return std::nullopt;
    }
    if (!entry->tryExec.isEmpty() && FindProgram(entry->tryExec).isEmpty()) {
        return std::nullopt;
    }
    std::optional<QStringList> arguments = ExpandExec(*entry, file);
    if (!arguments) {
        return std::nullopt;
    }
    const QString program = FindProgram(arguments->takeFirst());
    if (program.isEmpty()) {
        return std::nullopt;
    }
    if (!entry->terminal) {
        return ViewerLaunch{program, *arguments};
    }
    const QString terminal = FindProgram(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty()) {
        return std::nullopt;
    }
    return ViewerLaunch{terminal, QStringList{QStringLiteral("-e"), program} + *arguments};
}

QStringList FileArguments(const QString& file) {
    return file.isEmpty() ? QStringList() : QStringList{file};
}
#endif

// The name as the started program gets it.
QString FileArgument(const std::string& fileName) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(fileName));
    return name.startsWith(u'-') ? QStringLiteral("./") + name : name;
}

QString NoProgramMessage(ViewerKind kind) {
    if (kind == ViewerKind::LookFile) {
        return QStringLiteral(
            "No program to open files and folders was found. Install xdg-utils, which gives the desktop's "
            "opener xdg-open.");
    }
    return QStringLiteral(
        "No program to open text files was found. Install a text editor, or xdg-utils so that the desktop's "
        "default program opens them.");
}

QString StartFailureMessage(const ViewerLaunch& launch, const std::string& fileName) {
    QString message = QStringLiteral("\"%1\" could not be started").arg(Shown(launch.program));
    if (!fileName.empty()) {
        message += QStringLiteral(" to open \"%1\"").arg(Shown(QFile::decodeName(QByteArray::fromStdString(fileName))));
    }
    const QFileInfo program(launch.program);
    if (!program.exists()) {
        return message + QStringLiteral(": it is no longer there.");
    }
    if (!program.isFile() || !program.isExecutable()) {
        return message + QStringLiteral(": it is not a program that can be run.");
    }
    return message + QStringLiteral(": the system did not let it start.");
}

}  // namespace

std::optional<ViewerLaunch> TextEditorLaunch(const QString& file) {
#ifdef Q_OS_WIN
    return ViewerLaunch{QStringLiteral("c:\\windows\\notepad.exe"), file.isEmpty() ? QStringList() : QStringList{file}};
#else
    const QString id = DefaultTextEditorId();
    if (!id.isEmpty()) {
        if (std::optional<ViewerLaunch> launch = DesktopEntryLaunch(id, file)) {
            return launch;
        }
    }
    for (const char* editor : {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed",
                               "featherpad", "leafpad", "geany"}) {
        const QString program = FindProgram(QString::fromLatin1(editor));
        if (!program.isEmpty()) {
            return ViewerLaunch{program, FileArguments(file)};
        }
    }
    // The desktop's opener opens a file, but starts no editor on nothing.
    const QString opener = FindProgram(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && !file.isEmpty()) {
        return ViewerLaunch{opener, {file}};
    }
    return std::nullopt;
#endif
}

std::optional<ViewerLaunch> FileBrowserLaunch(const QString& file) {
#ifdef Q_OS_WIN
    return ViewerLaunch{QStringLiteral("c:\\windows\\Explorer.exe"), file.isEmpty() ? QStringList() : QStringList{file}};
#else
    const QString opener = FindProgram(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        return std::nullopt;
    }
    return ViewerLaunch{opener, {file.isEmpty() ? QDir::currentPath() : file}};
#endif
}

bool StartDetached(const ViewerLaunch& launch) {
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

ExternalViewer::ExternalViewer() : starter_(StartDetached) {}

std::optional<QString> ExternalViewer::Open(ViewerKind kind, const std::string& fileName) const {
    const QString file = fileName.empty() ? QString() : FileArgument(fileName);
    const std::optional<ViewerLaunch> launch =
        kind == ViewerKind::LookFile ? FileBrowserLaunch(file) : TextEditorLaunch(file);
    if (!launch) {
        return NoProgramMessage(kind);
    }
    if (starter_(*launch)) {
        return std::nullopt;
    }
    return StartFailureMessage(*launch, fileName);
}

}  // namespace quenlix::ui
