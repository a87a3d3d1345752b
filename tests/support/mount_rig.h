// An upgrade engine wired to a fake mount through the real serial layer, with the window's
// reports recorded. Members are declared so that the mount outlives the port that talks to it.
#pragma once

#include <chrono>
#include <utility>

#include "core/program_state.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"
#include "support/fake_mount.h"
#include "support/fake_view.h"

namespace corvane::test {

struct MountRig {
    // The tool's own read time-out: a shorter one fails as soon as a busy machine holds the
    // mount back. A time-out that a test is about comes from a mount that stays silent.
    explicit MountRig(FakeMountConfig config = {},
                      std::chrono::milliseconds readTimeout = SerialPort::kDefaultTimeout)
        : mount(std::move(config)), sink(&state), engine(state, sink) {
        state.ResetForWindow();
        port.SetReadTimeout(readTimeout);
        port.SetWriteTimeout(std::chrono::milliseconds(1000));
        state.link.serialPort = &port;
        state.selection.selectedPortName = mount.PortPath();
        state.app.running = true;
    }

    // Opens the port as a run does; false when it could not.
    bool Open() {
        state.link.linkError = !engine.OpenSelectedPort();
        return !state.link.linkError;
    }

    FakeMount mount;
    ProgramState state;
    SerialPort port;
    RecordingReportSink sink;
    UpgradeEngine engine;
};

}  // namespace corvane::test
