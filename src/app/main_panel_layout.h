// The main window's controls: the 22 named widgets and the code that lays them out.
#pragma once

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace corvane {

struct MainPanelControls {
    // Builds the controls into `window` (which gets a fixed-size layout and the design title)
    // and sets every field below; called once, before anything else touches the window.
    void InitializeComponent(QWidget& window);

    // In layout order; each widget's object name is its field's name.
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
};

}  // namespace corvane
