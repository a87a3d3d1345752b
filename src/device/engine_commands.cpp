// The device's command set: model detection, reply shapes, and the boot loaders' codes.
#include <array>

#include "core/texts.h"
#include "device/boot_loader_protocol.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

struct CodeRange {
    int32_t first;
    int32_t last;
};

// Mount models, from bytes 0 to 3 of the ":DeviceInfo#" reply.
constexpr std::array<CodeRange, 5> kMountModels{{
    {9, 22},
    {25, 60},
    {62, 73},
    {120, 126},
    {9998, 9999},
}};

// Accessories: 10000 plus bytes 6 and 7, tried when bytes 0 to 3 name no mount.
constexpr std::array<CodeRange, 2> kAccessoryModels{{
    {10002, 10005},
    {10098, 10099},
}};

template <size_t N>
bool InRanges(const std::array<CodeRange, N>& ranges, int32_t code) {
    for (const CodeRange& r : ranges) {
        if (code >= r.first && code <= r.last) {
            return true;
        }
    }
    return false;
}

bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

int32_t DigitValue(uint8_t b) {
    return static_cast<int32_t>(b) - '0';
}

// Asks a boot loader for its code and reads the first byte of the answer into rxBuf[0]. One
// "C" of the waiting boot loader may still come first; it is skipped.
void AskForBootCode(UpgradeEngine& engine) {
    const auto& rx = engine.State().link.rxBuf;
    // A failed send shows as a missing answer.
    engine.SendCommand(":U#");
    engine.Receive(1, false);
    if (rx[0] == kCrcRequest) {
        engine.Receive(1, false);
    }
}

}  // namespace

void UpgradeEngine::DetectDeviceType() {
    DeviceState& device = state_.device;
    device.deviceModel = 0;
    SendCommand(":DeviceInfo#");
    if (state_.link.linkError) {
        return;
    }
    Receive(13, false);
    // A short or missing reply fails the shape test: the missing bytes read as 0.
    if (!IsDigitsHash(13)) {
        return;
    }
    const auto& rx = state_.link.rxBuf;
    int32_t mount = 1000 * DigitValue(rx[0]) + 100 * DigitValue(rx[1]) + 10 * DigitValue(rx[2]) +
                    DigitValue(rx[3]);
    if (InRanges(kMountModels, mount)) {
        device.deviceModel = mount;
        return;
    }
    int32_t accessory = 10000 + 10 * DigitValue(rx[6]) + DigitValue(rx[7]);
    device.deviceModel = InRanges(kAccessoryModels, accessory) ? accessory : 0;
}

bool UpgradeEngine::IsDigitsHash(int32_t n) const {
    if (n < 1 || n > kLinkBufferSize) {
        return false;
    }
    const auto& rx = state_.link.rxBuf;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (!IsDigit(rx[static_cast<size_t>(i)])) {
            return false;
        }
    }
    return rx[static_cast<size_t>(n - 1)] == '#';
}

bool UpgradeEngine::ParseFirmwareDatesReply(int32_t n) {
    if (n < 1 || n > kLinkBufferSize) {
        return false;
    }
    const auto& rx = state_.link.rxBuf;
    const size_t end = static_cast<size_t>(n - 1);  // the "#"
    const size_t h = end / 2;                       // first byte of the second board's field
    if (rx[end] != '#') {
        return false;
    }
    for (size_t i = 0; i < h; ++i) {
        if (!IsDigit(rx[i])) {
            return false;
        }
    }
    // "xxxxxx" means no second board; otherwise the second field is all digits.
    const bool noSecondBoard = rx[h] == 'x';
    for (size_t i = h; i < end; ++i) {
        if (noSecondBoard ? rx[i] != 'x' : !IsDigit(rx[i])) {
            return false;
        }
    }
    state_.device.secondBoardPresent = !noSecondBoard;
    return true;
}

int32_t UpgradeEngine::QueryBootCode() {
    const auto& rx = state_.link.rxBuf;
    AskForBootCode(*this);
    if (!IsDigit(rx[0])) {
        return ReportUndetectedDevice();
    }
    const int32_t hundreds = DigitValue(rx[0]);
    Receive(3, false);  // two more digits and one byte that is not looked at
    if (!IsDigit(rx[0]) || !IsDigit(rx[1])) {
        return ReportUndetectedDevice();
    }
    const int32_t code = 100 * hundreds + 10 * DigitValue(rx[0]) + DigitValue(rx[1]);
    state_.device.code55Seen = code == 55;
    if (IsValidBoardCode(code)) {
        // The answer counts, whatever an earlier read or the unread last byte left behind.
        state_.link.linkError = false;
        return code;
    }
    return ReportUndetectedDevice();
}

int32_t UpgradeEngine::QueryLegacyBootCode() {
    if (state_.file.legacyKind != kLegacyPackageKind) {
        return kNoBoardCode;
    }
    const auto& rx = state_.link.rxBuf;
    AskForBootCode(*this);
    const uint8_t first = rx[0];
    if (first == '0') {
        // Old boot loaders: "0" and two characters, taken as they come (a time-out gives -528,
        // which no caller knows as a board).
        Receive(3, false);
        const int32_t t = 10 * DigitValue(rx[0]) + DigitValue(rx[1]);
        return t >= 20 ? kNoBoardCode : t;
    }
    if (first == '4' || first == '5' || first == '6') {
        Receive(1, false);  // trailing byte, not examined
        return first;
    }
    return ReportUndetectedDevice();
}

void UpgradeEngine::ReportFailed() {
    AppendStatus(TextId::Failed);
}

int32_t UpgradeEngine::ReportUndetectedDevice() {
    EndRun(TextId::UndetectedDevice);
    return kNoBoardCode;
}

}  // namespace corvane
