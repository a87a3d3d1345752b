/*
 * Creates every control of the window, stores each in its MainPanelControls field and lays them
 * out in one root grid whose size the window takes. The grid has five columns: labels in column 0,
 * the stretching inputs in column 2 and the narrow controls in column 4, with columns 1 and 3 as
 * fixed gaps. Its rows, top down, are the file row (0), the port row (2), the old-file panels (3),
 * the status label (5), the status box (6), the progress bar (8) and the Upgrade button (10), with
 * gap rows between them. Each control starts with its English text and an object name.
 */
#include "app/main_panel_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/qt_text.h"
#include "app/theme.h"
#include "app/window_texts.h"
#include "core/program_state.h"

namespace corvane {

namespace {

// The root widget's fixed width; with kWindowMargin on both sides the window's inner area is 780 +
// 2 × 14 = 808 pixels wide.
constexpr int kContentWidth = 780;
constexpr int kWindowMargin = 14;
constexpr int kColumnGap = 12;
// Used both as the status box's fixed height and as row 6's minimum height, so the row never
// squeezes the box.
constexpr int kStatusHeight = 114;
constexpr int kBrowseWidth = 78;
constexpr int kPortListMinWidth = 220;
constexpr int kLanguageListWidth = 112;
constexpr int kUpgradeWidth = 86;
constexpr int kPanelSpacing = 10;
constexpr int kFileTypeTopMargin = 12;
constexpr int kBoardBoxSpacing = 16;
constexpr int kSelectionSpacing = 6;
constexpr int kFramePaddingX = 10;
constexpr int kFramePaddingY = 6;

// Fixed heights of the root grid's gap rows and of the status box's row.
constexpr std::array<std::pair<int, int>, 5> kFixedRows{
    {{1, 14}, {4, 30}, {6, kStatusHeight}, {7, 14}, {9, 10}}};

// A thin gray frame with rounded corners around the manual board selection.
constexpr auto kSelectionFrameStyle =
    "QFrame#groupBoxManually { border: 1px solid rgb(128, 128, 128); border-radius: 4px; }";

// Design texts: the window's English texts until the first language refresh.
QString DesignText(TextId id) {
    return UiText(id, kLanguageEnglish);
}

// A control named `name` (the name tests and the style sheet find it by).
template <typename Widget, typename... Args>
Widget* Named(const char* name, Args&&... args) {
    // The arguments go straight to the widget's constructor, so a parent passed among them becomes
    // the widget's Qt owner.
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A grid or box without margins or spacing of its own; the window sets every gap itself.
template <typename Layout>
Layout* Tight(QWidget* owner) {
    auto* layout = new Layout(owner);
    // With no margins or spacing of its own, every gap comes from the window's margins, the fixed
    // gap rows and columns, or an explicit setSpacing call.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// Builds the widget tree top-down; each child gets `root`, a panel or the frame as its Qt parent.
void MainPanelControls::InitializeComponent(QWidget& window) {
    window.setWindowTitle(FromUtf8(kDesignTitle));

    // The window is as large as its content and the user cannot resize it.
    auto* windowLayout = Tight<QVBoxLayout>(&window);
    windowLayout->setContentsMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin);
    // SetFixedSize pins the window to its layout's size hint: the width stays at 808 and the
    // height grows when a validator shows the old-file panels.
    windowLayout->setSizeConstraint(QLayout::SetFixedSize);

    auto* root = new QWidget(&window);
    root->setFixedWidth(kContentWidth);
    windowLayout->addWidget(root);

    auto* grid = Tight<QGridLayout>(root);
    // Each pair is (row, minimum height); for example {4, 30} keeps 30 pixels between the old-file
    // panels and the status label, and {9, 10} keeps 10 between the progress bar and the Upgrade
    // button.
    for (auto [row, height] : kFixedRows) {
        grid->setRowMinimumHeight(row, height);
    }
    grid->setColumnMinimumWidth(1, kColumnGap);
    grid->setColumnMinimumWidth(3, kColumnGap);
    // Column 2 alone stretches, so the file name box and port list take all width that the labels,
    // the two 12-pixel gaps and column 4 leave.
    grid->setColumnStretch(2, 1);

    // ---- File row.
    labelFileName = Named<QLabel>("labelFileName", DesignText(TextId::LabelFileName), root);
    grid->addWidget(labelFileName, 0, 0, Qt::AlignVCenter);

    textBoxFileName = Named<QLineEdit>("textBoxFileName", root);
    textBoxFileName->setMinimumHeight(kControlMinHeight);
    // Read-only: the name only comes from the Browse flow, which sets it before validating.
    textBoxFileName->setReadOnly(true);
    grid->addWidget(textBoxFileName, 0, 2);

    buttonBrowse = Named<QPushButton>("buttonBrowse", DesignText(TextId::BrowseButton), root);
    buttonBrowse->setFixedWidth(kBrowseWidth);
    buttonBrowse->setMinimumHeight(kControlMinHeight);
    // Narrower than the language list below it: it stands in the middle of the column.
    grid->addWidget(buttonBrowse, 0, 4, Qt::AlignHCenter);

    // ---- Port row.
    labelPort = Named<QLabel>("labelPort", DesignText(TextId::LabelPort), root);
    grid->addWidget(labelPort, 2, 0, Qt::AlignVCenter);

    comboBoxCOM = Named<QComboBox>("comboBoxCOM", root);
    comboBoxCOM->setMinimumHeight(kControlMinHeight);
    comboBoxCOM->setMinimumWidth(kPortListMinWidth);
    grid->addWidget(comboBoxCOM, 2, 2);

    comboBoxLanguage = Named<QComboBox>("comboBoxLanguage", root);
    comboBoxLanguage->setFixedWidth(kLanguageListWidth);
    comboBoxLanguage->setMinimumHeight(kControlMinHeight);
    grid->addWidget(comboBoxLanguage, 2, 4);

    // ---- The two panels of an old file, hidden until a validator shows them.
    legacyPanel = Named<QWidget>("legacyPanel", root);
    auto* legacyStack = Tight<QVBoxLayout>(legacyPanel);
    legacyStack->setSpacing(kPanelSpacing);
    // Row 3 across all five columns; while both inner panels are hidden it adds no height.
    grid->addWidget(legacyPanel, 3, 0, 1, 5);

    panelFileType = Named<QWidget>("panelFileType", legacyPanel);
    auto* fileTypeGrid = Tight<QGridLayout>(panelFileType);
    // The 12-pixel top margin separates the file-type row from the port row when the panel is
    // shown.
    fileTypeGrid->setContentsMargins(0, kFileTypeTopMargin, 0, 0);
    fileTypeGrid->setColumnMinimumWidth(1, kColumnGap);
    fileTypeGrid->setColumnStretch(2, 1);
    panelFileType->setVisible(false);
    legacyStack->addWidget(panelFileType);

    labelFileType =
        Named<QLabel>("labelFileType", DesignText(TextId::LabelFileType), panelFileType);
    fileTypeGrid->addWidget(labelFileType, 0, 0, Qt::AlignVCenter);

    textBoxFileType = Named<QLineEdit>("textBoxFileType", panelFileType);
    textBoxFileType->setMinimumHeight(kControlMinHeight);
    textBoxFileType->setReadOnly(true);
    fileTypeGrid->addWidget(textBoxFileType, 0, 2);

    panelSelect = Named<QWidget>("panelSelect", legacyPanel);
    auto* selectGrid = Tight<QGridLayout>(panelSelect);
    // Column 0 stretches, so the gray frame takes the width and the Intelligent Select box stands
    // at the right after a 12-pixel gap.
    selectGrid->setColumnStretch(0, 1);
    selectGrid->setColumnMinimumWidth(1, kColumnGap);
    panelSelect->setVisible(false);
    legacyStack->addWidget(panelSelect);

    groupBoxManually = Named<QFrame>("groupBoxManually", panelSelect);
    groupBoxManually->setStyleSheet(QString::fromLatin1(kSelectionFrameStyle));
    // Not made with Tight: the frame keeps 10 pixels of side padding and 6 above and below, inside
    // its border.
    auto* selectionStack = new QVBoxLayout(groupBoxManually);
    selectionStack->setContentsMargins(kFramePaddingX, kFramePaddingY, kFramePaddingX,
                                       kFramePaddingY);
    selectionStack->setSpacing(kSelectionSpacing);
    selectGrid->addWidget(groupBoxManually, 0, 0);

    labelManually =
        Named<QLabel>("labelManually", DesignText(TextId::LabelManually), groupBoxManually);
    selectionStack->addWidget(labelManually);

    auto* checkBoxRow = new QHBoxLayout();
    checkBoxRow->setSpacing(kBoardBoxSpacing);
    selectionStack->addLayout(checkBoxRow);
    struct BoardBox {
        QCheckBox** field;
        const char* name;
        TextId text;
    };
    // The list's order, Main, RA, Dec, HC, is the boxes' left-to-right order in the frame.
    for (const BoardBox& board : {BoardBox{&checkBoxMain, "checkBoxMain", TextId::CheckMain},
                                  BoardBox{&checkBoxRA, "checkBoxRA", TextId::CheckRa},
                                  BoardBox{&checkBoxDec, "checkBoxDec", TextId::CheckDec},
                                  BoardBox{&checkBoxHC, "checkBoxHC", TextId::CheckHc}}) {
        *board.field = Named<QCheckBox>(board.name, DesignText(board.text), groupBoxManually);
        checkBoxRow->addWidget(*board.field);
    }
    // The trailing stretch keeps the four boxes packed to the left instead of spreading across the
    // frame.
    checkBoxRow->addStretch(1);

    checkBoxIntelligent =
        Named<QCheckBox>("checkBoxIntelligent", DesignText(TextId::CheckIntelligent), panelSelect);
    selectGrid->addWidget(checkBoxIntelligent, 0, 2, Qt::AlignVCenter);

    // ---- Status, progress and the Upgrade button.
    labelStatus = Named<QLabel>("labelStatus", DesignText(TextId::LabelStatus), root);
    grid->addWidget(labelStatus, 5, 0, 1, 5, Qt::AlignVCenter);

    textBoxStatus = Named<QPlainTextEdit>("textBoxStatus", root);
    textBoxStatus->setFixedHeight(kStatusHeight);
    // Long status lines scroll sideways instead of wrapping.
    textBoxStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBoxStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textBoxStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Enter makes a new line; Tab moves on to the next control.
    textBoxStatus->setTabChangesFocus(true);
    grid->addWidget(textBoxStatus, 6, 0, 1, 5);

    progressBarUpgrade = Named<QProgressBar>("progressBarUpgrade", root);
    // The bar starts empty on a 0–100 scale until a run's progress reports set its value and
    // maximum.
    progressBarUpgrade->setRange(0, 100);
    progressBarUpgrade->setValue(0);
    progressBarUpgrade->setTextVisible(false);
    grid->addWidget(progressBarUpgrade, 8, 0, 1, 5);

    buttonUpgrade = Named<QPushButton>("buttonUpgrade", DesignText(TextId::UpgradeButton), root);
    buttonUpgrade->setFixedWidth(kUpgradeWidth);
    buttonUpgrade->setMinimumHeight(kControlMinHeight);
    // Starts disabled: the click flows enable it only once a Browse has found the file good, or
    // after a failed upgrade start.
    buttonUpgrade->setEnabled(false);
    grid->addWidget(buttonUpgrade, 10, 0, 1, 5, Qt::AlignHCenter);
}

}  // namespace corvane
