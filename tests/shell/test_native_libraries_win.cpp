// The library folder on Windows: under the temporary directory that GetTempPathW reports, and
// loaded copies that cannot be replaced while they are in use.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/utf8_win.h"
#include "shell/fixtures/test_libraries.h"
#include "shell/native_libraries.h"
#include "shell/startup_step.h"

namespace corvane {
namespace {

// Whether another opener gets `access` to the file while sharing everything itself.
bool Opens(const std::wstring& path, DWORD access) {
    // Sharing everything means a refusal comes only from what the file's existing holders allow,
    // not from this probe's own share mode.
    HANDLE h =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure counts as "not opened", including a missing file.
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The probe's handle is closed at once, so it never blocks the probes that follow it.
    CloseHandle(h);
    return true;
}

// The folder name is joined with exactly one backslash, whether or not the temporary directory
// ends in one: "C:\Temp\" gives "C:\Temp\CorvaneUpgradeUtility", not a doubled separator.
TEST(LibraryFolderPath, UnderTheTemporaryDirectoryOfGetTempPath) {
    struct Case {
        std::string tmp;
        std::string expected;
    } cases[] = {
        {"C:\\Users\\ann\\AppData\\Local\\Temp",
         "C:\\Users\\ann\\AppData\\Local\\Temp\\CorvaneUpgradeUtility"},
        {"C:\\Temp\\", "C:\\Temp\\CorvaneUpgradeUtility"},
    };
    for (const Case& c : cases) {
        test::ScopedTempDirectory scoped(c.tmp);
        EXPECT_EQ(NativeLibraries::LibraryFolderPath(), c.expected) << c.tmp;
    }
}

// The second extraction meets a loaded copy whose bytes differ from the resource it is given. It
// must throw NativeLibraryError with "cannot write" in its message and leave both the loaded
// module and the file as they were.
TEST(LoadedLibraryCopy, ThatDiffersCannotBeReplacedAndStartUpEnds) {
    std::string base = test::MakeTestFolder();
    std::string folder = base + "\\CorvaneUpgradeUtility";
    std::vector<std::string_view> names = {test::kFirstLibrary};
    NativeLibraries::ExtractAndLoadLibraries(names, test::EmbeddedTestFiles(), folder);
    std::string path = folder + "\\" + test::kFirstLibrary;
    // This is the loaded state the failed extraction must leave untouched; the same id and bytes
    // are checked again afterwards.
    ASSERT_EQ(test::LoadedLibraryId(path), 1);

    // Another build of the program carries other bytes under the same name.
    const EmbeddedResource* other = test::EmbeddedTestFiles().Find(test::kSecondLibrary);
    // kFirstLibrary's name paired with kSecondLibrary's data and size: same file name, other
    // bytes.
    const EmbeddedResource resources[] = {{test::kFirstLibrary.c_str(), other->data, other->size}};
    try {
        NativeLibraries::ExtractAndLoadLibraries(names, ResourceTable(resources), folder);
        // Reached only when extraction returned normally, which would mean the loaded copy was
        // overwritten or ignored.
        FAIL() << "a loaded library was overwritten";
    } catch (const NativeLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::LoadedLibraryId(path), 1);
    EXPECT_EQ(test::ReadFileBytes(path), test::EmbeddedBytes(test::kFirstLibrary));
}

// Runs twice: once where the copy is written fresh, once where an identical copy already exists.
// In both, at every callback step before Loaded, the file must refuse writing, renaming and
// deleting but still allow reading.
TEST(CheckedCopy, NobodyCanChangeItBeforeItIsLoaded) {
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "copy reused" : "copy written");
        std::string base = test::MakeTestFolder();
        std::string folder = base + "\\CorvaneUpgradeUtility";
        std::string path = folder + "\\" + test::kFirstLibrary;
        if (reused) {
            // A byte-identical copy is placed in advance, so extraction finds a matching file
            // instead of writing one.
            std::filesystem::create_directory(folder);
            test::WriteFileBytes(path, test::EmbeddedBytes(test::kFirstLibrary));
        }
        const std::wstring wide = Utf8ToWide(path);
        const std::wstring aside = Utf8ToWide(folder + "\\aside.dll");
        bool tried = false;
        NativeLibraries::ExtractAndLoadLibraries(
            std::vector<std::string_view>{test::kFirstLibrary}, test::EmbeddedTestFiles(), folder,
            [&](LibraryStep step, const std::string&) {
                // Loaded comes after the load, so the probes below run only in the gap between
                // check and load.
                if (step == LibraryStep::Loaded) {
                    return;
                }
                // Shows the callback reached that gap at least once; otherwise the expectations
                // inside would never have been checked.
                tried = true;
                // Between the check and the load: no writer, no rename, no delete; readers
                // (a second instance checking its copy) are welcome.
                EXPECT_FALSE(Opens(wide, GENERIC_WRITE));
                // MoveFileW returns false on failure; the target lies in the same folder.
                EXPECT_FALSE(MoveFileW(wide.c_str(), aside.c_str()));
                EXPECT_FALSE(DeleteFileW(wide.c_str()));
                EXPECT_TRUE(Opens(wide, GENERIC_READ));
            });
        EXPECT_TRUE(tried);
        EXPECT_EQ(test::LoadedLibraryId(path), 1);
        EXPECT_EQ(test::ReadFileBytes(path), test::EmbeddedBytes(test::kFirstLibrary));
        // Each pass makes its own base folder and removes it, so the reused pass is not affected
        // by the written one.
        test::RemoveTestFolder(base);
    }
}

}  // namespace
}  // namespace corvane
