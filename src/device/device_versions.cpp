/*
 * Turns the firmware dates the device reports into numbers and into one status text.
 * ParseVersionField reads each six-byte field of a reply. SetHandControllerVersion splits the hand
 * controller's raw field into its type and its date. DeviceVersionReport then joins the dates,
 * each zero-padded to six digits, after their labels in one language.
 */
#include "device/device_versions.h"

#include "core/decimal_text.h"
#include "core/texts.h"

namespace corvane {

namespace {

// A hand controller reporting a date above this is the newer type; its real date is 400000 less.
constexpr int32_t kNewHcThreshold = 600000;
constexpr int32_t kNewHcOffset = 400000;
constexpr int kVersionDigits = 6;

bool IsSpace(uint8_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

int32_t ParseVersionField(const uint8_t* field) {
    size_t i = 0;
    while (i < kVersionFieldSize && IsSpace(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < kVersionFieldSize && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    int32_t value = 0;
    // At most six digits fit in the field, so value stays at or below 999999 and cannot overflow.
    while (i < kVersionFieldSize && field[i] >= '0' && field[i] <= '9') {
        value = value * 10 + (field[i] - '0');
        ++i;
    }
    if (i == firstDigit) {
        return 0;
    }
    while (i < kVersionFieldSize && IsSpace(field[i])) {
        ++i;
    }
    // NULs are accepted only after any trailing blanks; a blank after a NUL leaves i short of the
    // end, so the field reads 0.
    while (i < kVersionFieldSize && field[i] == 0) {
        ++i;
    }
    if (i != kVersionFieldSize) {
        return 0;
    }
    return negative ? -value : value;
}

void SetHandControllerVersion(int32_t reported, DeviceVersions* versions) {
    versions->hcNewType = reported > kNewHcThreshold;
    // A reported 612345 is above the threshold, so hc becomes 212345 and hcNewType is true;
    // exactly 600000 stays the older type.
    versions->hc = versions->hcNewType ? reported - kNewHcOffset : reported;
}

std::string DeviceVersionReport(const DeviceVersions& versions, bool withHandController,
                                int32_t language) {
    auto text = [language](TextId id) { return std::string(Tr(id, language)); };
    std::string report = text(TextId::DeviceVersionMain) +
                         ZeroPadded(versions.main, kVersionDigits) + text(TextId::DeviceVersionRa) +
                         ZeroPadded(versions.ra, kVersionDigits) + text(TextId::DeviceVersionDec) +
                         ZeroPadded(versions.dec, kVersionDigits);
    if (withHandController) {
        report +=
            text(versions.hcNewType ? TextId::DeviceVersionHcNew : TextId::DeviceVersionHcOld) +
            ZeroPadded(versions.hc, kVersionDigits);
    }
    report += "\r\n";
    return report;
}

}  // namespace corvane
