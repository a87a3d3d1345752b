// The old multi-board package: its header checks, its report and board selection, and the
// openers that put the file on one of its sections.
#include <gtest/gtest.h>

#include "validation_harness.h"

namespace corvane::test {
namespace {

using Calls = std::vector<std::string>;

// Fixture for the old multi-board package, whose type byte is 240 (0xF0). Each test edits `spec`
// and then builds the file from it. The helpers below preset sentinel values and check the trail a
// broken header must leave.
class LegacyPackage : public ValidationHarness {
  protected:
    // Starts from its defaults. Tests change lengths, hcFlag, dates or kind before passing it to
    // LegacyPackageBytes or LegacyPackageHeader.
    LegacyPackageSpec spec;

    // Sentinels that no valid header yields (-5, 255, 4321). Comparing against them shows whether
    // validation stored a header field or left it alone.
    void PresetFields() {
        state.file.fileVersionMain = -5;
        state.file.fileVersionRA = -5;
        state.file.fileVersionDec = -5;
        state.file.fileVersionHC = -5;
        state.file.legacySectionSize.fill(-5);
        state.file.hcFlag = 255;
        state.file.imageSize = 4321;
    }
    // On a header that fails, the type is first shown as Firmware Package and then replaced by
    // Unknown with the invalid status. The stream ends closed, the select panel stays hidden and
    // legacyKind keeps 240.
    void ExpectBrokenLayout(const ValidationOutcome& outcome) {
        EXPECT_FALSE(outcome.valid);
        EXPECT_EQ(view.calls,
                  (Calls{"typePanel:0", "selectPanel:0", "selectPanel:0", "type:Firmware Package",
                         "type:Unknown", "status:Invalid file!", "typePanel:1"}));
        EXPECT_EQ(state.file.firmwareStream, nullptr);
        EXPECT_EQ(state.file.legacyKind, 240);
        EXPECT_FALSE(view.selectPanelVisible);
    }
};

// With hcFlag nonzero, all four dates are reported and the HC box is enabled. The six lengths are
// copied into legacySectionSize.
TEST_F(LegacyPackage, ValidPackageWithItsOwnHandControllerImage) {
    spec.lengths = {10, 20, 30, 40, 50, 60};
    spec.hcFlag = 7;
    Put(LegacyPackageBytes(spec));
    PresetFields();

    ValidationOutcome outcome = Validate();

    EXPECT_TRUE(outcome.valid);
    EXPECT_EQ(outcome.message, "");
    // The expected order unticks all five boxes first, then enables all five, then writes the
    // status, then shows the select panel before the type panel.
    EXPECT_EQ(view.calls,
              (Calls{"typePanel:0", "selectPanel:0", "selectPanel:0", "type:Firmware Package",
                     "check:Main=0", "check:RA=0", "check:Dec=0", "check:HC=0",
                     "check:Intelligent=0", "enable:Main=1", "enable:RA=1", "enable:Dec=1",
                     "enable:HC=1", "enable:Intelligent=1",
                     "status:Package verified!\r\n"
                     "Version of mainboard in the package:210315\r\n"
                     "Version of RA board in the package:220416\r\n"
                     "Version of Dec board in the package:230517\r\n"
                     "Version of 6155 HC in the package:240618\r\n",
                     "selectPanel:1", "typePanel:1"}));
    EXPECT_TRUE(state.file.legacyMode);
    EXPECT_EQ(state.file.legacyKind, 240);
    EXPECT_EQ(state.file.fileVersionMain, 210315);
    EXPECT_EQ(state.file.fileVersionRA, 220416);
    EXPECT_EQ(state.file.fileVersionDec, 230517);
    EXPECT_EQ(state.file.fileVersionHC, 240618);
    EXPECT_EQ(state.file.legacySectionSize, (std::array<int32_t, 6>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(state.file.hcFlag, 7);
    // Validating a package leaves imageSize as it was, here the preset 4321. The run sets it later
    // for the section it opens.
    EXPECT_EQ(state.file.imageSize, 4321);
    // The header is 1024 bytes long, so section 0 begins at offset 1024 and the stream waits on
    // its first byte.
    EXPECT_EQ(StreamPosition(), 1024);
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), LegacySectionByte(0));
}

// With hcFlag zero, the first date is labelled as the HC version and only three lines are shown.
// The HC box stays disabled while the others are enabled.
TEST_F(LegacyPackage, FlagZeroShowsThreeLinesAndDisablesTheHandControllerBox) {
    spec.hcFlag = 0;
    // Year 99 is within the accepted range, so this date passes its check even though it is not
    // reported.
    spec.dates[3] = {99, 12, 31};
    Put(LegacyPackageBytes(spec));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(view.statusText,
              "Package verified!\r\n"
              "Version of HC in the package:210315\r\n"
              "Version of RA board in the package:220416\r\n"
              "Version of Dec board in the package:230517\r\n");
    EXPECT_FALSE(view.IsEnabled(CheckBoxId::HC));
    EXPECT_TRUE(view.IsEnabled(CheckBoxId::Main));
    EXPECT_TRUE(view.IsEnabled(CheckBoxId::Intelligent));
    EXPECT_EQ(state.file.hcFlag, 0);
    // The fourth date is still read and stored.
    EXPECT_EQ(state.file.fileVersionHC, 991231);
}

// The second half validates again with hcFlag 0 in the same fixture, so the status text must be
// fully rewritten, not appended to.
TEST_F(LegacyPackage, ChineseTexts) {
    SetChinese(true);
    spec.hcFlag = 1;
    Put(LegacyPackageBytes(spec));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(view.fileTypeText, "固件程序包");
    EXPECT_EQ(view.statusText,
              "文件包已校验!\r\n文件包的主板版本:210315\r\n文件包的赤经板版本:220416\r\n"
              "文件包的赤纬板版本:230517\r\n文件包的6155手柄版本:240618\r\n");

    spec.hcFlag = 0;
    Put(LegacyPackageBytes(spec));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(view.statusText,
              "文件包已校验!\r\n文件包的手柄版本:210315\r\n文件包的赤经板版本:220416\r\n"
              "文件包的赤纬板版本:230517\r\n");
}

// The handler disables HC and Main each time a box is unticked. All five boxes ending enabled
// proves the enabling step runs after every untick.
TEST_F(LegacyPackage, TickedBoxesAreUntickedAndTheEnablingComesLast) {
    spec.hcFlag = 2;
    Put(LegacyPackageBytes(spec));
    view.checked = {true, true, true, true, true};
    view.enabled = {false, false, false, false, false};
    std::vector<std::string> changes;
    // A handler that, like a click would, changes other boxes' enabling.
    view.onCheckedChanged = [&](CheckBoxId box, bool value) {
        changes.push_back(std::string(CheckBoxName(box)) + (value ? "=1" : "=0"));
        view.SetCheckBoxEnabled(CheckBoxId::HC, false);
        view.SetCheckBoxEnabled(CheckBoxId::Main, false);
    };
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(changes,
              (std::vector<std::string>{"Main=0", "RA=0", "Dec=0", "HC=0", "Intelligent=0"}));
    EXPECT_EQ(view.checked, (std::array<bool, 5>{}));
    EXPECT_EQ(view.enabled, (std::array<bool, 5>{true, true, true, true, true}));
}

// The rule is 1024 plus the sum of the six lengths at most the file length, with the sum taken
// without 32-bit wrap. For example, 0xFFFFFFFF + 1 would be 0 in 32 bits and fit a 1025-byte file,
// yet it must fail.
TEST_F(LegacyPackage, SectionsMustFitInTheFile) {
    struct Case {
        const char* what;
        std::array<uint32_t, 6> lengths;
        int64_t extra;  // file length minus 1024 + the lengths
        bool valid;
    } cases[] = {
        {"all lengths zero, 1025 bytes", {0, 0, 0, 0, 0, 0}, 1, true},
        {"exact fit", {100, 0, 7, 0, 0, 1}, 0, true},
        {"rest of the file never read", {100, 0, 7, 0, 0, 1}, 500, true},
        {"one byte over", {100, 0, 7, 0, 0, 1}, -1, false},
        {"top bit set", {0, 0, 0x80000000u, 0, 0, 0}, 0, false},
        {"would wrap to zero in 32 bits", {0xFFFFFFFFu, 1, 0, 0, 0, 0}, 0, false},
        {"all at most",
         {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
         0,
         false},
    };
    for (const Case& c : cases) {
        spec.lengths = c.lengths;
        spec.hcFlag = 9;
        // The expected length is summed in 64 bits. The six lengths can together exceed 2^32, as
        // in the all-at-most case.
        int64_t length = 1024 + c.extra;
        for (uint32_t l : c.lengths) {
            length += l;
        }
        // The three cases with huge lengths would need gigabyte files. A 1025-byte file is still
        // too short for them, so they stay invalid.
        if (length < 1025 || length > 4096) {
            length = 1025;  // beyond any sensible size: a small file is enough
        }
        Put(LegacyPackageHeader(spec), static_cast<uint64_t>(length));
        PresetFields();
        ValidationOutcome outcome = Validate();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome.valid, c.valid);
        // Versions, lengths and flag are written whether the sections fit or not.
        EXPECT_EQ(state.file.fileVersionMain, 210315);
        EXPECT_EQ(state.file.hcFlag, 9);
        for (size_t i = 0; i < 6; ++i) {
            // The stored int32 is the raw bit pattern of the header field. So 0xFFFFFFFF is
            // expected as -1 and 0x80000000 as INT32_MIN.
            EXPECT_EQ(state.file.legacySectionSize[i], static_cast<int32_t>(c.lengths[i]));
        }
        if (c.valid) {
            EXPECT_EQ(StreamPosition(), 1024);
        } else {
            ExpectBrokenLayout(outcome);
        }
    }
}

// A 104857600-byte file, with section 0 filling everything after the header, is accepted. One byte
// more fails the size rule in the old-file tests.
TEST_F(LegacyPackage, LargestFilePassesTheSizeRule) {
    spec.lengths = {104857600 - 1024, 0, 0, 0, 0, 0};
    Put(LegacyPackageHeader(spec), 104857600);
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(state.file.legacySectionSize[0], 104857600 - 1024);
}

// Years 21 to 99, months 1 to 12 and days 1 to 31 are accepted for each of the four dates, with no
// per-month day count: {30, 2, 31} passes.
TEST_F(LegacyPackage, EveryDateIsCheckedYearsFromTwentyOne) {
    struct Case {
        size_t which;
        Date date;
        bool valid;
    } cases[] = {
        {0, {20, 1, 1}, false},  {0, {21, 1, 1}, true},  {1, {20, 6, 6}, false},
        {2, {20, 6, 6}, false},  {3, {20, 6, 6}, false}, {3, {99, 12, 31}, true},
        {3, {100, 1, 1}, false}, {1, {30, 0, 1}, false}, {2, {30, 13, 1}, false},
        {3, {30, 2, 0}, false},  {0, {30, 2, 31}, true}, {1, {30, 2, 32}, false},
    };
    for (const Case& c : cases) {
        // A fresh spec per case means only the one date under test is broken.
        LegacyPackageSpec s;
        s.hcFlag = 0;  // the fourth date is required even then
        s.dates[c.which] = c.date;
        Put(LegacyPackageBytes(s));
        PresetFields();
        // Ticked boxes show whether a failing date check still reaches the unticking step.
        view.checked = {true, true, true, true, true};
        ValidationOutcome outcome = Validate();
        SCOPED_TRACE(::testing::Message() << "date " << c.which << " " << int{c.date.year} << "-"
                                          << int{c.date.month} << "-" << int{c.date.day});
        EXPECT_EQ(outcome.valid, c.valid);
        if (!c.valid) {
            ExpectBrokenLayout(outcome);
            // Nothing of the header is stored and the boxes are as they were.
            EXPECT_EQ(state.file.fileVersionMain, -5);
            EXPECT_EQ(state.file.legacySectionSize[0], -5);
            EXPECT_EQ(state.file.hcFlag, 255);
            EXPECT_EQ(view.checked, (std::array<bool, 5>{true, true, true, true, true}));
        }
    }
}

// Validates a package with sections of 10 to 60 bytes, then closes the stream and sets imageSize
// to -1. Every opener must therefore reopen the held file and write imageSize itself.
class LegacySections : public LegacyPackage {
  protected:
    void SetUp() override {
        spec.lengths = {10, 20, 30, 40, 50, 60};
        path = Put(LegacyPackageBytes(spec));
        ASSERT_TRUE(Validate().valid);
        CloseFirmwareFile(state);
        state.file.imageSize = -1;
    }
    std::string path;
};

// Section n begins at 1024 plus the lengths of sections before it. For example, section 3 is at
// 1024 + 10 + 20 + 30 = 1084.
TEST_F(LegacySections, EachOpenerStopsOnTheFirstByteOfItsSection) {
    OpenLegacyPackage(state);
    EXPECT_EQ(StreamPosition(), 1024);
    EXPECT_EQ(state.file.imageSize, -1);  // the run sets it for section 0 itself
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), LegacySectionByte(0));

