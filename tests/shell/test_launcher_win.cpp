// The library folder on Windows: under the temporary directory that GetTempPathW reports, and
// loaded copies that cannot be replaced while they are in use.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "core/utf8_win.h"
#include "shell/fixtures/test_libraries.h"
#include "shell/launcher.h"

namespace corvane {
namespace {

// Sets TMP, the first place GetTempPathW looks, for one scope.
class ScopedTmp {
  public:
    explicit ScopedTmp(const std::string& value) {
        wchar_t old[MAX_PATH + 1];
        DWORD n = GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
        if (n > 0 && n <= MAX_PATH) {
            old_ = std::wstring(old, n);
        }
        SetEnvironmentVariableW(L"TMP", Utf8ToWide(value).c_str());
    }
    ~ScopedTmp() { SetEnvironmentVariableW(L"TMP", old_ ? old_->c_str() : nullptr); }

  private:
    std::optional<std::wstring> old_;
};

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
        ScopedTmp scoped(c.tmp);
        EXPECT_EQ(Launcher::LibraryFolderPath(), c.expected) << c.tmp;
    }
}

TEST(LibraryFolderPath, ProgramListLeavesTheTemporaryDirectoryAlone) {
    // Qt binds nothing by name at start: the program's own list is empty.
    std::string base = test::MakeTestFolder();
    {
        ScopedTmp scoped(base);
        std::ostringstream err;
        EXPECT_TRUE(Launcher::RunStartupStep(Launcher::LoadNativeLibraries, err));
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(base));
    test::RemoveTestFolder(base);
}

TEST(LoadedLibraryCopy, ThatDiffersCannotBeReplacedAndStartUpEnds) {
    std::string base = test::MakeTestFolder();
    std::string folder = base + "\\CorvaneUpgradeUtility";
    std::vector<std::string_view> names = {test::kFirstLibrary};
    Launcher::ExtractAndLoadLibraries(names, test::EmbeddedTestFiles(), folder);
    std::string path = folder + "\\" + test::kFirstLibrary;
    ASSERT_EQ(test::LoadedLibraryId(path), 1);

    // Another build of the program carries other bytes under the same name.
    const EmbeddedResource* other = test::EmbeddedTestFiles().Find(test::kSecondLibrary);
    const EmbeddedResource resources[] = {{test::kFirstLibrary.c_str(), other->data, other->size}};
    try {
        Launcher::ExtractAndLoadLibraries(names, ResourceTable(resources), folder);
        FAIL() << "a loaded library was overwritten";
    } catch (const LauncherError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::LoadedLibraryId(path), 1);
    const EmbeddedResource* first = test::EmbeddedTestFiles().Find(test::kFirstLibrary);
    EXPECT_EQ(test::ReadFileBytes(path),
              std::vector<std::uint8_t>(first->Bytes().begin(), first->Bytes().end()));
}

}  // namespace
}  // namespace corvane
