/*
 * Gives the window tests a private Qt user settings store on POSIX. It points XDG_CONFIG_HOME at a
 * temporary folder for the life of an OwnUserSettings, and seeds or reads the QtProject.conf file
 * that Qt keeps there.
 */
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <optional>

#include "qt_settings_store.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {

namespace {

// Qt's user settings file for the organisation "QtProject".
QString StoreFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/QtProject.conf");
}

}  // namespace

// Qt finds the config folder through XDG_CONFIG_HOME.
struct OwnUserSettings::Place {
    TempDir folder;
    std::optional<QByteArray> before;
};

OwnUserSettings::OwnUserSettings() : place(std::make_unique<Place>()) {
    // The previous value, or its absence, is kept so that the destructor can put the environment
    // back exactly as it was.
    if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        place->before = qgetenv("XDG_CONFIG_HOME");
    }
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Utf8FromPath(place->folder.Path())));
}

OwnUserSettings::~OwnUserSettings() {
    if (place->before) {
        qputenv("XDG_CONFIG_HOME", *place->before);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

bool OwnUserSettings::Ready() const {
    // True only when Qt resolves the config folder to the new temporary folder, which shows the
    // environment change took effect.
    return QFileInfo(StoreFile()).absolutePath().toStdString() ==
           Utf8FromPath(place->folder.Path());
}

void PutAnotherProgramsQtProjectSettings() {
    QFile file(StoreFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[General]\nanotherProgram=kept\n");
    }
}

std::string QtProjectSettingsSnapshot() {
    QFile file(StoreFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return "absent";
    }
    // The contents followed by "changed " and the modification time in milliseconds, so either
    // different text or a new write time makes two snapshots differ.
    return file.readAll().toStdString() + "changed " +
           std::to_string(QFileInfo(file).lastModified().toMSecsSinceEpoch());
}

}  // namespace corvane::test
