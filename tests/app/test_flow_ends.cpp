// What each way a click flow can end leaves enabled, when it started no run: every input comes
// back, and the Upgrade button is on or off as the flow left it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

enum class Click {
    BrowseNothing,      // the picker is cancelled
    BrowseNoPath,       // the picker answers a file without a local path
    BrowseGood,         // a package that passes its check
    BrowseInvalid,      // a package one byte short
    BrowsePickerFails,  // the picker throws
    BrowseCheckFails,   // the file check throws (once it has opened the file)
    UpgradeFileGone,    // the file was deleted after its Browse
    UpgradeNoPort,      // the port list has emptied
    UpgradeCheckFails,  // the file check throws (once it has opened the file)
};

struct FlowEndCase {
    const char* name;
    bool upgradeBefore;  // a good file was browsed to first, so Upgrade is on
    Click click;
    const char* message;  // the message box the click shows; "" for none
    bool upgradeAfter;
};

void PrintTo(const FlowEndCase& c, std::ostream* out) {
    *out << c.name;
}

class FlowEndTest : public ::testing::TestWithParam<FlowEndCase> {
  protected:
    void SetUp() override {
        goodPath = dir.File("package.bin");
        WriteFile(goodPath, PackageBytes(MinimalPackage()));
        invalidPath = dir.File("broken.bin");
        std::vector<uint8_t> broken = PackageBytes(MinimalPackage());
        broken.pop_back();
        WriteFile(invalidPath, broken);
        // A failing check breaks off once it has opened the file.
        rig.fileCheck = [this](ProgramState& state, ValidationView& view) {
            ValidationOutcome outcome = ValidateFile(state, view);
            if (checkFails) {
                throw std::runtime_error("The file check failed.");
            }
            return outcome;
        };
        MainPanel& panel = rig.Create();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    void Browse(const std::string& path) {
        rig.picks.push_back(QString::fromStdString(path));
        ASSERT_TRUE(rig.ClickBrowse());
    }

    // Sets up `click` and makes it.
    void Make(Click click) {
        MainPanel& p = rig.Panel();
        switch (click) {
            case Click::BrowseNothing:
                rig.picks.push_back(std::nullopt);
                break;
            case Click::BrowseNoPath:
                rig.picks.push_back(QString());
                break;
            case Click::BrowseGood:
                rig.picks.push_back(QString::fromStdString(goodPath));
                break;
            case Click::BrowseInvalid:
                rig.picks.push_back(QString::fromStdString(invalidPath));
                break;
            case Click::BrowsePickerFails:
                rig.pickerError = "The file dialog failed.";
                break;
            case Click::BrowseCheckFails:
                rig.picks.push_back(QString::fromStdString(goodPath));
                checkFails = true;
                break;
            case Click::UpgradeCheckFails:
                checkFails = true;
                break;
            case Click::UpgradeFileGone:
                std::filesystem::remove(PathFromUtf8(goodPath));
                break;
            case Click::UpgradeNoPort:
                rig.ports.clear();
                break;
        }
        const bool upgrade = click == Click::UpgradeFileGone || click == Click::UpgradeNoPort ||
                             click == Click::UpgradeCheckFails;
        (upgrade ? p.buttonUpgrade : p.buttonBrowse)->click();
    }

    TempDir dir;
    std::string goodPath;
    std::string invalidPath;
    std::atomic<bool> checkFails{false};
    WindowRig rig;
};

TEST_P(FlowEndTest, EveryInputComesBackAndUpgradeIsAsTheFlowLeftIt) {
    const FlowEndCase& c = GetParam();
    MainPanel& p = rig.Panel();
    if (c.upgradeBefore) {
        Browse(goodPath);
    }
    ASSERT_EQ(p.buttonUpgrade->isEnabled(), c.upgradeBefore);

    Make(c.click);
    if (*c.message != '\0') {
        EXPECT_EQ(TakeMessageBox(&p).toStdString(), c.message);
    }
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(OpenMessageBox(&p), nullptr);

    EXPECT_EQ(p.buttonUpgrade->isEnabled(), c.upgradeAfter);
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Upgrade"));
    for (QWidget* input :
         {static_cast<QWidget*>(p.buttonBrowse), static_cast<QWidget*>(p.textBoxFileName),
          static_cast<QWidget*>(p.comboBoxCOM)}) {
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();
    }
    EXPECT_EQ(rig.workerStarts, 0);
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_EQ(rig.state.file.validatedFile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FlowEndTest,
    ::testing::Values(
        FlowEndCase{"NothingPickedLeavesUpgradeOff", false, Click::BrowseNothing, "", false},
        FlowEndCase{"NothingPickedLeavesUpgradeOn", true, Click::BrowseNothing, "", true},
        FlowEndCase{"NoPathLeavesUpgradeOff", false, Click::BrowseNoPath, "Cannot open file!",
                    false},
        FlowEndCase{"NoPathLeavesUpgradeOn", true, Click::BrowseNoPath, "Cannot open file!", true},
        FlowEndCase{"AGoodFileTurnsUpgradeOn", false, Click::BrowseGood, "", true},
        FlowEndCase{"AnInvalidFileTurnsUpgradeOff", true, Click::BrowseInvalid, "", false},
        FlowEndCase{"AFailedPickerTurnsUpgradeOff", true, Click::BrowsePickerFails,
                    "The file dialog failed.", false},
        FlowEndCase{"AFailedBrowseCheckTurnsUpgradeOff", true, Click::BrowseCheckFails,
                    "The file check failed.", false},
        FlowEndCase{"AnUpgradeOfAFileGoneLeavesUpgradeOn", true, Click::UpgradeFileGone,
                    "File not found!", true},
        FlowEndCase{"AnUpgradeWithoutAPortLeavesUpgradeOn", true, Click::UpgradeNoPort,
                    "No serial / USB ports are available!", true},
        FlowEndCase{"AFailedUpgradeCheckLeavesUpgradeOn", true, Click::UpgradeCheckFails,
                    "The file check failed.", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
