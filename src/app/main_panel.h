// The tool's one window: file and port choice, board selection, status box, progress bar and the
// Upgrade/Cancel button. It shows what the validators report (ValidationView) and what the upgrade
// worker reports (UpgradeReportSink). Its roles live in files of their own:
//   main_panel_layout.cpp    the controls and their layout
//   main_panel_reports.cpp   the worker's reports and the running and idle looks
//   main_panel_language.cpp  the language refresh
//   main_panel_flows.cpp     the click flows, the port list and the check-box rules
//   message_box.cpp          the message box
//   validation_thread.cpp    validation off the UI thread
//   worker_thread.cpp        the worker thread's life
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_panel_layout.h"
#include "app/validation_thread.h"
#include "app/worker_thread.h"
#include "core/program_state.h"
#include "device/report_sink.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"
#include "firmware/validation_view.h"

class QTimer;

namespace corvane {

using FilePicker = std::function<QCoro::Task<PickedFile>(QWidget* owner)>;
using PortSource = std::function<std::vector<std::string>()>;
using WorkerBody = std::function<void(UpgradeEngine& engine)>;

// The window's links to the outside world; an empty one takes the real thing (tests replace them).
struct MainPanelHooks {
    FilePicker filePicker;  // the system's file dialog
    PortSource portSource;  // GetAvailablePorts
    WorkerBody workerBody;  // UpgradeEngine::UpgradeWorker
    FileCheck fileCheck;    // ValidateFile
};

class MainPanel : public QWidget,
                  public MainPanelControls,
                  public ValidationView,
                  public UpgradeReportSink {
  public:
    explicit MainPanel(ProgramState& state, MainPanelHooks hooks = {});
    // Closes the window first (MainPanel_Closed). Never destroy a window whose closing left a
    // check or a run behind in a file read: the process must end instead (Launcher::EndProcess).
    ~MainPanel() override;
    MainPanel(const MainPanel&) = delete;
    MainPanel& operator=(const MainPanel&) = delete;

    // ---- What the validators read and write (UI thread).
    std::string FileNameText() const override;
    void SetStatusText(const std::string& text) override;
    void SetFileTypeText(const std::string& text) override;
    void SetFileTypePanelVisible(bool visible) override;
    void SetSelectPanelVisible(bool visible) override;
    void SetCheckBoxChecked(CheckBoxId box, bool checked) override;
    void SetCheckBoxEnabled(CheckBoxId box, bool enabled) override;

    // ---- The worker's reports (any thread): each becomes one action on the UI thread.
    void PostAppendStatus(std::string text) override;
    void PostProgressValue(int32_t value) override;
    void PostProgressMaximum(int32_t value) override;
    void PostRunningUi() override;
    void PostIdleUi() override;

    // Runs `action` now on the UI thread, or queues it there (in call order) from any other.
    void RunOnUiThread(std::function<void()> action);

    // ---- The actions behind the reports (UI thread).
    void AppendStatusText(const QString& text);
    void ApplyProgressValue(int32_t value);
    void ApplyProgressMaximum(int32_t value);
    void ShowUpgradeRunningUi();
    void ShowUpgradeIdleUi();

    // Puts the window's texts into the chosen language when it is not shown yet.
    void ApplyLanguage();

    // ---- User flows (UI thread). The event loop keeps running while they wait.
    QCoro::Task<bool> ValidateFileAsync();
    QCoro::Task<> buttonBrowse_Click();
    QCoro::Task<> buttonUpgrade_Click();
    void checkBoxBoard_IsCheckedChanged();
    void checkBoxIntelligent_IsCheckedChanged();
    void RefreshPortList();

    // The status box's text, lines ending in "\n".
    QString StatusText() const;
    SerialPort& Port() { return *serialPort_; }
    UpgradeEngine& Engine() { return engine_; }
    // A click flow (Browse, or the start of an upgrade) is waiting for the user or a file.
    bool FlowBusy() const { return flowBusy_; }
    // The worker thread has not finished its run yet.
    bool WorkerActive() const { return worker_.Active(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // One row per check box: the box, and the selection flag that hands its tick to a run. In
    // the order the user's ticks are put back: Intelligent Select last, so that the board boxes'
    // rules have run before it.
    struct CheckBoxRow {
        CheckBoxId id;
        QCheckBox* MainPanelControls::*box;
        std::atomic<bool> UpgradeSelection::*flag;
    };
    static constexpr std::array<CheckBoxRow, 5> kCheckBoxRows{{
        {CheckBoxId::Main, &MainPanelControls::checkBoxMain, &UpgradeSelection::selectMain},
        {CheckBoxId::RA, &MainPanelControls::checkBoxRA, &UpgradeSelection::selectRA},
        {CheckBoxId::Dec, &MainPanelControls::checkBoxDec, &UpgradeSelection::selectDec},
        {CheckBoxId::HC, &MainPanelControls::checkBoxHC, &UpgradeSelection::selectHC},
        {CheckBoxId::Intelligent, &MainPanelControls::checkBoxIntelligent,
         &UpgradeSelection::selectIntelligent},
    }};

    // What a click flow leaves behind, which decides the inputs once it is over.
    enum class FlowEnd {
        UpgradeAsBefore,  // nothing new was checked: the Upgrade button is as it was
        UpgradeOffered,   // Upgrade is enabled
        UpgradeWithheld,  // Upgrade is disabled: no file is known to be good
        RunStarted,       // the run's looks set the inputs from here to its end
    };
    // A click flow: Browse, or the start of an upgrade.
    using ClickFlow = QCoro::Task<FlowEnd> (MainPanel::*)();

    QCheckBox* CheckBox(CheckBoxId box) const;
    void StartLanguageRefresh();
    void comboBoxLanguage_SelectionChanged(int index);
    void uiTimer_Elapsed();
    void PostUiRefresh();
    void MainPanel_Closed();

    // True when no check or run is under way, so a click may start a flow.
    bool ReadyForFlow() const;
    // Enables or disables the controls that start or feed a flow: Browse, the file name box, the
    // port list and, unless `withUpgrade` is false, the Upgrade button. A run's look locks the
    // others and leaves Upgrade to its own rule (enabled, it cancels).
    void SetInputsEnabled(bool enabled, bool withUpgrade = true);
    // Runs `flow` with the inputs disabled. An error that escapes it is shown, and leaves
    // `afterError` once CleanUpAfterError() has let go of what the flow held.
    QCoro::Task<> RunClickFlow(ClickFlow flow, FlowEnd afterError);
    QCoro::Task<FlowEnd> BrowseAsync();
    QCoro::Task<FlowEnd> StartUpgradeAsync();
    void CleanUpAfterError();
    void CancelUpgrade();
    void StartWorker();
    void WorkerMain();
    // False once the window is gone or closed: a flow that resumes then does nothing more.
    static bool StillOpen(const QPointer<MainPanel>& window);

    ProgramState& state_;
    FilePicker filePicker_;
    PortSource portSource_;
    WorkerBody workerBody_;
    FileCheck fileCheck_;

    std::unique_ptr<SerialPort> serialPort_;
    UpgradeEngine engine_;
    ValidationThread validation_;
    WorkerThread worker_;
    QTimer* uiTimer = nullptr;
    // Where the window is, beside `state_.app.running` (a run goes on, not cancelled): flowBusy_
    // while a click flow waits for the user or a file, worker_.Active() until the worker's end
    // has reached the UI thread, closed_ from the closing on.
    bool flowBusy_ = false;
    bool closed_ = false;
    bool centred_ = false;
};

}  // namespace corvane
