// Opening, positioning and closing the firmware file.
#include "firmware/firmware_files.h"

namespace corvane {

void CloseFirmwareFile(ProgramState& state) {
    // Destroying the reader closes the file; closing never fails.
    state.file.firmwareStream.reset();
}

}  // namespace corvane
