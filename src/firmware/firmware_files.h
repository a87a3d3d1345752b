// Validation of the three firmware file layouts, and the file operations the senders use to
// reach an image. All of them work on the process-wide ProgramState.
#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.h"
#include "firmware/validation_view.h"

namespace corvane {

// `legacyKind`, the first byte of an old file, of the two old layouts that the runs can send.
inline constexpr int32_t kHandControllerFileKind = 0xD0;
inline constexpr int32_t kLegacyPackageKind = 0xF0;

// Result of validating the file named in the file-name box. When `message` is not empty the
// window shows it in a message box (and `valid` is false); nothing else happens after it.
struct ValidationOutcome {
    bool valid = false;
    std::string message;
};

// Entry validator for every firmware file (the file logic of the window's ValidateFileAsync).
ValidationOutcome ValidateFile(ProgramState& state, ValidationView& view);
// Second stage for a file whose first byte is not 0xAA; `firmwareStream` is open at offset 0.
bool ValidateLegacyFile(ProgramState& state, ValidationView& view);

// Closes the reading stream; the validated file stays held for the next board. Never fails;
// closing a closed stream does nothing.
void CloseFirmwareFile(ProgramState& state);
// Closes the reading stream and lets the validated file go, once nothing more is to be read
// from it (a Browse's check, an invalid file, the end of a run, the window's closing). Never
// fails; releasing twice does nothing.
void ReleaseValidatedFile(ProgramState& state);
// The openers below start a fresh stream on the validated file (never on its name, which may
// stand for another file by now) and throw FileError (or std::exception) to their caller on any
// failure, a released file included.
// Stops on the first image (offset 6144).
void OpenFirmwareFile(ProgramState& state);
// Reads and drops the next n bytes; a negative n or no open file is a FileError.
void SkipFirmwareBytes(ProgramState& state, int32_t n);
// Stops on section 0 (offset 1024). Each section opener sets `imageSize` first, then skips the
// sections before its own; section lengths that could not come from a valid package (negative,
// or a sum beyond int32) raise std::overflow_error.
void OpenLegacyPackage(ProgramState& state);
void OpenLegacySection1(ProgramState& state);
void OpenLegacySection2(ProgramState& state);
void OpenLegacySection3(ProgramState& state);
void OpenLegacySection4(ProgramState& state);
void OpenLegacySection5(ProgramState& state);

}  // namespace corvane
