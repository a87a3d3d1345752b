// The library folder on POSIX, where the temporary directory may be shared between users: the
// folder and every folder above it must be out of other accounts' reach, or another account could
// plant a library that this process loads; the file loaded is the file checked; and nothing that
// another account puts in the temporary directory keeps the program from starting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "shell/fixtures/test_libraries.h"
#include "shell/library_folder_posix.h"
#include "shell/native_libraries.h"
#include "shell/startup_step.h"

namespace corvane {
namespace {

using test::EmbeddedBytes;
using test::kFirstLibrary;
using test::kSecondLibrary;

// Far beyond any start-up on a busy machine; reached only when start-up blocks.
constexpr auto kBound = std::chrono::seconds(120);

// An account other than the one running the tests (nobody's, unless the tests run as nobody).
uid_t AnotherAccount() {
    return ::geteuid() == 65534 ? 65533 : 65534;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

class PrivateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = test::MakeTestFolder();
        folder_ = base_ + "/CorvaneUpgradeUtility";
    }
    void TearDown() override {
        scoped_.reset();
        test::RemoveTestFolder(base_);
    }

    void Start(const std::string& folder) {
        NativeLibraries::ExtractAndLoadLibraries(std::vector<std::string_view>{kFirstLibrary},
                                                 test::EmbeddedTestFiles(), folder);
    }

