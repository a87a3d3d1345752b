// The entry validator and the multi-part package.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "validation_harness.h"

namespace corvane::test {
namespace {

using Calls = std::vector<std::string>;

// The status shown for an invalid file, in English and in Chinese.
constexpr char kInvalidEn[] = "Invalid file!";
constexpr char kInvalidZh[] = "不能识别的文件！";

// Fixture for the new-format package. Its helpers prove which old-file fields the validator must
// leave alone, and what a failing package leaves behind.
class PackageValidation : public ValidationHarness {
  protected:
    // Values this validator must leave alone.
    void PresetUntouchedFields() {
        state.file.imageSize = 4321;
        state.file.hcFlag = 7;
        state.file.legacySectionSize = {1, 2, 3, 4, 5, 6};
        state.file.fileVersionMain = 11;
        state.file.fileVersionRA = 12;
        state.file.fileVersionDec = 13;
        state.file.fileVersionHC = 14;
    }
    // Checks each value set by PresetUntouchedFields.
    void ExpectUntouchedFields() {
        EXPECT_EQ(state.file.imageSize, 4321);
        EXPECT_EQ(state.file.hcFlag, 7);
        EXPECT_EQ(state.file.legacySectionSize, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(state.file.fileVersionMain, 11);
        EXPECT_EQ(state.file.fileVersionRA, 12);
        EXPECT_EQ(state.file.fileVersionDec, 13);
        EXPECT_EQ(state.file.fileVersionHC, 14);
    }
    // A package that fails shows only the status after the two hiding calls: no type label and no
    // "typePanel:1", unlike an old file. Nothing stays open or held, and legacyMode is false.
    void ExpectInvalid(const ValidationOutcome& outcome) {
        EXPECT_FALSE(outcome.valid);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0", "status:Invalid file!"}));
        EXPECT_EQ(state.file.firmwareStream, nullptr);
        EXPECT_EQ(state.file.validatedFile, nullptr);
        EXPECT_FALSE(state.file.legacyMode);
    }
};

// A 256-byte main header is followed by one 256-byte header per part, so after two parts the
// stream sits at 768. Every part's id, length, version and header bytes must land in the table.
TEST_F(PackageValidation, ValidPackageReportsEveryPartAndFillsTheTable) {
    const std::vector<PackagePart> parts = {{20, 5000, 7}, {33, 5240, 123}};
    const std::string path = Put(PackageBytes(parts));
    PresetUntouchedFields();
    // Leftovers of an earlier old-file check. A package check must reset them to false and 0.
    state.file.legacyMode = true;
    state.file.legacyKind = 208;

    ValidationOutcome outcome = Validate();

    EXPECT_TRUE(outcome.valid);
    EXPECT_EQ(outcome.message, "");
    // Unlike an old file, neither panel is shown again, so both stay hidden.
    EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0",
                                 "status:Package verified!\r\nPart 1 Version:000007\r\nPart 2 "
                                 "Version:000123\r\n"}));
    EXPECT_FALSE(view.fileTypePanelVisible);
    EXPECT_FALSE(view.selectPanelVisible);
    EXPECT_EQ(state.file.firmwareFileName, path);
    EXPECT_FALSE(state.file.legacyMode);
    EXPECT_EQ(state.file.legacyKind, 0);
    EXPECT_EQ(state.parts.partCount, 2);
    EXPECT_EQ(state.parts.partIds[0], 20);
    EXPECT_EQ(state.parts.partIds[1], 33);
    EXPECT_EQ(state.parts.partLengths[0], 5000);
    EXPECT_EQ(state.parts.partLengths[1], 5240);
    EXPECT_EQ(state.parts.partVersions[0], 7);
    EXPECT_EQ(state.parts.partVersions[1], 123);
    for (int part = 0; part < 2; ++part) {
        // All 256 bytes of each part header are compared one by one against what the builder
        // wrote.
        for (int o = 0; o < 256; ++o) {
            ASSERT_EQ(state.parts.partHeaders[static_cast<size_t>(part)][static_cast<size_t>(o)],
                      PartHeaderByte(part, o))
                << part << " " << o;
        }
    }
    // Open just behind the last header block.
    EXPECT_EQ(StreamPosition(), 256 + 256 * 2);
    ExpectUntouchedFields();
}

