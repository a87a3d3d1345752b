// The tool's two dialogs, each awaited without blocking the event loop: the firmware file picker
// and the message box. Both are window-modal over `owner`.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace corvane {

// What the file picker gave back: nothing when the user cancelled, otherwise the picked file's
// local path (empty when it has none).
using PickedFile = std::optional<QString>;

// Opens the firmware file dialog over `owner`.
QCoro::Task<PickedFile> PickFirmwareFileAsync(QWidget* owner);

// Shows `text` in a small box titled like `owner` and completes once the box has closed (by OK
// or by its close button), or once `owner` is gone.
QCoro::Task<> ShowMessageAsync(QWidget* owner, QString text);

}  // namespace corvane
