// Platform half of the launcher: the library folder, the files in it and the system loader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvane {

class NativeLibraryFolder {
  public:
    // The user's temporary directory; throws LauncherError when there is none.
    static std::string TempDirectory();
    // `base` and `name` joined with the platform's separator.
    static std::string Join(const std::string& base, const std::string& name);

    // Creates the folder with any missing parent, or opens the existing one. On POSIX the folder
    // must be private to the user: a symbolic link, a folder of another user or one that others
    // may write is refused, since whatever is in it gets loaded into this process. Throws
    // LauncherError.
    static std::unique_ptr<NativeLibraryFolder> Open(const std::string& path);

    ~NativeLibraryFolder();
    NativeLibraryFolder(const NativeLibraryFolder&) = delete;
    NativeLibraryFolder& operator=(const NativeLibraryFolder&) = delete;

    std::string PathOf(const std::string& name) const { return Join(path_, name); }
    // True when a regular file `name` exists and holds exactly `bytes`.
    bool Holds(const std::string& name, std::span<const std::uint8_t> bytes) const;
    // Puts `bytes` into the file `name`, replacing whatever was there; throws LauncherError.
    void Write(const std::string& name, std::span<const std::uint8_t> bytes) const;

  private:
    NativeLibraryFolder(std::string path, intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}

    std::string path_;
    intptr_t handle_;  // POSIX: the folder's descriptor; Windows: unused
};

// Loads the library at `path` for the rest of the process (the handle is not kept); throws
// LauncherError with the loader's reason when it refuses.
void LoadLibraryFile(const std::string& path);

}  // namespace corvane
