#include "app/launcher_main.h"

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>

#include "app/app.h"
#include "core/file_call_watch.h"
#include "shell/native_libraries.h"
#include "shell/startup_step.h"
#include "shell/title_bar.h"

namespace corvane {

void UseInvariantCulture() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    // Character handling stays UTF-8 where the C library offers it; numbers, dates and
    // collation keep the C rules.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QLocale::setDefault(QLocale::c());
}

namespace Launcher {

int Main(int argc, char** argv) {
    return Main(argc, argv, NativeLibraries::LoadNativeLibraries, std::cerr);
}

int Main(int argc, char** argv, const std::function<void()>& loadLibraries, std::ostream& err) {
    if (!RunStartupStep(loadLibraries, err)) {
        return EXIT_FAILURE;
    }
    WindowsTitleBarHelper::EnsureAppDarkMode();
    UseInvariantCulture();
    RequestSystemColorScheme();

    int code = EXIT_SUCCESS;
    {
        App app(argc, argv);
        // The application object takes the user's locale from the environment on some systems.
        UseInvariantCulture();
        app.Initialize();
        app.OnFrameworkInitializationCompleted();
        code = EndProcess(App::exec());
    }
    return code;
}

int EndProcess(int code) {
    if (FileCallWatch::ThreadsLeftBehind() == 0) {
        return code;
    }
    FileCallWatch::CancelLeftBehindCalls();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace Launcher
}  // namespace corvane
