// While the tool holds a firmware file, others may read it but not write or delete it.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::test
