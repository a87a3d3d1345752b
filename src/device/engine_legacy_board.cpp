// One board of an old file, sent to an old boot loader: entered by its own command unless it
// waits already, asked for its code, given the section that belongs to it, and sent the image
// with the package sender's frames, the data ending as the old boot loaders expect.
#include <exception>
#include <optional>
#include <string>

#include "core/texts.h"
#include "device/legacy_boards.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

// Opens the package on `section` with `imageSize` set to its length; throws when the file can no
// longer deliver it.
void OpenSection(ProgramState& state, int section) {
    switch (section) {
        case 0:
            OpenLegacyPackage(state);
            state.file.imageSize = state.file.legacySectionSize[0];
            return;
        case 1:
            OpenLegacySection1(state);
            return;
        case 2:
            OpenLegacySection2(state);
            return;
        case 3:
            OpenLegacySection3(state);
            return;
        case 4:
            OpenLegacySection4(state);
            return;
        case 5:
            OpenLegacySection5(state);
            return;
        default:
            throw FileError("no such section");
    }
}

}  // namespace

bool UpgradeEngine::UpgradeLegacyBoard(int32_t requestedCode) {
    auto& file = state_.file;
    if (!StillRunning()) {
        return false;
    }
    const bool isPackage = file.legacyKind == kLegacyPackageKind;

    if (!BootLoaderWaits()) {
        // The hand controller's boot loader cannot be entered by command.
        if (!isPackage) {
            return EndRun(TextId::Failed);
        }
        if (!EnterBootLoader(LegacyEnterCommand(requestedCode))) {
            return false;
        }
    }

    if (isPackage) {
        const int32_t reported = QueryLegacyBootCode();
        const std::optional<int> section = LegacySectionFor(reported, requestedCode);
        if (!section) {
            ReportBoardMismatch(requestedCode, reported);
            ReportFailed();
            return false;
        }
        try {
            OpenSection(state_, *section);
        } catch (const std::exception&) {
            return EndRun(TextId::Failed);
        }
    } else if (!file.firmwareStream) {
        // The hand-controller image is sent from the stream that validation left open.
        return EndRun(TextId::Failed);
    }

    // The old boot loaders expect the data to end with a short block: an image that fills its
    // last block exactly is followed by one block of filler only.
    return SendImageWithProgress(true, LegacySuccessText(file.legacyKind, requestedCode));
}

void UpgradeEngine::ReportBoardMismatch(int32_t selectedCode, int32_t deviceCode) {
    ReportFailed();
    // One text in one language, even if the user switches while it is built.
    const int32_t language = state_.app.appliedLanguage;
    auto nameOf = [language](int32_t code) {
        const std::optional<TextId> name = LegacyBoardName(code);
        return name ? std::string(Tr(*name, language)) : std::string();
    };
    const std::string deviceName = nameOf(deviceCode);
    if (!deviceName.empty()) {
        AppendStatus(deviceName + std::string(Tr(TextId::MismatchInUpgradingMode, language)) +
                     nameOf(selectedCode) + std::string(Tr(TextId::MismatchToUpgrade, language)));
    }
    EndUpgrade();
}

}  // namespace corvane
