// A copy of the tool whose file check blocks for good in a read, as one on a stalled network
// share does: it starts an upgrade, closes the window while the check is inside that read, and
// then ends as the tool does. With --read-returns, the read returns as the window closes.
// test_process_end_posix.cpp starts it and waits for its end.
#include <unistd.h>

#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/launcher_main.h"
#include "app/main_panel.h"

namespace {

// Tells when the static objects are destroyed, as they are at a normal end of the process.
struct StaticEndWitness {
    ~StaticEndWitness() {
        std::fputs("static objects destroyed\n", stdout);
        std::fflush(stdout);
    }
} witness;

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    const bool readReturns = argc > 1 && std::strcmp(argv[1], "--read-returns") == 0;
    // Nothing is written to this pipe (but with --read-returns): a read of it waits.
    int stalled[2];
    if (pipe(stalled) != 0) {
        std::perror("pipe");
        return 2;
    }
    std::atomic<bool> reading{false};
    int code = 0;
    {
        App app(argc, argv);
        app.Initialize();
        MainPanelHooks hooks;
        hooks.portSource = [] { return std::vector<std::string>{"/dev/ttyFAKE0"}; };
        hooks.fileCheck = [&](ProgramState&, ValidationView& view) {
            view.SetStatusText("reading");
            reading = true;
            char byte = 0;
            const bool got = read(stalled[0], &byte, 1) == 1;
            return ValidationOutcome{got, {}};
        };
        auto window = std::make_unique<MainPanel>(TheProgramState(), std::move(hooks));
        window->show();
        window->textBoxFileName->setText(QStringLiteral("stalled.bin"));
        window->buttonUpgrade_Click();

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (reading) {
                poll.stop();
                std::puts("closing");
                std::fflush(stdout);
                if (readReturns && write(stalled[1], "x", 1) != 1) {
                    std::perror("write");
                }
                window->close();
            }
        });
        poll.start(5);
        code = App::exec();
        window.reset();
    }
    return Launcher::EndProcess(code);
}
