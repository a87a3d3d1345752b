// From the Upgrade click's check to the end of the run, the validated file stays open with its
// sharing: between two boards too, nobody else may write, delete, rename or replace it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8_win.h"
#include "validation_harness.h"

namespace corvane::test {
namespace {

class HeldFile : public ValidationHarness {
  protected:
    // What another program tries on the name; each answer is true when it got through.
    struct Attempts {
        bool write = false;
        bool remove = false;
        bool rename = false;
        bool replace = false;
    };

    Attempts TryOthers(const std::string& path) {
        const std::wstring wide = Utf8ToWide(path);
        const std::wstring other = Utf8ToWide(dir.File("other.bin"));
        const std::wstring moved = Utf8ToWide(dir.File("moved.bin"));
        WriteFile(dir.File("other.bin"), {1, 2, 3});
        Attempts got;
        HANDLE writing = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        got.write = writing != INVALID_HANDLE_VALUE;
        if (got.write) {
            CloseHandle(writing);
        }
        got.replace = MoveFileExW(other.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        got.rename = !got.replace && MoveFileW(wide.c_str(), moved.c_str()) != 0;
        got.remove = !got.replace && !got.rename && DeleteFileW(wide.c_str()) != 0;
        return got;
    }
};

TEST_F(HeldFile, OthersAreKeptOutFromTheCheckToTheRunsEnd) {
    const std::vector<PackagePart> parts = {{20, 5000, 1}, {21, 5240, 2}};
    const std::string path = Put(PackageBytes(parts), UINT64_MAX, "升级包.bin");
    ASSERT_TRUE(Validate().valid);

    // Between the check and the first board, and between two boards.
    CloseFirmwareFile(state);
    Attempts got = TryOthers(path);
    EXPECT_FALSE(got.write);
    EXPECT_FALSE(got.replace);
    EXPECT_FALSE(got.rename);
    EXPECT_FALSE(got.remove);
    OpenFirmwareFile(state);
    SkipFirmwareBytes(state, parts[0].length);
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), PackageImageByte(1));
    CloseFirmwareFile(state);
    got = TryOthers(path);
    EXPECT_FALSE(got.write);
    EXPECT_FALSE(got.replace);
    EXPECT_FALSE(got.rename);
    EXPECT_FALSE(got.remove);

    // Once the run is over the file is free again.
    ReleaseValidatedFile(state);
    got = TryOthers(path);
    EXPECT_TRUE(got.write);
    EXPECT_TRUE(got.replace);
}

}  // namespace
}  // namespace corvane::test
