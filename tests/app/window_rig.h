// A main window on the offscreen platform with its outside world replaced: a scripted file
// picker, a port list the test sets, and a worker body the test chooses. Waits are bounded.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_panel.h"
#include "core/program_state.h"

class QDialog;

// Readable QStrings in test failures.
void PrintTo(const QString& text, std::ostream* out);

namespace corvane::test {

// Bounds of the waits: generous, so that a busy machine only makes a passing test slower.
inline constexpr int kWaitMs = 30000;
inline constexpr std::chrono::milliseconds kHoldBound{60000};

// Spins the event loop until `done` holds or `timeoutMs` has passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

// For fake workers and checks off the UI thread: waits until `done` holds, or for kHoldBound at
// the most (so a test that fails does not hang). True when `done` held.
bool HoldUntil(const std::function<bool()>& done);

// Lines as the status box shows them: "\r\n" becomes "\n".
QString Shown(const std::string& text);

// The visible message box over `window`, or null.
QDialog* OpenMessageBox(QWidget* window);
QString MessageBoxText(QDialog* dialog);
// Waits for a message box, returns its text and closes it with OK; "" when none came.
QString TakeMessageBox(QWidget* window, int timeoutMs = kWaitMs);

class WindowRig {
  public:
    WindowRig();
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    // Builds the window (the port list is read at once).
    MainPanel& Create();
    MainPanel& Panel() { return *panel; }
    // Destroys the window, as the end of the program does.
    void Destroy() { panel.reset(); }

    // Runs a click flow and waits until the window is idle again; false when it did not get
    // there in time (a message box still open, for instance).
    bool ClickBrowse();
    bool ClickUpgrade();
    bool WaitIdle(int timeoutMs = kWaitMs);
    // Waits until the language shown is `language`.
    bool WaitLanguage(int32_t language);

    ProgramState state;
    std::vector<std::string> ports{"/dev/ttyFAKE0"};
    int portCalls = 0;

    // Answers of the file picker, one per call; an empty queue answers "cancelled".
    std::deque<PickedFile> picks;
    int pickerCalls = 0;
    // While set, the picker keeps the user looking (it answers once the test clears it).
    bool holdPicker = false;
    // When set, the picker throws this text instead of answering.
    std::string pickerError;

    // The file check; empty: the real one (ValidateFile).
    FileCheck fileCheck;

    // The worker's run; the default one shows one board and ends the run.
    WorkerBody worker;
    std::atomic<int> workerStarts{0};

  private:
    QCoro::Task<PickedFile> Pick();

    std::unique_ptr<MainPanel> panel;
};

}  // namespace corvane::test
