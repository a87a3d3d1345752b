// Files that exist but another program holds in a way that keeps us from reading them.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/utf8_win.h"
#include "validation_harness.h"

namespace corvane::test {
namespace {

using Calls = std::vector<std::string>;

class LockedFiles : public ValidationHarness {};

// Both cases open the file through a second handle before Validate runs: one shares nothing, and
// one writes while sharing reads and writes. The test expects the validator's own open to fail in
// each case, exactly as any file that cannot be opened does.
TEST_F(LockedFiles, FileHeldByAnotherProgramCannotBeOpened) {
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
    } cases[] = {
        {"held without sharing", GENERIC_READ, 0},
        {"open for writing elsewhere", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Case& c : cases) {
        // Put first lets go of any file validated earlier, so this case can rewrite its file. The
        // non-ASCII name also checks the UTF-8 to wide conversion of the path.
        const std::string path = Put(PackageBytes(MinimalPackage()), UINT64_MAX, "锁定.bin");
        HANDLE other = CreateFileW(Utf8ToWide(path).c_str(), c.access, c.share, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
        ValidationOutcome outcome = Validate();
        // The handle is closed right after Validate, so the next case can rewrite the same file.
        CloseHandle(other);
        EXPECT_FALSE(outcome.valid) << c.what;
        EXPECT_EQ(outcome.message, "Cannot open file!") << c.what;
        EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0"})) << c.what;
        EXPECT_EQ(state.file.firmwareStream, nullptr) << c.what;
    }
}

}  // namespace
}  // namespace corvane::test
