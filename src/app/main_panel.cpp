#include "app/main_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include "app/dialog_wait.h"
#include "app/title_bar_attach.h"
#include "app/window_texts.h"
#include "core/texts.h"
#include "device/port_discovery.h"
#include "firmware/firmware_files.h"

// The icon lives in a static library: its resources must be registered by hand.
static void InitWindowResources() {
    Q_INIT_RESOURCE(corvane_resources);
}

namespace corvane {

namespace {

constexpr int kContentWidth = 780;
constexpr int kWindowMargin = 14;
constexpr int kColumnGap = 12;
constexpr int kControlHeight = 32;
constexpr int kStatusHeight = 114;
constexpr std::chrono::milliseconds kLanguageRefresh{100};
constexpr std::chrono::milliseconds kWorkerStopPoll{5};
constexpr int kLegacyPackageKind = 240;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Text(TextId id, int32_t language) {
    return FromUtf8(Tr(id, language));
}

// Design texts: the window's English texts until the first language refresh.
QString DesignText(TextId id) {
    return Text(id, kLanguageEnglish);
}

// A thin gray frame with rounded corners around the manual board selection.
class BorderFrame : public QFrame {
  public:
    explicit BorderFrame(QWidget* parent = nullptr) : QFrame(parent) {
        setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(128, 128, 128), kBorder));
        painter.setBrush(Qt::NoBrush);
        const qreal half = kBorder / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius,
                                kRadius);
    }

  private:
    static constexpr int kBorder = 1;
    static constexpr qreal kRadius = 4;
};

std::string ErrorText(const std::exception& error) {
    const std::string what = error.what();
    return what.empty() ? std::string(kUnexpectedError) : what;
}

// Runs a click's flow to its end; an error that escapes it becomes the text to show ("" when
// none did).
QCoro::Task<std::string> FlowError(QCoro::Task<> flow) {
    try {
        co_await std::move(flow);
    } catch (const std::exception& e) {
        co_return ErrorText(e);
    } catch (...) {
        co_return std::string(kUnexpectedError);
    }
    co_return std::string();
}

}  // namespace

