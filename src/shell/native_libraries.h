// The native libraries that the program carries: before the UI toolkit starts, each is unpacked
// into a folder of the program's own under the user's temporary directory and loaded from there,
// so that the toolkit's later by-name bindings resolve to these copies.
//
// Every failure throws NativeLibraryError with a one-line reason; start-up then ends with a
// failure status before any window exists (see RunStartupStep).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/embedded_resources.h"

namespace corvane {

class NativeLibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What happened to one library, in the order it happened; for tests and diagnostics.
enum class LibraryStep {
    Reused,   // an identical copy was already in the folder; nothing was written
    Written,  // the embedded copy was written into the folder
    Loaded,   // the system loader accepted the file
};
// Called with the step and the library's path; Reused and Written come once the file is checked
// and before it is loaded.
using LibraryTrace = std::function<void(LibraryStep step, const std::string& path)>;

namespace NativeLibraries {

// The program's name; the folder under the temporary directory is named after it.
inline constexpr std::string_view AppFolderName = "CorvaneUpgradeUtility";

// Native libraries unpacked and loaded at start, in this order; each name is at once the embedded
// resource, the file written and the library loaded. Qt binds no native library by name at start
// (its plugins and platform libraries are found next to the executable), so the list is empty.
inline constexpr std::array<std::string_view, 0> WindowsLibs{};

// The embedded copies of WindowsLibs (generated at build time by src/shell/CMakeLists.txt).
ResourceTable EmbeddedLibraries();

// The program's folder: the user's temporary directory (Windows: GetTempPathW; elsewhere $TMPDIR
// or /tmp) joined with AppFolderName where the user has that directory alone, else with
// AppFolderName-<user id>, so that users who share it do not stand in each other's way. Throws
// NativeLibraryError when the temporary directory cannot be determined.
std::string LibraryFolderPath();

// ExtractAndLoadLibraries(WindowsLibs).
void LoadNativeLibraries();

// The program's embedded copies of `names`, into the program's folder.
void ExtractAndLoadLibraries(std::span<const std::string_view> names);

// `resources` named in `names`, into LibraryFolderPath(). In a shared temporary directory that
// name may already be taken by something this user cannot trust (another account can create it
// first): then a private folder of this user's beside it takes its place (the same one on every
// start), so that nobody else can keep the program from starting.
void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const LibraryTrace& trace = {});

// For each name in order: reuses the file in `folderPath` when it is byte for byte the embedded
// copy, otherwise writes the embedded copy, then loads the very file that was compared or written
// (whatever happens to its name meanwhile). The folder and any missing parent are created first;
// on POSIX the folder must be private to the user and no folder above it may be changed by
// others (see library_folder.h). Returns only when every library is loaded; libraries loaded
// before a failure stay loaded. Touches nothing when `names` is empty.
void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const std::string& folderPath,
                             const LibraryTrace& trace = {});

}  // namespace NativeLibraries
}  // namespace corvane