    // Points the temporary directory at `shared_`, which every account may write as /tmp, with
    // the user's folder `elsewhere_` beside it; `taken_` is the program's folder name there.
    void ShareTemporaryDirectory() {
        shared_ = base_ + "/shared";
        ASSERT_EQ(::mkdir(shared_.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        elsewhere_ = base_ + "/elsewhere";
        ASSERT_EQ(::mkdir(elsewhere_.c_str(), 0700), 0);
        scoped_.emplace(shared_);
        taken_ = NativeLibraries::LibraryFolderPath();
    }

    // What may hold the program's folder name in `shared_` before the user starts.
    struct Taker {
        const char* what;
        std::function<void()> take;
        bool needsRoot;  // handing a folder to another account
    };
    std::vector<Taker> Takers() const {
        return {
            {"a folder of another account",
             [this] {
                 ASSERT_EQ(::mkdir(taken_.c_str(), 0755), 0);
                 ASSERT_EQ(::chown(taken_.c_str(), AnotherAccount(), 65534), 0);
             },
             true},
            {"a link to a folder of the user",
             [this] { ASSERT_EQ(::symlink(elsewhere_.c_str(), taken_.c_str()), 0); }, false},
            {"a file", [this] { test::WriteFileBytes(taken_, {1}); }, false},
            {"a folder that others may write",
             [this] {
                 ASSERT_EQ(::mkdir(taken_.c_str(), 0700), 0);
                 ASSERT_EQ(::chmod(taken_.c_str(), 0777), 0);
             },
             false},
        };
    }
    // Empties `shared_` and lets `taker` take the name; false where this user cannot.
    bool TakeTheName(const Taker& taker) {
        if (taker.needsRoot && !AsRoot(taker.what)) {
            return false;
        }
        for (const auto& entry : std::filesystem::directory_iterator(shared_)) {
            std::filesystem::remove_all(entry.path());
        }
        taker.take();
        return true;
    }

    // Whether the case `what`, which hands a file or folder to another account, can be set up;
    // only root can. A normal user runs the other cases and the test ends in SkipWhatNeedsRoot.
    bool AsRoot(const std::string& what) {
        if (::geteuid() == 0) {
            return true;
        }
        if (std::find(needRoot_.begin(), needRoot_.end(), what) == needRoot_.end()) {
            needRoot_.push_back(what);
        }
        return false;
    }
    // Last in a test that calls AsRoot: a pass must not hide the cases that never ran.
    void SkipWhatNeedsRoot() {
        if (needRoot_.empty()) {
            return;
        }
        std::string left;
        for (const std::string& what : needRoot_) {
            left += (left.empty() ? "" : "; ") + what;
        }
        GTEST_SKIP() << "the other cases ran; these need root to hand files to another "
                        "account: "
                     << left;
    }

    std::vector<std::string> needRoot_;
    std::string base_;
    std::string folder_;
    std::string shared_;
    std::string elsewhere_;
    std::string taken_;
    std::optional<test::ScopedTempDirectory> scoped_;
};

// Start-up with the program's own folder; the path of the library loaded.
std::string StartInTemporaryDirectory() {
    std::string loaded;
    NativeLibraries::ExtractAndLoadLibraries(std::vector<std::string_view>{kFirstLibrary},
                                             test::EmbeddedTestFiles(),
                                             [&loaded](LibraryStep step, const std::string& path) {
                                                 if (step == LibraryStep::Loaded) {
                                                     loaded = path;
                                                 }
                                             });
    return loaded;
}

// The absolute paths under `base` that `message` names (paths here hold no spaces).
std::vector<std::string> PathsNamed(const std::string& message, const std::string& base) {
    std::vector<std::string> paths;
    for (size_t at = message.find(base); at != std::string::npos; at = message.find(base, at + 1)) {
        size_t end = message.find(' ', at);
        std::string path = message.substr(at, end == std::string::npos ? end : end - at);
        while (!path.empty() && (path.back() == ',' || path.back() == ':')) {
            path.pop_back();
        }
        paths.push_back(path);
    }
    return paths;
}

// The names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderRules, TheLibraryFolderIsTheUsersAloneAndNobodyElseCanChangeTheFoldersAbove) {
    const uid_t me = 1000;
    struct Case {
        uid_t owner;
        mode_t mode;
        bool libraryFolder;  // may hold the libraries
        bool above;          // may lie above that folder
        const char* why;
    } cases[] = {
        {me, S_IFDIR | 0700, true, true, "the user's alone"},
        {me, S_IFDIR | 0755, true, true, "others may read, not change"},
        {0, S_IFDIR | 0755, false, true, "root's, as / and /home"},
        {0, S_IFDIR | 01777, false, true, "as /tmp: nobody else can move the user's entries"},
        {me, S_IFDIR | 01770, false, true, "sticky, group may write"},
        {me, S_IFDIR | 0720, false, false, "group may write"},
        {me, S_IFDIR | 0702, false, false, "others may write"},
        {0, S_IFDIR | 0777, false, false, "others may move or replace anything in it"},
        {1001, S_IFDIR | 0700, false, false, "its owner may, whatever the mode"},
        {1001, S_IFDIR | 01777, false, false, "even sticky: the owner may move every entry"},
        {me, S_IFREG | 0700, false, true, "not a folder"},
        {me, S_IFLNK | 0700, false, true, "a link"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrivateFolderProblem(c.owner, c.mode, me).empty(), c.libraryFolder) << c.why;
        // Only folders come up above another folder; the mode bits alone decide there.
        if (S_ISDIR(c.mode)) {
            EXPECT_EQ(AncestorFolderProblem(c.owner, c.mode, me).empty(), c.above) << c.why;
        }
    }
}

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
        std::filesystem::remove_all(folder_);
        c.make(folder_);
        try {
            Start(folder_);
            ADD_FAILURE() << "an unsafe folder was used";
        } catch (const NativeLibraryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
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
    ASSERT_EQ(::chown(folder_.c_str(), AnotherAccount(), 65534), 0);
    try {
        Start(folder_);
        FAIL() << "a folder of another user was used";
    } catch (const NativeLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + kFirstLibrary));
}

TEST_F(PrivateFolderTest, LinkInPlaceOfALibraryIsReplacedNotFollowed) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    std::string victim = base_ + "/victim";
    test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
    std::string library = folder_ + "/" + kFirstLibrary;
    ASSERT_EQ(::symlink(victim.c_str(), library.c_str()), 0);

