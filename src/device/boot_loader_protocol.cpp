/*
 * Checks which codes a boot loader may report and builds the ":U...#" command that enters one.
 */
#include "device/boot_loader_protocol.h"

#include <cstdio>

namespace corvane {

bool IsValidBoardCode(int32_t code) {
    return code == 4 || (code >= 20 && code <= 71);
}

std::string ThreeDigitEnterCommand(int32_t code) {
    char text[24];
    // For example, 1234 % 1000 gives ":U234#".
    std::snprintf(text, sizeof text, ":U%03d#", static_cast<int>(code % 1000));
    return text;
}

}  // namespace corvane
