// Validation off the UI thread: the view gets exactly the calls a check on the UI thread would
// make, each applied on the UI thread while the check waits for it, and the awaiting flow resumes
// with the outcome or with what the check threw. A check given up at closing shows nothing more;
// one stuck in a read is left behind without holding up the closing, and touches nothing that
// went with the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/validation_thread.h"
#include "core/file_call_watch.h"
#include "support/fake_view.h"
#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

// A recording view that also counts the calls that did not come on the UI thread.
class UiThreadView : public FakeValidationView {
  public:
    std::string FileNameText() const override {
        Note();
        return FakeValidationView::FileNameText();
    }
    void SetStatusText(const std::string& text) override {
        Note();
        FakeValidationView::SetStatusText(text);
    }
    void SetFileTypeText(const std::string& text) override {
        Note();
        FakeValidationView::SetFileTypeText(text);
    }
    void SetFileTypePanelVisible(bool visible) override {
        Note();
        FakeValidationView::SetFileTypePanelVisible(visible);
    }
    void SetSelectPanelVisible(bool visible) override {
        Note();
        FakeValidationView::SetSelectPanelVisible(visible);
    }
    void SetCheckBoxChecked(CheckBoxId box, bool value) override {
        Note();
        FakeValidationView::SetCheckBoxChecked(box, value);
    }
    void SetCheckBoxEnabled(CheckBoxId box, bool value) override {
        Note();
        FakeValidationView::SetCheckBoxEnabled(box, value);
    }

    mutable std::atomic<int> offUiThread{0};

  private:
    void Note() const {
        if (QThread::currentThread() != uiThread_) {
            ++offUiThread;
        }
    }
    QThread* uiThread_ = QThread::currentThread();
};

// What the flow awaiting a check got.
struct Awaited {
    bool resumed = false;
    ValidationOutcome outcome;
    std::string error;
};

void AwaitCheck(ValidationThread& thread, FileCheck check, ProgramState& state,
                ValidationView& view, Awaited& result) {
    [](ValidationThread& thread, FileCheck check, ProgramState& state, ValidationView& view,
       Awaited& result) -> QCoro::Task<> {
        try {
            result.outcome = co_await thread.Run(std::move(check), state, view);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        result.resumed = true;
    }(thread, std::move(check), state, view, result);
}

class ValidationThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { state.ResetForWindow(); }
    void TearDown() override { ReleaseValidatedFile(state); }

    TempDir dir;
    QObject context;
    ValidationThread thread{&context};
    ProgramState state;
};

struct FileCase {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: no file at all
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class SameCallsTest : public ValidationThreadTest,
                      public ::testing::WithParamInterface<FileCase> {};

TEST_P(SameCallsTest, TheViewGetsTheCallsOfACheckOnTheUiThreadAndOnlyThere) {
    const FileCase& c = GetParam();
    const std::string path = dir.File("firmware.bin");
    if (!c.bytes.empty()) {
        WriteFile(path, c.bytes);
    }

    FakeValidationView direct;
    direct.fileName = path;
    ProgramState directState;
    directState.ResetForWindow();
    const ValidationOutcome expected = ValidateFile(directState, direct);
    ReleaseValidatedFile(directState);

    UiThreadView carried;
    carried.fileName = path;
    Awaited result;
    AwaitCheck(thread, ValidateFile, state, carried, result);
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));

    EXPECT_EQ(carried.calls, direct.calls);
    EXPECT_EQ(carried.offUiThread, 0);
    EXPECT_EQ(result.outcome.valid, expected.valid);
    EXPECT_EQ(result.outcome.message, expected.message);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(state.file.firmwareStream != nullptr, expected.valid);
}

