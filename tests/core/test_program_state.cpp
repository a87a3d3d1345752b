/*
 * Checks the values a ProgramState holds right after construction, what ResetForWindow and StopRun
 * change, and how Tr picks between its two languages. A freshly built state already has its link
 * buffers, done list and part header table at their fixed sizes. ResetForWindow is then called on
 * that same object to give the values a window starts with.
 */
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "core/texts.h"

namespace corvane {
namespace {

TEST(ProgramState, StartValuesBeforeAndAfterWindowConstruction) {
    ProgramState state;
    EXPECT_FALSE(state.file.legacyMode);
    EXPECT_EQ(state.file.hcFlag, 0);
    EXPECT_EQ(state.parts.partCount, 0);
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    EXPECT_FALSE(state.app.appActive);
    EXPECT_EQ(state.link.rxBuf.size(), 1030u);
    EXPECT_EQ(state.link.txBuf.size(), 1030u);
    EXPECT_EQ(state.device.doneList.size(), 9u);
    EXPECT_EQ(state.parts.partHeaders.size(), 21u);
    EXPECT_EQ(state.parts.partHeaders[20].size(), 256u);

    // Called on a state that is already built. The appliedLanguage of 99 matches no language, so
    // texts shown before any choice come out in English, as the Texts test below shows.
    state.ResetForWindow();
    EXPECT_TRUE(state.app.appActive);
    EXPECT_EQ(state.app.appliedLanguage, 99);
    EXPECT_EQ(state.app.selectedLanguage, 0);
    EXPECT_EQ(state.file.hcFlag, 255);
    EXPECT_EQ(state.file.legacyKind, 0);
    EXPECT_FALSE(state.file.legacyMode);
    EXPECT_FALSE(state.app.running);
    EXPECT_FALSE(state.link.linkError);
}

TEST(ProgramState, StopRunClearsRunningAndSetsLinkError) {
    ProgramState state;
    state.app.running = true;
    state.StopRun();
    EXPECT_FALSE(state.app.running);
    EXPECT_TRUE(state.link.linkError);
}

// Only 1 gives the Chinese text. The unknown 99, the negative -1 and 2 all give English, just as 0
// does.
TEST(Texts, LanguageOneIsChineseEveryOtherValueEnglish) {
    struct Case {
        int32_t language;
        std::string_view expected;
    } cases[] = {{0, "Invalid file!"},
                 {1, "不能识别的文件！"},
                 {2, "Invalid file!"},
                 {99, "Invalid file!"},
                 {-1, "Invalid file!"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Tr(TextId::InvalidFile, c.language), c.expected) << c.language;
    }
}

}  // namespace
}  // namespace corvane
