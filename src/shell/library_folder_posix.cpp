#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/launcher.h"
#include "shell/library_folder.h"
#include "shell/library_folder_posix.h"

namespace corvane {

namespace {

constexpr size_t kWriteBuffer = 4096;

[[noreturn]] void Fail(const std::string& what, int error) {
    throw LauncherError(what + ": " + std::strerror(error));
}

// mkdir that tolerates a folder (or anything else) already there; what is there is checked later.
void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail("cannot create folder " + path, errno);
    }
}

void MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] != '/') {
            MakeFolder(path.substr(0, slash));
        }
    }
}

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

std::unique_ptr<NativeLibraryFolder> NativeLibraryFolder::Open(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        throw LauncherError("no library folder");
    }
    MakeParents(folder);
    MakeFolder(folder);
    // Opened without following a link and checked through the descriptor that every later step
    // uses, so the folder cannot be swapped between the check and the writes.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            throw LauncherError("library folder " + folder + " is a symbolic link");
        }
        if (error == ENOTDIR) {
            throw LauncherError("library folder " + folder + " is not a folder");
        }
        Fail("cannot open library folder " + folder, error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        Fail("cannot inspect library folder " + folder, error);
    }
    std::string problem = PrivateFolderProblem(st.st_uid, st.st_mode, ::geteuid());
    if (!problem.empty()) {
        ::close(fd);
        throw LauncherError("library folder " + folder + " " + problem);
    }
    return std::unique_ptr<NativeLibraryFolder>(new NativeLibraryFolder(folder, fd));
}

NativeLibraryFolder::~NativeLibraryFolder() {
    ::close(static_cast<int>(handle_));
}

bool NativeLibraryFolder::Holds(const std::string& name,
                                std::span<const std::uint8_t> bytes) const {
    int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;  // missing, a link, unreadable: written again
    }
    bool same = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == bytes.size()) {
        std::array<std::uint8_t, 65536> buffer;
        size_t offset = 0;
        same = true;
        while (same && offset < bytes.size()) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || static_cast<size_t>(got) > bytes.size() - offset) {
                same = false;
                break;
            }
            same = std::memcmp(buffer.data(), bytes.data() + offset, static_cast<size_t>(got)) == 0;
            offset += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    return same;
}

void NativeLibraryFolder::Write(const std::string& name,
                                std::span<const std::uint8_t> bytes) const {
    // Written beside the target and renamed over it: the library file is never seen half written,
    // a link in its place is replaced rather than followed, and a copy that another running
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

void LoadLibraryFile(const std::string& path) {
    if (::dlopen(path.c_str(), RTLD_NOW) == nullptr) {
        const char* reason = ::dlerror();
        throw LauncherError("cannot load " + path + ": " +
                            (reason != nullptr ? reason : "refused"));
    }
}

}  // namespace corvane
