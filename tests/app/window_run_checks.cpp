#include "window_run_checks.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <string>

#include "core/texts.h"

namespace corvane::test {

namespace {
std::string Text(TextId id, int32_t language) {
    // Tr's result is copied into a std::string so that texts can be joined with +.
    return std::string(Tr(id, language));
}
}  // namespace

// Lines are joined in the order a main-board run writes them, then passed through Shown, so a CRLF
// in any piece is compared as "\n".
QString MainBoardRunShown(int32_t language) {
    return Shown(Text(TextId::ConnectingLook, language) + Text(TextId::Entering, language) +
                 Text(TextId::Accepted, language) + Text(TextId::Connected, language) +
                 Text(TextId::Complete, language) + Text(TextId::SuccessMain, language) +
                 Text(TextId::AllDone, language));
}

// Expects the status box to equal exactly `report` followed by `shown`, with nothing after it, and
// a full bar: both maximum and value equal `imageSize`.
void ExpectFinishedRun(WindowRig& rig, const QString& report, const QString& shown,
                       int32_t language, uint32_t imageSize) {
    MainPanel& panel = rig.Panel();
    EXPECT_EQ(panel.StatusText(), report + shown);
    EXPECT_EQ(panel.progressBarUpgrade->maximum(), static_cast<int>(imageSize));
    EXPECT_EQ(panel.progressBarUpgrade->value(), static_cast<int>(imageSize));
    EXPECT_EQ(panel.buttonUpgrade->text().toStdString(), Text(TextId::UpgradeButton, language));
    EXPECT_TRUE(panel.buttonUpgrade->isEnabled());
    EXPECT_TRUE(panel.buttonBrowse->isEnabled());
    EXPECT_TRUE(panel.comboBoxCOM->isEnabled());
    EXPECT_FALSE(panel.Port().IsOpen());
    // Both file pointers in the program state must be null, meaning the run released the firmware
    // stream and the validated file.
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_EQ(rig.state.file.validatedFile, nullptr);
}

void ExpectCancelledRun(WindowRig& rig, uint32_t imageSize) {
    MainPanel& panel = rig.Panel();
    const QString status = panel.StatusText();
    // Compares against language 0 texts and the English literals "All Done." and "Upgrade", so it
    // only suits runs shown in that language.
    EXPECT_TRUE(status.endsWith(Shown(Text(TextId::Complete, 0) + Text(TextId::Cancelled, 0))))
        << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("All Done.")));
    EXPECT_EQ(panel.buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(panel.buttonUpgrade->isEnabled());
    // Strictly below the image size: the transfer stopped before its last byte.
    EXPECT_LT(panel.progressBarUpgrade->value(), static_cast<int>(imageSize));
    EXPECT_FALSE(panel.Port().IsOpen());
}

void ExpectClosedDuringRun(WindowRig& rig) {
    EXPECT_FALSE(rig.Panel().WorkerActive());
    EXPECT_FALSE(rig.state.app.appActive);
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_EQ(rig.state.file.validatedFile, nullptr);
    // The serial port pointer must also be released, beyond the worker having stopped.
    EXPECT_EQ(rig.state.link.serialPort, nullptr);
}

}  // namespace corvane::test
