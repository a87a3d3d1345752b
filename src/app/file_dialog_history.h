// The tool keeps no settings, yet Qt's file dialog stores its history and last folder in the
// user's Qt settings ("QtProject": a file under the config folder on Linux, a registry key on
// Windows) each time one is closed. This keeps it from doing so.
#pragma once

namespace corvane {

// Before the first file dialog; calling it again does nothing more.
void KeepNoFileDialogHistory();

}  // namespace corvane
