#include <QFileInfo>
#include <QStandardPaths>

#include "qt_settings_store.h"

namespace corvane::test {

// Qt's user settings file for the organisation "QtProject" (the window tests run with their own
// XDG_CONFIG_HOME, so this is never the developer's own file).
std::string QtProjectSettingsSnapshot() {
    const QFileInfo file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/QtProject.conf"));
    if (!file.exists()) {
        return "absent";
    }
    return "size " + std::to_string(file.size()) + ", changed " +
           std::to_string(file.lastModified().toMSecsSinceEpoch());
}

}  // namespace corvane::test
