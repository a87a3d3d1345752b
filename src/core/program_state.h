// The process-wide program state: six records, one instance of each per process.
//
// Sharing rules: every scalar that the UI thread and the upgrade worker both touch is a
// std::atomic. The fixed arrays and the references (file name, validated file, file stream,
// port) are used by one thread at a time: the window fills them before it starts a run, the worker
// uses them during the run, and the window touches them again only after the worker has finished.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_reader.h"
#include "core/texts.h"

namespace corvane {

class SerialPort;

inline constexpr int kMaxParts = 21;
inline constexpr int kPartHeaderSize = 256;
inline constexpr int kLinkBufferSize = 1030;
inline constexpr int kDoneListSize = 9;
inline constexpr int kLegacySections = 6;
// "No code" answer of the boot-code queries.
inline constexpr int32_t kNoBoardCode = 32767;

// `appliedLanguage` before the window's first language refresh (texts in English, see Tr).
inline constexpr int32_t kLanguageNotApplied = 99;

struct FirmwareFileState {
    std::string firmwareFileName;  // path last validated
    // The file the last validation opened, held from there until the run or the Browse is over:
    // every board reads this very file, whatever has become of its name meanwhile.
    std::unique_ptr<FileReader> validatedFile;
    std::unique_ptr<FileReader> firmwareStream;  // the reading stream (on `validatedFile`), or null
    std::atomic<int32_t> imageSize{0};
    std::atomic<bool> legacyMode{false};
    std::atomic<int32_t> legacyKind{0};
    std::atomic<int32_t> hcFlag{0};
    std::array<int32_t, kLegacySections> legacySectionSize{};
    std::atomic<int32_t> fileVersionMain{0};
    std::atomic<int32_t> fileVersionRA{0};
    std::atomic<int32_t> fileVersionDec{0};
    std::atomic<int32_t> fileVersionHC{0};
};

struct PackagePartTable {
    std::atomic<int32_t> partCount{0};
    std::array<uint8_t, kMaxParts> partIds{};
    std::array<int32_t, kMaxParts> partLengths{};
    std::array<int32_t, kMaxParts> partVersions{};
    std::array<std::array<uint8_t, kPartHeaderSize>, kMaxParts> partHeaders{};
};

struct UpgradeSelection {
    std::string selectedPortName;
    std::atomic<bool> selectIntelligent{false};
    std::atomic<bool> selectMain{false};
    std::atomic<bool> selectRA{false};
    std::atomic<bool> selectDec{false};
    std::atomic<bool> selectHC{false};
};

struct LinkState {
    // The one port object of the process; owned by whoever built the window (or the test).
    SerialPort* serialPort = nullptr;
    std::atomic<bool> linkError{false};
    std::array<uint8_t, kLinkBufferSize> rxBuf{};
    std::array<uint8_t, kLinkBufferSize> txBuf{};
};

struct DeviceState {
    std::atomic<int32_t> deviceModel{0};
    std::atomic<bool> secondBoardPresent{false};
    std::atomic<bool> code55Seen{false};
    std::atomic<bool> hcIsNewType{false};
    std::atomic<int32_t> deviceVersionMain{0};
    std::atomic<int32_t> deviceVersionRA{0};
    std::atomic<int32_t> deviceVersionDec{0};
    std::atomic<int32_t> deviceVersionHC{0};
    std::array<uint8_t, kDoneListSize> doneList{};
    std::atomic<int32_t> doneCount{0};
};

// Window and run flags. The two timers belong to the window and live there.
struct AppState {
    std::atomic<bool> appActive{false};
    std::atomic<bool> running{false};
    std::atomic<int32_t> selectedLanguage{0};
    std::atomic<int32_t> appliedLanguage{0};
    std::string appVersionText;
};

struct ProgramState {
    FirmwareFileState file;
    PackagePartTable parts;
    UpgradeSelection selection;
    LinkState link;
    DeviceState device;
    AppState app;

    // Values the window constructor sets before anything else runs.
    void ResetForWindow();

    // Stops a run from the UI thread: `running` is cleared before `linkError` is set, so a
    // worker that sees the error also sees the stop.
    void StopRun();
};

}  // namespace corvane
