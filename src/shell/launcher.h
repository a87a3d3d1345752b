// Start-up steps that run before the UI toolkit: the native libraries that the program carries are
// unpacked into a folder of its own under the user's temporary directory and loaded from there by
// their full paths, so that the toolkit's later by-name bindings resolve to these copies.
//
// Every failure throws LauncherError with a one-line reason; Main then ends the process with a
// failure status before any window exists (see RunStartupStep).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/embedded_resources.h"

namespace corvane {

class LauncherError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What happened to one library, in the order it happened; for tests and diagnostics.
enum class LibraryStep {
    Reused,   // an identical copy was already in the folder; nothing was written
    Written,  // the embedded copy was written into the folder
    Loaded,   // the system loader accepted the file
};
using LibraryTrace = std::function<void(LibraryStep step, const std::string& path)>;

namespace Launcher {

// The folder under the temporary directory; also the program's name.
inline constexpr std::string_view AppFolderName = "CorvaneUpgradeUtility";

// Native libraries unpacked and loaded at start, in this order; each name is at once the embedded
// resource, the file written and the library loaded. Qt binds no native library by name at start
// (its plugins and platform libraries are found next to the executable), so the list is empty.
inline constexpr std::array<std::string_view, 0> WindowsLibs{};

// The embedded copies of WindowsLibs (generated at build time by src/shell/CMakeLists.txt).
ResourceTable EmbeddedLibraries();

// The user's temporary directory (Windows: GetTempPathW; elsewhere $TMPDIR or /tmp) joined with
// AppFolderName. Throws LauncherError when the temporary directory cannot be determined.
std::string LibraryFolderPath();

// ExtractAndLoadLibraries(WindowsLibs).
void LoadNativeLibraries();

// Unpacks the program's embedded copies into LibraryFolderPath() and loads them.
void ExtractAndLoadLibraries(std::span<const std::string_view> names);

// For each name in order: reuses the file in `folderPath` when it is byte for byte the embedded
// copy, otherwise writes the embedded copy, then loads the file by its full path. The folder and
// any missing parent are created first (on POSIX private to the user, see library_folder.h).
// Returns only when every library is loaded; libraries loaded before a failure stay loaded.
void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const std::string& folderPath,
                             const LibraryTrace& trace = {});

// Runs one start-up step. A LauncherError (or any other exception) becomes one line on `err`,
// "CorvaneUpgradeUtility: start-up failed: <reason>", and the result false: Main then returns
// EXIT_FAILURE without starting the toolkit.
bool RunStartupStep(const std::function<void()>& step, std::ostream& err);

}  // namespace Launcher
}  // namespace corvane
