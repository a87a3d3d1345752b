// Whole upgrades through the window, as the user makes them: Browse, Upgrade, then the status
// box and the progress bar, against a fake mount on a pseudo-terminal over the real serial layer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/file_call_watch.h"
#include "core/texts.h"
#include "device/serial_port.h"
#include "support/fake_mount.h"
#include "support/firmware_fixtures.h"
#include "support/stalling_reads.h"
#include "window_rig.h"
#include "window_run_checks.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kImageSize = 40000;  // 40 blocks, the last one short
constexpr int kRunMs = 60000;           // a whole run at the tool's own time-outs

// A mount of model 10 whose running firmware lets the main board (20) be flashed.
FakeMountConfig MainBoardMount() {
    FakeMountConfig config;
    config.boards = {FakeBoard{}};
    config.replies[":DeviceInfo#"] = DeviceInfoReply(10);
    config.replies[":FW1#"] = FirmwareDatesReply(230101, -1);
    return config;
}

// A package with one part, for the main board.
std::vector<uint8_t> MainBoardPackage() {
    return PackageBytes({PackagePart{20, kImageSize, 230101}});
}

class WindowRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mount = std::make_unique<FakeMount>(MainBoardMount());
        packagePath = dir.File("main.bin");
        WriteFile(packagePath, MainBoardPackage());
        rig.ports = {mount->PortPath()};
        rig.worker = [](UpgradeEngine& engine) { engine.UpgradeWorker(); };
        // The port keeps the tool's own time-outs: a busy machine must not fail a run.
        MainPanel& panel = rig.Create();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    }

    MainPanel& Panel() { return rig.Panel(); }

    void Browse() {
        rig.picks.push_back(QString::fromStdString(packagePath));
        ASSERT_TRUE(rig.ClickBrowse());
        ASSERT_TRUE(Panel().buttonUpgrade->isEnabled()) << Panel().StatusText().toStdString();
    }

    void ChooseLanguage(int32_t language) {
        Panel().comboBoxLanguage->setCurrentIndex(language);
        ASSERT_TRUE(rig.WaitLanguage(language));
    }

    // A mount of `config` in place of the first one, listed as the only port.
    void UseMount(const FakeMountConfig& config) {
        mount = std::make_unique<FakeMount>(config);
        rig.ports = {mount->PortPath()};
    }

    // Waits until the mount has taken `count` data blocks of the transfer.
    bool WaitForDataBlocks(int count) {
        return WaitUntil(
            [&] { return !mount->Flashes().empty() && mount->Flashes()[0].dataBlocks >= count; },
            kRunMs);
    }

    std::string Text(TextId id, int32_t language) { return std::string(Tr(id, language)); }

    TempDir dir;
    std::string packagePath;
    std::unique_ptr<FakeMount> mount;
    WindowRig rig;  // the window goes before the mount it talks to
};

class WholeRunTest : public WindowRunTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WholeRunTest, BrowseThenUpgradeFlashesTheBoardAndTellsTheUserEveryStep) {
    const int32_t language = GetParam();
    ChooseLanguage(language);
    Browse();
    const QString report = Panel().StatusText();

    Panel().buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return Panel().buttonUpgrade->isEnabled(); }, kRunMs));
    EXPECT_EQ(Panel().buttonUpgrade->text().toStdString(), Text(TextId::CancelButton, language));
    EXPECT_FALSE(Panel().buttonBrowse->isEnabled());
    ASSERT_TRUE(rig.WaitIdle(kRunMs));

    ExpectFinishedRun(rig, report, MainBoardRunShown(language), language, kImageSize);

    const std::vector<FlashRecord> flashes = mount->Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].boardCode, 20);
    EXPECT_TRUE(flashes[0].complete);
    EXPECT_EQ(flashes[0].Image(), std::vector<uint8_t>(kImageSize, PackageImageByte(0)));
    EXPECT_TRUE(mount->Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, WholeRunTest,
                         ::testing::Values(kLanguageEnglish, kLanguageChinese));

TEST_F(WindowRunTest, CancelMidTransferStopsTheRunAndSaysSo) {
    mount->SetLinePacing(true);  // a transfer that takes its real time
    Browse();
    Panel().buttonUpgrade->click();
    ASSERT_TRUE(WaitForDataBlocks(3));
    const int progress = Panel().progressBarUpgrade->value();

    Panel().buttonUpgrade->click();
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
    ASSERT_TRUE(rig.WaitIdle(kRunMs));

    ExpectCancelledRun(rig, kImageSize);
    EXPECT_GE(Panel().progressBarUpgrade->value(), progress);
    ASSERT_EQ(mount->Flashes().size(), 1u);
    EXPECT_FALSE(mount->Flashes()[0].complete);
}

