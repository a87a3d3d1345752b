// The worker's reports: each is posted to the UI thread as one small action, and the actions
// fill the status box, drive the progress bar and switch between the running and idle looks.
#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QThread>
#include <algorithm>

#include "app/main_panel.h"
#include "app/qt_text.h"

namespace corvane {

void MainPanel::RunOnUiThread(std::function<void()> action) {
    if (QThread::currentThread() == thread()) {
        action();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void MainPanel::PostAppendStatus(std::string text) {
    RunOnUiThread([this, text = std::move(text)] { AppendStatusText(FromUtf8(text)); });
}

void MainPanel::PostProgressValue(int32_t value) {
    RunOnUiThread([this, value] { ApplyProgressValue(value); });
}

void MainPanel::PostProgressMaximum(int32_t value) {
    RunOnUiThread([this, value] { ApplyProgressMaximum(value); });
}

void MainPanel::PostRunningUi() {
    RunOnUiThread([this] { ShowUpgradeRunningUi(); });
}

void MainPanel::PostIdleUi() {
    RunOnUiThread([this] { ShowUpgradeIdleUi(); });
}

void MainPanel::AppendStatusText(const QString& text) {
    // Appended at the end whatever the user did with the caret, which then stands after it.
    QTextCursor end(textBoxStatus->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    textBoxStatus->moveCursor(QTextCursor::End);
}

void MainPanel::ApplyProgressValue(int32_t value) {
    progressBarUpgrade->setValue(
        std::clamp(value, progressBarUpgrade->minimum(),
                   std::max(progressBarUpgrade->minimum(), progressBarUpgrade->maximum())));
}

void MainPanel::ApplyProgressMaximum(int32_t value) {
    const int maximum = std::max(value, progressBarUpgrade->minimum());
    // QProgressBar forgets a value that falls outside a new range: keep it by hand.
    const int before = progressBarUpgrade->value();
    progressBarUpgrade->setMaximum(maximum);
    progressBarUpgrade->setValue(std::min(before, maximum));
}

void MainPanel::ShowUpgradeRunningUi() {
    const int32_t language = state_.app.appliedLanguage;
    AppendStatusText(UiText(TextId::ConnectingLook, language));
    buttonUpgrade->setText(UiText(TextId::CancelButton, language));
    textBoxStatus->moveCursor(QTextCursor::End);
    // Enabled, it cancels. A look that comes after a Cancel, while the cancelled worker is
    // still finishing, would offer a start that the window refuses: it stays disabled then.
    buttonUpgrade->setEnabled(state_.app.running || ReadyForFlow());
    SetInputsEnabled(false, /*withUpgrade=*/false);
}

void MainPanel::ShowUpgradeIdleUi() {
    buttonUpgrade->setText(UiText(TextId::UpgradeButton, state_.app.appliedLanguage));
    // While the worker is still finishing, Browse and Upgrade would refuse a click: the inputs
    // come back when it has ended (which shows this look again).
    SetInputsEnabled(ReadyForFlow());
    state_.app.running = false;
}

}  // namespace corvane