    Start(folder_);
    EXPECT_EQ(test::ReadFileBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(S_ISREG(ModeOf(library)));
    EXPECT_EQ(test::ReadFileBytes(library), EmbeddedBytes(kFirstLibrary));
}

TEST_F(PrivateFolderTest, IdenticalCopyThatOthersMayChangeIsWrittenAgain) {
    // Such a copy could change between its check and its load.
    const std::string library = folder_ + "/" + kFirstLibrary;
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"others may write it", 0646, ::geteuid()},
        {"group may write it", 0660, ::geteuid()},
        {"another user's", 0644, AnotherAccount()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && !AsRoot(c.what)) {
            continue;
        }
        std::filesystem::remove_all(folder_);
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        test::WriteFileBytes(library, EmbeddedBytes(kFirstLibrary));
        ASSERT_EQ(::chmod(library.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(library.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        struct stat before {};
        ASSERT_EQ(::stat(library.c_str(), &before), 0);

        std::vector<LibraryStep> steps;
        NativeLibraries::ExtractAndLoadLibraries(
            std::vector<std::string_view>{kFirstLibrary}, test::EmbeddedTestFiles(), folder_,
            [&steps](LibraryStep step, const std::string&) { steps.push_back(step); });
        EXPECT_EQ(steps, (std::vector<LibraryStep>{LibraryStep::Written, LibraryStep::Loaded}));
        struct stat after {};
        ASSERT_EQ(::stat(library.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, ::geteuid());
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(test::LoadedLibraryId(library), 1);
    }
    SkipWhatNeedsRoot();
}

TEST_F(PrivateFolderTest, RewriteReplacesTheFileWholeAndLeavesNothingElse) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    std::string library = folder_ + "/" + kSecondLibrary;
    test::WriteFileBytes(library, {1, 2, 3});
    struct stat before {};
    ASSERT_EQ(::stat(library.c_str(), &before), 0);

    NativeLibraries::ExtractAndLoadLibraries(
        std::vector<std::string_view>{kFirstLibrary, kSecondLibrary}, test::EmbeddedTestFiles(),
        folder_);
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

TEST_F(PrivateFolderTest, PipeAtALibrarysNameIsReplacedWithoutWaitingOnIt) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    const std::string library = folder_ + "/" + kFirstLibrary;
    ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0);
    std::future<void> started = std::async(std::launch::async, [this] { Start(folder_); });
    if (started.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "start-up waits on the pipe";
        int writer = ::open(library.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    EXPECT_NO_THROW(started.get());
    EXPECT_TRUE(S_ISREG(ModeOf(library)));
    EXPECT_EQ(test::LoadedLibraryId(library), 1);
}

TEST_F(PrivateFolderTest, FolderBelowOneThatOthersMayChangeIsRefused) {
    const uid_t me = ::geteuid();
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* reason;  // nullptr: accepted
    } cases[] = {
        {"only the user may write", 0755, me, nullptr},
        {"others may write, sticky like /tmp", 01777, me, nullptr},
        {"others may write", 0777, me, "other users"},
        {"group may write", 0770, me, "other users"},
        {"another user's", 0755, AnotherAccount(), "another user"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != me && !AsRoot(c.what)) {
            continue;
        }
        // The unsafe folder is two levels above the library folder.
        const std::string above = base_ + "/above" + std::to_string(n++);
        ASSERT_EQ(::mkdir(above.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(above.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        const std::string folder = above + "/inner/CorvaneUpgradeUtility";
        const std::string library = folder + "/" + kFirstLibrary;
        if (c.reason == nullptr) {
            EXPECT_NO_THROW(Start(folder));
            EXPECT_EQ(test::LoadedLibraryId(library), 1);
            continue;
        }
        try {
            Start(folder);
            ADD_FAILURE() << "a folder that others can move was used";
        } catch (const NativeLibraryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(above), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::LoadedLibraryId(library), -1);
    }
    SkipWhatNeedsRoot();
}

TEST_F(PrivateFolderTest, TheFileThatWasCheckedIsTheOneLoaded) {
    // Someone swaps the folder between the check of the file and its load (here the user plays
    // an account that could move the folders above, which the check of those folders refuses).
    const std::string moved = base_ + "/moved";
    const std::string library = folder_ + "/" + kFirstLibrary;
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "copy reused" : "copy written");
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(moved);
        if (reused) {
            ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
            test::WriteFileBytes(library, EmbeddedBytes(kFirstLibrary));
        }
        bool swapped = false;
        NativeLibraries::ExtractAndLoadLibraries(
            std::vector<std::string_view>{kFirstLibrary}, test::EmbeddedTestFiles(), folder_,
            [&](LibraryStep step, const std::string&) {
                if (step == LibraryStep::Loaded || swapped) {
                    return;
                }
                swapped = true;
                ASSERT_EQ(::rename(folder_.c_str(), moved.c_str()), 0);
                ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
                test::WriteFileBytes(library, EmbeddedBytes(kSecondLibrary));
            });
        ASSERT_TRUE(swapped);
        EXPECT_EQ(test::LoadedLibraryId(moved + "/" + kFirstLibrary), 1);
        EXPECT_EQ(test::LoadedLibraryId(library), -1) << "the planted file was loaded";
    }
}

TEST(LibraryFolderPath, PlainNameOnlyWhereTheTemporaryDirectoryIsTheUsersAlone) {
    const std::string base = test::MakeTestFolder();
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = base + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string own = base + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    } cases[] = {
        {shared, shared + "/CorvaneUpgradeUtility-" + uid},
        {own, own + "/CorvaneUpgradeUtility"},
        {own + "/", own + "/CorvaneUpgradeUtility"},
        {base + "/missing", base + "/missing/CorvaneUpgradeUtility"},  // made by the user
        {std::nullopt, "/tmp/CorvaneUpgradeUtility-" + uid},
        {"", "/tmp/CorvaneUpgradeUtility-" + uid},
    };
    for (const Case& c : cases) {
        test::ScopedTempDirectory scoped(c.tmpdir);
        EXPECT_EQ(NativeLibraries::LibraryFolderPath(), c.expected) << c.tmpdir.value_or("(unset)");
    }
    test::RemoveTestFolder(base);
}

TEST_F(PrivateFolderTest, NameTakenFirstInASharedTemporaryDirectoryDoesNotStopStartUp) {
    ShareTemporaryDirectory();
    // While the name is free, or the user's, the folder of that name is used and found again.
    EXPECT_EQ(StartInTemporaryDirectory(), taken_ + "/" + kFirstLibrary);
    EXPECT_EQ(StartInTemporaryDirectory(), taken_ + "/" + kFirstLibrary);

    for (const Taker& c : Takers()) {
        SCOPED_TRACE(c.what);
        if (!TakeTheName(c)) {
            continue;
        }
        std::string loaded;
        EXPECT_NO_THROW(loaded = StartInTemporaryDirectory());
        ASSERT_FALSE(loaded.empty());
        const std::string folder = std::filesystem::path(loaded).parent_path().string();
        EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), shared_);
        EXPECT_NE(folder, taken_);
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
        EXPECT_EQ(test::LoadedLibraryId(loaded), 1);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere_));
    }
    SkipWhatNeedsRoot();
}

