// The old-file upgrade: the multi-board package (boards ticked by hand or picked by comparing the
// device's firmware dates with the file's) and the single hand-controller file, sent to the old
// boot loaders. The YMODEM-1K frames are the package sender's; only the entry, the choice of the
// image and the end of the data loop differ.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/texts.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

constexpr int32_t kLegacyPackageKind = 240;
constexpr uint8_t kCrcRequest = 'C';
// Quiet polls while a flashed board restarts before the next board of the plan.
constexpr int kRestartPolls = 3;
// A hand controller reporting a date above this is the newer type; its real date is 400000 less.
constexpr int32_t kNewHcThreshold = 600000;
constexpr int32_t kNewHcOffset = 400000;
// Width of each version field in the ":FW1#" and ":FW2#" replies.
constexpr size_t kVersionField = 6;

enum class BoardKind { Main, RA, Dec, HandController, Undetected };

// One row per old boot-loader code that means something; every other code is undetected, is
// entered with the three-digit command and has no name.
struct LegacyBoardRow {
    int32_t code;
    BoardKind kind;
    // Digit of the one-digit enter command (":U5#"); 0 for the three-digit form.
    char enterDigit;
    // Name in the mismatch explanation.
    std::optional<TextId> name;
};

constexpr LegacyBoardRow kLegacyBoards[] = {
    // With the hand-controller flag 0 the hand controller carries the main firmware as code 0.
    {0, BoardKind::Main, 0, TextId::BoardNameHc},
    {1, BoardKind::RA, 0, TextId::BoardNameRa},
    {2, BoardKind::Dec, 0, TextId::BoardNameDec},
    {3, BoardKind::RA, 0, TextId::BoardNameRa},
    {4, BoardKind::HandController, 0, std::nullopt},
    {5, BoardKind::RA, '5', std::nullopt},
    {6, BoardKind::RA, '5', std::nullopt},
    {7, BoardKind::Dec, '6', std::nullopt},
    {8, BoardKind::Dec, '6', std::nullopt},
    {9, BoardKind::RA, '5', std::nullopt},
    {10, BoardKind::RA, '5', std::nullopt},
    {11, BoardKind::Dec, '6', std::nullopt},
    {12, BoardKind::Dec, '6', std::nullopt},
    {18, BoardKind::RA, 0, std::nullopt},
    {19, BoardKind::Dec, 0, std::nullopt},
    {52, BoardKind::Main, '4', TextId::BoardNameMain},
    {53, BoardKind::RA, '5', TextId::BoardNameRa},
    {54, BoardKind::Dec, '6', TextId::BoardNameDec},
};