TEST_F(WindowRunTest, ClosingMidTransferStopsTheWorkerBeforeTheWindowIsGone) {
    mount->SetLinePacing(true);
    Browse();
    Panel().buttonUpgrade->click();
    ASSERT_TRUE(WaitForDataBlocks(3));
    ASSERT_TRUE(Panel().WorkerActive());

    Panel().close();
    ExpectClosedDuringRun(rig);
    ASSERT_EQ(mount->Flashes().size(), 1u);
    EXPECT_FALSE(mount->Flashes()[0].complete);
}

TEST_F(WindowRunTest, ClosingWhileTheRunIsStuckReadingTheFileLetsThePortGoAtOnce) {
    std::string why;
    StallingReads* reads = StallingReads::Install(&why);
    if (reads == nullptr) {
        GTEST_SKIP() << "cannot make a file read stall here: " << why;
    }
    Browse();
    // The share stops answering after the image's first 4 KiB: the run has begun sending.
    reads->Stall(packagePath, static_cast<int64_t>(kPackageImagesOffset) + 4096, kHoldBound);
    Panel().buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return reads->Holding(); }, kRunMs));
    ASSERT_TRUE(WaitForDataBlocks(1));
    ASSERT_TRUE(Panel().WorkerActive());
    const int leftBefore = FileCallWatch::ThreadsLeftBehind();

    Panel().close();
    // The closing did not wait for the read: it left the run behind in it.
    EXPECT_TRUE(reads->Holding());
    EXPECT_EQ(FileCallWatch::ThreadsLeftBehind(), leftBefore + 1);
    // The port is closed, unlocked and no longer exclusive: another program has it at once.
    SerialPort other;
    ASSERT_TRUE(other.SetPortName(mount->PortPath()));
    EXPECT_TRUE(other.Open());
    other.Close();

    // Once the share answers, the run left behind ends by itself (its port is gone); only
    // then may the window that it reports to go.
    reads->Release();
    ASSERT_TRUE(
        WaitUntil([&] { return FileCallWatch::ThreadsLeftBehind() == leftBefore; }, kRunMs));
    EXPECT_FALSE(mount->Flashes().empty() || mount->Flashes()[0].complete);
}

TEST_F(WindowRunTest, APackageRenamedOverTheCheckedOneOnceTheRunHasBegunChangesNothingSent) {
    // The boot loader comes up well after the enter command, so the run reaches the board's
    // image long after the name has changed (the tool waits seconds for a boot loader).
    FakeMountConfig config = MainBoardMount();
    config.enterDelay = 1000ms;
    UseMount(config);
    // The same layout with other images.
    std::vector<uint8_t> otherImages = MainBoardPackage();
    std::fill(otherImages.begin() + static_cast<std::ptrdiff_t>(kPackageImagesOffset),
              otherImages.end(), uint8_t{0xEE});
    Browse();
    const QString report = Panel().StatusText();

    Panel().buttonUpgrade->click();
    // The Upgrade click's check is over once the run talks to the mount.
    ASSERT_TRUE(WaitUntil([&] { return !mount->RawInput().empty(); }, kRunMs));
    ASSERT_TRUE(ChangeName(packagePath, NameChange::RenamedOver, otherImages));
    ASSERT_TRUE(rig.WaitIdle(kRunMs));

    ExpectFinishedRun(rig, report, MainBoardRunShown(kLanguageEnglish), kLanguageEnglish,
                      kImageSize);
    const std::vector<FlashRecord> flashes = mount->Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_TRUE(flashes[0].complete);
    EXPECT_EQ(flashes[0].Image(), std::vector<uint8_t>(kImageSize, PackageImageByte(0)));
    EXPECT_TRUE(mount->Errors().empty());
}

TEST_F(WindowRunTest, APortThatCannotBeOpenedEndsTheRunWithItsMessage) {
    rig.ports = {dir.File("no-such-port")};
    Browse();
    Panel().buttonUpgrade->click();
    ASSERT_TRUE(rig.WaitIdle(kRunMs));
    EXPECT_TRUE(Panel().StatusText().endsWith(Shown(Text(TextId::PortNotOpened, 0))))
        << Panel().StatusText().toStdString();
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
    EXPECT_TRUE(mount->Received().empty());
}

}  // namespace
}  // namespace corvane::test