MainPanel::MainPanel(ProgramState& state, MainPanelHooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      filePicker_(std::move(hooks.filePicker)),
      portSource_(std::move(hooks.portSource)),
      workerBody_(std::move(hooks.workerBody)),
      engine_(state, *this) {
    if (!filePicker_) {
        filePicker_ = PickFirmwareFileAsync;
    }
    if (!portSource_) {
        portSource_ = GetAvailablePorts;
    }
    if (!workerBody_) {
        workerBody_ = [](UpgradeEngine& engine) { engine.UpgradeWorker(); };
    }

    InitializeComponent();
    AttachTitleBar(this);
    state_.app.appActive = true;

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
    state_.app.selectedLanguage = kLanguageEnglish;
    comboBoxLanguage->setCurrentIndex(kLanguageEnglish);
    connect(comboBoxLanguage, &QComboBox::currentIndexChanged, this,
            [this](int index) { comboBoxLanguage_SelectionChanged(index); });

    state_.app.appliedLanguage = kLanguageNotApplied;

    RefreshPortList();

    state_.link.linkError = false;
    state_.app.running = false;
    state_.device.secondBoardPresent = false;
    state_.device.code55Seen = false;
    state_.file.legacyMode = false;
    state_.device.hcIsNewType = false;
    state_.file.legacyKind = 0;
    state_.file.hcFlag = 255;

    // 115200 8N1 and the time-outs are the port object's own defaults.
    serialPort_ = std::make_unique<SerialPort>();
    state_.link.serialPort = serialPort_.get();

    uiTimer = new QTimer(this);
    uiTimer->setSingleShot(true);
    uiTimer->setInterval(kLanguageRefresh);
    connect(uiTimer, &QTimer::timeout, this, [this] { uiTimer_Elapsed(); });
    uiTimer->start();
}

MainPanel::~MainPanel() {
    MainPanel_Closed();
}

// ---- Layout ---------------------------------------------------------------------------------

void MainPanel::InitializeComponent() {
    setWindowTitle(FromUtf8(kDesignTitle));

    // The window is as large as its content and the user cannot resize it.
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin);
    windowLayout->setSpacing(0);
    windowLayout->setSizeConstraint(QLayout::SetFixedSize);

    auto* root = new QWidget(this);
    root->setFixedWidth(kContentWidth);
    windowLayout->addWidget(root);

    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (auto [row, height] : std::array<std::pair<int, int>, 5>{
             {{1, 14}, {4, 30}, {6, kStatusHeight}, {7, 14}, {9, 10}}}) {
        grid->setRowMinimumHeight(row, height);
    }
    grid->setColumnMinimumWidth(1, kColumnGap);
    grid->setColumnMinimumWidth(3, kColumnGap);
    grid->setColumnStretch(2, 1);

    labelFileName = new QLabel(DesignText(TextId::LabelFileName), root);
    labelFileName->setObjectName(QStringLiteral("labelFileName"));
    grid->addWidget(labelFileName, 0, 0, Qt::AlignVCenter);

    textBoxFileName = new QLineEdit(root);
    textBoxFileName->setObjectName(QStringLiteral("textBoxFileName"));
    textBoxFileName->setMinimumHeight(kControlHeight);
    textBoxFileName->setReadOnly(true);
    grid->addWidget(textBoxFileName, 0, 2);

    buttonBrowse = new QPushButton(DesignText(TextId::BrowseButton), root);
    buttonBrowse->setObjectName(QStringLiteral("buttonBrowse"));
    buttonBrowse->setFixedWidth(78);
    buttonBrowse->setMinimumHeight(kControlHeight);
    // Narrower than the language list below it: it stands in the middle of the column.
    grid->addWidget(buttonBrowse, 0, 4, Qt::AlignHCenter);

    labelPort = new QLabel(DesignText(TextId::LabelPort), root);
    labelPort->setObjectName(QStringLiteral("labelPort"));
    grid->addWidget(labelPort, 2, 0, Qt::AlignVCenter);

    comboBoxCOM = new QComboBox(root);
    comboBoxCOM->setObjectName(QStringLiteral("comboBoxCOM"));
    comboBoxCOM->setMinimumHeight(kControlHeight);
    comboBoxCOM->setMinimumWidth(220);
    grid->addWidget(comboBoxCOM, 2, 2);

    comboBoxLanguage = new QComboBox(root);
    comboBoxLanguage->setObjectName(QStringLiteral("comboBoxLanguage"));
    comboBoxLanguage->setFixedWidth(112);
    comboBoxLanguage->setMinimumHeight(kControlHeight);
    grid->addWidget(comboBoxLanguage, 2, 4);

    legacyPanel = new QWidget(root);
    legacyPanel->setObjectName(QStringLiteral("legacyPanel"));
    auto* legacyStack = new QVBoxLayout(legacyPanel);
    legacyStack->setContentsMargins(0, 0, 0, 0);
    legacyStack->setSpacing(10);
    grid->addWidget(legacyPanel, 3, 0, 1, 5);

    panelFileType = new QWidget(legacyPanel);
    panelFileType->setObjectName(QStringLiteral("panelFileType"));
    auto* fileTypeGrid = new QGridLayout(panelFileType);
    fileTypeGrid->setContentsMargins(0, 12, 0, 0);
    fileTypeGrid->setSpacing(0);
    fileTypeGrid->setColumnMinimumWidth(1, kColumnGap);
    fileTypeGrid->setColumnStretch(2, 1);
    panelFileType->setVisible(false);
    legacyStack->addWidget(panelFileType);

    labelFileType = new QLabel(DesignText(TextId::LabelFileType), panelFileType);
    labelFileType->setObjectName(QStringLiteral("labelFileType"));
    fileTypeGrid->addWidget(labelFileType, 0, 0, Qt::AlignVCenter);

    textBoxFileType = new QLineEdit(panelFileType);
    textBoxFileType->setObjectName(QStringLiteral("textBoxFileType"));
    textBoxFileType->setMinimumHeight(kControlHeight);
    textBoxFileType->setReadOnly(true);
    fileTypeGrid->addWidget(textBoxFileType, 0, 2);

    panelSelect = new QWidget(legacyPanel);
    panelSelect->setObjectName(QStringLiteral("panelSelect"));
    auto* selectGrid = new QGridLayout(panelSelect);
    selectGrid->setContentsMargins(0, 0, 0, 0);
    selectGrid->setSpacing(0);
    selectGrid->setColumnStretch(0, 1);
    selectGrid->setColumnMinimumWidth(1, kColumnGap);
    panelSelect->setVisible(false);
    legacyStack->addWidget(panelSelect);

    groupBoxManually = new BorderFrame(panelSelect);
    groupBoxManually->setObjectName(QStringLiteral("groupBoxManually"));
    auto* selectionStack = new QVBoxLayout(groupBoxManually);
    selectionStack->setContentsMargins(10, 6, 10, 6);
    selectionStack->setSpacing(6);
    selectGrid->addWidget(groupBoxManually, 0, 0);

    labelManually = new QLabel(DesignText(TextId::LabelManually), groupBoxManually);
    labelManually->setObjectName(QStringLiteral("labelManually"));
    selectionStack->addWidget(labelManually);

    auto* checkBoxRow = new QHBoxLayout();
    checkBoxRow->setSpacing(16);
    selectionStack->addLayout(checkBoxRow);
    auto addBoardBox = [&](QCheckBox*& box, const char* name, TextId text) {
        box = new QCheckBox(DesignText(text), groupBoxManually);
        box->setObjectName(QString::fromLatin1(name));
        checkBoxRow->addWidget(box);
    };
    addBoardBox(checkBoxMain, "checkBoxMain", TextId::CheckMain);
    addBoardBox(checkBoxRA, "checkBoxRA", TextId::CheckRa);
    addBoardBox(checkBoxDec, "checkBoxDec", TextId::CheckDec);
    addBoardBox(checkBoxHC, "checkBoxHC", TextId::CheckHc);
    checkBoxRow->addStretch(1);

    checkBoxIntelligent = new QCheckBox(DesignText(TextId::CheckIntelligent), panelSelect);
    checkBoxIntelligent->setObjectName(QStringLiteral("checkBoxIntelligent"));
    selectGrid->addWidget(checkBoxIntelligent, 0, 2, Qt::AlignVCenter);

    labelStatus = new QLabel(DesignText(TextId::LabelStatus), root);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    grid->addWidget(labelStatus, 5, 0, 1, 5, Qt::AlignVCenter);

    textBoxStatus = new QPlainTextEdit(root);
    textBoxStatus->setObjectName(QStringLiteral("textBoxStatus"));
    textBoxStatus->setFixedHeight(kStatusHeight);
    textBoxStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBoxStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textBoxStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Enter makes a new line; Tab moves on to the next control.
    textBoxStatus->setTabChangesFocus(true);
    grid->addWidget(textBoxStatus, 6, 0, 1, 5);

    progressBarUpgrade = new QProgressBar(root);
    progressBarUpgrade->setObjectName(QStringLiteral("progressBarUpgrade"));
    progressBarUpgrade->setRange(0, 100);
    progressBarUpgrade->setValue(0);
    progressBarUpgrade->setTextVisible(false);
    grid->addWidget(progressBarUpgrade, 8, 0, 1, 5);

    buttonUpgrade = new QPushButton(DesignText(TextId::UpgradeButton), root);
    buttonUpgrade->setObjectName(QStringLiteral("buttonUpgrade"));
    buttonUpgrade->setFixedWidth(86);
    buttonUpgrade->setMinimumHeight(kControlHeight);
    buttonUpgrade->setEnabled(false);
    grid->addWidget(buttonUpgrade, 10, 0, 1, 5, Qt::AlignHCenter);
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

QCheckBox* MainPanel::CheckBox(CheckBoxId box) const {
    switch (box) {
        case CheckBoxId::Main:
            return checkBoxMain;
        case CheckBoxId::RA:
            return checkBoxRA;
        case CheckBoxId::Dec:
            return checkBoxDec;
        case CheckBoxId::HC:
            return checkBoxHC;
        case CheckBoxId::Intelligent:
            return checkBoxIntelligent;
    }
    return nullptr;
}

// ---- What the validators read and write -------------------------------------------------------

std::string MainPanel::FileNameText() const {
    return textBoxFileName->text().toStdString();
}

void MainPanel::SetStatusText(const std::string& text) {
    textBoxStatus->setPlainText(QString::fromStdString(text));
}

void MainPanel::SetFileTypeText(const std::string& text) {
    textBoxFileType->setText(QString::fromStdString(text));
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

// ---- The worker's reports -------------------------------------------------------------------

void MainPanel::RunOnUiThread(std::function<void()> action) {
    if (QThread::currentThread() == thread()) {
        action();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void MainPanel::PostAppendStatus(std::string text) {
    RunOnUiThread(
        [this, text = std::move(text)] { AppendStatusText(QString::fromStdString(text)); });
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
    int v = value;
    if (progressBarUpgrade->minimum() > v) {
        v = progressBarUpgrade->minimum();
    }
    if (v > progressBarUpgrade->maximum()) {
        v = progressBarUpgrade->maximum();
    }
    progressBarUpgrade->setValue(v);
}

void MainPanel::ApplyProgressMaximum(int32_t value) {
    int m = value;
    if (progressBarUpgrade->minimum() > m) {
        m = progressBarUpgrade->minimum();
    }
    // QProgressBar forgets a value that falls outside a new range: keep it by hand.
    const int before = progressBarUpgrade->value();
    progressBarUpgrade->setMaximum(m);
    progressBarUpgrade->setValue(before > m ? m : before);
}

void MainPanel::ShowUpgradeRunningUi() {
    const int32_t language = state_.app.appliedLanguage;
    AppendStatusText(Text(TextId::ConnectingLook, language));
    buttonUpgrade->setText(Text(TextId::CancelButton, language));
    textBoxStatus->moveCursor(QTextCursor::End);
    buttonUpgrade->setEnabled(true);
    buttonBrowse->setEnabled(false);
    textBoxFileName->setEnabled(false);
    comboBoxCOM->setEnabled(false);
}

void MainPanel::ShowUpgradeIdleUi() {
    buttonUpgrade->setText(Text(TextId::UpgradeButton, state_.app.appliedLanguage));
    buttonBrowse->setEnabled(true);
    textBoxFileName->setEnabled(true);
    comboBoxCOM->setEnabled(true);
    buttonUpgrade->setEnabled(true);
    state_.app.running = false;
}

// ---- Language ---------------------------------------------------------------------------------

void MainPanel::comboBoxLanguage_SelectionChanged(int index) {
    state_.app.selectedLanguage = index;
}

void MainPanel::uiTimer_Elapsed() {
    PostUiRefresh();
    if (state_.app.appActive && uiTimer != nullptr) {
        uiTimer->start();
    }
}

void MainPanel::PostUiRefresh() {
    RunOnUiThread([this] { ApplyLanguage(); });
}

void MainPanel::ApplyLanguage() {
    const int32_t selected = state_.app.selectedLanguage;
    if (state_.app.appliedLanguage == selected) {
        return;
    }
    state_.app.appliedLanguage = selected;
    const int32_t language = selected == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;

    setWindowTitle(Text(TextId::WindowTitlePrefix, language) +
                   QString::fromStdString(state_.app.appVersionText) +
                   Text(TextId::WindowTitleSuffix, language));
    labelFileName->setText(Text(TextId::LabelFileName, language));
    buttonBrowse->setText(Text(TextId::BrowseButton, language));
    labelPort->setText(Text(TextId::LabelPort, language));
    labelFileType->setText(Text(TextId::LabelFileType, language));
    labelManually->setText(Text(TextId::LabelManually, language));
    checkBoxMain->setText(Text(TextId::CheckMain, language));
    checkBoxRA->setText(Text(TextId::CheckRa, language));
    checkBoxDec->setText(Text(TextId::CheckDec, language));
    checkBoxHC->setText(Text(TextId::CheckHc, language));
    checkBoxIntelligent->setText(Text(TextId::CheckIntelligent, language));
    labelStatus->setText(Text(TextId::LabelStatus, language));

    // The button keeps its role (Upgrade or Cancel) and only changes language.
    auto isEither = [this](TextId id) {
        const QString shown = buttonUpgrade->text();
        return shown == Text(id, kLanguageEnglish) || shown == Text(id, kLanguageChinese);
    };
    if (isEither(TextId::UpgradeButton)) {
        buttonUpgrade->setText(Text(TextId::UpgradeButton, language));
    }
    if (isEither(TextId::CancelButton)) {
        buttonUpgrade->setText(Text(TextId::CancelButton, language));
    }
}

// ---- Message box ------------------------------------------------------------------------------

QCoro::Task<> MainPanel::ShowMessageAsync(QString text) {
    QString title = windowTitle();
    if (title.isEmpty()) {
        title = FromUtf8(kFallbackTitle);
    }

    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("messageBox"));
    dialog->setWindowTitle(title);
    dialog->setFixedSize(340, 150);

    auto* panel = new QVBoxLayout(dialog);
    panel->setContentsMargins(18, 18, 18, 18);
    panel->setSpacing(18);
    auto* message = new QLabel(text, dialog);
    message->setObjectName(QStringLiteral("messageText"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* ok = new QPushButton(FromUtf8(kOkButton), dialog);
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setFixedWidth(82);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    panel->addWidget(message);
    panel->addWidget(ok, 0, Qt::AlignHCenter);
    panel->addStretch(1);

    AttachTitleBar(dialog);

    // Window-modal and awaited: the worker's reports and the language refresh go on meanwhile.
    // The close button rejects the dialog, which ends the wait like OK.
    dialog->open();
    co_await DialogFinished(dialog.data());
    if (dialog) {
        dialog->deleteLater();
    }
}

// ---- Validation and handlers -----------------------------------------------------------------

QCoro::Task<bool> MainPanel::ValidateFileAsync() {
    const ValidationOutcome outcome = ValidateFile(state_, *this);
    if (!outcome.message.empty()) {
        co_await ShowMessageAsync(QString::fromStdString(outcome.message));
    }
    co_return outcome.valid;
}

bool MainPanel::StillOpen(const QPointer<MainPanel>& window) {
    return !window.isNull() && !window->closed_;
}

void MainPanel::RefreshPortList() {
    const std::string previous =
        comboBoxCOM->currentIndex() >= 0 ? comboBoxCOM->currentText().toStdString() : "";
    const std::vector<std::string> ports = portSource_();
    comboBoxCOM->clear();
    for (const std::string& port : ports) {
        comboBoxCOM->addItem(QString::fromStdString(port));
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

QCoro::Task<> MainPanel::buttonBrowse_Click() {
    // One validation or run at a time: the file state must not change under either.
    if (flowBusy_ || state_.app.running || workerActive_) {
        co_return;
    }
    flowBusy_ = true;
    QPointer<MainPanel> self(this);
    const std::string error = co_await FlowError(BrowseAsync());
    if (!StillOpen(self)) {
        co_return;
    }
    if (!error.empty()) {
        // Whatever the validation got to, the file is not known to be good.
        CloseFirmwareFile(state_);
        buttonUpgrade->setEnabled(false);
        co_await ShowMessageAsync(QString::fromStdString(error));
        if (!StillOpen(self)) {
            co_return;
        }
    }
    flowBusy_ = false;
}

QCoro::Task<> MainPanel::BrowseAsync() {
    QPointer<MainPanel> self(this);
    const PickedFile picked = co_await filePicker_(this);
    if (!StillOpen(self) || !picked.has_value()) {
        co_return;
    }
    if (picked->isEmpty()) {
        co_await ShowMessageAsync(FromUtf8(kTextCannotOpenFile));
        co_return;
    }
    textBoxFileName->setText(*picked);
    textBoxStatus->setPlainText(QString());
    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return;
    }
    buttonUpgrade->setEnabled(valid);
    // Opened again by the validation of the next Upgrade click.
    CloseFirmwareFile(state_);
}

QCoro::Task<> MainPanel::buttonUpgrade_Click() {
    if (state_.app.running) {
        CancelUpgrade();
        co_return;
    }
    // A second start while a validation waits, or while a cancelled worker is still finishing,
    // would share the file state and the port with it.
    if (flowBusy_ || workerActive_) {
        co_return;
    }
    flowBusy_ = true;
    QPointer<MainPanel> self(this);
    const std::string error = co_await FlowError(StartUpgradeAsync());
    if (!StillOpen(self)) {
        co_return;
    }
    if (!error.empty()) {
        if (!workerActive_) {
            state_.app.running = false;
            CloseFirmwareFile(state_);
            buttonUpgrade->setEnabled(true);
        }
        co_await ShowMessageAsync(QString::fromStdString(error));
        if (!StillOpen(self)) {
            co_return;
        }
    }
    flowBusy_ = false;
}

void MainPanel::CancelUpgrade() {
    // The worker stops at its next check and ends the run with its own texts.
    buttonUpgrade->setEnabled(false);
    state_.StopRun();
}

QCoro::Task<> MainPanel::StartUpgradeAsync() {
    QPointer<MainPanel> self(this);
    const bool rememberedIntelligent = checkBoxIntelligent->isChecked();
    const bool rememberedMain = checkBoxMain->isChecked();
    const bool rememberedRA = checkBoxRA->isChecked();
    const bool rememberedDec = checkBoxDec->isChecked();
    const bool rememberedHC = checkBoxHC->isChecked();

    RefreshPortList();
    textBoxStatus->setPlainText(QString());

    const bool valid = co_await ValidateFileAsync();
    if (!StillOpen(self)) {
        co_return;
    }
    state_.link.linkError = !valid;
    if (!valid) {
        co_return;
    }

    // Validating an old multi-board package clears the ticks; the user's choice comes back.
    if (state_.file.legacyMode && state_.file.legacyKind == kLegacyPackageKind) {
        checkBoxMain->setChecked(rememberedMain);
        checkBoxRA->setChecked(rememberedRA);
        checkBoxDec->setChecked(rememberedDec);
        checkBoxHC->setChecked(rememberedHC);
        checkBoxIntelligent->setChecked(rememberedIntelligent);
    }

    if (comboBoxCOM->currentIndex() < 0) {
        const int32_t language =
            state_.app.selectedLanguage == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
        co_await ShowMessageAsync(Text(TextId::NoPorts, language));
        if (!StillOpen(self)) {
            co_return;
        }
        CloseFirmwareFile(state_);
        co_return;
    }
    state_.selection.selectedPortName = comboBoxCOM->currentText().toStdString();

    state_.selection.selectIntelligent = checkBoxIntelligent->isChecked();
    state_.selection.selectMain = checkBoxMain->isChecked();
    state_.selection.selectRA = checkBoxRA->isChecked();
    state_.selection.selectDec = checkBoxDec->isChecked();
    state_.selection.selectHC = checkBoxHC->isChecked();

    state_.app.running = true;
    buttonUpgrade->setEnabled(false);
    StartWorker();
}

// ---- The worker -------------------------------------------------------------------------------

void MainPanel::StartWorker() {
    if (upgradeWorker_.joinable()) {
        upgradeWorker_.join();  // the previous run's thread, already finished
    }
    // Everything the run reads was written above; starting the thread hands it over.
    workerActive_ = true;
    try {
        upgradeWorker_ = std::thread([this] { WorkerMain(); });
    } catch (...) {
        workerActive_ = false;
        throw;
    }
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
                ShowMessageAsync(QString::fromStdString(error));
            }
        });
    }
    workerActive_ = false;
}

void MainPanel::StopWorker() {
    // Closing the port fails a read or write in progress at once. The run may open the port
    // again only at its very start, so keep closing it until the worker has left.
    while (workerActive_) {
        engine_.ClosePort();
        std::this_thread::sleep_for(kWorkerStopPoll);
    }
    if (upgradeWorker_.joinable()) {
        upgradeWorker_.join();
    }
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
    // Nothing the worker uses may go away under it: stop it and wait, then close the rest.
    StopWorker();
    CloseFirmwareFile(state_);
    engine_.ClosePort();
    state_.link.serialPort = nullptr;
    serialPort_.reset();
}

}  // namespace corvane
