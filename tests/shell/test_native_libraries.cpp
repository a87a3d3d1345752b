/*
 * Tests NativeLibraries::ExtractAndLoadLibraries, which copies named embedded resources into one
 * folder and loads them, reporting each step to a callback. The fixture gives every test a fresh
 * base folder and records the steps as (LibraryStep, file name) pairs, so each expectation is an
 * ordered list with Written or Reused, then Loaded, for each name. The cases cover an empty list,
 * first and repeated starts, and copies that differ in bytes or length. They also cover three ways
 * start-up ends with NativeLibraryError: a missing resource, a file the loader refuses, and a
 * folder that cannot be made. test::LoadedLibraryId shows which library the loader really holds at
 * a path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/fixtures/test_libraries.h"
#include "shell/native_libraries.h"
#include "shell/startup_step.h"

namespace corvane {
namespace {

using test::EmbeddedBytes;
using test::kEmptyFile;
using test::kFirstLibrary;
using test::kSecondLibrary;

// The defaulted == lets whole step vectors be compared with EXPECT_EQ.
struct Step {
    LibraryStep step;
    std::string name;
    bool operator==(const Step&) const = default;
};

// Lets gtest print a readable step on failure. The names array is indexed by the enum's integer
// value.
std::ostream& operator<<(std::ostream& os, const Step& s) {
    const char* names[] = {"Reused", "Written", "Loaded"};
    return os << names[static_cast<int>(s.step)] << " " << s.name;
}

class NativeLibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = test::MakeTestFolder();
        folder_ =
            (std::filesystem::path(base_) / std::string(NativeLibraries::AppFolderName)).string();
    }
    void TearDown() override { test::RemoveTestFolder(base_); }

    std::string PathOf(const std::string& name) const {
        return (std::filesystem::path(folder_) / name).string();
    }

    // One start: the steps taken, by file name.
    std::vector<Step> Start(const std::vector<std::string_view>& names,
                            const ResourceTable& resources = test::EmbeddedTestFiles()) {
        std::vector<Step> steps;
        NativeLibraries::ExtractAndLoadLibraries(
            names, resources, folder_, [&steps](LibraryStep step, const std::string& path) {
                steps.push_back({step, std::filesystem::path(path).filename().string()});
            });
        return steps;
    }

    std::string base_;
    std::string folder_;
};

// Each embedded resource must equal the file the build produced. The empty file is embedded with
// size 0. Find matches whole names only, so a name without its suffix, or an empty name, gives
// nullptr.
TEST(EmbeddedFiles, HoldTheBuiltFilesByteForByte) {
    struct Case {
        std::string name;
        std::string path;
    } cases[] = {{kFirstLibrary, SHELLTEST_FIRST_PATH},
                 {kSecondLibrary, SHELLTEST_SECOND_PATH},
                 {kEmptyFile, SHELLTEST_EMPTY_PATH}};
    ResourceTable table = test::EmbeddedTestFiles();
    for (const Case& c : cases) {
        const EmbeddedResource* resource = table.Find(c.name);
        ASSERT_NE(resource, nullptr) << c.name;
        std::vector<std::uint8_t> onDisk = test::ReadFileBytes(c.path);
        EXPECT_EQ(std::vector<std::uint8_t>(resource->Bytes().begin(), resource->Bytes().end()),
                  onDisk)
            << c.name;
    }
    EXPECT_GT(table.Find(kFirstLibrary)->size, 0u);
    EXPECT_EQ(table.Find(kEmptyFile)->size, 0u);
    EXPECT_EQ(table.Find("shelltest_first"), nullptr);  // names match whole
    EXPECT_EQ(table.Find(""), nullptr);
}

TEST(ProgramLibraries, EmptyListLeavesTheTemporaryDirectoryAlone) {
    // Qt binds nothing by name at start: the program's own list is empty.
    std::string base = test::MakeTestFolder();
    {
        test::ScopedTempDirectory scoped(base);
        std::ostringstream err;
        // The test switches the temporary directory to an empty folder. After the real program
        // list is processed, the folder is still empty, so nothing was created for an empty list.
        EXPECT_TRUE(RunStartupStep(NativeLibraries::LoadNativeLibraries, err));
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(base));
    test::RemoveTestFolder(base);
}

// Both orders run in fresh folders two levels deep, so missing parents must be made. Each name is
// Written, then Loaded, before the next name starts. Ids 1 and 2 stay with their libraries
// whatever the order.
TEST_F(NativeLibrariesTest, FirstStartWritesAndLoadsEachLibraryInListOrder) {
    struct Case {
        std::vector<std::string_view> names;
    } cases[] = {{{kFirstLibrary, kSecondLibrary}}, {{kSecondLibrary, kFirstLibrary}}};
    for (const Case& c : cases) {
        test::RemoveTestFolder(base_);
        base_ = test::MakeTestFolder();
        folder_ = (std::filesystem::path(base_) / "nested" / "CorvaneUpgradeUtility").string();

        std::vector<Step> expected;
        for (std::string_view name : c.names) {
            expected.push_back({LibraryStep::Written, std::string(name)});
            expected.push_back({LibraryStep::Loaded, std::string(name)});
        }
        EXPECT_EQ(Start(c.names), expected);
        for (std::string_view name : c.names) {
            EXPECT_EQ(test::ReadFileBytes(PathOf(std::string(name))),
                      EmbeddedBytes(std::string(name)));
        }
        // The loader holds these very files, and each is the library it should be.
        EXPECT_EQ(test::LoadedLibraryId(PathOf(kFirstLibrary)), 1);
        EXPECT_EQ(test::LoadedLibraryId(PathOf(kSecondLibrary)), 2);
    }
}

TEST_F(NativeLibrariesTest, IdenticalCopiesAreReusedAtEveryStartAndNeverWritten) {
    std::vector<std::string_view> names = {kFirstLibrary, kSecondLibrary};
    // Copies that an earlier run left, dated far back: any write would move the date to now.
    // (Dated before loading: Windows refuses to touch a loaded library, even its date.)
    const auto past = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // The copies left by an earlier run are written, then dated 400 days back. The date is floored
    // to whole seconds, so the time the filesystem stores compares equal, which the ASSERT checks.
    std::filesystem::create_directory(folder_);
    for (std::string_view name : names) {
        test::WriteFileBytes(PathOf(std::string(name)), EmbeddedBytes(std::string(name)));
        std::filesystem::last_write_time(PathOf(std::string(name)), past);
        ASSERT_EQ(std::filesystem::last_write_time(PathOf(std::string(name))), past);
    }
    const std::vector<Step> reused = {{LibraryStep::Reused, kFirstLibrary},
                                      {LibraryStep::Loaded, kFirstLibrary},
                                      {LibraryStep::Reused, kSecondLibrary},
                                      {LibraryStep::Loaded, kSecondLibrary}};
    // Two starts in a row both report Reused and then Loaded, and the dates never move, so neither
    // start wrote the files.
    for (int start = 1; start <= 2; ++start) {
        EXPECT_EQ(Start(names), reused) << "start " << start;
        for (std::string_view name : names) {
            EXPECT_EQ(std::filesystem::last_write_time(PathOf(std::string(name))), past)
                << name << ", start " << start;
        }
    }
    EXPECT_EQ(test::LoadedLibraryId(PathOf(kFirstLibrary)), 1);
    EXPECT_EQ(test::LoadedLibraryId(PathOf(kSecondLibrary)), 2);
}

// The first start writes both libraries; the second finds identical copies and only reuses and
// loads them.
TEST_F(NativeLibrariesTest, SecondStartFindsWhatTheFirstWroteAndWritesNothing) {
    std::vector<std::string_view> names = {kFirstLibrary, kSecondLibrary};
    Start(names);
    EXPECT_EQ(Start(names), (std::vector<Step>{{LibraryStep::Reused, kFirstLibrary},
                                               {LibraryStep::Loaded, kFirstLibrary},
                                               {LibraryStep::Reused, kSecondLibrary},
                                               {LibraryStep::Loaded, kSecondLibrary}}));
}

// Each case leaves a copy that differs from the embedded bytes. Every one must be rewritten with
// exactly `good` and then loaded. The size check keeps the first byte, the last byte and the
// half-length cut distinct. flipped toggles the lowest bit at one index.
TEST_F(NativeLibrariesTest, CopyThatDiffersInLengthOrAnyByteIsWrittenAgain) {
    const std::vector<std::uint8_t> good = EmbeddedBytes(kSecondLibrary);
    ASSERT_GT(good.size(), 16u);
    auto flipped = [&good](size_t at) {
        std::vector<std::uint8_t> v = good;
        v[at] ^= 0x01;
        return v;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> before;
    } cases[] = {
        {"first byte differs", flipped(0)},
        {"last byte differs", flipped(good.size() - 1)},
        {"cut short by an interrupted start", {good.begin(), good.begin() + good.size() / 2}},
        {"zero length", {}},
        {"one byte longer",
         [&good] {
             std::vector<std::uint8_t> v = good;
             v.push_back(0);
             return v;
         }()},
        {"another build's copy", EmbeddedBytes(kFirstLibrary)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder each time: a library that is loaded cannot be replaced on Windows.
        test::RemoveTestFolder(base_);
        base_ = test::MakeTestFolder();
        folder_ = (std::filesystem::path(base_) / "CorvaneUpgradeUtility").string();
        std::filesystem::create_directory(folder_);
        test::WriteFileBytes(PathOf(kSecondLibrary), c.before);

        EXPECT_EQ(Start({kSecondLibrary}),
                  (std::vector<Step>{{LibraryStep::Written, kSecondLibrary},
                                     {LibraryStep::Loaded, kSecondLibrary}}));
        EXPECT_EQ(test::ReadFileBytes(PathOf(kSecondLibrary)), good);
        EXPECT_EQ(test::LoadedLibraryId(PathOf(kSecondLibrary)), 2);
    }
}

// The missing name sits between two present ones. The first library is written and loaded, then
// the error, which names the missing file, ends start-up. Nothing is written for the missing name
// or for the library after it.
TEST_F(NativeLibrariesTest, MissingResourceEndsStartUpBeforeWritingOrLoadingIt) {
    const std::string missing = std::string("absent") + SHELLTEST_SUFFIX;
    std::vector<Step> steps;
    try {
        NativeLibraries::ExtractAndLoadLibraries(
            std::vector<std::string_view>{kFirstLibrary, missing, kSecondLibrary},
            test::EmbeddedTestFiles(), folder_,
            [&steps](LibraryStep step, const std::string& path) {
                steps.push_back({step, std::filesystem::path(path).filename().string()});
            });
        FAIL() << "start-up went on without " << missing;
    } catch (const NativeLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    // The library before it stays loaded; nothing of or after the missing one happened.
    EXPECT_EQ(steps, (std::vector<Step>{{LibraryStep::Written, kFirstLibrary},
                                        {LibraryStep::Loaded, kFirstLibrary}}));
    EXPECT_FALSE(std::filesystem::exists(PathOf(missing)));
    EXPECT_FALSE(std::filesystem::exists(PathOf(kSecondLibrary)));
    EXPECT_EQ(test::LoadedLibraryId(PathOf(kFirstLibrary)), 1);
}

// The resource is any bytes that are no library. sizeof includes the array's terminating zero, and
// std::begin and std::end cover the same range, so the expected file matches exactly what was
// written before loading failed.
TEST_F(NativeLibrariesTest, FileTheLoaderRefusesEndsStartUp) {
    const std::string name = std::string("garbage") + SHELLTEST_SUFFIX;
    static const std::uint8_t kGarbage[] = "MZ this is no library at all, only bytes";
    const EmbeddedResource resources[] = {{name.c_str(), kGarbage, sizeof kGarbage}};
    try {
        Start({name}, ResourceTable(resources));
        FAIL() << "a file that is no library was loaded";
    } catch (const NativeLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    // It was written before the loader saw it.
    EXPECT_EQ(test::ReadFileBytes(PathOf(name)),
              std::vector<std::uint8_t>(std::begin(kGarbage), std::end(kGarbage)));
}

// A regular file sits where the folder should be made, so making the folder fails and ends
// start-up. The file's bytes are left unchanged.
TEST_F(NativeLibrariesTest, FolderThatCannotBeMadeEndsStartUp) {
    // A file where the folder should be.
    test::WriteFileBytes(folder_, {1, 2, 3});
    EXPECT_THROW(Start({kFirstLibrary}), NativeLibraryError);
    EXPECT_EQ(test::ReadFileBytes(folder_), (std::vector<std::uint8_t>{1, 2, 3}));
}

// An empty list produces no steps and does not even create the folder.
TEST_F(NativeLibrariesTest, EmptyListTouchesNothing) {
    EXPECT_TRUE(Start({}).empty());
    EXPECT_FALSE(std::filesystem::exists(folder_));
}

}  // namespace
}  // namespace corvane
