// A package upgrade on a test bench: the engine with its program state, the real serial port,
// a fake mount on a pseudo-terminal and a package file of known images. Shared by the sender and
// package-run tests and the throughput benchmark; free of any test framework.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/program_state.h"
#include "device/report_sink.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"
#include "support/fake_mount.h"
#include "support/fake_view.h"
#include "support/firmware_fixtures.h"
#include "support/image_pattern.h"

namespace corvane::test {

struct RigPart {
    uint8_t id;
    uint32_t length;
};

// What a boot loader keeps of an image: every data block whole, the last one filled with 0x1A.
inline std::vector<uint8_t> Padded(std::vector<uint8_t> image) {
    image.resize((image.size() + 1023) / 1024 * 1024, 0x1A);
    return image;
}

// A header block as the fixture builders write it.
inline std::vector<uint8_t> RigHeader(int part) {
    std::vector<uint8_t> header(256);
    for (int o = 0; o < 256; ++o) {
        header[static_cast<size_t>(o)] = PartHeaderByte(part, o);
    }
    return header;
}

class PackageRig {
  public:
    // The tool's own read time-out: a shorter one fails as soon as a busy machine holds the
    // mount back. A time-out that a test is about comes from a mount that stays silent.
    explicit PackageRig(std::chrono::milliseconds readTimeout = SerialPort::kDefaultTimeout,
                        UpgradeReportSink* sink = nullptr)
        : engine(state, sink != nullptr ? *sink : recorder) {
        port.SetReadTimeout(readTimeout);
        port.SetWriteTimeout(std::chrono::milliseconds(1000));
        state.ResetForWindow();
        state.app.appliedLanguage = kLanguageEnglish;
        state.link.serialPort = &port;
    }

    ~PackageRig() {
        if (canceller.joinable()) {
            canceller.join();
        }
        port.Close();
        ReleaseValidatedFile(state);
    }

    PackageRig(const PackageRig&) = delete;
    PackageRig& operator=(const PackageRig&) = delete;

    // Writes a package of these parts and validates it as the Upgrade button does, which leaves
    // the file open. False when the package is not valid.
    bool LoadPackage(const std::vector<RigPart>& parts) {
        std::vector<PackagePart> entries;
        for (const RigPart& p : parts) {
            entries.push_back(PackagePart{p.id, p.length, 1});
        }
        std::vector<uint8_t> bytes = PackageHeader(entries);
        images.clear();
        for (size_t i = 0; i < parts.size(); ++i) {
            images.push_back(PatternImage(static_cast<int>(i), parts[i].length));
            bytes.insert(bytes.end(), images.back().begin(), images.back().end());
        }
        fileName = dir.File("package.bin");
        WriteFile(fileName, bytes);
        FakeValidationView view;
        view.fileName = fileName;
        return ValidateFile(state, view).valid;
    }

    FakeMount& StartMount(FakeMountConfig config) {
        mount = std::make_unique<FakeMount>(std::move(config));
        state.selection.selectedPortName = mount->PortPath();
        return *mount;
    }

    // What the Upgrade button does just before the worker starts.
    void BeginRun() {
        state.link.linkError = false;
        state.app.running = true;
    }

    // From another thread, once the mount has received `key`: the user's Cancel, or the
    // window's closing (which also closes the port under the worker). Then the answers that a
    // Hold fault kept back go out, so that a stop always lands while the worker waits for one.
    void CancelWhenReceived(const std::string& key, bool closePort = false) {
        canceller = std::thread([this, key, closePort] {
            if (mount->WaitForReceived(key, kPatience)) {
                state.StopRun();
                if (closePort) {
                    port.Close();
                }
            }
            mount->ReleaseHeld();
        });
    }

    // From another thread, once the mount has received `key` and the worker's wait for its
    // answer has failed: the answers that a Hold fault kept back go out, late.
    void ReleaseHeldAfterAFailedWait(const std::string& key) {
        canceller = std::thread([this, key] {
            if (mount->WaitForReceived(key, kPatience)) {
                const auto deadline = std::chrono::steady_clock::now() + kPatience;
                while (!state.link.linkError && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            mount->ReleaseHeld();
        });
    }

    // The user's Cancel, as soon as the status box shows `text`: before the worker's next step.
    void CancelWhenStatusShows(const std::string& text) {
        recorder.WhenStatusShows(text, [this] { state.StopRun(); });
    }

    void JoinCanceller() {
        if (canceller.joinable()) {
            canceller.join();
        }
    }

    ProgramState state;
    RecordingReportSink recorder{&state};
    UpgradeEngine engine;
    SerialPort port;
    TempDir dir;
    std::string fileName;
    std::vector<std::vector<uint8_t>> images;
    std::unique_ptr<FakeMount> mount;
    std::thread canceller;
};

}  // namespace corvane::test
