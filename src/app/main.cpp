// Corvane Upgrade Utility: flashes firmware into the boards of a telescope mount.
#include "app/app.h"

int main(int argc, char** argv) {
    corvane::RequestSystemColorScheme();
    corvane::App app(argc, argv);
    app.Initialize();
    app.OnFrameworkInitializationCompleted();
    return corvane::App::exec();
}