// The Chinese report puts an empty line after the first line, which the English one does not.
TEST_F(PackageValidation, ChineseReportHasOneMoreEmptyLine) {
    Put(PackageBytes({{20, 5000, 7}, {33, 5240, 123}}));
    SetChinese(true);
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(view.statusText, "文件包已校验!\r\n\r\n第1部分版本:000007\r\n第2部分版本:000123\r\n");
}

// Versions are zero-padded to six digits. Longer ones are shown whole, up to the eight digits an
// entry holds: 5 gives "000005", 1234567 stays "1234567".
TEST_F(PackageValidation, VersionIsShownWithAtLeastSixDigits) {
    struct Case {
        uint32_t version;
        const char* shown;
    } cases[] = {{0, "000000"},        {5, "000005"},          {123456, "123456"},
                 {1234567, "1234567"}, {10000000, "10000000"}, {99999999, "99999999"}};
    for (const Case& c : cases) {
        Put(PackageBytes({{20, 10240, c.version}}));
        ASSERT_TRUE(Validate().valid) << c.version;
        EXPECT_EQ(view.statusText,
                  std::string("Package verified!\r\nPart 1 Version:") + c.shown + "\r\n");
        EXPECT_EQ(state.parts.partVersions[0], static_cast<int32_t>(c.version));
    }
}

// A package must be between 16384 and 16777216 bytes and exactly 6144 plus the sum of its part
// lengths. For example, one 10240-byte part gives 6144 + 10240 = 16384.
TEST_F(PackageValidation, FileLengthLimitsAndExactFit) {
    struct Case {
        const char* what;
        uint32_t partLength;
        int64_t lengthDelta;  // file length minus 6144 + part length
        bool valid;
    } cases[] = {
        {"16384 bytes, the least", 10240, 0, true},
        {"16777216 bytes, the most", 16777216 - 6144, 0, true},
        {"16777217 bytes", 16777217 - 6144, 0, false},
        {"16383 bytes", 10239, 0, false},
        {"one byte longer than the parts", 20000, +1, false},
        {"one byte shorter than the parts", 20000, -1, false},
    };
    for (const Case& c : cases) {
        const std::vector<PackagePart> parts = {{20, c.partLength, 1}};
        // The header and the file length are given separately, so the length can be set one byte
        // off the parts' sum.
        Put(PackageHeader(parts),
            static_cast<uint64_t>(static_cast<int64_t>(PackageLength(parts)) + c.lengthDelta));
        ValidationOutcome outcome = Validate();
        EXPECT_EQ(outcome.valid, c.valid) << c.what;
        EXPECT_EQ(state.file.firmwareStream != nullptr, c.valid) << c.what;
        // Only a valid file stays held for the run.
        EXPECT_EQ(state.file.validatedFile != nullptr, c.valid) << c.what;
        EXPECT_EQ(view.statusText.starts_with("Package verified!"), c.valid) << c.what;
    }
}

// A header that is good in itself, in a file one byte too short for the length rule.
TEST_F(PackageValidation, TooShortFileIsRefusedBeforeAnyRead) {
    // A good header in a file of 16383 bytes: the length rule fails first, nothing is read.
    const std::vector<PackagePart> parts = {{20, 10239, 1}};
    Put(PackageHeader(parts), PackageLength(parts));
    // Every byte of rxBuf is filled with 0x5C. Finding the fill untouched proves no header was
    // read into the link buffer.
    state.link.rxBuf.fill(0x5C);
    ExpectInvalid(Validate());
    EXPECT_EQ(state.parts.partCount, 0);
    EXPECT_EQ(state.link.rxBuf[0], 0x5C);
    EXPECT_EQ(state.link.rxBuf[1], 0x5C);
}

// Format versions 4 and 6 are refused, as are a part count of 0 or 22 and a nonzero reserved byte.
// The preset 9 must become 0, so partCount is reset before the header is read.
TEST_F(PackageValidation, HeaderRules) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        int32_t partCountAfter;
    } cases[] = {
        {"format version 4", 1, 4, 0}, {"format version 6", 1, 6, 0}, {"part count 0", 2, 0, 0},
        {"part count 22", 2, 22, 0},   {"reserved byte 1", 3, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = PackageBytes(MinimalPackage());
        bytes[c.offset] = c.value;
        Put(bytes);
        state.parts.partCount = 9;
        ExpectInvalid(Validate());
        EXPECT_EQ(state.parts.partCount, c.partCountAfter) << c.what;
    }
}