const LegacyBoardRow* FindLegacyBoard(int32_t code) {
    for (const LegacyBoardRow& row : kLegacyBoards) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

BoardKind KindOf(int32_t code) {
    const LegacyBoardRow* row = FindLegacyBoard(code);
    return row != nullptr ? row->kind : BoardKind::Undetected;
}

std::string LegacyEnterCommand(int32_t code) {
    const LegacyBoardRow* row = FindLegacyBoard(code);
    if (row != nullptr && row->enterDigit != 0) {
        return std::string(":U") + row->enterDigit + "#";
    }
    char text[24];
    std::snprintf(text, sizeof text, ":U%03d#", static_cast<int>(code % 1000));
    return text;
}

// Which package section a waiting boot loader gets, and for which requested codes. A boot loader
// may only receive its own section, whatever board the run asked for.
struct SectionRow {
    int32_t reported;
    int section;
    std::array<int32_t, 3> accepted;
    size_t acceptedCount;
};

constexpr SectionRow kSections[] = {
    {0, 0, {0}, 1},       {52, 0, {52}, 1},    {1, 1, {1}, 1},       {5, 1, {53, 5}, 2},
    {9, 1, {53, 9}, 2},   {53, 1, {53}, 1},    {2, 2, {2}, 1},       {7, 2, {54, 7}, 2},
    {11, 2, {54, 11}, 2}, {54, 2, {54}, 1},    {3, 3, {3, 1}, 2},    {6, 3, {53, 6}, 2},
    {10, 3, {53, 10}, 2}, {8, 4, {54, 8}, 2},  {12, 4, {54, 12}, 2}, {19, 4, {54, 19, 2}, 3},
    {4, 5, {4}, 1},       {18, 5, {18, 1}, 2},
};

// The section to send, or nothing when the pairing is refused.
std::optional<int> SectionFor(int32_t reported, int32_t requested) {
    for (const SectionRow& row : kSections) {
        if (row.reported != reported) {
            continue;
        }
        const auto end = row.accepted.begin() + static_cast<std::ptrdiff_t>(row.acceptedCount);
        if (std::find(row.accepted.begin(), end, requested) != end) {
            return row.section;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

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

// The success text follows the file and the board that was asked for, not the one that answered.
std::optional<TextId> LegacySuccessText(int32_t legacyKind, int32_t requested) {
    if (legacyKind != kLegacyPackageKind) {
        return TextId::HcFileSuccess;
    }
    switch (requested) {
        case 0:
            return TextId::SuccessHc;
        case 1:
        case 3:
        case 53:
            return TextId::LegacySuccessRa;
        case 2:
        case 54:
            return TextId::LegacySuccessDec;
        case 52:
            return TextId::SuccessMain;
        default:
            return std::nullopt;
    }
}

bool IsSpace(uint8_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// A six-character version field as a decimal number: blanks around the digits, one leading sign
// and trailing NULs are allowed; anything else, or no digit at all, reads as 0.
int32_t ParseVersionField(const uint8_t* field) {
    size_t i = 0;
    while (i < kVersionField && IsSpace(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < kVersionField && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    int32_t value = 0;
    while (i < kVersionField && field[i] >= '0' && field[i] <= '9') {
        value = value * 10 + (field[i] - '0');
        ++i;
    }
    if (i == firstDigit) {
        return 0;
    }
    while (i < kVersionField && IsSpace(field[i])) {
        ++i;
    }
    while (i < kVersionField && field[i] == 0) {
        ++i;
    }
    if (i != kVersionField) {
        return 0;
    }
    return negative ? -value : value;
}

// At least six digits, zero-padded; a negative value keeps its sign in front of them.
std::string SixDigits(int32_t value) {
    const int64_t wide = value;
    char text[24];
    if (wide < 0) {
        std::snprintf(text, sizeof text, "-%06" PRId64, -wide);
    } else {
        std::snprintf(text, sizeof text, "%06" PRId64, wide);
    }
    return text;
}

}  // namespace

void UpgradeEngine::UpgradeLegacyOrManual() {
    auto& link = state_.link;
    auto& file = state_.file;
    auto& selection = state_.selection;
    auto& device = state_.device;
    auto& running = state_.app.running;
    // A poll counts as a waiting boot loader only when it read a "C" cleanly.
    auto pollSawC = [this, &link] {
        Receive(1, true);
        return !link.linkError && link.rxBuf[0] == kCrcRequest;
    };

    const bool isPackage = file.legacyKind == kLegacyPackageKind;
    if (isPackage && !selection.selectIntelligent && !selection.selectMain && !selection.selectRA &&
        !selection.selectDec && !selection.selectHC) {
        Say(TextId::NothingSelected);
        EndUpgrade();
        return;
    }

    link.linkError = !OpenSelectedPort();
    if (link.linkError) {
        Say(running ? TextId::PortNotOpened : TextId::Cancelled);
        EndUpgrade();
        return;
    }

    // Slots are taken hand controller, Dec, RA, main and flashed from the last taken one back,
    // so the main board goes first.
    std::array<int32_t, 4> plan{};
    int lastSlot = -1;

    if (!isPackage) {
        // A hand-controller file goes only to a board that already waits; nothing is asked.
        lastSlot = 0;
    } else {
        bool doneMain = false;
        bool doneRA = false;
        bool doneDec = false;
        bool doneHC = false;

        // Boards already waiting in their boot loaders go first, in the order they answer.
        bool waiting = pollSawC();
        while (waiting) {
            const int32_t code = QueryLegacyBootCode();
            const BoardKind kind = KindOf(code);
            if (kind == BoardKind::Undetected) {
                Say(TextId::UndetectedDevice);
                EndUpgrade();
                return;
            }
            doneMain = doneMain || kind == BoardKind::Main;
            doneRA = doneRA || kind == BoardKind::RA;
            doneDec = doneDec || kind == BoardKind::Dec;
            doneHC = doneHC || kind == BoardKind::HandController;
            UiBeginUpgrade();
            if (!UpgradeLegacyBoard(code)) {
                EndUpgrade();
                return;
            }
            Say(TextId::DeviceRestarting);
            for (int i = 0; i < kRestartPolls; ++i) {
                Receive(1, true);
            }
            waiting = pollSawC();
        }
        if (!running) {
            Say(TextId::Cancelled);
            EndUpgrade();
            return;
        }

        const int32_t hcFlag = file.hcFlag;
        if (selection.selectIntelligent) {
            // Replies are not checked further: a missing one reads as all zeros, that is 0.
            SendCommand(":FW1#");
            Receive(13, false);
            device.deviceVersionMain = ParseVersionField(link.rxBuf.data());
            int32_t hcVersion = ParseVersionField(link.rxBuf.data() + kVersionField);
            const bool newType = hcVersion > kNewHcThreshold;
            if (newType) {
                hcVersion -= kNewHcOffset;
            }
            device.deviceVersionHC = hcVersion;
            device.hcIsNewType = newType;

            SendCommand(":FW2#");
            Receive(13, false);
            device.deviceVersionRA = ParseVersionField(link.rxBuf.data());
            device.deviceVersionDec = ParseVersionField(link.rxBuf.data() + kVersionField);

            // One text in one language, even if the user switches while it is built.
            const int32_t language = state_.app.appliedLanguage;
            auto text = [language](TextId id) { return std::string(Tr(id, language)); };
            std::string report =
                text(TextId::DeviceVersionMain) + SixDigits(device.deviceVersionMain) +
                text(TextId::DeviceVersionRa) + SixDigits(device.deviceVersionRA) +
                text(TextId::DeviceVersionDec) + SixDigits(device.deviceVersionDec);
            if (hcFlag != 0) {
                report += text(newType ? TextId::DeviceVersionHcNew : TextId::DeviceVersionHcOld) +
                          SixDigits(device.deviceVersionHC);
            }
            report += "\r\n";
            AppendStatus(std::move(report));
        }

        // Codes by the hand-controller flag: 0 names the old boards (the hand controller then
        // carries the main firmware), 1, 2 and 255 the newer ones; any other flag plans code 0.
        struct PlanCodes {
            int32_t hc;
            int32_t dec;
            int32_t ra;
            int32_t main;
        };
        PlanCodes codes{0, 0, 0, 0};
        if (hcFlag == 0) {
            codes = {0, 2, 1, 0};
        } else if (hcFlag == 1 || hcFlag == 2 || hcFlag == 255) {
            codes = {4, 54, 53, 52};
        }

        const bool intelligent = selection.selectIntelligent;
        // The version clauses ignore the done flags on purpose: a board flashed above whose date
        // still differs after its restart is flashed again.
        const bool wantHC =
            (device.hcIsNewType && intelligent && device.deviceVersionHC != file.fileVersionHC) ||
            (selection.selectHC && !doneHC);
        const bool wantDec = (intelligent && device.deviceVersionDec != file.fileVersionDec) ||
                             (selection.selectDec && !doneDec);
        const bool wantRA = (intelligent && device.deviceVersionRA != file.fileVersionRA) ||
                            (selection.selectRA && !doneRA);
        const bool wantMain = (intelligent && device.deviceVersionMain != file.fileVersionMain) ||
                              (selection.selectMain && !doneMain);
        const std::array<std::pair<bool, int32_t>, 4> candidates{{
            {wantHC, codes.hc},
            {wantDec, codes.dec},
            {wantRA, codes.ra},
            {wantMain, codes.main},
        }};
        for (const auto& [wanted, code] : candidates) {
            if (wanted) {
                plan[static_cast<size_t>(++lastSlot)] = code;
            }
        }

        if (lastSlot < 0) {
            Say(TextId::LegacyUpToDate);
            Say(TextId::AllDone);
            EndUpgrade();
            return;
        }
    }

    for (int slot = lastSlot; slot >= 0; --slot) {
        UiBeginUpgrade();
        if (!UpgradeLegacyBoard(plan[static_cast<size_t>(slot)])) {
            EndUpgrade();
            return;
        }
        if (slot == 0) {
            break;
        }
        Say(TextId::DeviceRestarting);
        for (int i = 0; i < kRestartPolls; ++i) {
            Receive(1, true);
        }
    }
    Say(TextId::AllDone);
    EndUpgrade();
}

bool UpgradeEngine::UpgradeLegacyBoard(int32_t requestedCode) {
    auto& link = state_.link;
    auto& file = state_.file;
    auto& running = state_.app.running;
    auto fail = [this] {
        ReportFailed();
        EndUpgrade();
        return false;
    };
    auto cancelled = [this] {
        Say(TextId::Cancelled);
        EndUpgrade();
        return false;
    };
    if (!running) {
        return cancelled();
    }
    const bool isPackage = file.legacyKind == kLegacyPackageKind;

    Receive(1, true);
    const bool waiting = !link.linkError && link.rxBuf[0] == kCrcRequest;
    if (!waiting) {
        if (!isPackage) {
            return fail();
        }
        if (!EnterBootLoader(LegacyEnterCommand(requestedCode))) {
            return false;
        }
    }

    if (isPackage) {
        const int32_t reported = QueryLegacyBootCode();
        const std::optional<int> section = SectionFor(reported, requestedCode);
        if (!section) {
            ReportBoardMismatch(requestedCode, reported);
            ReportFailed();
            return false;
        }
        try {
            OpenSection(state_, *section);
        } catch (const std::exception&) {
            return fail();
        }
    } else if (!file.firmwareStream) {
        // The hand-controller image is sent from the stream that validation left open.
        return fail();
    }

    const int32_t imageSize = file.imageSize;
    SetProgressValue(0);
    SetProgressMaximum(imageSize);
    Say(TextId::Connected);
    // An empty section has nothing to send.
    if (imageSize <= 0) {
        return fail();
    }

    // The old boot loaders expect the data to end with a short block: an image that fills its
    // last block exactly is followed by one block of filler only.
    if (!SendImage(true)) {
        return false;
    }

    SetProgressValue(imageSize);
    if (const auto success = LegacySuccessText(file.legacyKind, requestedCode)) {
        Say(*success);
    }
    return true;
}

void UpgradeEngine::ReportBoardMismatch(int32_t selectedCode, int32_t deviceCode) {
    ReportFailed();
    const int32_t language = state_.app.appliedLanguage;
    auto nameOf = [language](int32_t code) {
        const LegacyBoardRow* row = FindLegacyBoard(code);
        return row != nullptr && row->name ? std::string(Tr(*row->name, language)) : std::string();
    };
    const std::string deviceName = nameOf(deviceCode);
    if (!deviceName.empty()) {
        AppendStatus(deviceName + std::string(Tr(TextId::MismatchInUpgradingMode, language)) +
                     nameOf(selectedCode) + std::string(Tr(TextId::MismatchToUpgrade, language)));
    }
    EndUpgrade();
}

}  // namespace corvane
