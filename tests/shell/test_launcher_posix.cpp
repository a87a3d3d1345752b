// The library folder where the temporary directory is shared between users: it must be private to
// the user, or another account could plant a library that this process loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "shell/fixtures/test_libraries.h"
#include "shell/launcher.h"
#include "shell/library_folder_posix.h"

namespace corvane {
namespace {

using test::kFirstLibrary;
using test::kSecondLibrary;

// Sets TMPDIR (or removes it) for one scope.
class ScopedTmpDir {
  public:
    // Keeps the current TMPDIR before changing it, so the destructor can put it back. An unset
    // variable stays nullopt, and Set then removes it again.
    explicit ScopedTmpDir(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
        }
        Set(value);
    }
    ~ScopedTmpDir() { Set(old_); }

  private:
    // nullopt removes the variable, while an empty string sets it to empty. The LibraryFolderPath
    // cases need both states.
    static void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("TMPDIR", value->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::optional<std::string> old_;
};

// lstat reports a symbolic link's own mode, not its target's. If the call fails, the EXPECT
// records the failure and the zeroed st gives mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Each test gets a fresh base folder. folder_ places the launcher's folder name under that base,
// not under the real temporary directory.
class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = test::MakeTestFolder();
        folder_ = base_ + "/CorvaneUpgradeUtility";
    }
    void TearDown() override { test::RemoveTestFolder(base_); }

    void Start(const std::string& folder) {
        Launcher::ExtractAndLoadLibraries(std::vector<std::string_view>{kFirstLibrary},
                                          test::EmbeddedTestFiles(), folder);
    }

    std::string base_;
    std::string folder_;
};

// With TMPDIR unset or empty, the path falls back to /tmp. A trailing slash on TMPDIR does not
// give a doubled separator.
TEST(LibraryFolderPath, FollowsTmpDirElseTmp) {
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    } cases[] = {
        {std::nullopt, "/tmp/CorvaneUpgradeUtility"},
        {"", "/tmp/CorvaneUpgradeUtility"},
        {"/home/ann/tmp", "/home/ann/tmp/CorvaneUpgradeUtility"},
        {"/home/ann/tmp/", "/home/ann/tmp/CorvaneUpgradeUtility"},
    };
    for (const Case& c : cases) {
        ScopedTmpDir scoped(c.tmpdir);
        EXPECT_EQ(Launcher::LibraryFolderPath(), c.expected) << c.tmpdir.value_or("(unset)");
    }
}

TEST(LibraryFolderPath, ProgramListLeavesTheTemporaryDirectoryAlone) {
    // Qt binds nothing by name at start: the program's own list is empty.
    std::string base = test::MakeTestFolder();
    {
        // TMPDIR points at an empty test folder while the step runs. The scope ends before the
        // check, so TMPDIR is restored, and the folder still being empty shows that no library
        // folder was made for the empty list.
        ScopedTmpDir scoped(base);
        std::ostringstream err;
        EXPECT_TRUE(Launcher::RunStartupStep(Launcher::LoadNativeLibraries, err));
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(base));
    test::RemoveTestFolder(base);
}

// PrivateFolderProblem returns an empty string when it accepts a folder. Ownership is compared
// with the uid passed in, so 1000 needs no real account. The owner must be that uid, even root is
// refused, and the entry must be a directory. Neither group nor others may write: 0755 passes,
// 0720 and 0702 fail, and the sticky bit does not save 01777.
TEST(PrivateFolderProblem, OnlyAFolderOfTheUserThatOthersCannotWrite) {
    const uid_t me = 1000;
    struct Case {
        uid_t owner;
        mode_t mode;
        bool accepted;
    } cases[] = {
        {me, S_IFDIR | 0700, true},
        {me, S_IFDIR | 0755, true},   // others may read the
                                      // libraries, not change them
        {me, S_IFDIR | 0720, false},  // group may write
        {me, S_IFDIR | 0702, false},  // others may write
        {me, S_IFDIR | 01777, false},
        {0, S_IFDIR | 0700, false},  // someone else's, even root's
        {1001, S_IFDIR | 0700, false},
        {me, S_IFREG | 0700, false},
        {me, S_IFLNK | 0700, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrivateFolderProblem(c.owner, c.mode, me).empty(), c.accepted)
            << "owner " << c.owner << " mode " << std::oct << c.mode;
    }
}