TEST_F(PrivateFolderTest, EveryStartWithTheNameTakenUsesTheSameFallbackFolder) {
    // Each start used to make a folder of its own beside the taken name and leave it there.
    ShareTemporaryDirectory();
    const std::string name = std::filesystem::path(taken_).filename().string();
    // Named like a fallback folder, but nothing this user may trust: never used, never touched.
    struct Decoy {
        const char* suffix;
        std::function<void(const std::string&)> make;
        bool needsRoot;  // a folder of another account
    } decoys[] = {
        {".aLink0",
         [this](const std::string& p) { ASSERT_EQ(::symlink(elsewhere_.c_str(), p.c_str()), 0); },
         false},
        {".aFile0", [](const std::string& p) { test::WriteFileBytes(p, {1}); }, false},
        {".aRead0",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
         },
         false},
        {".aWrit0",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
         },
         false},
        {".aUser0",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chown(p.c_str(), AnotherAccount(), 65534), 0);
         },
         true},
    };
    for (const Taker& c : Takers()) {
        SCOPED_TRACE(c.what);
        if (!TakeTheName(c)) {
            continue;
        }
        std::vector<std::string> expected{name};
        for (const Decoy& d : decoys) {
            if (!d.needsRoot ||
                AsRoot(std::string("a decoy ") + d.suffix + " of another account")) {
                d.make(taken_ + d.suffix);
                expected.push_back(name + d.suffix);
            }
        }

        const std::string first =
            std::filesystem::path(StartInTemporaryDirectory()).parent_path().string();
        const std::string second =
            std::filesystem::path(StartInTemporaryDirectory()).parent_path().string();
        EXPECT_EQ(second, first);
        EXPECT_EQ(std::filesystem::path(first).parent_path().string(), shared_);
        EXPECT_EQ(test::LoadedLibraryId(first + "/" + kFirstLibrary), 1);
        // The one fallback folder is all that is new; the decoys are as they were.
        expected.push_back(std::filesystem::path(first).filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(shared_), expected);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere_));
        EXPECT_EQ(ModeOf(taken_ + ".aRead0") & 07777, 0755u);
        EXPECT_TRUE(std::filesystem::is_empty(taken_ + ".aWrit0"));
    }
    SkipWhatNeedsRoot();
}

