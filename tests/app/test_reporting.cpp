// The window's side of the worker's reports: the status box, the progress bar, the running and
// idle looks, and how posts from another thread reach the UI thread.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QThread>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "core/texts.h"
#include "firmware/firmware_files.h"
#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

// The window is built but never shown. These tests call the panel's report methods directly or
// from worker threads.
class ReportingTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.Create(); }
    MainPanel& Panel() { return rig.Panel(); }
    // The caret position is counted in characters from the start of the status text.
    int Caret() { return Panel().textBoxStatus->textCursor().position(); }
    int StatusLength() { return static_cast<int>(Panel().StatusText().size()); }

    WindowRig rig;
};

TEST_F(ReportingTest, AppendAddsTheTextUnchangedAndPutsTheCaretAtTheEnd) {
    Panel().AppendStatusText(QStringLiteral("Connecting .... "));
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("Connecting .... "));
    // 16 is the length of "Connecting .... ", so the caret sits right after the appended text.
    EXPECT_EQ(Caret(), 16);

    // No line end is added: the next text continues the line.
    Panel().AppendStatusText(Shown("Connected.\r\nInitializing .... "));
    EXPECT_EQ(Panel().StatusText(),
              QStringLiteral("Connecting .... Connected.\nInitializing .... "));
    EXPECT_EQ(Caret(), StatusLength());
}

TEST_F(ReportingTest, AppendOfNothingOnlyMovesTheCaret) {
    Panel().textBoxStatus->setPlainText(QStringLiteral("typed by the user"));
    Panel().textBoxStatus->moveCursor(QTextCursor::Start);
    Panel().AppendStatusText(QString());
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("typed by the user"));
    // With nothing to add, the text stays as the user left it, and the caret still jumps from the
    // start to the end.
    EXPECT_EQ(Caret(), StatusLength());
}

TEST_F(ReportingTest, AppendGoesAfterTextTheUserTypedWhereverTheCaretWas) {
    Panel().textBoxStatus->setPlainText(QStringLiteral("note"));
    Panel().textBoxStatus->moveCursor(QTextCursor::Start);
    // The text goes after everything already in the box, not at the caret, which was moved to the
    // start.
    Panel().AppendStatusText(QStringLiteral(" and more"));
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("note and more"));
    EXPECT_EQ(Caret(), StatusLength());
}

// One case per report: the bar's starting range and value, the report kind and number, and the
// maximum and value expected afterwards.
struct ProgressCase {
    int minimum;
    int maximum;
    int value;
    bool setMaximum;  // false: a value report
    int32_t report;
    int expectMaximum;
    int expectValue;
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << (c.setMaximum ? "maximum " : "value ") << c.report << " on " << c.minimum << ".."
         << c.maximum << " at " << c.value;
}

class ProgressTest : public ReportingTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, ReportsAreClampedIntoTheBar) {
    const ProgressCase& c = GetParam();
    QProgressBar* bar = Panel().progressBarUpgrade;
    bar->setRange(c.minimum, c.maximum);
    bar->setValue(c.value);
    if (c.setMaximum) {
        Panel().ApplyProgressMaximum(c.report);
    } else {
        Panel().ApplyProgressValue(c.report);
    }
    // Reports never change the minimum.
    EXPECT_EQ(bar->minimum(), c.minimum);
    EXPECT_EQ(bar->maximum(), c.expectMaximum);
    EXPECT_EQ(bar->value(), c.expectValue);
}

INSTANTIATE_TEST_SUITE_P(Bar, ProgressTest,
                         ::testing::Values(
                             // Values: below the minimum, inside, above the maximum.
                             ProgressCase{0, 100, 50, false, -5, 100, 0},
                             ProgressCase{0, 100, 50, false, 42, 100, 42},
                             ProgressCase{0, 100, 50, false, 200, 100, 100},
                             ProgressCase{10, 100, 50, false, 3, 100, 10},
                             // Maximums: above the value, below it, below the minimum.
                             ProgressCase{0, 100, 50, true, 1000, 1000, 50},
                             ProgressCase{0, 100, 50, true, 10, 10, 10},
                             ProgressCase{0, 100, 50, true, -1, 0, 0},
                             ProgressCase{0, 100, 100, true, 16777216, 16777216, 100}));

TEST_F(ReportingTest, ValueZeroThenTheImageSizeStartsAFreshBar) {
    QProgressBar* bar = Panel().progressBarUpgrade;
    bar->setRange(0, 300);
    bar->setValue(300);
    // The zero comes first so the old value of 300 is not kept under the new maximum. The order
    // leaves an empty bar over 10240.
    Panel().ApplyProgressValue(0);
    Panel().ApplyProgressMaximum(10240);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 10240);
}

struct LookCase {
    int32_t applied;
    const char* connecting;
    const char* cancel;
    const char* upgrade;
};

void PrintTo(const LookCase& c, std::ostream* out) {
    *out << "applied language " << c.applied;
}

class LookTest : public ReportingTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LookTest, RunningAndIdleLooksSpeakTheAppliedLanguage) {
    const LookCase& c = GetParam();
    // An applied language of 99 still yields the English looks, as the second case shows.
    rig.state.app.appliedLanguage = c.applied;
    MainPanel& panel = Panel();
    panel.textBoxStatus->setPlainText(QStringLiteral("x"));

