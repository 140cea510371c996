#pragma once
// Files dropped on the window. One dropped file loads as a menu's Load would
// load it: a name that the DNA slot's chooser lists goes into the DNA slot,
// any other into the File slot. Several files, a folder or an address of
// another computer are refused with a message, and nothing is loaded.

#include <string>

#include <QObject>
#include <QString>

class QMimeData;

namespace quenlix::ui {

class CommonDialog;

struct DropRequest {
    enum class Action { LoadFile, LoadDna, Refuse };
    Action action = Action::Refuse;
    std::string path;  // what to load
    QString message;   // why nothing is loaded
};

// Whether a drag carries file addresses for the window to take.
bool CarriesFiles(const QMimeData& data);

DropRequest ReadDrop(const QMimeData& data, const CommonDialog& dnaChooser);

// Installed on a text box that takes dropped text: file addresses pass it
// by, so the window loads the file instead of the box pasting its address.
class FileDropPassThrough : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quenlix::ui