// 21 parts are the most accepted. Their headers end at 256 + 256 × 21 = 5632, and 21 × 500 + 6144
// = 16644 passes the length rule.
TEST_F(PackageValidation, TwentyOnePartsFillTheEntryArea) {
    std::vector<PackagePart> parts;
    for (int i = 0; i < 21; ++i) {
        parts.push_back({static_cast<uint8_t>(20 + i), 500, static_cast<uint32_t>(i)});
    }
    Put(PackageBytes(parts));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(state.parts.partCount, 21);
    EXPECT_EQ(state.parts.partIds[20], 40);
    EXPECT_EQ(state.parts.partVersions[20], 20);
    EXPECT_EQ(state.parts.partHeaders[20][255], PartHeaderByte(20, 255));
    EXPECT_EQ(StreamPosition(), 256 + 256 * 21);
    EXPECT_NE(view.statusText.find("Part 21 Version:000020\r\n"), std::string::npos);

    // A later, smaller package leaves the higher rows as they were.
    Put(PackageBytes({{99, 10240, 1}}), UINT64_MAX, "small.bin");
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(state.parts.partCount, 1);
    EXPECT_EQ(state.parts.partIds[0], 99);
    EXPECT_EQ(state.parts.partIds[20], 40);
}

// Each of the eight version digits must be 0 to 9, and a length of 0 is refused. The id and length
// of the broken entry are kept. The version is stored only once every digit passes, yet before the
// length is checked. Entry 2 is not read.
TEST_F(PackageValidation, EntryRulesKeepWhatWasReadBeforeTheFailure) {
    struct Case {
        const char* what;
        size_t entryByte;  // inside entry 1
        uint8_t value;
        bool versionStored;
    } cases[] = {
        {"digit d0 is 10", 4, 10, false},
        {"digit d7 is 10", 11, 10, false},
        {"digit d3 is 255", 7, 255, false},
        {"length 0", 1, 0, true},
    };
    for (const Case& c : cases) {
        // Part 2's length of 1 keeps the total at 6144 + 10241 = 16385, so only the broken entry
        // can fail.
        std::vector<PackagePart> parts = {{20, 5000, 1}, {21, 5240, 2}, {22, 1, 3}};
        std::vector<uint8_t> bytes = PackageBytes(parts);
        uint8_t* entry = bytes.data() + PackageEntryOffset(1);
        if (c.entryByte == 1) {
            // The length occupies entry bytes 1 to 3, so all three are zeroed.
            entry[1] = entry[2] = entry[3] = 0;
        } else {
            entry[c.entryByte] = c.value;
        }
        Put(bytes);
        // Sentinels that show which fields of entries 1 and 2 the validator wrote.
        state.parts.partVersions.fill(-1);
        state.parts.partIds.fill(0);
        ExpectInvalid(Validate());
        EXPECT_EQ(state.parts.partCount, 3) << c.what;
        EXPECT_EQ(state.parts.partIds[1], 21) << c.what;
        EXPECT_EQ(state.parts.partLengths[1], c.entryByte == 1 ? 0 : 5240) << c.what;
        EXPECT_EQ(state.parts.partVersions[1], c.versionStored ? 2 : -1) << c.what;
        // The entry after the broken one is not read.
        EXPECT_EQ(state.parts.partIds[2], 0) << c.what;
    }
}

// Part ids are not checked. 0, 255 and a repeated id are all stored as given.
TEST_F(PackageValidation, AnyPartIdIsAcceptedDuplicatesToo) {
    Put(PackageBytes({{0, 4000, 1}, {255, 3000, 2}, {0, 3240, 3}}));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(state.parts.partIds[0], 0);
    EXPECT_EQ(state.parts.partIds[1], 255);
    EXPECT_EQ(state.parts.partIds[2], 0);
}