    struct Case {
        void (*open)(ProgramState&);
        int section;
        int64_t position;
    } cases[] = {
        {OpenLegacySection1, 1, 1034}, {OpenLegacySection2, 2, 1054}, {OpenLegacySection3, 3, 1084},
        {OpenLegacySection4, 4, 1124}, {OpenLegacySection5, 5, 1174},
    };
    for (const Case& c : cases) {
        c.open(state);
        EXPECT_EQ(StreamPosition(), c.position) << c.section;
        // Each numbered opener sets imageSize to its own section's length, unlike
        // OpenLegacyPackage.
        EXPECT_EQ(state.file.imageSize, spec.lengths[static_cast<size_t>(c.section)]) << c.section;
        EXPECT_EQ(state.file.firmwareStream->ReadByte(), LegacySectionByte(c.section)) << c.section;
    }
}

// With every length zero, every section starts at 1024. This test validates a new file in place of
// the one from SetUp.
TEST_F(LegacySections, EmptySectionsLeaveTheStreamAfterTheHeader) {
    spec.lengths = {0, 0, 0, 0, 0, 0};
    Put(LegacyPackageHeader(spec), 1025);
    ASSERT_TRUE(Validate().valid);
    OpenLegacySection3(state);
    EXPECT_EQ(StreamPosition(), 1024);
    EXPECT_EQ(state.file.imageSize, 0);
}

