#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "shell/library_folder.h"
#include "shell/library_folder_posix.h"
#include "shell/native_libraries.h"

namespace corvane {

namespace {

constexpr size_t kWriteBuffer = 4096;

// A LibraryFile closes whatever descriptor it holds; the folders use it too.
using Descriptor = LibraryFile;

[[noreturn]] void Fail(const std::string& what, int error) {
    throw NativeLibraryError(what + ": " + std::strerror(error));
}

// The folders that one attempt made, removed again unless it keeps them: a refused start leaves
// nothing behind. Only empty folders go, so nothing that someone else put there is lost.
class MadeFolders {
  public:
    MadeFolders() = default;
    ~MadeFolders() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            ::rmdir(it->c_str());
        }
    }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    // mkdir that tolerates a folder (or anything else) already there; what is there is checked
    // later.
    void Make(const std::string& path) {
        if (::mkdir(path.c_str(), 0700) == 0) {
            made_.push_back(path);
        } else if (errno != EEXIST) {
            Fail("cannot create folder " + path, errno);
        }
    }
    void MakeWithParents(const std::string& path) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            if (path[slash - 1] != '/') {
                Make(path.substr(0, slash));
            }
        }
        Make(path);
    }
    // A folder made otherwise (mkdtemp), to be removed as well.
    void Adopt(const std::string& path) { made_.push_back(path); }
    void Keep() { made_.clear(); }

  private:
    std::vector<std::string> made_;
};

bool WriteAll(int fd, const std::uint8_t* data, size_t size) {
    while (size > 0) {
        size_t chunk = size < kWriteBuffer ? size : kWriteBuffer;
        ssize_t done = ::write(fd, data, chunk);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool SameBytes(int fd, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 65536> buffer;
    size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || static_cast<size_t>(got) > bytes.size() - offset ||
            std::memcmp(buffer.data(), bytes.data() + offset, static_cast<size_t>(got)) != 0) {
            return false;
        }
        offset += static_cast<size_t>(got);
    }
    return true;
}

// The folder above `path` for messages ("/" stays "/").
std::string ParentOf(std::string path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Walks from the folder `fd` up to the root through "..", so that the folders checked are those
// above the folder actually opened, whatever links its path went through. Returns the first that
// another account could change, with why, or "".
std::string FolderAboveProblem(int fd, const std::string& folder) {
    struct stat here {};
    if (::fstat(fd, &here) != 0) {
        Fail("cannot inspect library folder " + folder, errno);
    }
    std::array<char, PATH_MAX> resolved{};
    std::string above = ::realpath(folder.c_str(), resolved.data()) != nullptr
                            ? std::string(resolved.data())
                            : folder;
    Descriptor current(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    for (;;) {
        Descriptor parent(
            ::openat(static_cast<int>(current.Handle()), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!parent || ::fstat(static_cast<int>(parent.Handle()), &st) != 0) {
            Fail("cannot inspect the folders above " + folder, errno);
        }
        if (st.st_dev == here.st_dev && st.st_ino == here.st_ino) {
            return {};  // the root is its own parent
        }
        above = ParentOf(above);
        std::string problem = AncestorFolderProblem(st.st_uid, st.st_mode, ::geteuid());
        if (!problem.empty()) {
            return "is inside " + above + ", which " + problem;
        }
        here = st;
        current = std::move(parent);
    }
}

// The folder at `folder`, opened without following a link, when it is private to the user and
// no folder above it can be changed by others; else throws why not. Every later step goes
// through this descriptor, so the folder cannot be swapped between the check and the writes.
Descriptor OpenPrivateFolder(const std::string& folder) {
    Descriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held) {
        int error = errno;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            throw NativeLibraryError("library folder " + folder + " is a symbolic link");
        }
        if (error == ENOTDIR) {
            throw NativeLibraryError("library folder " + folder + " is not a folder");
        }
        Fail("cannot open library folder " + folder, error);
    }
    const int fd = static_cast<int>(held.Handle());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail("cannot inspect library folder " + folder, errno);
    }
    std::string problem = PrivateFolderProblem(st.st_uid, st.st_mode, ::geteuid());
    if (problem.empty()) {
        problem = FolderAboveProblem(fd, folder);
    }
    if (!problem.empty()) {
        throw NativeLibraryError("library folder " + folder + " " + problem);
    }
    return held;
}

