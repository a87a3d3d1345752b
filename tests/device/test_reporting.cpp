// The engine's side of the reports: what reaches the window, in which order, and what EndUpgrade
// closes. No device is needed here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/texts.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"
#include "support/fake_view.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

struct Reporting : ::testing::Test {
    Reporting() : sink(&state), engine(state, sink) {
        // ResetForWindow runs before the port and running flag are set, so neither is undone by
        // it; the port is never opened in this fixture.
        state.ResetForWindow();
        state.link.serialPort = &port;
        // Starting with running true lets each test see whether the engine's idle look cleared it.
        state.app.running = true;
    }

    ProgramState state;
    SerialPort port;
    RecordingReportSink sink;
    UpgradeEngine engine;
};

// Each engine call is expected to become exactly one recorded event, in call order, with empty
// text and a negative value passed through as they are.
TEST_F(Reporting, ReportsReachTheWindowUnchangedAndInOrder) {
    // UiBeginUpgrade records "running", and the status text checked below starts with "Connecting
    // .... ", which no append event carries, so that text comes with the running look.
    engine.UiBeginUpgrade();
    engine.SetProgressValue(0);
    engine.SetProgressMaximum(2048);
    engine.AppendStatus("Connected.\r\nInitializing .... ");
    // An empty append is still recorded, as "append:" with nothing after it.
    engine.AppendStatus("");
    engine.SetProgressValue(1024);
    engine.SetProgressValue(-5);  // clamping is the window's business
    engine.AppendStatus("完成。\r\n");

    EXPECT_EQ(sink.Events(), (std::vector<std::string>{
                                 "running",
                                 "value:0",
                                 "max:2048",
                                 "append:Connected.\r\nInitializing .... ",
                                 "append:",
                                 "value:1024",
                                 "value:-5",
                                 "append:完成。\r\n",
                             }));
    // The status text is the running look's text followed by every append, joined without
    // separators.
    EXPECT_EQ(sink.StatusText(), "Connecting .... Connected.\r\nInitializing .... 完成。\r\n");
    EXPECT_TRUE(state.app.running) << "only the idle look ends a run";
}

// EndUpgrade must be repeatable: the second call finds no file and a closed port, and still
// reports idle.
TEST_F(Reporting, EndUpgradeTwiceClosesTheFileAndShowsIdleTwice) {
    const fs::path path = fs::temp_directory_path() / "corvane_reporting_end_upgrade.bin";
    // The temporary ofstream is flushed and closed at the end of this statement, before
    // FileReader::Open reads the file.
    std::ofstream(path, std::ios::binary) << "firmware";
    state.file.firmwareStream = FileReader::Open(path.string());
    ASSERT_NE(state.file.firmwareStream, nullptr);

    engine.EndUpgrade();
    EXPECT_EQ(state.file.firmwareStream, nullptr);
    // Calling it again with the stream already null must not fail and still counts as a second
    // idle look.
    engine.EndUpgrade();

    EXPECT_EQ(state.file.firmwareStream, nullptr);
    // The port was never opened by the fixture, so it is expected to stay closed after both calls.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"idle", "idle"}));
    EXPECT_EQ(sink.IdleCount(), 2);
    EXPECT_FALSE(state.app.running);
    fs::remove(path);
}

// With no port object at all, EndUpgrade still shows idle once and clears running.
TEST_F(Reporting, EndUpgradeWithoutAPortObjectStillEndsTheRun) {
    state.link.serialPort = nullptr;
    engine.EndUpgrade();
    EXPECT_EQ(sink.Events(), std::vector<std::string>{"idle"});
    EXPECT_FALSE(state.app.running);
}

// kLanguageNotApplied is expected to get the English texts, the same as kLanguageEnglish.
TEST_F(Reporting, FailureReportsInBothLanguages) {
    struct Case {
        int32_t language;
        std::string failed;
        std::string undetected;
    } cases[] = {
        {kLanguageEnglish, "Failed.\r\n", "Unable to detect the type of device!"},
        {kLanguageNotApplied, "Failed.\r\n", "Unable to detect the type of device!"},
        {kLanguageChinese, "失败。\r\n", "无法检测设备类型！"},
    };
    for (const Case& c : cases) {
        // Events are cleared and running is set again because the previous case's idle look
        // cleared it.
        sink.Clear();
        state.app.running = true;
        state.app.appliedLanguage = c.language;
        engine.ReportFailed();
        // ReportUndetectedDevice both returns kNoBoardCode and ends the run, which is where the
        // single "idle" event comes from.
        EXPECT_EQ(engine.ReportUndetectedDevice(), kNoBoardCode);
        // The undetected text ends no line; "Failed." does, and leaves the run going.
        EXPECT_EQ(sink.Events(), (std::vector<std::string>{"append:" + c.failed,
                                                           "append:" + c.undetected, "idle"}))
            << c.language;
        EXPECT_FALSE(state.app.running);
    }
}

// The Chinese texts are written as hex escapes, so the comparison does not depend on how this
// source file is encoded.
TEST(Texts, ReportingAndDeviceCommandTextsByteForByte) {
    struct Case {
        TextId id;
        std::string en;
        std::string zh;
    } cases[] = {
        {TextId::ConnectingLook, "Connecting .... ",
         "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x9E\xE6\x8E\xA5...... "},
        {TextId::CancelButton, "Cancel", "\xE5\x8F\x96\xE6\xB6\x88\xE5\x8D\x87\xE7\xBA\xA7"},
        {TextId::UpgradeButton, "Upgrade", "\xE5\xBC\x80\xE5\xA7\x8B\xE5\x8D\x87\xE7\xBA\xA7"},
        {TextId::Failed, "Failed.\r\n", "\xE5\xA4\xB1\xE8\xB4\xA5\xE3\x80\x82\r\n"},
        {TextId::UndetectedDevice, "Unable to detect the type of device!",
         "\xE6\x97\xA0\xE6\xB3\x95\xE6\xA3\x80\xE6\xB5\x8B\xE8\xAE\xBE\xE5\xA4\x87\xE7\xB1\xBB"
         "\xE5\x9E\x8B\xEF\xBC\x81"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tr(c.id, kLanguageEnglish), c.en);
        EXPECT_EQ(Tr(c.id, kLanguageChinese), c.zh);
    }
    // 16 and 11 characters: neither ends a line.
    EXPECT_EQ(Tr(TextId::ConnectingLook, 0).size(), 16u);
    // size() counts bytes, not characters: 4u * 3 + 6 + 1 is 19, the byte length of the escaped
    // string above.
    EXPECT_EQ(Tr(TextId::ConnectingLook, 1).size(), 4u * 3 + 6 + 1);
}

}  // namespace
}  // namespace corvane::test
