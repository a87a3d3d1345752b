// The serial link: open, close, send and receive. None of these passes an error on; a failure
// only ever sets `linkError`, which the callers test after each step.
#include <algorithm>
#include <chrono>

#include "device/boot_loader_protocol.h"
#include "device/serial_port.h"
#include "device/upgrade_engine.h"

namespace corvane {

bool UpgradeEngine::OpenSelectedPort() {
    SerialPort* port = state_.link.serialPort;
    if (port == nullptr || !port->SetPortName(state_.selection.selectedPortName)) {
        return false;
    }
    if (port->Open()) {
        return true;
    }
    // One more attempt at once: the port object may still have been open.
    port->Close();
    return port->Open();
}

void UpgradeEngine::ClosePort() {
    if (state_.link.serialPort != nullptr) {
        state_.link.serialPort->Close();
    }
}

namespace {

// Drops stale input (a boot loader's "C" must not pass for the reply) and stale output, then
// writes the bytes. False on any failure; the later steps are skipped then.
bool DiscardAndWrite(SerialPort* port, const uint8_t* data, size_t count) {
    return port != nullptr && port->DiscardInBuffer() && port->DiscardOutBuffer() &&
           port->Write(data, count) == SerialStatus::Ok;
}

}  // namespace

void UpgradeEngine::SendCommand(const std::string& text) {
    if (!DiscardAndWrite(state_.link.serialPort, reinterpret_cast<const uint8_t*>(text.data()),
                         text.size())) {
        state_.link.linkError = true;
    }
}

void UpgradeEngine::SendTxBuffer(int32_t n) {
    // A count outside the buffer is refused rather than read past its end.
    if (n < 0 || n > kLinkBufferSize ||
        !DiscardAndWrite(state_.link.serialPort, state_.link.txBuf.data(),
                         static_cast<size_t>(n))) {
        state_.link.linkError = true;
    }
}

void UpgradeEngine::Receive(int32_t n, bool emptyTimeoutIsOk) {
    LinkState& link = state_.link;
    if (n < 0 || n > kLinkBufferSize) {
        link.linkError = true;
        return;
    }
    const size_t want = static_cast<size_t>(n);
    std::fill_n(link.rxBuf.begin(), want, uint8_t{0});
    SerialPort* port = link.serialPort;
    size_t got = 0;
    bool timedOutEmpty = false;
    // The time-out applies to each read: a reply that comes in pieces is still assembled.
    while (got < want) {
        size_t count = 0;
        SerialStatus status = port != nullptr
                                  ? port->Read(link.rxBuf.data() + got, want - got, &count)
                                  : SerialStatus::Error;
        if (status == SerialStatus::Timeout) {
            timedOutEmpty = got == 0;
            break;
        }
        if (status == SerialStatus::Error) {
            link.linkError = true;
            return;
        }
        if (count == 0) {
            break;
        }
        got += count;
    }
    if (got == want || (timedOutEmpty && emptyTimeoutIsOk)) {
        return;
    }
    // A partial reply is an error for every caller; what came stays at the start of rxBuf.
    link.linkError = true;
}

void UpgradeEngine::ReceiveAnswerSkippingC() {
    const SerialPort* port = state_.link.serialPort;
    const auto deadline = std::chrono::steady_clock::now() +
                          (port != nullptr ? port->ReadTimeout() : SerialPort::kDefaultTimeout);
    do {
        Receive(1, false);
    } while (state_.link.rxBuf[0] == kCrcRequest && std::chrono::steady_clock::now() < deadline);
}

}  // namespace corvane