// Only the applied-language value that SetChinese(true) sets gives Chinese text. The values 0, 2
// and 99 all fall back to English.
TEST_F(PackageValidation, InvalidTextFollowsTheAppliedLanguage) {
    std::vector<uint8_t> bytes = PackageBytes(MinimalPackage());
    bytes[1] = 4;
    Put(bytes);
    SetChinese(true);
    EXPECT_FALSE(Validate().valid);
    EXPECT_EQ(view.statusText, kInvalidZh);
    for (int32_t language : {0, 2, 99}) {
        state.app.appliedLanguage = language;
        EXPECT_FALSE(Validate().valid);
        EXPECT_EQ(view.statusText, kInvalidEn) << language;
    }
}

// The user may switch the language while a check runs off the UI thread. Every text of one check
// is in the language applied when it began, exactly as that language's check alone shows them;
// the old-file validator a package check hands over to keeps those texts too. Switching to the
// other language for good catches a fresh look at the language after any number of calls;
// flipping at every call catches texts that mix the two.
TEST_F(PackageValidation, LanguageSwitchesDuringTheCheckKeepTheStartingLanguage) {
    LegacyPackageSpec brokenDate;
    brokenDate.dates[2] = {20, 1, 1};
    std::vector<uint8_t> brokenPackage = PackageBytes(MinimalPackage());
    brokenPackage[1] = 4;
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"package", PackageBytes({{20, 5000, 7}, {33, 5240, 123}})},
        {"broken package", brokenPackage},
        {"old multi-board package", LegacyPackageBytes({})},
        {"old package with a broken date", LegacyPackageBytes(brokenDate)},
        {"hand-controller file", HandControllerBytes({21, 3, 15}, 2000)},
        {"old file of a refused type", std::vector<uint8_t>(2000, 0xE0)},
    };
    // Returns the Chinese constant for the English one and the English constant for anything else.
    const auto other = [](int32_t language) {
        return language == kLanguageChinese ? kLanguageEnglish : kLanguageChinese;
    };
    const struct Switch {
        const char* what;
        std::function<void(ProgramState&, int32_t start)> atEveryCall;
    } switches[] = {
        {"flipped at every call",
         [&other](ProgramState& s, int32_t) {
             s.app.appliedLanguage = other(s.app.appliedLanguage);
         }},
        {"switched for good at the first call",
         [&other](ProgramState& s, int32_t start) { s.app.appliedLanguage = other(start); }},
    };
    using Shown = std::pair<std::string, std::string>;  // file type, status
    // Clears both texts first, so a text that this check does not write cannot be carried over
    // from the previous one.
    auto check = [this](const std::vector<uint8_t>& bytes, int32_t language) {
        Put(bytes);
        view.fileTypeText.clear();
        view.statusText.clear();
        state.app.appliedLanguage = language;
        Validate();
        return Shown{view.fileTypeText, view.statusText};
    };
    for (const Case& c : cases) {
        const Shown english = check(c.bytes, kLanguageEnglish);
        const Shown chinese = check(c.bytes, kLanguageChinese);
        // A case whose status reads the same in both languages could not show a switch, so it
        // stops the test.
        ASSERT_NE(english.second, chinese.second) << c.what;
        for (const int32_t start : {kLanguageEnglish, kLanguageChinese}) {
            const Shown& expected = start == kLanguageChinese ? chinese : english;
            for (const Switch& sw : switches) {
                // Runs at each call the validator makes on the view and changes the applied
                // language under it.
                view.onEveryCall = [this, &sw, start] { sw.atEveryCall(state, start); };
                const Shown shown = check(c.bytes, start);
                // Cleared so the next case's reference checks run without switching.
                view.onEveryCall = nullptr;
                EXPECT_EQ(shown, expected)
                    << c.what << ", starting in " << start << ", " << sw.what << ": type \""
                    << shown.first << "\", status \"" << shown.second << "\"";
            }
        }
    }
}

// An empty file ends with legacyKind -1. Any other first byte is stored as the old type, and 0xAB
// is then shown as Unknown.
TEST_F(PackageValidation, NonPackageFirstByteGoesToTheOldFileValidator) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t legacyKind;
    } cases[] = {
        {"empty file", {}, -1},
        {"package but for its first byte",
         [] {
             auto b = PackageBytes(MinimalPackage());
             b[0] = 0xAB;
             return b;
         }(),
         0xAB},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        ValidationOutcome outcome = Validate();
        EXPECT_FALSE(outcome.valid) << c.what;
        EXPECT_EQ(outcome.message, "") << c.what;
        EXPECT_TRUE(state.file.legacyMode) << c.what;
        EXPECT_EQ(state.file.legacyKind, c.legacyKind) << c.what;
        EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0", "selectPanel:0",
                                     "type:Unknown", "status:Invalid file!", "typePanel:1"}))
            << c.what;
        EXPECT_EQ(state.file.firmwareStream, nullptr) << c.what;
    }
}