    panel.ShowUpgradeRunningUi();
    EXPECT_EQ(panel.StatusText(), QStringLiteral("x") + QString::fromUtf8(c.connecting));
    EXPECT_EQ(Caret(), StatusLength());
    EXPECT_EQ(panel.buttonUpgrade->text(), QString::fromUtf8(c.cancel));
    EXPECT_TRUE(panel.buttonUpgrade->isEnabled());
    EXPECT_FALSE(panel.buttonBrowse->isEnabled());
    EXPECT_FALSE(panel.textBoxFileName->isEnabled());
    EXPECT_FALSE(panel.comboBoxCOM->isEnabled());

    // A second board shows the running look again.
    panel.ShowUpgradeRunningUi();
    EXPECT_EQ(panel.StatusText(), QStringLiteral("x") + QString::fromUtf8(c.connecting) +
                                      QString::fromUtf8(c.connecting));

    // running is set first so the check below shows the idle look clears it.
    rig.state.app.running = true;
    panel.ShowUpgradeIdleUi();
    EXPECT_EQ(panel.buttonUpgrade->text(), QString::fromUtf8(c.upgrade));
    EXPECT_TRUE(panel.buttonUpgrade->isEnabled());
    EXPECT_TRUE(panel.buttonBrowse->isEnabled());
    EXPECT_TRUE(panel.textBoxFileName->isEnabled());
    EXPECT_TRUE(panel.comboBoxCOM->isEnabled());
    EXPECT_FALSE(rig.state.app.running);
}

INSTANTIATE_TEST_SUITE_P(Languages, LookTest,
                         ::testing::Values(LookCase{0, "Connecting .... ", "Cancel", "Upgrade"},
                                           LookCase{99, "Connecting .... ", "Cancel", "Upgrade"},
                                           LookCase{1, "正在连接...... ", "取消升级", "开始升级"}));

TEST_F(ReportingTest, RunOnUiThreadRunsAtOnceOnTheUiThread) {
    bool ran = false;
    // On the UI thread the callable runs inside the call, so ran is already true when it returns.
    Panel().RunOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The worker posts a check followed by 500 numbered appends. The concatenated status shows they
// ran in order, and the counters show they ran on the UI thread and not inside RunOnUiThread.
TEST_F(ReportingTest, PostsFromAnotherThreadRunLaterOnTheUiThreadInOrder) {
    QThread* uiThread = QThread::currentThread();
    std::atomic<bool> returnedFirst{false};
    std::atomic<int> wrongThread{0};
    std::atomic<int> ranBeforeReturn{0};
    std::atomic<bool> posted{false};
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        expected += std::to_string(i) + ",";
    }

    std::thread worker([&] {
        Panel().RunOnUiThread([&] {
            if (!returnedFirst) {
                ++ranBeforeReturn;
            }
            if (QThread::currentThread() != uiThread) {
                ++wrongThread;
            }
        });
        returnedFirst = true;
        for (int i = 0; i < 500; ++i) {
            Panel().PostAppendStatus(std::to_string(i) + ",");
        }
        posted = true;
    });
    // The worker never waits for the UI thread, which is not spinning yet.
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(Panel().StatusText(), QString());

    // WaitUntil spins the event loop, which finally delivers the posts.
    ASSERT_TRUE(WaitUntil([&] { return Panel().StatusText() == QString::fromStdString(expected); }))
        << Panel().StatusText().left(200).toStdString();
    EXPECT_EQ(ranBeforeReturn, 0);
    EXPECT_EQ(wrongThread, 0);
}

TEST_F(ReportingTest, EveryReportKindArrivesFromTheWorker) {
    // English is applied so the running look's connecting text is known. It comes before
    // "Connected." in the status.
    rig.state.app.appliedLanguage = kLanguageEnglish;
    rig.state.app.running = true;
    std::thread worker([&] {
        Panel().PostRunningUi();
        Panel().PostProgressMaximum(4096);
        Panel().PostProgressValue(1024);
        Panel().PostAppendStatus("Connected.\r\n");
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return Panel().progressBarUpgrade->value() == 1024; }));
    EXPECT_EQ(Panel().progressBarUpgrade->maximum(), 4096);
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("Connecting .... Connected.\n"));
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Cancel"));
    // The running look leaves the running flag as it was. Only the idle look clears it.
    EXPECT_TRUE(rig.state.app.running);

    std::thread ender([&] { Panel().PostIdleUi(); });
    ender.join();
    ASSERT_TRUE(WaitUntil([&] { return !rig.state.app.running; }));
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Upgrade"));
}

TEST_F(ReportingTest, EndingARunTwiceClosesOnceAndShowsTheIdleLookAgain) {
    TempDir dir;
    const std::string path = dir.File("package.bin");
    WriteFile(path, PackageBytes(MinimalPackage()));
    Panel().textBoxFileName->setText(QString::fromStdString(path));
    // A valid file leaves firmwareStream open, which gives EndUpgrade something to close.
    ASSERT_TRUE(ValidateFile(rig.state, Panel()).valid);
    ASSERT_NE(rig.state.file.firmwareStream, nullptr);

    rig.state.app.running = true;
    Panel().buttonUpgrade->setEnabled(false);
    std::thread worker([&] {
        Panel().Engine().EndUpgrade();
        Panel().Engine().EndUpgrade();
    });
    worker.join();
    // Closed by the worker itself, before the window has seen anything.
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_FALSE(Panel().Port().IsOpen());
    // running stays true until the posted idle look runs on the UI thread. After that, Upgrade is
    // enabled again with its idle text.
    EXPECT_TRUE(rig.state.app.running);

    ASSERT_TRUE(WaitUntil([&] { return !rig.state.app.running; }));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Upgrade"));
}

}  // namespace
}  // namespace corvane::test