// After the cut, section 5 would start at 1174, past the 1100-byte end, so its skip throws.
// Section 2, at 1054, can still be reached. At 1000 bytes even the header cannot be skipped.
TEST_F(LegacySections, FileShortenedAfterValidation) {
    CutHeldFile(path, 1100);
    EXPECT_THROW(OpenLegacySection5(state), FileError);
    // The length was set before the skip failed; the stream stays open.
    EXPECT_EQ(state.file.imageSize, 60);
    EXPECT_NE(state.file.firmwareStream, nullptr);
    // One failed opener does not leave the state unusable for the next.
    EXPECT_NO_THROW(OpenLegacySection2(state));

    CutHeldFile(path, 1000);
    EXPECT_THROW(OpenLegacyPackage(state), FileError);
    EXPECT_NE(state.file.firmwareStream, nullptr);
}

// Each row holds a negative length or two lengths whose sum exceeds INT32_MAX. In the last row the
// lengths skipped sum to zero, so the throw must come from section 5's own length.
TEST_F(LegacySections, LengthsThatCannotBeSkippedRaiseAnError) {
    // Lengths left by a package that failed its section rule never wrap around.
    const std::array<int32_t, 6> kBad[] = {
        {INT32_MIN, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0},   {INT32_MAX, INT32_MAX, 0, 0, 0, 0},
        {INT32_MAX, 1, 0, 0, 0, 0}, {-10, 20, 0, 0, 0, 0}, {0, 0, 0, 0, 0, INT32_MIN},
    };
    for (const auto& sizes : kBad) {
        state.file.legacySectionSize = sizes;
        // Any std::exception is accepted here, not only FileError.
        EXPECT_THROW(OpenLegacySection5(state), std::exception);
    }
    // A broken length further on does not stop the sections before it.
    state.file.legacySectionSize = {10, 20, 30, 40, 50, INT32_MIN};
    OpenLegacySection2(state);
    // 1024 + 10 + 20 = 1054. Section 5's broken length is never looked at.
    EXPECT_EQ(StreamPosition(), 1054);
    EXPECT_EQ(state.file.imageSize, 30);
}

}  // namespace
}  // namespace corvane::test
