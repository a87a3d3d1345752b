/*
 * Implements the helpers declared in window_rig.h: bounded waits, lookup and closing of message
 * boxes by object name, and a WindowRig that builds a MainPanel whose hooks call back into the
 * rig's own public fields. The picker, port and worker hooks capture `this` and read `picks`,
 * `ports` and `worker` at each call, so a test may change them between clicks, while `fileCheck`
 * is copied once in Create. The rig must outlive the panel, which is why the destructor resets the
 * panel before anything else.
 */
#include "window_rig.h"

#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/texts.h"

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace corvane::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Sleeps instead of spinning the event loop, so it can run on a worker thread; it polls every 2 ms
// and gives up with false once kHoldBound (60 s) has passed.
bool HoldUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHoldBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

QString Shown(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QDialog* OpenMessageBox(QWidget* window) {
    // Only visible dialogs named "messageBox" count, so a hidden box left from an earlier step is
    // skipped; the first visible one found wins.
    for (QDialog* dialog : window->findChildren<QDialog*>(QStringLiteral("messageBox"))) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

QString MessageBoxText(QDialog* dialog) {
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("messageText"));
    return label != nullptr ? label->text() : QString();
}

QString TakeMessageBox(QWidget* window, int timeoutMs) {
    // A timeout returns an empty string, which a caller cannot tell apart from a box whose label
    // is empty.
    if (!WaitUntil([&] { return OpenMessageBox(window) != nullptr; }, timeoutMs)) {
        return {};
    }
    QDialog* dialog = OpenMessageBox(window);
    // The text is read before OK is clicked, because the click closes the box; the box is expected
    // to hold a QPushButton named "buttonOk".
    const QString text = MessageBoxText(dialog);
    dialog->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
    return text;
}

WindowRig::WindowRig() {
    // The default run begins, adds one CRLF-ended status line and ends, which is enough for the
    // window to go idle again.
    worker = [](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        engine.AppendStatus("run\r\n");
        engine.EndUpgrade();
    };
}

WindowRig::~WindowRig() {
    // The panel goes first, while the fields its hooks capture are still alive.
    panel.reset();
    // Flows still waiting for one of the window's dialogs resume now and end.
    QTest::qWait(0);
}

MainPanel& WindowRig::Create() {
    MainPanelHooks hooks;
    hooks.filePicker = [this](QWidget*) { return Pick(); };
    hooks.portSource = [this] {
        ++portCalls;
        return ports;
    };
    hooks.workerBody = [this](UpgradeEngine& engine) {
        ++workerStarts;
        worker(engine);
    };
    // Copied here, so setting `fileCheck` after Create has no effect on this panel.
    hooks.fileCheck = fileCheck;
    panel = std::make_unique<MainPanel>(state, std::move(hooks));
    return *panel;
}

QCoro::Task<PickedFile> WindowRig::Pick() {
    ++pickerCalls;
    // The coroutine sleeps in 5 ms steps, so the event loop keeps running and the test can clear
    // `holdPicker` from the UI thread.
    while (holdPicker) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    // The error is checked before the queue, so a throwing call leaves `picks` untouched.
    if (!pickerError.empty()) {
        throw std::runtime_error(pickerError);
    }
    if (picks.empty()) {
        co_return std::nullopt;
    }
    PickedFile answer = picks.front();
    picks.pop_front();
    co_return answer;
}

bool WindowRig::WaitIdle(int timeoutMs) {
    // The window counts as idle only when no flow is busy, no worker is active and the program
    // state is not running, all at once.
    return WaitUntil(
        [&] { return !panel->FlowBusy() && !panel->WorkerActive() && !state.app.running; },
        timeoutMs);
}

bool WindowRig::ClickBrowse() {
    panel->buttonBrowse->click();
    return WaitIdle();
}

bool WindowRig::ClickUpgrade() {
    panel->buttonUpgrade->click();
    return WaitIdle();
}

bool WindowRig::WaitLanguage(int32_t language) {
    return WaitUntil([&] { return state.app.appliedLanguage == language; });
}

}  // namespace corvane::test
