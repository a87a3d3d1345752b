// The tool's one window: file and port choice, board selection, status box, progress bar and the
// Upgrade/Cancel button. It shows what the validators report (ValidationView) and what the upgrade
// worker reports (UpgradeReportSink), and runs the worker on a thread of its own.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/program_state.h"
#include "device/report_sink.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"
#include "firmware/validation_view.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corvane {

// What the file picker gave back: nothing when the user cancelled, otherwise the picked file's
// local path (empty when it has none).
using PickedFile = std::optional<QString>;
using FilePicker = std::function<QCoro::Task<PickedFile>(QWidget* owner)>;
using PortSource = std::function<std::vector<std::string>()>;
using WorkerBody = std::function<void(UpgradeEngine& engine)>;

// The window's links to the outside world; an empty one takes the real thing (tests replace them).
struct MainPanelHooks {
    FilePicker filePicker;  // the system's file dialog
    PortSource portSource;  // GetAvailablePorts
    WorkerBody workerBody;  // UpgradeEngine::UpgradeWorker
};

// Opens the firmware file dialog over `owner` without blocking the event loop.
QCoro::Task<PickedFile> PickFirmwareFileAsync(QWidget* owner);

class MainPanel : public QWidget, public ValidationView, public UpgradeReportSink {
  public:
    explicit MainPanel(ProgramState& state, MainPanelHooks hooks = {});
    // Stops a run still in progress and waits for its worker before anything goes away.
    ~MainPanel() override;
    MainPanel(const MainPanel&) = delete;
    MainPanel& operator=(const MainPanel&) = delete;

    // ---- What the validators read and write.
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
    QCoro::Task<> ShowMessageAsync(QString text);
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
    bool WorkerActive() const { return workerActive_.load(); }

    // ---- The named controls, in layout order.
    QLabel* labelFileName = nullptr;
    QLineEdit* textBoxFileName = nullptr;
    QPushButton* buttonBrowse = nullptr;
    QLabel* labelPort = nullptr;
    QComboBox* comboBoxCOM = nullptr;
    QComboBox* comboBoxLanguage = nullptr;
    QWidget* legacyPanel = nullptr;
    QWidget* panelFileType = nullptr;
    QLabel* labelFileType = nullptr;
    QLineEdit* textBoxFileType = nullptr;
    QWidget* panelSelect = nullptr;
    QFrame* groupBoxManually = nullptr;
    QLabel* labelManually = nullptr;
    QCheckBox* checkBoxMain = nullptr;
    QCheckBox* checkBoxRA = nullptr;
    QCheckBox* checkBoxDec = nullptr;
    QCheckBox* checkBoxHC = nullptr;
    QCheckBox* checkBoxIntelligent = nullptr;
    QLabel* labelStatus = nullptr;
    QPlainTextEdit* textBoxStatus = nullptr;
    QProgressBar* progressBarUpgrade = nullptr;
    QPushButton* buttonUpgrade = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void InitializeComponent();
    QCheckBox* CheckBox(CheckBoxId box) const;
    void comboBoxLanguage_SelectionChanged(int index);
    void uiTimer_Elapsed();
    void PostUiRefresh();
    void MainPanel_Closed();

    QCoro::Task<> BrowseAsync();
    QCoro::Task<> StartUpgradeAsync();
    void CancelUpgrade();
    void StartWorker();
    void WorkerMain();
    void StopWorker();
    // False once the window is gone or closed: a flow that resumes then does nothing more.
    static bool StillOpen(const QPointer<MainPanel>& window);

    ProgramState& state_;
    FilePicker filePicker_;
    PortSource portSource_;
    WorkerBody workerBody_;

    std::unique_ptr<SerialPort> serialPort_;
    UpgradeEngine engine_;
    QTimer* uiTimer = nullptr;
    std::thread upgradeWorker_;
    std::atomic<bool> workerActive_{false};
    bool flowBusy_ = false;
    bool closed_ = false;
    bool centred_ = false;
};

}  // namespace corvane
