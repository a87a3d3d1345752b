// The window's life: construction, what the validators write into it, and closing.
#include "app/main_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/qt_text.h"
#include "app/title_bar_attach.h"
#include "app/window_texts.h"
#include "device/port_discovery.h"

// The icon lives in a static library: its resources must be registered by hand.
static void InitWindowResources() {
    Q_INIT_RESOURCE(corvane_resources);
}

namespace corvane {

MainPanel::MainPanel(ProgramState& state, MainPanelHooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      filePicker_(std::move(hooks.filePicker)),
      portSource_(std::move(hooks.portSource)),
      workerBody_(std::move(hooks.workerBody)),
      fileCheck_(std::move(hooks.fileCheck)),
      engine_(state, *this),
      validation_(this),
      worker_(this, [this] { ShowUpgradeIdleUi(); }) {
    if (!filePicker_) {
        filePicker_ = PickFirmwareFileAsync;
    }
    if (!portSource_) {
        portSource_ = GetAvailablePorts;
    }
    if (!workerBody_) {
        workerBody_ = [](UpgradeEngine& engine) { engine.UpgradeWorker(); };
    }
    if (!fileCheck_) {
        fileCheck_ = ValidateFile;
    }

    InitializeComponent(*this);
    AttachTitleBar(this);
    // Active, English chosen but not shown yet, no run, no file.
    state_.ResetForWindow();

    InitWindowResources();
    if (QFile::exists(FromUtf8(kIconResource))) {
        setWindowIcon(QIcon(FromUtf8(kIconResource)));
    }

    // The click handlers are coroutines: each click starts one and the event loop goes on.
    connect(buttonBrowse, &QPushButton::clicked, this, [this] { buttonBrowse_Click(); });
    connect(buttonUpgrade, &QPushButton::clicked, this, [this] { buttonUpgrade_Click(); });

    comboBoxLanguage->addItem(FromUtf8(kLanguageNameEnglish));
    comboBoxLanguage->addItem(FromUtf8(kLanguageNameChinese));

    for (QCheckBox* box : {checkBoxMain, checkBoxRA, checkBoxDec, checkBoxHC}) {
        connect(box, &QCheckBox::toggled, this, [this] { checkBoxBoard_IsCheckedChanged(); });
    }
    connect(checkBoxIntelligent, &QCheckBox::toggled, this,
            [this] { checkBoxIntelligent_IsCheckedChanged(); });

    state_.app.appVersionText = ProgramVersionText();

    // Select first, then listen: the initial choice is not a change.
    comboBoxLanguage->setCurrentIndex(state_.app.selectedLanguage);
    connect(comboBoxLanguage, &QComboBox::currentIndexChanged, this,
            [this](int index) { comboBoxLanguage_SelectionChanged(index); });

    RefreshPortList();

    // 115200 8N1 and the time-outs are the port object's own defaults.
    serialPort_ = std::make_unique<SerialPort>();
    state_.link.serialPort = serialPort_.get();

    StartLanguageRefresh();
}

MainPanel::~MainPanel() {
    MainPanel_Closed();
}

void MainPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) {
        return;
    }
    centred_ = true;
    if (QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}

// ---- What the validators read and write -------------------------------------------------------

QCheckBox* MainPanel::CheckBox(CheckBoxId box) const {
    for (const CheckBoxRow& row : kCheckBoxRows) {
        if (row.id == box) {
            return this->*row.box;
        }
    }
    return nullptr;
}

std::string MainPanel::FileNameText() const {
    return textBoxFileName->text().toStdString();
}

void MainPanel::SetStatusText(const std::string& text) {
    textBoxStatus->setPlainText(FromUtf8(text));
}

void MainPanel::SetFileTypeText(const std::string& text) {
    textBoxFileType->setText(FromUtf8(text));
}

void MainPanel::SetFileTypePanelVisible(bool visible) {
    panelFileType->setVisible(visible);
}

void MainPanel::SetSelectPanelVisible(bool visible) {
    panelSelect->setVisible(visible);
}

// A change runs the box's handler at once, as a click would.
void MainPanel::SetCheckBoxChecked(CheckBoxId box, bool checked) {
    CheckBox(box)->setChecked(checked);
}

void MainPanel::SetCheckBoxEnabled(CheckBoxId box, bool enabled) {
    CheckBox(box)->setEnabled(enabled);
}

QString MainPanel::StatusText() const {
    return textBoxStatus->toPlainText();
}

// ---- Closing ----------------------------------------------------------------------------------

void MainPanel::closeEvent(QCloseEvent* event) {
    event->accept();
    MainPanel_Closed();
}

void MainPanel::MainPanel_Closed() {
    if (closed_) {
        return;
    }
    closed_ = true;
    state_.app.appActive = false;
    state_.StopRun();
    if (uiTimer != nullptr) {
        uiTimer->stop();
    }
    // Nothing a check or the worker uses may go away under it: stop both and wait for them.
    // Closing the port fails a read or write of the worker at once, so the worker's own
    // clean-up follows promptly. A check or a worker stuck in a file read (a stalled share) is
    // left behind instead: with the port closed, the process then ends without destroying what
    // it still uses (Launcher::EndProcess), this window among it.
    const bool checkEnded = validation_.Abandon();
    const bool workerEnded = worker_.Stop([this] { engine_.ClosePort(); });
    engine_.ClosePort();
    if (!checkEnded || !workerEnded) {
        return;
    }
    ReleaseValidatedFile(state_);
    state_.link.serialPort = nullptr;
    serialPort_.reset();
}

}  // namespace corvane
