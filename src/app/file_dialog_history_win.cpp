#include "app/file_dialog_history.h"

namespace corvane {

// On Windows Qt's settings live in the registry, where no folder can be chosen. The program's
// own static Qt is built with a file dialog that does not save them
// (scripts/cross-qt-patches/qfiledialog-keeps-no-history.patch), so there is nothing to do.
void KeepNoFileDialogHistory() {}

}  // namespace corvane