// With umask 0 nothing is masked, so the 0700 on each created folder and parent comes from the
// launcher itself. The umask is restored before the modes are checked.
TEST_F(PrivateFolderTest, NewFolderAndParentsAreTheUsersAlone) {
    // Whatever the umask lets through, the folder is created for the user only.
    mode_t old = ::umask(0);
    std::string folder = base_ + "/a/b/CorvaneUpgradeUtility";
    EXPECT_NO_THROW(Start(folder));
    ::umask(old);
    for (const std::string& path : {base_ + "/a", base_ + "/a/b", folder}) {
        EXPECT_EQ(ModeOf(path) & 07777, 0700u) << path;
    }
    EXPECT_EQ(test::LoadedLibraryId(folder + "/" + kFirstLibrary), 1);
}

// For the symbolic link, `looked` is the link's target, because that is where a followed link
// would have put the library. An empty `looked` means the folder itself.
TEST_F(PrivateFolderTest, UnsafeFolderIsRefusedAndNothingIsWrittenIntoIt) {
    std::string elsewhere = base_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
        std::string looked;  // where a library would have landed
    } cases[] = {
        {"symbolic link to a folder of the user",
         [&elsewhere](const std::string& f) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), f.c_str()), 0);
         },
         "symbolic link", elsewhere},
        {"others may write",
         [](const std::string& f) {
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(f.c_str(), 0777), 0);
         },
         "written by other users", ""},
        {"group may write",
         [](const std::string& f) {
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(f.c_str(), 0770), 0);
         },
         "written by other users", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a symbolic link itself, not the folder it points to, so each case
        // starts with nothing at folder_.
        std::filesystem::remove_all(folder_);
        c.make(folder_);
        try {
            Start(folder_);
            ADD_FAILURE() << "an unsafe folder was used";
        } catch (const LauncherError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The test checks both the file on disk and the loader, so a refused folder leaves neither
        // a written nor a loaded library.
        std::string landed = (c.looked.empty() ? folder_ : c.looked) + "/" + kFirstLibrary;
        EXPECT_FALSE(std::filesystem::exists(landed)) << landed;
        EXPECT_EQ(test::LoadedLibraryId(landed), -1);
    }
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    // Changing the owner to another uid needs the superuser, hence the skip above. The error must
    // name "another user" and no library may appear.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    try {
        Start(folder_);
        FAIL() << "a folder of another user was used";
    } catch (const LauncherError& e) {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + kFirstLibrary));
}

// The library's name is a symbolic link to a file outside the folder. After Start, that file keeps
// its four bytes and the name is a regular file with the embedded bytes, so the write replaced the
// link instead of writing through it.
TEST_F(PrivateFolderTest, LinkInPlaceOfALibraryIsReplacedNotFollowed) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    std::string victim = base_ + "/victim";
    test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
    std::string library = folder_ + "/" + kFirstLibrary;
    ASSERT_EQ(::symlink(victim.c_str(), library.c_str()), 0);

    Start(folder_);
    EXPECT_EQ(test::ReadFileBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(S_ISREG(ModeOf(library)));
    const EmbeddedResource* embedded = test::EmbeddedTestFiles().Find(kFirstLibrary);
    EXPECT_EQ(test::ReadFileBytes(library),
              std::vector<std::uint8_t>(embedded->Bytes().begin(), embedded->Bytes().end()));
}

// The old copy {1, 2, 3} differs from the embedded library, so it is rewritten. A changed inode
// shows that a new file took its place. The sorted listing shows that only the two libraries
// remain, with no other files left behind.
TEST_F(PrivateFolderTest, RewriteReplacesTheFileWholeAndLeavesNothingElse) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    std::string library = folder_ + "/" + kSecondLibrary;
    test::WriteFileBytes(library, {1, 2, 3});
    struct stat before {};
    ASSERT_EQ(::stat(library.c_str(), &before), 0);

    Launcher::ExtractAndLoadLibraries(std::vector<std::string_view>{kFirstLibrary, kSecondLibrary},
                                      test::EmbeddedTestFiles(), folder_);
    // A new file took the old one's place (a process that had mapped the old one keeps it).
    struct stat after {};
    ASSERT_EQ(::stat(library.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{kFirstLibrary, kSecondLibrary}));
}

}  // namespace
}  // namespace corvane
