#pragma once
// Desktop entries (the .desktop files of freedesktop.org desktops) and how a
// desktop starts the program of one on a file: its Exec line, unescaped,
// split into arguments and with its field codes filled in.

#include <optional>

#include <QString>
#include <QStringList>

namespace quenlix::ui {

struct DesktopEntry {
    QString path;  // the file it was read from
    QString exec;  // the Exec value as written, escapes and all
    QString tryExec;
    QString name;
    QString icon;
    bool terminal = false;
    bool hidden = false;
};

// The [Desktop Entry] group of the file; nothing when it cannot be read or
// has no such group.
std::optional<DesktopEntry> ReadDesktopEntry(const QString& path);

// The applications folders in the order a desktop searches them:
// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share), each with "applications" appended.
QStringList ApplicationFolders();

// The file of a desktop file id such as "org.gnome.TextEditor.desktop";
// an id "kde4-kate.desktop" may also stand for "kde4/kate.desktop". The
// first folder that holds it wins; empty when none does.
QString FindDesktopFile(const QString& id);

// The program and arguments that start the entry on `file` (none when
// empty). %f %F %u %U take the file, %i the icon, %c the name, %k the
// entry's path, %% a percent sign; the deprecated codes are dropped. An
// Exec line without a file code gets the file appended, as desktops do.
// Nothing when the line is empty or badly quoted.
std::optional<QStringList> ExpandExec(const DesktopEntry& entry, const QString& file);

}  // namespace quenlix::ui
