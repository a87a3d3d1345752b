/*
 * Runs the start-up work before the toolkit. LoadNativeLibraries passes the fixed list to
 * ExtractAndLoadLibraries, which opens the library folder and, for each name, finds the embedded
 * copy, writes it unless an identical copy is there, loads it, and reports each step to an
 * optional trace. RunStartupStep wraps any such step and turns an exception into one trimmed line
 * on the error stream and a false result.
 */
#include "shell/launcher.h"

#include <exception>

#include "shell/library_folder.h"

namespace corvane::Launcher {

std::string LibraryFolderPath() {
    return NativeLibraryFolder::Join(NativeLibraryFolder::TempDirectory(),
                                     std::string(AppFolderName));
}

void LoadNativeLibraries() {
    ExtractAndLoadLibraries(WindowsLibs);
}

void ExtractAndLoadLibraries(std::span<const std::string_view> names) {
    // Checking before LibraryFolderPath also means a missing temporary directory cannot fail a
    // start that has nothing to unpack.
    if (names.empty()) {
        // Nothing to unpack: leave the temporary directory alone.
        return;
    }
    ExtractAndLoadLibraries(names, EmbeddedLibraries(), LibraryFolderPath());
}

void ExtractAndLoadLibraries(std::span<const std::string_view> names,
                             const ResourceTable& resources, const std::string& folderPath,
                             const LibraryTrace& trace) {
    if (names.empty()) {
        return;
    }
    // The trace defaults to an empty std::function, and calling an empty one would throw
    // bad_function_call, so every report goes through this check.
    auto note = [&trace](LibraryStep step, const std::string& path) {
        if (trace) {
            trace(step, path);
        }
    };
    std::unique_ptr<NativeLibraryFolder> folder = NativeLibraryFolder::Open(folderPath);
    for (std::string_view view : names) {
        std::string name(view);
        const EmbeddedResource* resource = resources.Find(name);
        if (resource == nullptr) {
            throw LauncherError("the program carries no library named " + name);
        }
        std::string path = folder->PathOf(name);
        // A copy of another build, or one cut short by an interrupted start, is written again.
        if (folder->Holds(name, resource->Bytes())) {
            note(LibraryStep::Reused, path);
        } else {
            folder->Write(name, resource->Bytes());
            note(LibraryStep::Written, path);
        }
        // Each library is loaded as soon as its file is in place, so the libraries load in list
        // order.
        LoadLibraryFile(path);
        note(LibraryStep::Loaded, path);
    }
}

bool RunStartupStep(const std::function<void()>& step, std::ostream& err) {
    std::string reason;
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown error";
    }
    // The loaders' messages may span lines; the report stays one line.
    for (char& c : reason) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // For example, "bad\r\nthing\n" becomes "bad  thing " and then "bad  thing".
    while (!reason.empty() && reason.back() == ' ') {
        reason.pop_back();
    }
    err << AppFolderName << ": start-up failed: " << reason << '\n';
    // Flushed so the line is out before the caller ends the process.
    err.flush();
    return false;
}

}  // namespace corvane::Launcher
