// The window's language: the list's choice is taken at once and shown at the next tick of a
// 100 ms timer, which relabels every fixed text of the window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "app/main_panel.h"
#include "app/qt_text.h"

namespace corvane {

namespace {
constexpr std::chrono::milliseconds kLanguageRefresh{100};
}  // namespace

void MainPanel::StartLanguageRefresh() {
    // One-shot, started again by each tick while the window is active.
    uiTimer = new QTimer(this);
    uiTimer->setSingleShot(true);
    uiTimer->setInterval(kLanguageRefresh);
    connect(uiTimer, &QTimer::timeout, this, [this] { uiTimer_Elapsed(); });
    uiTimer->start();
}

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
    // The timer is the window's own QTimer and ticks on the UI thread: nothing to post.
    ApplyLanguage();
}

void MainPanel::ApplyLanguage() {
    const int32_t selected = state_.app.selectedLanguage;
    if (state_.app.appliedLanguage == selected) {
        return;
    }
    state_.app.appliedLanguage = selected;
    auto text = [selected](TextId id) { return UiText(id, selected); };

    setWindowTitle(text(TextId::WindowTitlePrefix) + FromUtf8(state_.app.appVersionText) +
                   text(TextId::WindowTitleSuffix));
    labelFileName->setText(text(TextId::LabelFileName));
    buttonBrowse->setText(text(TextId::BrowseButton));
    labelPort->setText(text(TextId::LabelPort));
    labelFileType->setText(text(TextId::LabelFileType));
    labelManually->setText(text(TextId::LabelManually));
    checkBoxMain->setText(text(TextId::CheckMain));
    checkBoxRA->setText(text(TextId::CheckRa));
    checkBoxDec->setText(text(TextId::CheckDec));
    checkBoxHC->setText(text(TextId::CheckHc));
    checkBoxIntelligent->setText(text(TextId::CheckIntelligent));
    labelStatus->setText(text(TextId::LabelStatus));

    // The button keeps its role (Upgrade or Cancel) and only changes language.
    for (TextId role : {TextId::UpgradeButton, TextId::CancelButton}) {
        const QString shown = buttonUpgrade->text();
        if (shown == UiText(role, kLanguageEnglish) || shown == UiText(role, kLanguageChinese)) {
            buttonUpgrade->setText(text(role));
        }
    }
}

}  // namespace corvane
