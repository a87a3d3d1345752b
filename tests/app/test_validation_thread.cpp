// Validation off the UI thread: the view gets exactly the calls a check on the UI thread would
// make, each applied on the UI thread while the check waits for it, and the awaiting flow resumes
// with the outcome or with what the check threw. A check given up at closing shows nothing more.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/validation_thread.h"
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
    void TearDown() override { CloseFirmwareFile(state); }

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
    CloseFirmwareFile(directState);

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

}  // namespace
}  // namespace corvane::test
