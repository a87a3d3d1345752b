// Serves fake mounts on pseudo-terminals for the Windows serial tests under Wine, which reach
// each pty through a COM port mapped to it. Prints one line per mount, "<role> <pty path>", and
// then "ready" once every mount serves:
//
//   line  running firmware: answers the usual commands, and ":Pattern#" with every byte value
//         0 to 255 (so a port that translates or swallows bytes shows up);
//   boot  a boot loader that waits silently (no "C") and takes YMODEM blocks; after a whole
//         transfer it restarts into its boot loader again, so the next test finds it waiting
//         (a transfer left unfinished is dropped only after the mount's long idle time).
//   run-en, run-zh, cancel, close
//         one mount per window test, each used once: a mount of model 10 whose main board (20)
//         can be flashed; "cancel" and "close" pace the line at 115200 baud, so a transfer
//         takes its real time and can be stopped in the middle.
//
// Runs until SIGTERM, SIGINT or SIGHUP, or until its lifetime (seconds, first argument, default
// 3600) ends, so that a stage killed hard leaves nothing behind for long.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_mount.h"

namespace {

std::string EveryByteValue() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    using corvane::test::FakeMount;
    using corvane::test::FakeMountConfig;

    long lifetime = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3600;
    if (lifetime <= 0) {
        std::fprintf(stderr, "usage: %s [lifetime-seconds]\n", argv[0]);
        return 2;
    }

    // Block the stop signals before any thread starts, so only sigtimedwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FakeMountConfig lineConfig;
    lineConfig.replies[":Pattern#"] = EveryByteValue();
    FakeMount line(lineConfig);

    FakeMountConfig bootConfig;
    bootConfig.boards[0].sendsC = false;
    bootConfig.waitingAtStart.assign(1000, 0);
    FakeMount boot(bootConfig);

    std::vector<std::pair<std::string, std::unique_ptr<FakeMount>>> windowMounts;
    for (const char* role : {"run-en", "run-zh", "cancel", "close"}) {
        FakeMountConfig config;
        config.replies[":DeviceInfo#"] = corvane::test::DeviceInfoReply(10);
        config.replies[":FW1#"] = corvane::test::FirmwareDatesReply(230101, -1);
        config.linePacing = std::string(role) == "cancel" || std::string(role) == "close";
        windowMounts.emplace_back(role, std::make_unique<FakeMount>(config));
    }

    std::printf("line %s\nboot %s\n", line.PortPath().c_str(), boot.PortPath().c_str());
    for (const auto& [role, mount] : windowMounts) {
        std::printf("%s %s\n", role.c_str(), mount->PortPath().c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);

    timespec wait{lifetime, 0};
    int signal = 0;
    do {
        signal = sigtimedwait(&stopSignals, nullptr, &wait);
    } while (signal < 0 && errno == EINTR);

    for (const std::string& error : line.Errors()) {
        std::fprintf(stderr, "line: %s\n", error.c_str());
    }
    for (const std::string& error : boot.Errors()) {
        std::fprintf(stderr, "boot: %s\n", error.c_str());
    }
    for (const auto& [role, mount] : windowMounts) {
        for (const std::string& error : mount->Errors()) {
            std::fprintf(stderr, "%s: %s\n", role.c_str(), error.c_str());
        }
    }
    return 0;
}
