// What the window does when the user acts: Browse, Upgrade and Cancel, the port list and the
// board check boxes.
//
// One flow at a time: a check (Browse, or the start of an upgrade) and a run share the file
// state, so while one is under way the controls that would start another are disabled, from the
// click on until the window is idle again.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <initializer_list>

#include "app/main_panel.h"
#include "app/qt_text.h"
#include "app/window_texts.h"
#include "device/port_discovery.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

std::string ErrorText(const std::exception& error) {
    const std::string what = error.what();
    return what.empty() ? std::string(kUnexpectedError) : what;
}

}  // namespace

bool MainPanel::StillOpen(const QPointer<MainPanel>& window) {
    return !window.isNull() && !window->closed_;
}

bool MainPanel::ReadyForFlow() const {
    return !flowBusy_ && !worker_.Active();
}

void MainPanel::SetInputsEnabled(bool enabled, bool withUpgrade) {
    for (QWidget* input :
         std::initializer_list<QWidget*>{buttonBrowse, textBoxFileName, comboBoxCOM}) {
        input->setEnabled(enabled);
    }
    if (withUpgrade) {
        buttonUpgrade->setEnabled(enabled);
    }
}

QCoro::Task<bool> MainPanel::ValidateFileAsync() {
    QPointer<MainPanel> self(this);
    // The file is read off the UI thread; the window keeps painting and taking input meanwhile.
    const ValidationOutcome outcome = co_await validation_.Run(fileCheck_, state_, *this);
    if (!StillOpen(self)) {
        co_return false;
    }
    if (!outcome.message.empty()) {
        co_await ShowMessageAsync(this, FromUtf8(outcome.message));
    }
    co_return outcome.valid;
}

// ---- Port list and check boxes ----------------------------------------------------------------

void MainPanel::RefreshPortList() {
    const std::string previous =
        comboBoxCOM->currentIndex() >= 0 ? comboBoxCOM->currentText().toStdString() : "";
    const std::vector<std::string> ports = portSource_();
    comboBoxCOM->clear();
    for (const std::string& port : ports) {
        comboBoxCOM->addItem(FromUtf8(port));
    }
    if (ContainsPortName(ports, previous)) {
        const auto at = std::find(ports.begin(), ports.end(), previous);
        comboBoxCOM->setCurrentIndex(static_cast<int>(at - ports.begin()));
    } else {
        comboBoxCOM->setCurrentIndex(ports.empty() ? -1 : 0);
    }
}

void MainPanel::checkBoxBoard_IsCheckedChanged() {
    const bool anyBoard = checkBoxMain->isChecked() || checkBoxRA->isChecked() ||
                          checkBoxDec->isChecked() || checkBoxHC->isChecked();
    checkBoxIntelligent->setEnabled(!anyBoard);
}

void MainPanel::checkBoxIntelligent_IsCheckedChanged() {
    const bool manual = !checkBoxIntelligent->isChecked();
    checkBoxMain->setEnabled(manual);
    checkBoxRA->setEnabled(manual);
    checkBoxDec->setEnabled(manual);
    checkBoxHC->setEnabled(state_.file.hcFlag != 0 ? manual : false);
}

// ---- The two clicks ---------------------------------------------------------------------------

QCoro::Task<> MainPanel::buttonBrowse_Click() {
    // A Browse that broke off leaves no file known to be good.
    co_await RunClickFlow(&MainPanel::BrowseAsync, FlowEnd::UpgradeWithheld);
}

QCoro::Task<> MainPanel::buttonUpgrade_Click() {
    if (state_.app.running) {
        CancelUpgrade();
        co_return;
    }
    // Whatever stopped it short of a run, the user may try again.
    co_await RunClickFlow(&MainPanel::StartUpgradeAsync, FlowEnd::UpgradeOffered);
}

QCoro::Task<> MainPanel::RunClickFlow(ClickFlow flow, FlowEnd afterError) {
    // The controls are disabled while this holds; a click that comes anyway (from code) is
    // refused here.
    if (!ReadyForFlow() || state_.app.running) {
        co_return;
    }
    flowBusy_ = true;
    const bool upgradeWasEnabled = buttonUpgrade->isEnabled();
    SetInputsEnabled(false);

    QPointer<MainPanel> self(this);
    FlowEnd end = afterError;
    std::string error;
    try {
        end = co_await (this->*flow)();
    } catch (const std::exception& e) {
        error = ErrorText(e);
    } catch (...) {
        error = kUnexpectedError;
    }
    if (!StillOpen(self)) {
        co_return;
    }
    if (!error.empty()) {
        CleanUpAfterError();
        co_await ShowMessageAsync(this, FromUtf8(error));
        if (!StillOpen(self)) {
            co_return;
        }
    }
    flowBusy_ = false;
    if (end == FlowEnd::RunStarted) {
        co_return;
    }
    SetInputsEnabled(true);
    buttonUpgrade->setEnabled(end == FlowEnd::UpgradeOffered ||
                              (end == FlowEnd::UpgradeAsBefore && upgradeWasEnabled));
}