LegacyPackageSpec ThreeBoards() {
    LegacyPackageSpec spec;
    spec.lengths = {700, 800, 900, 0, 0, 0};
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SameCallsTest,
    ::testing::Values(FileCase{"package", PackageBytes(MinimalPackage())},
                      FileCase{"old_package", LegacyPackageBytes(ThreeBoards())},
                      FileCase{"hand_controller", HandControllerBytes(Date{24, 6, 18})},
                      FileCase{"unknown_type", std::vector<uint8_t>(2048, 0x33)},
                      FileCase{"missing", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValidationThreadTest, EachCallIsAppliedBeforeTheCheckGoesOn) {
    FakeValidationView ui;
    std::vector<std::string> seenByCheck;
    Awaited result;
    AwaitCheck(
        thread,
        [&](ProgramState&, ValidationView& view) {
            view.SetStatusText("first");
            seenByCheck.push_back(ui.statusText);
            view.SetFileTypeText("second");
            seenByCheck.push_back(ui.fileTypeText);
            return ValidationOutcome{true, {}};
        },
        state, ui, result);
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));
    EXPECT_EQ(seenByCheck, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(result.outcome.valid);
}

TEST_F(ValidationThreadTest, WhatTheCheckThrowsReachesTheAwaitingFlow) {
    FakeValidationView ui;
    Awaited result;
    AwaitCheck(
        thread,
        [](ProgramState&, ValidationView& view) -> ValidationOutcome {
            view.SetStatusText("read so far");
            throw std::runtime_error("The disk went away.");
        },
        state, ui, result);
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));
    EXPECT_EQ(result.error, "The disk went away.");
    EXPECT_EQ(ui.statusText, "read so far");

    // The next check runs as usual.
    Awaited next;
    AwaitCheck(
        thread,
        [](ProgramState&, ValidationView&) {
            return ValidationOutcome{true, {}};
        },
        state, ui, next);
    ASSERT_TRUE(WaitUntil([&] { return next.resumed; }));
    EXPECT_TRUE(next.outcome.valid);
    EXPECT_TRUE(next.error.empty());
}

TEST_F(ValidationThreadTest, AnAbandonedCheckShowsNothingMoreAndItsFlowStillResumes) {
    FakeValidationView ui;
    std::atomic<bool> goOn{false};
    std::atomic<bool> returned{false};
    Awaited result;
    AwaitCheck(
        thread,
        [&](ProgramState&, ValidationView& view) {
            view.SetStatusText("before");
            HoldUntil([&] { return goOn.load(); });
            view.SetStatusText("after");
            view.SetSelectPanelVisible(true);
            returned = true;
            return ValidationOutcome{true, {}};
        },
        state, ui, result);
    ASSERT_TRUE(WaitUntil([&] { return ui.statusText == "before"; }));

    goOn = true;
    thread.Abandon();
    // The check has returned by now, without waiting for the UI thread.
    EXPECT_TRUE(returned);
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"status:before"}));
    EXPECT_FALSE(ui.selectPanelVisible);
}

// ---- A check stuck in a read ------------------------------------------------------------------

// Holds a check inside a "read" that does not return (a file on a stalled share) until the test
// lets it go. However a test ends, the check is let go and its thread has ended before what it
// uses goes away: declare this after those things.
class StalledRead {
  public:
    StalledRead() = default;
    ~StalledRead() { Release(); }
    StalledRead(const StalledRead&) = delete;
    StalledRead& operator=(const StalledRead&) = delete;

    // On the check's thread: the read that blocks (for kHoldBound at the most).
    void Block() {
        FileCallWatch::Scope inRead;
        blocked = true;
        HoldUntil([this] { return released.load(); });
    }
    // The read returns; waits until the check's thread has ended.
    bool Release() {
        released = true;
        return WaitUntil([this] { return FileCallWatch::ThreadsLeftBehind() == before_; });
    }
    // A check's thread was left behind, beyond those that were before this was made.
    bool CheckLeftBehind() const { return FileCallWatch::ThreadsLeftBehind() > before_; }

    std::atomic<bool> blocked{false};
    std::atomic<bool> released{false};

  private:
    const int before_ = FileCallWatch::ThreadsLeftBehind();
};

// A check that shows one line, blocks in a read, and once the read returns goes on as a check
// does: more view calls, the state written, an outcome that would start a run and a message.
FileCheck StalledCheck(StalledRead& read, std::atomic<bool>& returned) {
    return [&read, &returned](ProgramState& state, ValidationView& view) {
        view.SetStatusText("reading");
        read.Block();
        view.SetStatusText("read");
        view.SetSelectPanelVisible(true);
        state.file.firmwareFileName = view.FileNameText();
        state.file.imageSize = 4096;
        returned = true;
        return ValidationOutcome{true, "Checked."};
    };
}