TEST_F(PrivateFolderTest, ARefusedStartLeavesNoFolderBehind) {
    // The temporary directory lies in a folder that others may change: every folder below it is
    // refused, and none that start-up made for the purpose stays. The error names that folder;
    // where the temporary directory was there, it names no folder that is gone by then (such as
    // the fallback folder that the start made and removed again).
    const std::string open = base_ + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    struct Case {
        const char* what;
        std::string tmpdir;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a shared temporary directory", open + "/shared",
         [](const std::string& t) {
             ASSERT_EQ(::mkdir(t.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(t.c_str(), 01777), 0);
         }},
        {"a shared one whose name is taken", open + "/taken",
         [](const std::string& t) {
             ASSERT_EQ(::mkdir(t.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(t.c_str(), 01777), 0);
             test::WriteFileBytes(t + "/CorvaneUpgradeUtility-" + std::to_string(::geteuid()), {1});
         }},
        {"one that start-up would create", open + "/missing/tmp", [](const std::string&) {}},
        {"that folder itself, not sticky", open, [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(open)) {
            std::filesystem::remove_all(entry.path());
        }
        c.make(c.tmpdir);
        std::vector<std::string> before = Entries(open);
        const bool tmpdirThere = std::filesystem::exists(c.tmpdir);
        std::vector<std::string> inside;
        if (tmpdirThere) {
            inside = Entries(c.tmpdir);
        }
        test::ScopedTempDirectory scoped(c.tmpdir);
        std::string message;
        try {
            StartInTemporaryDirectory();
            ADD_FAILURE() << "a folder that others can move was used";
        } catch (const NativeLibraryError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("other users"), std::string::npos) << message;
        const std::vector<std::string> named = PathsNamed(message, base_);
        EXPECT_NE(std::find(named.begin(), named.end(), open), named.end()) << message;
        if (tmpdirThere) {
            for (const std::string& path : named) {
                EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)))
                    << path << " is gone: " << message;
            }
        }
        EXPECT_EQ(Entries(open), before);
        if (std::filesystem::exists(c.tmpdir)) {
            EXPECT_EQ(Entries(c.tmpdir), inside);
        }
    }
}

TEST_F(PrivateFolderTest, NameTakenInTheUsersOwnTemporaryDirectoryEndsStartUp) {
    // Only the user could have put it there: start-up ends as it does for any folder that
    // cannot be made.
    const std::string own = base_ + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    test::ScopedTempDirectory scoped(own);
    const std::string taken = NativeLibraries::LibraryFolderPath();
    ASSERT_EQ(taken, own + "/CorvaneUpgradeUtility");
    test::WriteFileBytes(taken, {1});
    EXPECT_THROW(NativeLibraries::ExtractAndLoadLibraries(
                     std::vector<std::string_view>{kFirstLibrary}, test::EmbeddedTestFiles()),
                 NativeLibraryError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace corvane
