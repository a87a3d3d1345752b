#include <windows.h>

#include "core/file_reader_native.h"
#include "core/utf8_win.h"

namespace corvane {

namespace {
HANDLE H(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
[[noreturn]] void Fail(const char* what) {
    throw FileError(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}
}  // namespace

std::unique_ptr<FileReader::Native> FileReader::Native::Open(const std::string& utf8Path) {
    std::wstring wide = Utf8ToWide(utf8Path);
    // Others may read the file while we hold it, but not write or delete it. Should the name be a
    // pipe, its server gets no right to act as this user.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                               SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail("open");
    }
    auto native = std::make_unique<Native>();
    native->handle = reinterpret_cast<intptr_t>(h);
    // A pipe, console or device would answer reads when it pleases, if ever.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        throw FileError("open: not a file");
    }
    return native;
}

bool FileReader::Native::Exists(const std::string& utf8Path) {
    if (utf8Path.empty()) {
        return false;
    }
    DWORD attrs = GetFileAttributesW(Utf8ToWide(utf8Path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileReader::Native::~Native() {
    if (handle != -1) {
        CloseHandle(H(handle));
    }
}

std::unique_ptr<FileReader::Native> FileReader::Native::Duplicate() const {
    // The new handle shares the file object, and with it the sharing mode that keeps other
    // writers, deleters and renamers out for as long as either handle is open.
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, H(handle), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        Fail("duplicate");
    }
    auto native = std::make_unique<Native>();
    native->handle = reinterpret_cast<intptr_t>(copy);
    return native;
}

size_t FileReader::Native::ReadAt(uint8_t* dst, size_t count, int64_t offset) {
    DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    // An offset in the OVERLAPPED structure makes a read on this synchronous handle start there,
    // whatever a duplicate's reads did to the shared file pointer.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(H(handle), dst, want, &got, &at)) {
        // A read that starts at or past the end says so as an error.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        Fail("read");
    }
    return got;
}

int64_t FileReader::Native::Size() {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(H(handle), &li)) {
        Fail("size");
    }
    return li.QuadPart;
}

}  // namespace corvane
