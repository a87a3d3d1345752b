// What Qt's own file dialog shows for each entry of a folder: an icon and a type name, decided
// from the entry's name and the file system's data on it alone. Qt's default provider reads the
// start of every listed file to tell its type, on the UI thread, so a folder on a stalled share
// would freeze the window.
#pragma once

#include <QFileIconProvider>

namespace corvane {

class FileIconProvider : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;
    // A drive, a folder or a file, by kind.
    QIcon icon(const QFileInfo& info) const override;
    // A file's type as its name suffix tells it; drives and folders by kind.
    QString type(const QFileInfo& info) const override;
};

}  // namespace corvane