void MainPanel::CleanUpAfterError() {
    // Whatever the flow got to, no run goes on and no file is held for one.
    if (!worker_.Active()) {
        state_.app.running = false;
        ReleaseValidatedFile(state_);
    }
}

// ---- Browse -----------------------------------------------------------------------------------

QCoro::Task<MainPanel::FlowEnd> MainPanel::BrowseAsync() {
    QPointer<MainPanel> self(this);
    const PickedFile picked = co_await filePicker_(this);
    if (!StillOpen(self) || !picked.has_value()) {
        co_return FlowEnd::UpgradeAsBefore;
    }
    if (picked->isEmpty()) {
        co_await ShowMessageAsync(this, FromUtf8(kTextCannotOpenFile));
        co_return FlowEnd::UpgradeAsBefore;
    }
    textBoxFileName->setText(*picked);
    textBoxStatus->setPlainText(QString());
    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return FlowEnd::UpgradeAsBefore;  // nothing more is shown
    }
    // Opened again by the validation of the next Upgrade click; a Browse holds no file.
    ReleaseValidatedFile(state_);
    co_return valid ? FlowEnd::UpgradeOffered : FlowEnd::UpgradeWithheld;
}

// ---- Upgrade and Cancel -----------------------------------------------------------------------

void MainPanel::CancelUpgrade() {
    // The worker stops at its next check and ends the run with its own texts.
    buttonUpgrade->setEnabled(false);
    state_.StopRun();
}

QCoro::Task<MainPanel::FlowEnd> MainPanel::StartUpgradeAsync() {
    QPointer<MainPanel> self(this);
    std::array<bool, kCheckBoxRows.size()> remembered{};
    for (size_t i = 0; i < kCheckBoxRows.size(); ++i) {
        remembered[i] = (this->*kCheckBoxRows[i].box)->isChecked();
    }

    RefreshPortList();
    textBoxStatus->setPlainText(QString());

    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return FlowEnd::UpgradeAsBefore;  // nothing more is shown
    }
    state_.link.linkError = !valid;
    if (!valid) {
        co_return FlowEnd::UpgradeOffered;
    }

    // Validating an old multi-board package clears the ticks; the user's choice comes back.
    if (state_.file.legacyMode && state_.file.legacyKind == kLegacyPackageKind) {
        for (size_t i = 0; i < kCheckBoxRows.size(); ++i) {
            (this->*kCheckBoxRows[i].box)->setChecked(remembered[i]);
        }
    }

    if (comboBoxCOM->currentIndex() < 0) {
        co_await ShowMessageAsync(this, UiText(TextId::NoPorts, state_.app.selectedLanguage));
        if (!StillOpen(self)) {
            co_return FlowEnd::UpgradeAsBefore;  // nothing more is shown
        }
        ReleaseValidatedFile(state_);
        co_return FlowEnd::UpgradeOffered;
    }
    state_.selection.selectedPortName = comboBoxCOM->currentText().toStdString();
    for (const CheckBoxRow& row : kCheckBoxRows) {
        state_.selection.*row.flag = (this->*row.box)->isChecked();
    }

    state_.app.running = true;
    StartWorker();
    co_return FlowEnd::RunStarted;
}

// ---- The worker -------------------------------------------------------------------------------

void MainPanel::StartWorker() {
    // Everything the run reads was written above; starting the thread hands it over.
    worker_.Start([this] { WorkerMain(); });
}

void MainPanel::WorkerMain() {
    std::string error;
    try {
        workerBody_(engine_);
    } catch (const std::exception& e) {
        error = ErrorText(e);
    } catch (...) {
        error = kUnexpectedError;
    }
    if (!error.empty()) {
        // The run did not end itself: close what it had open, give the window back, say why.
        engine_.EndUpgrade();
        RunOnUiThread([this, error] {
            if (!closed_) {  // nobody is left to read it once the window has closed
                ShowMessageAsync(this, FromUtf8(error));
            }
        });
    }
}

}  // namespace corvane