// Throws why no folder in the temporary directory `tempDir` could be the user's alone: it, or a
// folder above it, can be changed by others. Returns when there is no such folder.
void CheckTemporaryDirectory(const std::string& tempDir) {
    Descriptor held(::open(tempDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!held || ::fstat(static_cast<int>(held.Handle()), &st) != 0) {
        return;  // the folder's own check says what is wrong
    }
    std::string problem = AncestorFolderProblem(st.st_uid, st.st_mode, ::geteuid());
    if (problem.empty()) {
        problem = FolderAboveProblem(static_cast<int>(held.Handle()), tempDir);
    }
    if (!problem.empty()) {
        throw NativeLibraryError("temporary directory " + tempDir + " " + problem);
    }
}

// The suffix that mkdtemp puts after the fallback folder's name.
constexpr std::string_view kFallbackSuffix = ".XXXXXX";

// A fallback folder beside `name` in `tempDir` that an earlier start of this user made, as
// mkdtemp leaves it: private to the user (OpenPrivateFolder) and mode 0700. Judged on the
// descriptor that is then used; empty when there is none.
Descriptor FindFallback(const std::string& tempDir, const std::string& name, std::string* path) {
    DIR* listing = ::opendir(tempDir.c_str());
    if (listing == nullptr) {
        return {};
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName.size() == name.size() + kFallbackSuffix.size() &&
            entryName.starts_with(name) && entryName[name.size()] == '.') {
            candidates.emplace_back(entryName);
        }
    }
    ::closedir(listing);
    std::sort(candidates.begin(), candidates.end());  // the same one on every start
    for (const std::string& candidate : candidates) {
        const std::string candidatePath = NativeLibraryFolder::Join(tempDir, candidate);
        try {
            Descriptor held = OpenPrivateFolder(candidatePath);
            struct stat st {};
            if (::fstat(static_cast<int>(held.Handle()), &st) == 0 && (st.st_mode & 0777) == 0700) {
                *path = candidatePath;
                return held;
            }
        } catch (const NativeLibraryError&) {
            // Not this user's alone: not used.
        }
    }
    return {};
}

}  // namespace

std::string PrivateFolderProblem(uid_t owner, mode_t mode, uid_t user) {
    if (!S_ISDIR(mode)) {
        return "is not a folder";
    }
    if (owner != user) {
        return "belongs to another user";
    }
    if ((mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "can be written by other users";
    }
    return {};
}

std::string AncestorFolderProblem(uid_t owner, mode_t mode, uid_t user) {
    if (owner != 0 && owner != user) {
        return "belongs to another user";
    }
    if ((mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0) {
        return "can be written by other users and is not sticky";
    }
    return {};
}

void LibraryFile::Close(intptr_t handle) {
    if (handle != kNone) {
        ::close(static_cast<int>(handle));
    }
}

std::string NativeLibraryFolder::TempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp");
}

std::string NativeLibraryFolder::Join(const std::string& base, const std::string& name) {
    if (base.empty() || base.back() == '/') {
        return base + name;
    }
    return base + '/' + name;
}

std::string NativeLibraryFolder::FolderName(const std::string& tempDir, std::string_view appName) {
    // In a temporary directory that others may write (as /tmp), the plain name would be the
    // first user's, and the next user could not start. One that is missing is made the user's.
    struct stat st {};
    if (::stat(tempDir.c_str(), &st) == 0 &&
        !PrivateFolderProblem(st.st_uid, st.st_mode, ::geteuid()).empty()) {
        return std::string(appName) + "-" + std::to_string(::geteuid());
    }
    return std::string(appName);
}

std::unique_ptr<NativeLibraryFolder> NativeLibraryFolder::Open(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        throw NativeLibraryError("no library folder");
    }
    MadeFolders made;
    made.MakeWithParents(folder);
    Descriptor held = OpenPrivateFolder(folder);
    made.Keep();
    return std::unique_ptr<NativeLibraryFolder>(new NativeLibraryFolder(folder, held.Release()));
}

