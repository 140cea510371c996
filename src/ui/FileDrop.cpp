/*
 * Turns the addresses in a drag into one load request, or a refusal with its message, and loads
 * nothing itself. The window asks CarriesFiles while a drag is over it and ReadDrop once at the
 * drop, then acts on the request after the drop has returned. The event filter applies the same
 * CarriesFiles test, so text box and window agree on which drags are files.
 */
#include "ui/FileDrop.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ui/CommonDialog.h"
#include "platform/Names.h"

namespace quenlix::ui {

namespace {

QString Shown(const QString& name) {
    return QString::fromStdString(DisplayName(QFile::encodeName(name).toStdString()));
}

DropRequest Refusal(const QString& message) {
    return {DropRequest::Action::Refuse, {}, message};
}

}  // namespace

bool CarriesFiles(const QMimeData& data) {
    return data.hasUrls();
}

DropRequest ReadDrop(const QMimeData& data, const CommonDialog& dnaChooser) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1) {
        return Refusal(QStringLiteral("%1 files were dropped at once. Drop one file at a time.").arg(urls.size()));
    }
    const QUrl& url = urls.front();
    if (!url.isLocalFile()) {
        return Refusal(QStringLiteral("\"%1\" is not a file on this computer. Drop a file, or use File > Load.")
                           .arg(Shown(url.toDisplayString())));
    }
    const QString path = url.toLocalFile();
    // isDir follows symbolic links, so a link to a folder is refused too.
    if (QFileInfo(path).isDir()) {
        return Refusal(QStringLiteral("\"%1\" is a folder. Drop a file, or use File > Load.").arg(Shown(path)));
    }
    // Only the bare name, without its folders, picks the slot; the contents are not read.
    const auto action = dnaChooser.Lists(QFileInfo(path).fileName()) ? DropRequest::Action::LoadDna
                                                                       : DropRequest::Action::LoadFile;
    return {action, QFile::encodeName(path).toStdString(), {}};
}

bool FileDropPassThrough::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Drag-enter and drag-move events derive from QDropEvent, so one cast serves all three
        // types.
        if (CarriesFiles(*static_cast<QDropEvent*>(event)->mimeData())) {
            // Unaccepted and unseen by the box: the drag goes on to the
            // window behind it.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenlix::ui
