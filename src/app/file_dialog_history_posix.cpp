#include <QSettings>
#include <QString>

#include "app/file_dialog_history.h"

namespace corvane {

// Here Qt keeps user settings in files under one folder that the program may choose. A path
// below a device file can hold no file, even for root: the dialog's settings are neither written
// nor read back. Nothing else in the tool uses Qt's settings.
void KeepNoFileDialogHistory() {
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

}  // namespace corvane
