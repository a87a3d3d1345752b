// A copy of the tool whose upgrade gets stuck in a file read, as one on a stalled network share
// does; test_process_end_posix.cpp starts it and waits for its end. It closes the window while
// the read is held, says whether another program could open the port then, and ends as the tool
// does.
//   check                  the Upgrade click's file check blocks for good in a read
//   run                    the run's read of the firmware file past its first 4 KiB of image
//                          never returns (the real window, engine and file reading, against a
//                          fake mount)
//   ... --read-returns     the read returns as the window closes
// Exit code 77: a run cannot be stalled on this system (the test skips then).
#include <unistd.h>

#include <QLineEdit>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/launcher_main.h"
#include "app/main_panel.h"
#include "core/file_call_watch.h"
#include "device/serial_port.h"
#include "support/fake_mount.h"
#include "support/firmware_fixtures.h"
#include "support/stalling_reads.h"

namespace {

// Tells when the static objects are destroyed, as they are at a normal end of the process.
struct StaticEndWitness {
    ~StaticEndWitness() {
        std::fputs("static objects destroyed\n", stdout);
        std::fflush(stdout);
    }
} witness;

void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::test;
    const bool stuckRun = argc > 1 && std::strcmp(argv[1], "run") == 0;
    const bool readReturns = argc > 2 && std::strcmp(argv[2], "--read-returns") == 0;

    // The check's read: a pipe that nothing is written to (but with --read-returns).
    int stalled[2];
    if (pipe(stalled) != 0) {
        std::perror("pipe");
        return 2;
    }
    std::atomic<bool> reading{false};

    // The run's read: the firmware file itself, held in the system call.
    StallingReads* reads = nullptr;
    std::unique_ptr<FakeMount> mount;
    std::unique_ptr<TempDir> dir;
    std::string package;
    if (stuckRun) {
        std::string why;
        reads = StallingReads::Install(&why);
        if (reads == nullptr) {
            std::fprintf(stderr, "cannot stall a file read: %s\n", why.c_str());
            return 77;
        }
        FakeMountConfig config;
        config.boards = {FakeBoard{}};
        config.replies[":DeviceInfo#"] = DeviceInfoReply(10);
        config.replies[":FW1#"] = FirmwareDatesReply(230101, -1);
        mount = std::make_unique<FakeMount>(config);
        dir = std::make_unique<TempDir>();
        package = dir->File("main.bin");
        WriteFile(package, PackageBytes({PackagePart{20, 40000, 230101}}));
        reads->Stall(package, static_cast<int64_t>(kPackageImagesOffset) + 4096,
                     std::chrono::hours(1));
    }
    const std::string portName = stuckRun ? mount->PortPath() : "/dev/ttyFAKE0";

    int code = 0;
    {
        App app(argc, argv);
        app.Initialize();
        MainPanelHooks hooks;
        hooks.portSource = [&] { return std::vector<std::string>{portName}; };
        if (!stuckRun) {
            hooks.fileCheck = [&](ProgramState&, ValidationView& view) {
                view.SetStatusText("reading");
                FileCallWatch::Scope inRead;
                reading = true;
                char byte = 0;
                const bool got = read(stalled[0], &byte, 1) == 1;
                return ValidationOutcome{got, {}};
            };
        }
        auto window = std::make_unique<MainPanel>(TheProgramState(), std::move(hooks));
        window->show();
        window->textBoxFileName->setText(
            QString::fromStdString(stuckRun ? package : std::string("stalled.bin")));
        window->buttonUpgrade_Click();

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!(stuckRun ? reads->Holding() : reading.load())) {
                return;
            }
            poll.stop();
            Say("closing");
            if (readReturns) {
                if (stuckRun) {
                    reads->Release();
                } else if (write(stalled[1], "x", 1) != 1) {
                    std::perror("write");
                }
            }
            window->close();
            if (stuckRun) {
                // Another program opening the port now, before the process ends.
                SerialPort other;
                Say(other.SetPortName(portName) && other.Open() ? "port free" : "port held");
            }
        });
        poll.start(5);
        code = Launcher::EndProcess(App::exec());
    }
    return code;
}
