// The entry validator: opens the named file, tells a multi-part package from an old file and
// checks a package field by field.
#include <algorithm>
#include <exception>

#include "core/decimal_text.h"
#include "firmware/firmware_files.h"
#include "firmware/firmware_internal.h"

namespace corvane {

namespace {

constexpr int kSignature = 0xAA;
constexpr int kFormatVersion = 5;
constexpr int64_t kMinPackageLength = 0x4000;
constexpr int64_t kMaxPackageLength = 0x1000000;
// Each part entry holds the part's id, its length as 3 bytes low byte first, and its version as 8
// decimal digits.
constexpr size_t kEntrySize = 12;
// The entry area follows the 4-byte head, so the part headers start at offset 256 whatever the
// part count.
constexpr size_t kEntryArea = 252;

// Checks a package whose first byte is 0xAA, stream at offset 0. Fills the part table on the
// way; throws FileError when a read fails.
bool CheckPackage(ProgramState& state) {
    FileReader& stream = detail::Stream(state);
    uint8_t* buf = state.link.rxBuf.data();
    PackagePartTable& parts = state.parts;

    const int64_t length = stream.Length();
    if (length < kMinPackageLength || length > kMaxPackageLength) {
        return false;
    }

    // The head is the signature, the format version, the part count (1 to kMaxParts) and a zero
    // byte.
    stream.ReadExact(buf, 4);
    if (buf[0] != kSignature || buf[1] != kFormatVersion || buf[2] < 1 || buf[2] > kMaxParts ||
        buf[3] != 0) {
        return false;
    }
    const int count = buf[2];
    parts.partCount = count;

    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<size_t>(i);
        stream.ReadExact(buf, kEntrySize);
        parts.partIds[slot] = buf[0];
        // Little-endian 24-bit length: bytes 00 10 00 give 4096.
        const int32_t partLength = buf[1] | (buf[2] << 8) | (buf[3] << 16);
        parts.partLengths[slot] = partLength;
        int32_t version = 0;
        int32_t scale = 1;
        // The digits come lowest first: digits 5, 2, 0, … give version 25. Eight digits stay below
        // 100000000, so int32 cannot overflow.
        for (size_t d = 0; d < 8; ++d) {
            const uint8_t digit = buf[4 + d];
            if (digit > 9) {
                return false;
            }
            version += digit * scale;
            scale *= 10;
        }
        parts.partVersions[slot] = version;
        if (partLength == 0) {
            return false;
        }
        total += partLength;
    }

    // Skips the entries the package does not use, so the stream reaches the part headers.
    stream.ReadExact(buf, kEntryArea - kEntrySize * static_cast<size_t>(count));

    for (int i = 0; i < count; ++i) {
        auto& header = parts.partHeaders[static_cast<size_t>(i)];
        stream.ReadExact(buf, header.size());
        std::copy(buf, buf + header.size(), header.begin());
    }

    // The file must end exactly at the last image. Parts of 4096 and 8192 bytes need a length of
    // 6144 + 12288 = 18432.
    return length == detail::kPackageImagesOffset + total;
}

std::string PackageReport(const ProgramState& state, const detail::ReportTexts& tr) {
    std::string text = tr(TextId::PackageVerifiedHeading);
    const int count = state.parts.partCount;
    for (int i = 0; i < count; ++i) {
        text += tr(TextId::PackagePartPrefix);
        text += std::to_string(i + 1);
        text += tr(TextId::PackagePartVersion);
        // Versions show as at least six digits, so 25 shows as 000025.
        text += ZeroPadded(state.parts.partVersions[static_cast<size_t>(i)], 6);
        text += "\r\n";
    }
    return text;
}

// Returns false so that callers can hand it straight into a ValidationOutcome.
bool ReportInvalid(ProgramState& state, ValidationView& view, const detail::ReportTexts& tr) {
    view.SetStatusText(tr(TextId::InvalidFile));
    ReleaseValidatedFile(state);
    return false;
}

}  // namespace

ValidationOutcome ValidateFile(ProgramState& state, ValidationView& view) {
    const detail::ReportTexts tr(state);
    // Clears the previous file's part count and held file before anything can fail, so a check
    // that fails leaves no state from the last file.
    state.parts.partCount = 0;
    ReleaseValidatedFile(state);
    state.file.legacyMode = false;
    state.file.legacyKind = 0;
    view.SetFileTypePanelVisible(false);
    view.SetSelectPanelVisible(false);
    state.file.firmwareFileName = view.FileNameText();

    const std::string& name = state.file.firmwareFileName;
    if (name.empty() || !FileReader::FileExists(name)) {
        // These failures go back as a message for a message box and write no status text.
        return {false, std::string(kTextFileNotFound)};
    }
    try {
        // Held until the run or the Browse is over; the checks read through a stream of its own.
        state.file.validatedFile = FileReader::Open(name);
        // The checks read through this second stream, and the openers later duplicate the held
        // file again.
        state.file.firmwareStream = state.file.validatedFile->Duplicate();
    } catch (const std::exception&) {
        ReleaseValidatedFile(state);
        return {false, std::string(kTextCannotOpenFile)};
    }

    int first = -1;
    try {
        first = state.file.firmwareStream->ReadByte();
        // Rewinds, so both the old-file stage and CheckPackage read the first byte again from
        // offset 0.
        state.file.firmwareStream->SetPosition(0);
    } catch (const std::exception&) {
        // The file opened but cannot be read: nothing to tell apart, so it is simply invalid.
        return {ReportInvalid(state, view, tr), {}};
    }
    if (first != kSignature) {
        // Any first byte other than 0xAA, an empty file's included, goes to the old-file stage
        // with the same texts, so one report stays in one language.
        return {detail::ValidateLegacyFile(state, view, tr), {}};
    }

    bool valid = false;
    try {
        valid = CheckPackage(state);
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) {
        return {ReportInvalid(state, view, tr), {}};
    }
    view.SetStatusText(PackageReport(state, tr));
    return {true, {}};
}

}  // namespace corvane
