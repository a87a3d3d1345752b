#include "app/file_dialog_history.h"

namespace corvane {

// On Windows Qt's settings live in the registry, where no folder can be chosen, and even reading
// them opens their key for writing, which creates it. The program's own static Qt is built with a
// file dialog that neither reads nor saves them
// (scripts/cross-qt-patches/qfiledialog-keeps-no-history.patch), so there is nothing to do.
void KeepNoFileDialogHistory() {}

}  // namespace corvane
