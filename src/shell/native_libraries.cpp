/*
 * Unpacks the program's embedded native libraries into a folder and loads each one from there. The
 * public entry points differ only in which names, resources and folder they use. Each of them,
 * unless the list is empty, opens a NativeLibraryFolder and hands it to ExtractAndLoadInto. For
 * each name, ExtractAndLoadInto finds the embedded bytes, reuses the folder's file when it already
 * holds those bytes or else writes them and checks again, and then loads the file it opened. Each
 * step goes to the optional trace.
 */
#include "shell/native_libraries.h"

#include "shell/library_folder.h"

namespace corvane::NativeLibraries {

namespace {

void ExtractAndLoadInto(std::span<const std::string_view> names, const ResourceTable& resources,
                        const NativeLibraryFolder& folder, const LibraryTrace& trace) {
    // The trace is optional; an empty std::function is skipped instead of called.
    auto note = [&trace](LibraryStep step, const std::string& path) {
        if (trace) {
            trace(step, path);
        }
    };
    for (std::string_view view : names) {
        std::string name(view);
        const EmbeddedResource* resource = resources.Find(name);
        if (resource == nullptr) {
            throw NativeLibraryError("the program carries no library named " + name);
        }
        std::string path = folder.PathOf(name);
        // A copy of another build, or one cut short by an interrupted start, is written again.
        LibraryStep step = LibraryStep::Reused;
        // OpenIfHolds gives a file only when the folder's copy matches the embedded bytes, and
        // that opened file, not the name, is what Load receives.
        LibraryFile file = folder.OpenIfHolds(name, resource->Bytes());
        if (!file) {
            folder.Write(name, resource->Bytes());
            // The written bytes are compared once more, so a file altered between Write and this
            // check is refused instead of loaded.
            file = folder.OpenIfHolds(name, resource->Bytes());
            if (!file) {
                throw NativeLibraryError("cannot write " + path + ": it changed while written");
            }
            step = LibraryStep::Written;
        }
        note(step, path);
        folder.Load(name, file);
        note(LibraryStep::Loaded, path);
    }
}

}  // namespace

std::string LibraryFolderPath() {
    std::string temp = NativeLibraryFolder::TempDirectory();
    return NativeLibraryFolder::Join(temp, NativeLibraryFolder::FolderName(temp, AppFolderName));
}

void LoadNativeLibraries() {
    ExtractAndLoadLibraries(WindowsLibs);
}

void ExtractAndLoadLibraries(std::span<const std::string_view> names) {
    ExtractAndLoadLibraries(names, EmbeddedLibraries());
}

void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const LibraryTrace& trace) {
    if (names.empty()) {
        // Nothing to unpack: leave the temporary directory alone.
        return;
    }
    // This is the program's own folder under the temporary directory, as OpenProgramFolder chooses
    // it; the early return above means an empty list never opens or creates it.
    std::unique_ptr<NativeLibraryFolder> folder =
        NativeLibraryFolder::OpenProgramFolder(NativeLibraryFolder::TempDirectory(), AppFolderName);
    ExtractAndLoadInto(names, resources, *folder, trace);
}

void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const std::string& folderPath,
                             const LibraryTrace& trace) {
    if (names.empty()) {
        return;
    }
    std::unique_ptr<NativeLibraryFolder> folder = NativeLibraryFolder::Open(folderPath);
    ExtractAndLoadInto(names, resources, *folder, trace);
}

}  // namespace corvane::NativeLibraries
