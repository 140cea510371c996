#pragma once
// The three buttons that open a slot's file in another program: "Edit File"
// and "L/E DNA" in the text editor, "Look File" in the file browser.
//
// The command line is the program, one blank and the file name exactly as
// the chooser holds it, unquoted. The program is started directly, never
// through a shell, with the file name as its one argument (none when the
// name is empty), so blanks and shell characters in a name are harmless.
// A relative name that starts with "-" is handed over as "./-..." so that
// the program never takes it for an option. The program runs in this
// program's current folder, where a bare name finds its file.

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace quenlix::ui {

enum class ViewerKind {
    EditFile,  // Command10 "Edit File": the File slot's file in the text editor
    EditDna,   // Command7 "L/E DNA": the DNA slot's file in the text editor
    LookFile,  // Command8 "Look File": the File slot's file in the file browser
};

struct ViewerPrograms {
    QString editFile;
    QString editDna;
    QString lookFile;
};

// On Windows the system's own Notepad and Explorer; elsewhere the first
// desktop text editor found on PATH for the editor buttons (the desktop's
// opener xdg-open when there is none) and xdg-open for "Look File".
ViewerPrograms DefaultViewerPrograms();

struct ViewerLaunch {
    QString program;
    QStringList arguments;
    QString commandLine;  // program, one blank, the file name as given
};

ViewerLaunch BuildLaunch(const QString& program, const std::string& fileName);

class ExternalViewer {
public:
    // Starts a program without waiting for it; false with a reason in
    // `error` when it cannot be started.
    using Starter = std::function<bool(const ViewerLaunch& launch, QString& error)>;

    ExternalViewer();

    const ViewerPrograms& Programs() const { return programs_; }
    void SetPrograms(const ViewerPrograms& programs) { programs_ = programs; }
    // Test seam: what starts the program.
    void SetStarter(Starter starter) { starter_ = std::move(starter); }

    // Opens the file; the message to show when the program cannot be started.
    std::optional<QString> Open(ViewerKind kind, const std::string& fileName) const;

private:
    const QString& ProgramOf(ViewerKind kind) const;

    ViewerPrograms programs_;
    Starter starter_;
};

// The starter that Quenlix uses: a detached process in the current folder.
bool StartDetached(const ViewerLaunch& launch, QString& error);

}  // namespace quenlix::ui
