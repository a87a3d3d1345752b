// Old files: the type byte, the size rule and the hand-controller file.
#include <gtest/gtest.h>

#include "validation_harness.h"

namespace corvane::test {
namespace {

using Calls = std::vector<std::string>;

// Two-digit form for the valid date parts, for example 5 becomes "05" and 31 stays "31".
std::string ZeroPadded2(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Fixture for old files. The expected view calls are built from the fixed prefix that appears
// before the old-file branch starts.
class LegacyValidation : public ValidationHarness {
  protected:
    // The calls of the entry validator before it hands an old file over, then step 1's.
    static Calls Prefix() { return {"typePanel:0", "selectPanel:0", "selectPanel:0"}; }
    // Returns the prefix followed by the given calls, in order.
    static Calls With(Calls calls) {
        Calls all = Prefix();
        all.insert(all.end(), calls.begin(), calls.end());
        return all;
    }
};

// One refused type byte with the type label and status text expected in English and in Chinese.
struct TypeRow {
    uint8_t type;
    const char* typeEn;
    const char* typeZh;
    const char* statusEn;
    const char* statusZh;
};

// The old board bytes 0xE0, 0xA0 and 0xB0 get a board-specific status. 0xC0 and the four catalog
// bytes share the old-format status. The last six bytes are shown as Unknown.
const TypeRow kRefusedTypes[] = {
    {0xE0, "Main Board (Old)", "主板(旧)",
     "Firmware of main board for this mount could only be upgraded by Corvane Upgrade Utility "
     "1.xx.",
     "必须要用科维升级工具1.xx版本才能升级此文件。"},
    {0xA0, "RA Board (Old)", "赤经板(旧)",
     "Firmware of RA board for this mount could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级此文件。"},
    {0xB0, "Dec Board (Old)", "赤纬板(旧)",
     "Firmware of Dec board for this mount could only be upgraded by Corvane Upgrade Utility "
     "1.xx.",
     "必须要用科维升级工具1.xx版本才能升级此文件。"},
    {0xC0, "Focuser (Old)", "调焦座(旧)",
     "Old format file could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级旧格式的文件。"},
    {0x01, "Star Catalog (Old)", "星表(旧)",
     "Old format file could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级旧格式的文件。"},
    {0x10, "Star Catalog (Old)", "星表(旧)",
     "Old format file could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级旧格式的文件。"},
    {0x72, "Star Catalog (Old)", "星表(旧)",
     "Old format file could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级旧格式的文件。"},
    {0xEA, "Star Catalog (Old)", "星表(旧)",
     "Old format file could only be upgraded by Corvane Upgrade Utility 1.xx.",
     "必须要用科维升级工具1.xx版本才能升级旧格式的文件。"},
    {0x00, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
    {0x02, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
    {0xA9, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
    {0xAB, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
    {0xD1, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
    {0xFF, "Unknown", "未知", "Invalid file!", "不能识别的文件！"},
};

TEST_F(LegacyValidation, RefusedTypesInBothLanguagesWhateverTheirLength) {
    for (const TypeRow& row : kRefusedTypes) {
        for (bool chinese : {false, true}) {
            // 10 bytes fails the size rule too, 2000 bytes passes it: the outcome is the same.
            for (uint64_t length : {10u, 2000u}) {
                SetChinese(chinese);
                // Every byte equals the type, so nothing but the first byte could decide the
                // outcome.
                std::vector<uint8_t> bytes(static_cast<size_t>(length), row.type);
                bytes[1] = row.type == 0xE0 ? 4 : 1;  // a kind byte changes nothing either
                Put(bytes);
                const std::string type = chinese ? row.typeZh : row.typeEn;
                const std::string status = chinese ? row.statusZh : row.statusEn;
                ValidationOutcome outcome = Validate();
                SCOPED_TRACE(::testing::Message() << "type " << int{row.type} << " chinese "
                                                  << chinese << " length " << length);
                EXPECT_FALSE(outcome.valid);
                // A refusal is reported through the view's status text. outcome.message stays
                // empty.
                EXPECT_EQ(outcome.message, "");
                EXPECT_EQ(view.calls, With({"type:" + type, "status:" + status, "typePanel:1"}));
                EXPECT_TRUE(state.file.legacyMode);
                EXPECT_EQ(state.file.legacyKind, row.type);
                // A refused file is neither kept open as a stream nor held for the run.
                EXPECT_EQ(state.file.firmwareStream, nullptr);
                EXPECT_EQ(state.file.validatedFile, nullptr);
            }
        }
    }
}

// With no first byte to read, legacyKind becomes -1 instead of a type value.
TEST_F(LegacyValidation, EmptyFileIsUnknown) {
    for (bool chinese : {false, true}) {
        SetChinese(chinese);
        Put({});
        EXPECT_FALSE(Validate().valid);
        EXPECT_EQ(view.calls, With({chinese ? "type:未知" : "type:Unknown",
                                    chinese ? "status:不能识别的文件！" : "status:Invalid file!",
                                    "typePanel:1"}));
        EXPECT_EQ(state.file.legacyKind, -1);
        EXPECT_EQ(state.file.firmwareStream, nullptr);
    }
}

// A 1024-byte or 104857601-byte file, or a 16-byte one, fails the size rule. The type label stays
// shown, and the status is never written, as the "before" sentinel proves.
TEST_F(LegacyValidation, SizeRuleKeepsTheTypeNameAndWritesNoStatus) {
    struct Case {
        uint8_t type;
        uint64_t length;
        const char* typeText;
    } cases[] = {
        {0xD0, 1024, "Hand Controller"},  {0xD0, 104857601, "Hand Controller"},
        {0xF0, 1024, "Firmware Package"}, {0xF0, 104857601, "Firmware Package"},
        {0xD0, 16, "Hand Controller"},
    };
    for (const Case& c : cases) {
        // A hand-controller header with a valid date, or the default package header, so that only
        // the length decides the outcome.
        std::vector<uint8_t> header =
            c.type == 0xD0 ? HandControllerBytes({21, 3, 15}, 16) : LegacyPackageHeader({});
        Put(header, c.length);
        view.statusText = "before";
        ValidationOutcome outcome = Validate();
        EXPECT_FALSE(outcome.valid) << c.length;
        EXPECT_EQ(view.calls, With({std::string("type:") + c.typeText, "typePanel:1"})) << c.length;
        EXPECT_EQ(view.statusText, "before");
        EXPECT_EQ(state.file.firmwareStream, nullptr);
        EXPECT_EQ(state.file.legacyKind, c.type);
    }
}

// Both limits, 1025 and 104857600 bytes, are accepted. The image follows the 16-byte
// hand-controller header, so imageSize is the length minus 16, for example 1025 gives 1009.
TEST_F(LegacyValidation, SizeRuleLimitsAreIncluded) {
    for (uint64_t length : {uint64_t{1025}, uint64_t{104857600}}) {
        Put(HandControllerBytes({21, 3, 15}, 16), length);
        ASSERT_TRUE(Validate().valid) << length;
        EXPECT_EQ(state.file.imageSize, static_cast<int32_t>(length - 16));
        EXPECT_EQ(StreamPosition(), 16);
    }
}

TEST_F(LegacyValidation, ValidHandControllerFile) {
    // Year 14 is the lowest the hand-controller check accepts, so this file is valid.
    Put(HandControllerBytes({14, 1, 1}, 1025));
    // Presets for package-only fields and boxes, which a hand-controller file must leave as they
    // are, apart from hcFlag.
    state.file.hcFlag = 0;
    state.file.fileVersionMain = 1;
    state.file.fileVersionRA = 2;
    state.file.fileVersionDec = 3;
    state.file.fileVersionHC = 4;
    state.file.legacySectionSize = {9, 9, 9, 9, 9, 9};
    view.checked = {true, false, true, false, true};

    ValidationOutcome outcome = Validate();

    EXPECT_TRUE(outcome.valid);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(view.calls,
              With({"type:Hand Controller", "status:File verified!\r\nFile Version:140101\r\n",
                    "typePanel:1"}));
    EXPECT_TRUE(state.file.legacyMode);
    EXPECT_EQ(state.file.legacyKind, 208);
    // A hand-controller file sets hcFlag to 255 whatever it held before.
    EXPECT_EQ(state.file.hcFlag, 255);
    // 1025 - 16 = 1009.
    EXPECT_EQ(state.file.imageSize, 1009);
    EXPECT_EQ(StreamPosition(), 16);
    EXPECT_EQ(state.file.firmwareStream->ReadByte(), 0x5A);
    // Nothing of an old package is touched.
    EXPECT_EQ(state.file.fileVersionMain, 1);
    EXPECT_EQ(state.file.fileVersionRA, 2);
    EXPECT_EQ(state.file.fileVersionDec, 3);
    EXPECT_EQ(state.file.fileVersionHC, 4);
    EXPECT_EQ(state.file.legacySectionSize, (std::array<int32_t, 6>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(view.checked, (std::array<bool, 5>{true, false, true, false, true}));
    EXPECT_FALSE(view.selectPanelVisible);
    EXPECT_TRUE(view.fileTypePanelVisible);
}

// The Chinese labels and status text, with the version built from the same date as in English.
TEST_F(LegacyValidation, HandControllerFileInChinese) {
    SetChinese(true);
    Put(HandControllerBytes({21, 3, 15}, 4000));
    ASSERT_TRUE(Validate().valid);
    EXPECT_EQ(view.fileTypeText, "手柄");
    EXPECT_EQ(view.statusText, "文件已校验!\r\n文件版本:210315\r\n");
}

// Years 14 to 99, months 1 to 12 and days 1 to 31 are accepted, with no per-month day count.
// All-255 fails on every field.
TEST_F(LegacyValidation, HandControllerDateRanges) {
    struct Case {
        Date date;
        bool valid;
    } cases[] = {
        {{13, 6, 15}, false}, {{14, 6, 15}, true},      {{99, 6, 15}, true},  {{100, 6, 15}, false},
        {{20, 0, 15}, false}, {{20, 1, 15}, true},      {{20, 12, 15}, true}, {{20, 13, 15}, false},
        {{20, 6, 0}, false},  {{20, 6, 1}, true},       {{20, 6, 31}, true},  {{20, 6, 32}, false},
        {{20, 2, 31}, true},  {{255, 255, 255}, false},
    };
    for (const Case& c : cases) {
        Put(HandControllerBytes(c.date, 1100));
        // The sentinel shows that a refused date leaves imageSize untouched.
        state.file.imageSize = 77;
        ValidationOutcome outcome = Validate();
        SCOPED_TRACE(::testing::Message()
                     << int{c.date.year} << "-" << int{c.date.month} << "-" << int{c.date.day});
        EXPECT_EQ(outcome.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(view.statusText,
                      "File verified!\r\nFile Version:" + ZeroPadded2(c.date.year) +
                          ZeroPadded2(c.date.month) + ZeroPadded2(c.date.day) + "\r\n");
            // 1100 - 16 = 1084.
            EXPECT_EQ(state.file.imageSize, 1084);
        } else {
            // The type is first named as Hand Controller, then replaced by Unknown once the date
            // fails.
            EXPECT_EQ(view.calls, With({"type:Hand Controller", "type:Unknown",
                                        "status:Invalid file!", "typePanel:1"}));
            EXPECT_EQ(state.file.imageSize, 77);
            EXPECT_EQ(state.file.firmwareStream, nullptr);
        }
    }
}

// A kind byte that does not match the type byte is refused after the type label has been shown.
// Here that is kind 4 or 0 for a hand-controller file and kind 1 for a package.
TEST_F(LegacyValidation, KindByteMustMatchTheType) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* typeText;
    } cases[] = {
        {HandControllerBytes({21, 3, 15}, 2000, 4), "Hand Controller"},
        {HandControllerBytes({21, 3, 15}, 2000, 0), "Hand Controller"},
        {[] {
             LegacyPackageSpec spec;
             spec.kind = 1;
             return LegacyPackageBytes(spec);
         }(),
         "Firmware Package"},
    };
    for (const Case& c : cases) {
        for (bool chinese : {false, true}) {
            SetChinese(chinese);
            Put(c.bytes);
            EXPECT_FALSE(Validate().valid);
            // In Chinese the first label is chosen by the type byte: 0xD0 is the hand controller,
            // anything else here is the package.
            const std::string first =
                chinese ? (c.bytes[0] == 0xD0 ? "手柄" : "固件程序包") : c.typeText;
            EXPECT_EQ(view.calls,
                      With({"type:" + first, chinese ? "type:未知" : "type:Unknown",
                            chinese ? "status:不能识别的文件！" : "status:Invalid file!",
                            "typePanel:1"}));
            EXPECT_EQ(state.file.firmwareStream, nullptr);
        }
    }
}

}  // namespace
}  // namespace corvane::test
