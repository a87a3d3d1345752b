// Opening, positioning and closing the firmware file.
#include <limits>
#include <stdexcept>

#include "firmware/firmware_files.h"
#include "firmware/firmware_internal.h"

namespace corvane {

namespace {

constexpr size_t kChunk = 1024;

// A fresh stream at offset 0 of the file the validation held open, in place of the old one.
void OpenValidatedFile(ProgramState& state) {
    CloseFirmwareFile(state);
    if (!state.file.validatedFile) {
        throw FileError("no validated firmware file is held");
    }
    state.file.firmwareStream = state.file.validatedFile->Duplicate();
}

// Opens the old package and skips the sections before `section` (1 to 5); `imageSize` is set
// before the skip so a caller sees it even when the skip fails.
void OpenLegacySection(ProgramState& state, int section) {
    OpenLegacyPackage(state);
    const auto& sizes = state.file.legacySectionSize;
    state.file.imageSize = sizes[static_cast<size_t>(section)];
    // Lengths left by a package that failed its section rule may be negative or too large.
    int64_t skip = 0;
    for (int i = 0; i <= section; ++i) {
        if (sizes[static_cast<size_t>(i)] < 0) {
            throw std::overflow_error("section length out of range");
        }
        if (i < section) {
            skip += sizes[static_cast<size_t>(i)];
        }
    }
    if (skip > std::numeric_limits<int32_t>::max()) {
        throw std::overflow_error("section offset out of range");
    }
    SkipFirmwareBytes(state, static_cast<int32_t>(skip));
}

}  // namespace

namespace detail {

FileReader& Stream(ProgramState& state) {
    if (!state.file.firmwareStream) {
        throw FileError("no firmware file is open");
    }
    return *state.file.firmwareStream;
}

}  // namespace detail

void CloseFirmwareFile(ProgramState& state) {
    // Destroying the reader closes its handle; closing never fails.
    state.file.firmwareStream.reset();
}

void ReleaseValidatedFile(ProgramState& state) {
    CloseFirmwareFile(state);
    state.file.validatedFile.reset();
}

void OpenFirmwareFile(ProgramState& state) {
    OpenValidatedFile(state);
    FileReader& stream = *state.file.firmwareStream;
    // Drop the header area; the senders read forward, never seek.
    for (int64_t done = 0; done < detail::kPackageImagesOffset;
         done += static_cast<int64_t>(kChunk)) {
        stream.ReadExact(state.link.rxBuf.data(), kChunk);
    }
}

void SkipFirmwareBytes(ProgramState& state, int32_t n) {
    if (n < 0) {
        throw FileError("negative skip");
    }
    FileReader& stream = detail::Stream(state);
    while (n >= static_cast<int32_t>(kChunk)) {
        stream.ReadExact(state.link.rxBuf.data(), kChunk);
        n -= static_cast<int32_t>(kChunk);
    }
    stream.ReadExact(state.link.rxBuf.data(), static_cast<size_t>(n));
}

void OpenLegacyPackage(ProgramState& state) {
    OpenValidatedFile(state);
    state.file.firmwareStream->ReadExact(state.link.rxBuf.data(),
                                         static_cast<size_t>(detail::kLegacyHeaderSize));
}

void OpenLegacySection1(ProgramState& state) {
    OpenLegacySection(state, 1);
}

void OpenLegacySection2(ProgramState& state) {
    OpenLegacySection(state, 2);
}

void OpenLegacySection3(ProgramState& state) {
    OpenLegacySection(state, 3);
}

void OpenLegacySection4(ProgramState& state) {
    OpenLegacySection(state, 4);
}

void OpenLegacySection5(ProgramState& state) {
    OpenLegacySection(state, 5);
}

}  // namespace corvane
