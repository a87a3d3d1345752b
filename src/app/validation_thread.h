// Validating the firmware file off the UI thread, so that a slow file never holds up the window.
// The check runs on a thread of its own; every call it makes on its view is carried to the UI
// thread, in order, and applied there before the check goes on, so the window sees exactly
// what a check on the UI thread would have shown.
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

    // UI thread: the view calls still to come are dropped, and the call returns once the check
    // has ended (it is bounded by its own file reads). The awaiting flow still resumes, later.
    void Abandon();

    struct Channel;

  private:
    QObject* context_;
    std::shared_ptr<Channel> channel_;  // of the check in progress, if any
    std::thread thread_;
};

}  // namespace corvane
