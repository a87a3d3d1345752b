// Dark title bars on the program's real windows, on Qt's Windows platform (this test runs with
// "-platform windows"): the main window and a message box get the dark request on their native
// window before it is first on screen, again once opened, and again when they become active.
// The calls are recorded on their way to the system's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/title_bar_attach.h"
#include "support/recording_title_bar_system.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

class TitleBarWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("windows"));
        WindowsTitleBarHelper::InstallSystem(std::make_unique<RecordingTitleBarSystem>(
            CreatePlatformTitleBarSystem(), log, [](std::uintptr_t window) {
                return IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
            }));
    }
    void TearDown() override {
        WindowsTitleBarHelper::InstallSystem(CreatePlatformTitleBarSystem());
    }

    // The caption-colour requests (attribute 35) made for `window`.
    std::vector<TitleBarCall> CaptionCalls(std::uintptr_t window) const {
        std::vector<TitleBarCall> calls;
        std::copy_if(log->begin(), log->end(), std::back_inserter(calls),
                     [&](const TitleBarCall& call) {
                         return call.window == window && call.what == "dwm 35";
                     });
        return calls;
    }

    // Every attribute of the request reached the system for `window`: frame, caption, text.
    bool HasWholeRequest(std::uintptr_t window) const {
        auto has = [&](const std::string& what) {
            return std::any_of(log->begin(), log->end(), [&](const TitleBarCall& call) {
                return call.window == window && call.what == what;
            });
        };
        return (has("dwm 20") || has("dwm 19")) && has("dwm 35") && has("dwm 36");
    }

    std::shared_ptr<RecordingTitleBarSystem::Log> log =
        std::make_shared<RecordingTitleBarSystem::Log>();
    WindowRig rig;
};

TEST_F(TitleBarWindowTest, MainWindowIsDarkFromItsFirstAppearanceAndOnEachActivation) {
    MainPanel& panel = rig.Create();
    panel.show();
    const std::uintptr_t window = NativeWindowHandle(&panel);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(HasWholeRequest(window));
    ASSERT_FALSE(CaptionCalls(window).empty());
    EXPECT_FALSE(CaptionCalls(window).front().windowVisible)
        << "the first request must reach the native window before it is on screen";

    // Once more after the opening, from the event loop.
    ASSERT_TRUE(WaitUntil([&] { return CaptionCalls(window).size() >= 2; }));

    // The user switches to another window and back.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
    const size_t before = CaptionCalls(window).size();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(WaitUntil([&] { return CaptionCalls(window).size() > before; }));
}

TEST_F(TitleBarWindowTest, MessageBoxIsDarkFromItsFirstAppearance) {
    MainPanel& panel = rig.Create();
    panel.show();
    bool closed = false;
    [](QWidget* owner, bool& done) -> QCoro::Task<> {
        co_await ShowMessageAsync(owner, QStringLiteral("Invalid file!"));
        done = true;
    }(&panel, closed);
    QDialog* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = OpenMessageBox(&panel)) != nullptr; }));
    const std::uintptr_t window = NativeWindowHandle(box);
    ASSERT_NE(window, 0u);
    ASSERT_NE(window, NativeWindowHandle(&panel));
    ASSERT_TRUE(HasWholeRequest(window));
    EXPECT_FALSE(CaptionCalls(window).front().windowVisible)
        << "the first request must reach the native window before it is on screen";
    ASSERT_TRUE(WaitUntil([&] { return CaptionCalls(window).size() >= 2; }));

    box->accept();
    ASSERT_TRUE(WaitUntil([&] { return closed; }));
}

}  // namespace
}  // namespace corvane::test
