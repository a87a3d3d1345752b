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

// Every check box, in the order the user's ticks are put back: Intelligent Select last, so
// that the board boxes' rules have run before it.
constexpr std::array<CheckBoxId, 5> kCheckBoxes{CheckBoxId::Main, CheckBoxId::RA, CheckBoxId::Dec,
                                                CheckBoxId::HC, CheckBoxId::Intelligent};

std::atomic<bool>& SelectionFlag(UpgradeSelection& selection, CheckBoxId box) {
    switch (box) {
        case CheckBoxId::Main:
            return selection.selectMain;
        case CheckBoxId::RA:
            return selection.selectRA;
        case CheckBoxId::Dec:
            return selection.selectDec;
        case CheckBoxId::HC:
            return selection.selectHC;
        case CheckBoxId::Intelligent:
            return selection.selectIntelligent;
    }
    return selection.selectIntelligent;  // not reached: every box is named above
}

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

void MainPanel::SetInputsEnabled(bool enabled) {
    for (QWidget* input : std::initializer_list<QWidget*>{buttonBrowse, textBoxFileName,
                                                          comboBoxCOM, buttonUpgrade}) {
        input->setEnabled(enabled);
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
    co_await RunClickFlow(&MainPanel::BrowseAsync, &MainPanel::CleanUpAfterBrowse);
}

QCoro::Task<> MainPanel::buttonUpgrade_Click() {
    if (state_.app.running) {
        CancelUpgrade();
        co_return;
    }
    co_await RunClickFlow(&MainPanel::StartUpgradeAsync, &MainPanel::CleanUpAfterStart);
}

QCoro::Task<> MainPanel::RunClickFlow(ClickFlow flow, FlowCleanUp cleanUp) {
    // The controls are disabled while this holds; a click that comes anyway (from code) is
    // refused here.
    if (!ReadyForFlow() || state_.app.running) {
        co_return;
    }
    flowBusy_ = true;
    const bool upgradeWasEnabled = buttonUpgrade->isEnabled();
    SetInputsEnabled(false);

    QPointer<MainPanel> self(this);
    bool upgradeEnabled = upgradeWasEnabled;
    std::string error;
    try {
        upgradeEnabled = co_await (this->*flow)(upgradeWasEnabled);
    } catch (const std::exception& e) {
        error = ErrorText(e);
    } catch (...) {
        error = kUnexpectedError;
    }
    if (!StillOpen(self)) {
        co_return;
    }
    if (!error.empty()) {
        upgradeEnabled = (this->*cleanUp)();
        co_await ShowMessageAsync(this, FromUtf8(error));
        if (!StillOpen(self)) {
            co_return;
        }
    }
    flowBusy_ = false;
    // A started run keeps the inputs until its running look and its end.
    if (!worker_.Active()) {
        SetInputsEnabled(true);
        buttonUpgrade->setEnabled(upgradeEnabled);
    }
}

// ---- Browse -----------------------------------------------------------------------------------

QCoro::Task<bool> MainPanel::BrowseAsync(bool upgradeWasEnabled) {
    QPointer<MainPanel> self(this);
    const PickedFile picked = co_await filePicker_(this);
    if (!StillOpen(self) || !picked.has_value()) {
        co_return upgradeWasEnabled;
    }
    if (picked->isEmpty()) {
        co_await ShowMessageAsync(this, FromUtf8(kTextCannotOpenFile));
        co_return upgradeWasEnabled;
    }
    textBoxFileName->setText(*picked);
    textBoxStatus->setPlainText(QString());
    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return false;
    }
    // Opened again by the validation of the next Upgrade click.
    CloseFirmwareFile(state_);
    co_return valid;
}

bool MainPanel::CleanUpAfterBrowse() {
    // Whatever the validation got to, the file is not known to be good.
    CloseFirmwareFile(state_);
    return false;
}

// ---- Upgrade and Cancel -----------------------------------------------------------------------

void MainPanel::CancelUpgrade() {
    // The worker stops at its next check and ends the run with its own texts.
    buttonUpgrade->setEnabled(false);
    state_.StopRun();
}

QCoro::Task<bool> MainPanel::StartUpgradeAsync(bool) {
    QPointer<MainPanel> self(this);
    std::array<bool, kCheckBoxes.size()> remembered{};
    for (size_t i = 0; i < kCheckBoxes.size(); ++i) {
        remembered[i] = CheckBox(kCheckBoxes[i])->isChecked();
    }

    RefreshPortList();
    textBoxStatus->setPlainText(QString());

    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return false;
    }
    state_.link.linkError = !valid;
    if (!valid) {
        co_return true;
    }

    // Validating an old multi-board package clears the ticks; the user's choice comes back.
    if (state_.file.legacyMode && state_.file.legacyKind == kLegacyPackageKind) {
        for (size_t i = 0; i < kCheckBoxes.size(); ++i) {
            CheckBox(kCheckBoxes[i])->setChecked(remembered[i]);
        }
    }

    if (comboBoxCOM->currentIndex() < 0) {
        const int32_t language =
            state_.app.selectedLanguage == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
        co_await ShowMessageAsync(this, UiText(TextId::NoPorts, language));
        if (!StillOpen(self)) {
            co_return false;
        }
        CloseFirmwareFile(state_);
        co_return true;
    }
    state_.selection.selectedPortName = comboBoxCOM->currentText().toStdString();
    for (CheckBoxId box : kCheckBoxes) {
        SelectionFlag(state_.selection, box) = CheckBox(box)->isChecked();
    }

    state_.app.running = true;
    StartWorker();
    co_return false;
}

bool MainPanel::CleanUpAfterStart() {
    if (!worker_.Active()) {
        state_.app.running = false;
        CloseFirmwareFile(state_);
    }
    return true;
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
