// The tool keeps no settings, yet Qt's file dialog reads its history and last folder from the
// user's Qt settings ("QtProject": a file under the config folder on Linux, a registry key on
// Windows) when it is made, and stores them each time one is closed. This keeps it from doing
// either.
#pragma once

namespace corvane {

// Before the first file dialog; calling it again does nothing more.
void KeepNoFileDialogHistory();

}  // namespace corvane
