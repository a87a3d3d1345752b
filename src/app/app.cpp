#include "app/app.h"

#include <QFont>

#include "app/main_panel.h"
#include "app/theme.h"

namespace corvane {

namespace {
// 14 pixels at 96 dpi; follows the system's text scaling elsewhere.
constexpr double kUiFontPointSize = 10.5;
}  // namespace

ProgramState& TheProgramState() {
    static ProgramState state;
    return state;
}

App::App(int& argc, char** argv) : QApplication(argc, argv) {}

// The window goes first: it stops and waits for a run still in progress. Flows that were
// waiting for one of its dialogs then resume, find it gone and end.
App::~App() {
    mainPanel_.reset();
    sendPostedEvents(this, QEvent::MetaCall);
}

void App::Initialize() {
    // The platform's palette is the system's light or dark choice; the style keeps it.
    dark_ = IsDarkPalette(palette());
    setStyle(new CorvaneStyle);

    QFont uiFont = font();
    uiFont.setFamilies(UiFontFamilies());
    uiFont.setPointSizeF(kUiFontPointSize);
    setFont(uiFont);
}

void App::OnFrameworkInitializationCompleted() {
    mainPanel_ = std::make_unique<MainPanel>(TheProgramState());
    mainPanel_->show();
}

}  // namespace corvane
