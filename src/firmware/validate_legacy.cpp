// Second stage for old files (first byte not 0xAA): names the type, refuses the types only the
// older tool can load, and validates the hand-controller file and the old multi-board package.
#include <exception>

#include "core/decimal_text.h"
#include "firmware/firmware_files.h"
#include "firmware/firmware_internal.h"

namespace corvane {

namespace {

constexpr int kKindHandController = 1;
constexpr int kKindPackage = 4;
constexpr int64_t kMinLegacyLength = 1025;
constexpr int64_t kMaxLegacyLength = 104857600;
constexpr int kHcHeaderSize = 16;

struct TypeRow {
    TextId typeText;
    bool refused;
    TextId refusal;  // used only when refused
};

TypeRow RowForType(int type) {
    switch (type) {
        case 0xE0:
            return {TextId::TypeMainOld, true, TextId::RefuseMainOld};
        case 0xA0:
            return {TextId::TypeRaOld, true, TextId::RefuseRaOld};
        case 0xB0:
            return {TextId::TypeDecOld, true, TextId::RefuseDecOld};
        case 0xC0:
            return {TextId::TypeFocuserOld, true, TextId::RefuseOldFormat};
        case 0x01:
        case 0x10:
        case 0x72:
        case 0xEA:
            return {TextId::TypeStarCatalogOld, true, TextId::RefuseOldFormat};
        case kHandControllerFileKind:
            return {TextId::TypeHandController, false, TextId::InvalidFile};
        case kLegacyPackageKind:
            return {TextId::TypeFirmwarePackage, false, TextId::InvalidFile};
        default:
            // Any other byte, and an empty file (-1).
            return {TextId::TypeUnknown, true, TextId::InvalidFile};
    }
}

bool DateInRange(const uint8_t* date, int minYear) {
    return date[0] >= minYear && date[0] <= 99 && date[1] >= 1 && date[1] <= 12 && date[2] >= 1 &&
           date[2] <= 31;
}

int32_t DateVersion(const uint8_t* date) {
    return date[0] * 10000 + date[1] * 100 + date[2];
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes 1 to 13 are in rxBuf[0..12], the stream stands at offset 14.
bool CheckHandControllerFile(ProgramState& state, ValidationView& view, int64_t length,
                             const detail::ReportTexts& tr) {
    const uint8_t* buf = state.link.rxBuf.data();
    if (buf[0] != kKindHandController || !DateInRange(buf + 1, 14)) {
        return false;
    }
    std::string text = tr(TextId::HcFileVerified);
    for (size_t i = 1; i <= 3; ++i) {
        text += ZeroPadded(buf[i], 2);
    }
    text += "\r\n";
    view.SetStatusText(text);
    state.file.hcFlag = 255;
    state.file.imageSize = static_cast<int32_t>(length - kHcHeaderSize);
    detail::Stream(state).ReadExact(state.link.rxBuf.data(), 2);
    return true;
}

std::string LegacyPackageReport(const ProgramState& state, const detail::ReportTexts& tr) {
    const FirmwareFileState& f = state.file;
    auto version = [](int32_t v) { return ZeroPadded(v, 6); };
    std::string text = tr(TextId::LegacyPackageVerified);
    // Without a hand-controller image of its own the first date is the hand controller's.
    const bool hcOwnImage = f.hcFlag != 0;
    text += tr(hcOwnImage ? TextId::LegacyVersionMain : TextId::LegacyVersionHcAsMain);
    text += version(f.fileVersionMain);
    text += tr(TextId::LegacyVersionRa);
    text += version(f.fileVersionRA);
    text += tr(TextId::LegacyVersionDec);
    text += version(f.fileVersionDec);
    if (hcOwnImage) {
        text += tr(TextId::LegacyVersionHc);
        text += version(f.fileVersionHC);
    }
    text += "\r\n";
    return text;
}

// Bytes 1 to 13 are in rxBuf[0..12], the stream stands at offset 14.
bool CheckLegacyPackage(ProgramState& state, ValidationView& view, int64_t length,
                        const detail::ReportTexts& tr) {
    uint8_t* buf = state.link.rxBuf.data();
    FirmwareFileState& f = state.file;
    for (size_t date = 1; date <= 10; date += 3) {
        if (!DateInRange(buf + date, 21)) {
            return false;
        }
    }
    f.fileVersionMain = DateVersion(buf + 1);
    f.fileVersionRA = DateVersion(buf + 4);
    f.fileVersionDec = DateVersion(buf + 7);
    f.fileVersionHC = DateVersion(buf + 10);

    FileReader& stream = detail::Stream(state);
    stream.ReadExact(buf, 25);
    // Summed unsigned in 64 bits: a length with its top bit set can never fit a legal file.
    int64_t end = detail::kLegacyHeaderSize;
    for (size_t i = 0; i < kLegacySections; ++i) {
        const uint32_t sectionLength = Le32(buf + 4 * i);
        f.legacySectionSize[i] = static_cast<int32_t>(sectionLength);
        end += sectionLength;
    }
    f.hcFlag = buf[24];
    if (end > length) {
        return false;
    }
    // The rest of the header: the stream stands at offset 14 + 25 now.
    stream.ReadExact(buf, static_cast<size_t>(detail::kLegacyHeaderSize - 14 - 25));

    constexpr CheckBoxId kBoxes[] = {CheckBoxId::Main, CheckBoxId::RA, CheckBoxId::Dec,
                                     CheckBoxId::HC, CheckBoxId::Intelligent};
    for (CheckBoxId box : kBoxes) {
        view.SetCheckBoxChecked(box, false);
    }
    // After the handlers of the unticking above, so these states are the ones that stand.
    for (CheckBoxId box : kBoxes) {
        view.SetCheckBoxEnabled(box, box != CheckBoxId::HC || f.hcFlag != 0);
    }
    view.SetStatusText(LegacyPackageReport(state, tr));
    view.SetSelectPanelVisible(true);
    return true;
}

void ReportBrokenLayout(ValidationView& view, const detail::ReportTexts& tr) {
    view.SetFileTypeText(tr(TextId::TypeUnknown));
    view.SetStatusText(tr(TextId::InvalidFile));
}

}  // namespace

bool ValidateLegacyFile(ProgramState& state, ValidationView& view) {
    return detail::ValidateLegacyFile(state, view, detail::ReportTexts(state));
}

bool detail::ValidateLegacyFile(ProgramState& state, ValidationView& view, const ReportTexts& tr) {
    FirmwareFileState& f = state.file;
    f.legacyMode = true;
    view.SetSelectPanelVisible(false);
    bool valid = true;

    int type = -1;
    try {
        type = detail::Stream(state).ReadByte();
    } catch (const std::exception&) {
        // An unreadable type byte is taken as no byte at all.
        type = -1;
    }
    f.legacyKind = type;

    const TypeRow row = RowForType(type);
    view.SetFileTypeText(tr(row.typeText));
    if (row.refused) {
        view.SetStatusText(tr(row.refusal));
        valid = false;
    }

    if (valid) {
        try {
            const int64_t length = detail::Stream(state).Length();
            if (length < kMinLegacyLength || length > kMaxLegacyLength) {
                valid = false;
            } else {
                detail::Stream(state).ReadExact(state.link.rxBuf.data(), 13);
                const uint8_t kind = state.link.rxBuf[0];
                if (type == kHandControllerFileKind) {
                    valid = CheckHandControllerFile(state, view, length, tr);
                } else if (kind == kKindPackage) {
                    valid = CheckLegacyPackage(state, view, length, tr);
                } else {
                    valid = false;
                }
                if (!valid) {
                    ReportBrokenLayout(view, tr);
                }
            }
        } catch (const std::exception&) {
            // A failed read (short file, I/O error) is a broken layout; what was written stays.
            valid = false;
            ReportBrokenLayout(view, tr);
        }
    }

    view.SetFileTypePanelVisible(true);
    if (!valid) {
        ReleaseValidatedFile(state);
    }
    return valid;
}

}  // namespace corvane
