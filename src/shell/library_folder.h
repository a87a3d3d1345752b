// Platform half of the native libraries: the library folder, the files in it and the system
// loader. Failures throw NativeLibraryError (shell/native_libraries.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// A library file held open from its check to its load, so that the load takes that very file.
// POSIX: a descriptor; Windows: a handle that lets nobody write, rename or delete the file.
class LibraryFile {
  public:
    LibraryFile() = default;
    explicit LibraryFile(intptr_t handle) : handle_(handle) {}
    ~LibraryFile() { Close(handle_); }
    LibraryFile(LibraryFile&& other) noexcept : handle_(other.Release()) {}
    LibraryFile& operator=(LibraryFile&& other) noexcept {
        if (this != &other) {
            Close(std::exchange(handle_, other.Release()));
        }
        return *this;
    }
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;

    explicit operator bool() const { return handle_ != kNone; }
    intptr_t Handle() const { return handle_; }
    // Gives the handle up without closing it.
    intptr_t Release() { return std::exchange(handle_, kNone); }

  private:
    static constexpr intptr_t kNone = -1;  // also INVALID_HANDLE_VALUE
    static void Close(intptr_t handle);

    intptr_t handle_ = kNone;
};

class NativeLibraryFolder {
  public:
    // The user's temporary directory; throws when there is none.
    static std::string TempDirectory();
    // `base` and `name` joined with the platform's separator.
    static std::string Join(const std::string& base, const std::string& name);
    // The name of the program's folder in `tempDir`: `appName` where the user has `tempDir` alone
    // (on Windows always), else `appName`-<user id>.
    static std::string FolderName(const std::string& tempDir, std::string_view appName);

    // Creates the folder with any missing parent, or opens the existing one. On POSIX the folder
    // must be private to the user (a symbolic link, a folder of another user or one that others
    // may write is refused) and every folder above it must belong to root or the user and be
    // sticky where others may write it (so nobody else can move or replace the folder), since
    // whatever is in it gets loaded into this process. A refused folder that this call made is
    // removed again, with the parents it made.
    static std::unique_ptr<NativeLibraryFolder> Open(const std::string& path);
    // Open(Join(tempDir, FolderName(tempDir, appName))). Where that name in a shared temporary
    // directory holds anything that Open refuses (another account may have put it there first),
    // a private folder of the user's beside it (name.XXXXXX) is used instead: the one that an
    // earlier start made, when it is still the user's alone (POSIX: a real folder, mode 0700),
    // else a new one, which is removed again when it is refused too. Where the temporary
    // directory itself, or a folder above it, is open to others, none is tried. Every start tries
    // the name first.
    static std::unique_ptr<NativeLibraryFolder> OpenProgramFolder(const std::string& tempDir,
                                                                  std::string_view appName);

    ~NativeLibraryFolder();
    NativeLibraryFolder(const NativeLibraryFolder&) = delete;
    NativeLibraryFolder& operator=(const NativeLibraryFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return Join(path_, name); }
    // The file `name`, open for reading, when it is a regular file holding exactly `bytes` that
    // nobody else may change (POSIX: the user's, not writable by others); else an empty
    // LibraryFile, also for a pipe or device at the name, which is never waited on.
    LibraryFile OpenIfHolds(const std::string& name, std::span<const std::uint8_t> bytes) const;
    // Puts `bytes` into the file `name`, replacing whatever was there.
    void Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    // Loads `file` (opened by OpenIfHolds for `name`) for the rest of the process; the loader's
    // handle is not kept. Throws with the loader's reason when it refuses.
    void Load(const std::string& name, LibraryFile& file) const;

  private:
    NativeLibraryFolder(std::string path, intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}

    std::string path_;
    intptr_t handle_;  // POSIX: the folder's descriptor; Windows: unused
};

}  // namespace corvane
