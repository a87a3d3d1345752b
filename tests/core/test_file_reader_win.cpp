// While the tool holds a firmware file, others may read it but not write or delete it; only a file
// on a disk opens.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/file_reader.h"
#include "core/utf8_win.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

TEST(FileReaderWin, OthersMayReadButNotWriteOrDelete) {
    TempDir dir("固件");
    const std::string path = dir.File("升级.bin");
    WriteFile(path, {1, 2, 3, 4});
    const std::wstring wide = Utf8ToWide(path);
    {
        auto reader = FileReader::Open(path);

        HANDLE reading = CreateFileW(wide.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reading, INVALID_HANDLE_VALUE);
        if (reading != INVALID_HANDLE_VALUE) {
            CloseHandle(reading);
        }

        HANDLE writing = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writing, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writing != INVALID_HANDLE_VALUE) {
            CloseHandle(writing);
        }

        EXPECT_FALSE(DeleteFileW(wide.c_str()));
        EXPECT_EQ(reader->ReadByte(), 1);
    }
    // Closed: the file is free again.
    EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

TEST(FileReaderWin, PipeOrDeviceAtTheNameIsRefused) {
    // A pipe with a free instance: opening it would connect at once, and reads would wait on
    // its server.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\corvane-file-reader-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string cases[] = {WideToUtf8(pipeName), "NUL"};
    for (const std::string& path : cases) {
        EXPECT_THROW(FileReader::Open(path), FileError) << path;
    }
    CloseHandle(pipe);
}

}  // namespace
}  // namespace corvane::test
