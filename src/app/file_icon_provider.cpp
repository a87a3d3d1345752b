#include "app/file_icon_provider.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace corvane {

QIcon FileIconProvider::icon(const QFileInfo& info) const {
    if (info.isRoot()) {
        return icon(Drive);
    }
    return icon(info.isDir() ? Folder : File);
}

QString FileIconProvider::type(const QFileInfo& info) const {
    if (!info.isFile()) {
        // Qt's own names for what is not a file never look inside anything.
        return QFileIconProvider::type(info);
    }
    const QMimeType mime =
        QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace corvane
