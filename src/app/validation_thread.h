// Validating the firmware file off the UI thread, so that a slow file never holds up the window.
// The check runs on a thread of its own; every call it makes on its view is carried to the UI
// thread, in order, and applied there before the check goes on, so the window sees exactly
// what a check on the UI thread would have shown.
//
// A read can block for as long as the file's share or mount stalls. The window's closing does not
// wait for such a check: the check is left behind and nothing of it is shown (see Abandon).
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <thread>

#include "core/program_state.h"
#include "firmware/firmware_files.h"
#include "firmware/validation_view.h"

class QObject;

namespace corvane {

using FileCheck = std::function<ValidationOutcome(ProgramState& state, ValidationView& view)>;

class ValidationThread {
  public:
    // View calls are queued to `context`, which lives on the UI thread.
    explicit ValidationThread(QObject* context) : context_(context) {}
    // Abandons a check still running.
    ~ValidationThread();
    ValidationThread(const ValidationThread&) = delete;
    ValidationThread& operator=(const ValidationThread&) = delete;

    // UI thread, one check at a time. Runs `check` on `state` off the UI thread with `view`'s
    // calls carried to the UI thread, and resumes on the UI thread with its outcome (or rethrows
    // what it threw). While the check runs, nothing else may touch the file state.
    QCoro::Task<ValidationOutcome> Run(FileCheck check, ProgramState& state, ValidationView& view);

    // UI thread: gives up the check in progress, if any. Its view calls still to come are
    // dropped, and its awaiting flow resumes soon after with an invalid outcome and no message,
    // whatever the check does later. The check's thread is joined, unless it is still inside a
    // file call after FileCallWatch::kGrace (a read stuck on a stalled share): then it is left
    // behind. It still uses the state and the open file that Run() gave it: they must stay as
    // they are until the process ends (Launcher::EndProcess). True when no check is left behind.
    bool Abandon();

    struct Channel;

  private:
    QObject* context_;
    std::shared_ptr<Channel> channel_;  // of the check in progress, if any
    std::thread thread_;
};

}  // namespace corvane
