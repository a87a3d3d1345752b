// The firmware dates that the running firmware reports in ":FW1#" and ":FW2#", as the old-file
// run reads and shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// Width of each of the two version fields at the start of a 13-byte reply.
inline constexpr size_t kVersionFieldSize = 6;

// A six-byte field as a decimal number: blanks around the digits, one leading sign and NULs
// after them are allowed; anything else, or no digit at all, reads as 0.
int32_t ParseVersionField(const uint8_t* field);

struct DeviceVersions {
    int32_t main = 0;
    int32_t ra = 0;
    int32_t dec = 0;
    int32_t hc = 0;  // with the newer type's offset taken off
    bool hcNewType = false;
};

// The hand controller's field of ":FW1#" tells the newer type by an offset above 600000.
void SetHandControllerVersion(int32_t reported, DeviceVersions* versions);

// The report as one text in one language; the hand controller's line only when the package
// carries its own image (`withHandController`).
std::string DeviceVersionReport(const DeviceVersions& versions, bool withHandController,
                                int32_t language);

}  // namespace corvane
