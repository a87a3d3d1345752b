// What every sender and run knows of the boot loaders: the bytes they answer with, the codes
// they report, how one is entered, and how long a flashed board is given to restart.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// A waiting boot loader sends "C" until it is spoken to.
inline constexpr uint8_t kCrcRequest = 'C';
// The running firmware's yes to an enter command, and a boot loader's to a part header.
inline constexpr uint8_t kAccepted = '1';
inline constexpr uint8_t kAck = 0x06;

// Polls, whatever they read, while a flashed board restarts before the run goes on.
inline constexpr int kRestartPolls = 3;

// A code that a current boot loader may report: the hand controller (4), or 20 to 71.
bool IsValidBoardCode(int32_t code);

// ":U" + the code (mod 1000) with at least three digits + "#", e.g. ":U020#", ":U004#".
std::string ThreeDigitEnterCommand(int32_t code);

}  // namespace corvane
