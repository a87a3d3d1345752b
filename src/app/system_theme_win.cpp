#include <QByteArray>
#include <QtGlobal>

#include "app/app.h"

namespace corvane {

// Qt's Windows platform gives a dark palette for the system's dark app mode only when asked
// with darkmode=2. A platform the user chose on the command line or in the environment wins.
void RequestSystemColorScheme() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("windows:darkmode=2"));
    }
}

}  // namespace corvane