TEST_F(ValidationThreadTest, AbandonLeavesACheckStuckInAReadBehindAndItsFlowEndsWithNothing) {
    FakeValidationView ui;
    std::atomic<bool> returned{false};
    StalledRead read;
    Awaited result;
    AwaitCheck(thread, StalledCheck(read, returned), state, ui, result);
    ASSERT_TRUE(WaitUntil([&] { return read.blocked.load(); }));

    EXPECT_FALSE(thread.Abandon());
    // Not joined: it is still inside its read.
    EXPECT_FALSE(returned);
    EXPECT_TRUE(read.CheckLeftBehind());
    // The flow does not wait for it, and has nothing to show.
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));
    EXPECT_FALSE(result.outcome.valid);
    EXPECT_EQ(result.outcome.message, "");
    EXPECT_EQ(result.error, "");

    // The read returns: what the check does next reaches no view.
    ASSERT_TRUE(read.Release());
    EXPECT_TRUE(returned);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"status:reading"}));
    EXPECT_FALSE(result.outcome.valid);
}

TEST_F(ValidationThreadTest, ACheckLeftBehindTouchesNothingThatWentWithItsWindow) {
    auto context = std::make_unique<QObject>();
    auto checks = std::make_unique<ValidationThread>(context.get());
    auto ui = std::make_unique<FakeValidationView>();
    std::atomic<bool> returned{false};
    StalledRead read;
    Awaited result;
    AwaitCheck(*checks, StalledCheck(read, returned), state, *ui, result);
    ASSERT_TRUE(WaitUntil([&] { return read.blocked.load(); }));

    // The window's end: the thread object, the target of the view calls and the view go.
    checks.reset();
    EXPECT_FALSE(returned);
    context.reset();
    ui.reset();
    ASSERT_TRUE(WaitUntil([&] { return result.resumed; }));

    // AddressSanitizer reports any use of them once the read returns.
    ASSERT_TRUE(read.Release());
    EXPECT_TRUE(returned);
    QCoreApplication::processEvents();
    // It wrote only the state it was given, which its owner keeps.
    EXPECT_EQ(state.file.imageSize, 4096);
    EXPECT_FALSE(result.outcome.valid);
}

TEST(StalledCheckWindowTest, ClosingDuringAStuckUpgradeCheckLeavesItsFileOpenAndShowsNothingOfIt) {
    TempDir dir;
    const std::string path = dir.File("package.bin");
    const std::vector<uint8_t> bytes = PackageBytes(MinimalPackage());
    WriteFile(path, bytes);

    WindowRig rig;
    std::atomic<bool> returned{false};
    std::atomic<int> firstByteAfter{-2};
    StalledRead read;
    // The real check, then one more read of the open file that stalls; once it returns, the
    // check reads the file again.
    rig.fileCheck = [&](ProgramState& state, ValidationView& view) {
        const ValidationOutcome outcome = ValidateFile(state, view);
        read.Block();
        if (state.file.firmwareStream) {
            state.file.firmwareStream->SetPosition(0);
            firstByteAfter = state.file.firmwareStream->ReadByte();
        }
        view.SetStatusText("read again");
        returned = true;
        return outcome;
    };
    MainPanel& window = rig.Create();
    window.show();
    window.textBoxFileName->setText(QString::fromStdString(path));
    window.buttonUpgrade_Click();
    ASSERT_TRUE(WaitUntil([&] { return read.blocked.load(); }));
    const QString shownBeforeClosing = window.StatusText();
    for (QWidget* input :
         {static_cast<QWidget*>(window.buttonBrowse), static_cast<QWidget*>(window.textBoxFileName),
          static_cast<QWidget*>(window.buttonUpgrade)}) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }

    window.close();
    EXPECT_FALSE(returned);

    // The read returns after the closing: the file is still open for the check, and nothing
    // of the check shows or starts.
    ASSERT_TRUE(read.Release());
    EXPECT_TRUE(returned);
    EXPECT_EQ(firstByteAfter, bytes[0]);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.StatusText(), shownBeforeClosing);
    EXPECT_EQ(OpenMessageBox(&window), nullptr);
    EXPECT_EQ(rig.workerStarts, 0);
    EXPECT_FALSE(rig.state.app.running);
}

}  // namespace
}  // namespace corvane::test
