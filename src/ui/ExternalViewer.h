#pragma once
// The three buttons that open a slot's file in another program: "Edit File"
// and "L/E DNA" in the text editor, "Look File" in the file browser.
//
// Which program, decided here for the whole program:
//  - On Windows, the system's Notepad and Explorer.
//  - Elsewhere the editor buttons start the desktop's default program for
//    text files (`xdg-mime query default text/plain`) as the desktop starts
//    it, from its desktop entry's Exec line; when there is none, or its
//    program is missing, the first known text editor on PATH; then the
//    desktop's opener xdg-open. "Look File" hands the file to xdg-open, and
//    with no file chosen opens the current folder.
//  - The programs are looked up at each click, so an editor installed or
//    made the default while the window is open is used.
//
// The file name is handed over exactly as the chooser holds it, as one
// argument: never through a shell, so blanks and shell characters in a name
// are harmless. A relative name that starts with "-" is handed over as
// "./-..." so that the program never takes it for an option. The program
// runs in this program's current folder, where a bare name finds its file.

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

struct ViewerLaunch {
    QString program;  // a full path
    QStringList arguments;
    bool operator==(const ViewerLaunch&) const = default;
};

// What each kind starts on `file` (a name as a chooser holds it, possibly
// empty); nothing when no program for it is installed.
std::optional<ViewerLaunch> TextEditorLaunch(const QString& file);
std::optional<ViewerLaunch> FileBrowserLaunch(const QString& file);

class ExternalViewer {
public:
    // Starts a program without waiting for it; false when it cannot start.
    using Starter = std::function<bool(const ViewerLaunch& launch)>;

    ExternalViewer();

    // Test seam: what starts the program.
    void SetStarter(Starter starter) { starter_ = std::move(starter); }

    // Opens the file; the message to show when no program can open it.
    std::optional<QString> Open(ViewerKind kind, const std::string& fileName) const;

private:
    Starter starter_;
};

// The starter that Quenlix uses: a detached process in the current folder.
bool StartDetached(const ViewerLaunch& launch);

}  // namespace quenlix::ui