std::unique_ptr<NativeLibraryFolder> NativeLibraryFolder::OpenProgramFolder(
    const std::string& tempDir, std::string_view appName) {
    const std::string name = FolderName(tempDir, appName);
    const std::string path = Join(tempDir, name);
    std::exception_ptr refused;
    try {
        return Open(path);
    } catch (const NativeLibraryError&) {
        if (name == appName) {
            throw;  // the user's own temporary directory: nobody else put it there
        }
        refused = std::current_exception();
    }
    // Another account (or something this user cannot trust) holds the name. A folder of the
    // user's beside it takes its place, the same one on every start, so that none pile up. Where
    // the temporary directory is what others can change, no folder beside it would do: the error
    // names it, not a fallback folder that would be made and removed again.
    CheckTemporaryDirectory(tempDir);
    std::string fallback;
    Descriptor held = FindFallback(tempDir, name, &fallback);
    if (!held) {
        fallback = path + std::string(kFallbackSuffix);
        if (::mkdtemp(fallback.data()) == nullptr) {
            std::rethrow_exception(refused);
        }
        MadeFolders made;  // removed again when refused as well
        made.Adopt(fallback);
        held = OpenPrivateFolder(fallback);
        made.Keep();
    }
    return std::unique_ptr<NativeLibraryFolder>(new NativeLibraryFolder(fallback, held.Release()));
}

NativeLibraryFolder::~NativeLibraryFolder() {
    ::close(static_cast<int>(handle_));
}

LibraryFile NativeLibraryFolder::OpenIfHolds(const std::string& name,
                                             std::span<const std::uint8_t> bytes) const {
    // Not waiting: a pipe at the name would block the open until a writer came.
    LibraryFile file(::openat(static_cast<int>(handle_), name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        return {};  // missing, a link, unreadable: written again
    }
    int fd = static_cast<int>(file.Handle());
    // Only a file that nobody else may change stays what was compared until it is loaded.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        static_cast<std::uint64_t>(st.st_size) != bytes.size()) {
        return {};
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !SameBytes(fd, bytes)) {
        return {};
    }
    return file;
}

void NativeLibraryFolder::Write(const std::string& name,
                                std::span<const std::uint8_t> bytes) const {
    // Written beside the target and renamed over it: the library file is never seen half written,
    // a link or pipe in its place is replaced rather than opened, and a copy that another running
    // process has mapped keeps its old pages instead of being truncated under it.
    static std::atomic<unsigned> counter{0};
    int dir = static_cast<int>(handle_);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd =
            ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            Fail("cannot write " + PathOf(name), errno);
        }
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(dir, temp.c_str(), 0);
        Fail("cannot write " + PathOf(name), error);
    }
}

void NativeLibraryFolder::Load(const std::string& name, LibraryFile& file) const {
    // Through the descriptor (Linux's /proc), so the loader maps the file that was checked, not
    // whatever the name points to by now.
    std::string alias = "/proc/self/fd/" + std::to_string(file.Handle());
    if (::dlopen(alias.c_str(), RTLD_NOW) == nullptr) {
        const char* reason = ::dlerror();
        throw NativeLibraryError("cannot load " + PathOf(name) + ": " +
                                 (reason != nullptr ? reason : "refused"));
    }
    // The loader knows the library by that name from now on. The descriptor stays open for the
    // rest of the process so that its number never names another file: a later load through it
    // would be taken for this library.
    file.Release();
}

}  // namespace corvane
