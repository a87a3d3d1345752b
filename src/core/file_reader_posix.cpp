#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_reader_native.h"

namespace corvane {

namespace {
[[noreturn]] void Fail(const char* what) {
    throw FileError(std::string(what) + ": " + std::strerror(errno));
}
}  // namespace

std::unique_ptr<FileReader::Native> FileReader::Native::Open(const std::string& utf8Path) {
    // Whatever is not a regular file is refused before it is opened: opening a device may act on
    // it (a serial port raises its control lines).
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw FileError("open: not a regular file");
    }
    // Non-blocking, in case something else took the name meanwhile: opening a pipe without a
    // writer would wait for one. No tty becomes the controlling terminal.
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        Fail("open");
    }
    auto native = std::make_unique<Native>();
    native->handle = fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw FileError("open: not a regular file");
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Fail("open");
    }
    return native;
}

bool FileReader::Native::Exists(const std::string& utf8Path) {
    struct stat st {};
    return !utf8Path.empty() && ::stat(utf8Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileReader::Native::~Native() {
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
}

std::unique_ptr<FileReader::Native> FileReader::Native::Duplicate() const {
    // The new descriptor shares the open file, not the name: a file renamed over it or deleted
    // since changes nothing read through it.
    int fd = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        Fail("dup");
    }
    auto native = std::make_unique<Native>();
    native->handle = fd;
    return native;
}

size_t FileReader::Native::ReadAt(uint8_t* dst, size_t count, int64_t offset) {
    for (;;) {
        ssize_t got = ::pread(static_cast<int>(handle), dst, count, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            Fail("read");
        }
    }
}

int64_t FileReader::Native::Size() {
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0) {
        Fail("stat");
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace corvane
