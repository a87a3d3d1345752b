#include <windows.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/utf8_win.h"
#include "shell/library_folder.h"
#include "shell/native_libraries.h"

namespace corvane {

namespace {

constexpr DWORD kWriteBuffer = 4096;

// "error 5 (Access is denied.)": the code for searching, the text for the reader, on one line.
std::string Describe(DWORD error) {
    std::string text = "error " + std::to_string(error);
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string utf8 = WideToUtf8(std::wstring(message, length));
        while (!utf8.empty() &&
               (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) {
            utf8.pop_back();
        }
        if (!utf8.empty()) {
            text += " (" + utf8 + ")";
        }
    }
    if (message != nullptr) {
        LocalFree(message);
    }
    return text;
}

[[noreturn]] void Fail(const std::string& what, DWORD error) {
    throw NativeLibraryError(what + ": " + Describe(error));
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now and reports whether the close succeeded (the last writes may fail there).
    bool Close() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return CloseHandle(h) != 0;
    }

  private:
    HANDLE h_;
};

}  // namespace

void LibraryFile::Close(intptr_t handle) {
    if (handle != kNone) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

std::string NativeLibraryFolder::TempDirectory() {
    std::array<wchar_t, MAX_PATH + 2> buffer{};
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        Fail("cannot determine the temporary directory",
             length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    }
    return WideToUtf8(std::wstring(buffer.data(), length));
}

std::string NativeLibraryFolder::Join(const std::string& base, const std::string& name) {
    if (base.empty() || base.back() == '\\' || base.back() == '/') {
        return base + name;
    }
    return base + '\\' + name;
}

std::string NativeLibraryFolder::FolderName(const std::string&, std::string_view appName) {
    // GetTempPathW gives each user a folder of their own.
    return std::string(appName);
}

std::unique_ptr<NativeLibraryFolder> NativeLibraryFolder::Open(const std::string& path) {
    if (path.empty()) {
        throw NativeLibraryError("no library folder");
    }
    // The user's temporary directory is the user's own on Windows; the folder needs no guard.
    std::filesystem::path folder(Utf8ToWide(path));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (ec) {
            throw NativeLibraryError("cannot create folder " + path + ": " + ec.message());
        }
        throw NativeLibraryError("library folder " + path + " is not a folder");
    }
    return std::unique_ptr<NativeLibraryFolder>(new NativeLibraryFolder(path, -1));
}

std::unique_ptr<NativeLibraryFolder> NativeLibraryFolder::OpenProgramFolder(
    const std::string& tempDir, std::string_view appName) {
    return Open(Join(tempDir, FolderName(tempDir, appName)));
}

NativeLibraryFolder::~NativeLibraryFolder() = default;

LibraryFile NativeLibraryFolder::OpenIfHolds(const std::string& name,
                                             std::span<const std::uint8_t> bytes) const {
    // Others may go on reading the file (another instance checking its own copy), but nobody may
    // write, rename or delete it until it is loaded and this handle is closed. Should the name be
    // a pipe, its server gets no right to act as this user.
    LibraryFile file(reinterpret_cast<intptr_t>(CreateFileW(
        Utf8ToWide(PathOf(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
            SECURITY_ANONYMOUS,
        nullptr)));
    if (!file) {
        return {};
    }
    HANDLE h = reinterpret_cast<HANDLE>(file.Handle());
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) {
        return {};
    }
    std::array<std::uint8_t, 65536> buffer;
    size_t offset = 0;
    while (offset < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
            got == 0 || got > bytes.size() - offset ||
            std::memcmp(buffer.data(), bytes.data() + offset, got) != 0) {
            return {};
        }
        offset += got;
    }
    return file;
}

void NativeLibraryFolder::Write(const std::string& name,
                                std::span<const std::uint8_t> bytes) const {
    std::string path = PathOf(name);
    // Created or truncated; others may read it meanwhile but not write it. A copy that is loaded by
    // a running process cannot be opened for writing, and start-up then fails with that reason.
    Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        Fail("cannot write " + path, GetLastError());
    }
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t rest = bytes.size() - offset;
        DWORD chunk = rest < kWriteBuffer ? static_cast<DWORD>(rest) : kWriteBuffer;
        DWORD done = 0;
        if (!WriteFile(file.Get(), bytes.data() + offset, chunk, &done, nullptr) || done == 0) {
            Fail("cannot write " + path, GetLastError());
        }
        offset += done;
    }
    if (!file.Close()) {
        Fail("cannot write " + path, GetLastError());
    }
}

void NativeLibraryFolder::Load(const std::string& name, [[maybe_unused]] LibraryFile& file) const {
    // By path while `file` keeps the file as it was checked: the loader maps that content. The
    // library's own folder is searched first for the libraries that it needs.
    std::string path = PathOf(name);
    if (LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) ==
        nullptr) {
        Fail("cannot load " + path, GetLastError());
    }
}

}  // namespace corvane
