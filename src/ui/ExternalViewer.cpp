#include "ui/ExternalViewer.h"

#include <initializer_list>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace quenlix::ui {

namespace {

#ifndef Q_OS_WIN
QString FindOnPath(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

QString DesktopOpener() {
    const QString opener = FindOnPath({"xdg-open"});
    // Not installed: the start then fails with a message naming it.
    return opener.isEmpty() ? QStringLiteral("xdg-open") : opener;
}
#endif

}  // namespace

ViewerPrograms DefaultViewerPrograms() {
#ifdef Q_OS_WIN
    // The two editor texts name the same program and differ only in case.
    return {QStringLiteral("c:\\windows\\Notepad.exe"), QStringLiteral("c:\\windows\\notepad.exe"),
            QStringLiteral("c:\\windows\\Explorer.exe")};
#else
    QString editor = FindOnPath({"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed",
                                 "featherpad", "leafpad", "geany"});
    if (editor.isEmpty()) {
        editor = DesktopOpener();
    }
    return {editor, editor, DesktopOpener()};
#endif
}

ViewerLaunch BuildLaunch(const QString& program, const std::string& fileName) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(fileName));
    ViewerLaunch launch{program, {}, program + u' ' + name};
    if (!name.isEmpty()) {
        launch.arguments << (name.startsWith(u'-') ? QStringLiteral("./") + name : name);
    }
    return launch;
}

bool StartDetached(const ViewerLaunch& launch, QString& error) {
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (process.startDetached()) {
        return true;
    }
    error = process.errorString();
    return false;
}

ExternalViewer::ExternalViewer() : programs_(DefaultViewerPrograms()), starter_(StartDetached) {}

const QString& ExternalViewer::ProgramOf(ViewerKind kind) const {
    switch (kind) {
    case ViewerKind::EditFile:
        return programs_.editFile;
    case ViewerKind::EditDna:
        return programs_.editDna;
    case ViewerKind::LookFile:
        break;
    }
    return programs_.lookFile;
}

std::optional<QString> ExternalViewer::Open(ViewerKind kind, const std::string& fileName) const {
    const ViewerLaunch launch = BuildLaunch(ProgramOf(kind), fileName);
    QString error;
    if (starter_(launch, error)) {
        return std::nullopt;
    }
    if (error.isEmpty()) {
        error = QStringLiteral("the program could not be started");
    }
    QString message = QStringLiteral("Cannot start \"%1\"").arg(launch.program);
    if (!launch.arguments.isEmpty()) {
        message += QStringLiteral(" to open \"%1\"").arg(QFile::decodeName(QByteArray::fromStdString(fileName)));
    }
    return message + QStringLiteral(": %1.").arg(error);
}

}  // namespace quenlix::ui
