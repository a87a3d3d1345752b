// The application object: the toolkit's QApplication plus the tool's theme and its one window.
#pragma once

#include <QApplication>
#include <memory>

#include "core/program_state.h"

namespace corvane {

class MainPanel;

// The one program state of the process. The window and the engine work on it; tests build
// their own ProgramState instead.
ProgramState& TheProgramState();

// Asks the platform layer, before the toolkit starts, to report the system's light or dark
// choice through the palette where it does not do so by itself.
void RequestSystemColorScheme();

class App : public QApplication {
  public:
    App(int& argc, char** argv);
    ~App() override;

    // Theme: Fusion with the tool's control sizes and fonts, on the system's palette.
    void Initialize();
    // Creates the main window and shows it.
    void OnFrameworkInitializationCompleted();

    MainPanel* MainWindow() const { return mainPanel_.get(); }
    // Whether the system asked for dark content when the theme was set up.
    bool DarkTheme() const { return dark_; }

  private:
    std::unique_ptr<MainPanel> mainPanel_;
    bool dark_ = false;
};

}  // namespace corvane