// An empty name, a missing path or a folder yields "File not found!" in outcome.message. The
// status is never written. Part count and the old-file fields are still reset, and the name is
// recorded.
TEST_F(PackageValidation, MissingFileShowsAMessageAndLeavesTheStatusAlone) {
    const std::string folder = Utf8FromPath(dir.Path());
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {
        {"empty name box", ""},
        {"no such file", dir.File("missing.bin")},
        {"a folder", folder},
    };
    for (const Case& c : cases) {
        view.fileName = c.name;
        state.parts.partCount = 3;
        state.file.legacyMode = true;
        state.file.legacyKind = 240;
        ValidationOutcome outcome = Validate();
        EXPECT_FALSE(outcome.valid) << c.what;
        EXPECT_EQ(outcome.message, "File not found!") << c.what;
        EXPECT_EQ(view.calls, (Calls{"typePanel:0", "selectPanel:0"})) << c.what;
        EXPECT_EQ(state.file.firmwareFileName, c.name) << c.what;
        EXPECT_EQ(state.file.firmwareStream, nullptr) << c.what;
        EXPECT_EQ(state.parts.partCount, 0) << c.what;
        EXPECT_FALSE(state.file.legacyMode) << c.what;
        EXPECT_EQ(state.file.legacyKind, 0) << c.what;
    }
}

// Folder and file names outside ASCII must round-trip through validation unchanged.
TEST_F(PackageValidation, NonAsciiFolderAndFileNames) {
    TempDir chinese("固件 文件夹");
    const std::string path = chinese.File("升级包.bin");
    WriteFile(path, PackageBytes(MinimalPackage()));
    view.fileName = path;
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(state.file.firmwareFileName, path);

    // Opening afresh on a part reads the file held since the check.
    OpenFirmwareFile(state);
    // Part images begin at 6144, right after the header area.
    EXPECT_EQ(StreamPosition(), 6144);
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), PackageImageByte(0));
}

// Records what the state looked like when the validator first spoke to the window.
class FirstCallView : public FakeValidationView {
  public:
    // Keeps a reference to the state, which must outlive this view.
    explicit FirstCallView(const ProgramState& s) : state_(s) {}
    // Each value starts as the opposite of what the test expects, so a check that never calls the
    // view fails.
    bool seen = false;
    bool streamWasOpen = true;
    bool fileWasHeld = true;
    int32_t partCountSeen = -1;
    // "typePanel:0" is the first call in every expected trail, so the state is captured here,
    // before the validator has told the window anything.
    void SetFileTypePanelVisible(bool visible) override {
        if (!seen) {
            seen = true;
            streamWasOpen = state_.file.firmwareStream != nullptr;
            fileWasHeld = state_.file.validatedFile != nullptr;
            partCountSeen = state_.parts.partCount;
        }
        // Forwards to the base so the call is still recorded and the panel updated.
        FakeValidationView::SetFileTypePanelVisible(visible);
    }

  private:
    const ProgramState& state_;
};

// The stream and held file from the first check must already be closed, and partCount reset, when
// the second check first speaks to its view.
TEST_F(PackageValidation, SecondValidationClosesTheFirstFileFirst) {
    Put(PackageBytes({{20, 5000, 7}, {33, 5240, 123}}));
    ASSERT_TRUE(Validate().valid);
    ASSERT_NE(state.file.firmwareStream, nullptr);
    ASSERT_NE(state.file.validatedFile, nullptr);

    FirstCallView second(state);
    second.fileName = dir.File("missing.bin");
    // ValidateFile is called directly so the second check reports to the recording view instead of
    // the fixture's own.
    ValidationOutcome outcome = ValidateFile(state, second);
    EXPECT_EQ(outcome.message, "File not found!");
    EXPECT_TRUE(second.seen);
    EXPECT_FALSE(second.streamWasOpen);
    EXPECT_FALSE(second.fileWasHeld);
    EXPECT_EQ(second.partCountSeen, 0);
}

}  // namespace
}  // namespace corvane::test
