// main() of the window tests: the tool's application object with its theme, on the offscreen
// platform unless the environment names another.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/app.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    corvane::App app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
