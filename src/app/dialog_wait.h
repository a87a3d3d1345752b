// Awaiting a dialog that was opened with open(): the flow resumes from the event loop once the
// dialog has finished, or once it is gone without finishing (its owner window was destroyed).
// Either way it resumes exactly once, so no waiting flow is left behind. Read the outcome from
// the dialog's result() afterwards, if it still exists.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace corvane {

class DialogFinished {
  public:
    explicit DialogFinished(QDialog* dialog) : dialog_(dialog) {}

    bool await_ready() const noexcept { return dialog_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto resumed = std::make_shared<bool>(false);
        // Posted to the application rather than the dialog: the resume must survive the dialog.
        auto wake = [resumed, waiting] {
            if (*resumed) {
                return;
            }
            *resumed = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        };
        QObject::connect(dialog_.data(), &QDialog::finished, QCoreApplication::instance(), wake);
        QObject::connect(dialog_.data(), &QObject::destroyed, QCoreApplication::instance(), wake);
    }

    void await_resume() const noexcept {}

  private:
    QPointer<QDialog> dialog_;
};

}  // namespace corvane
