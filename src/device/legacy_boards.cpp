/*
 * Two constant tables answer every lookup by a linear scan. kLegacyBoards gives each code's kind,
 * enter-command digit and name, and kSections gives the package section that a boot loader
 * reporting a code takes, with the requested codes it accepts. A code missing from a table yields
 * Undetected, the three-digit command or no value. LegacySuccessText reads neither table and
 * decides by the file kind and the requested code.
 */
#include "device/legacy_boards.h"

#include <algorithm>
#include <array>

#include "device/boot_loader_protocol.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

struct LegacyBoardRow {
    int32_t code;
    LegacyBoardKind kind;
    // Digit of the one-digit enter command (":U5#"); 0 for the three-digit form.
    char enterDigit;
    std::optional<TextId> name;
};

// FindLegacyBoard returns the first row with a matching code, and no code appears twice. Codes 13
// to 17, 20 to 51 and those above 54 have no row, so they count as undetected.
constexpr LegacyBoardRow kLegacyBoards[] = {
    // With the hand-controller flag 0 the hand controller carries the main firmware as code 0.
    {0, LegacyBoardKind::Main, 0, TextId::BoardNameHc},
    {1, LegacyBoardKind::RA, 0, TextId::BoardNameRa},
    {2, LegacyBoardKind::Dec, 0, TextId::BoardNameDec},
    {3, LegacyBoardKind::RA, 0, TextId::BoardNameRa},
    {4, LegacyBoardKind::HandController, 0, std::nullopt},
    {5, LegacyBoardKind::RA, '5', std::nullopt},
    {6, LegacyBoardKind::RA, '5', std::nullopt},
    {7, LegacyBoardKind::Dec, '6', std::nullopt},
    {8, LegacyBoardKind::Dec, '6', std::nullopt},
    {9, LegacyBoardKind::RA, '5', std::nullopt},
    {10, LegacyBoardKind::RA, '5', std::nullopt},
    {11, LegacyBoardKind::Dec, '6', std::nullopt},
    {12, LegacyBoardKind::Dec, '6', std::nullopt},
    {18, LegacyBoardKind::RA, 0, std::nullopt},
    {19, LegacyBoardKind::Dec, 0, std::nullopt},
    {52, LegacyBoardKind::Main, '4', TextId::BoardNameMain},
    {53, LegacyBoardKind::RA, '5', TextId::BoardNameRa},
    {54, LegacyBoardKind::Dec, '6', TextId::BoardNameDec},
};

const LegacyBoardRow* FindLegacyBoard(int32_t code) {
    for (const LegacyBoardRow& row : kLegacyBoards) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

struct SectionRow {
    int32_t reported;
    int section;
    std::array<int32_t, 3> accepted;  // the requested codes it may take the section for
    // Only the first acceptedCount entries of accepted are searched. The unused slots are
    // zero-filled, so without this count a request for code 0 would match row {5, 1, {53, 5}, 2}.
    size_t acceptedCount;
};

constexpr SectionRow kSections[] = {
    {0, 0, {0}, 1},       {52, 0, {52}, 1},    {1, 1, {1}, 1},       {5, 1, {53, 5}, 2},
    {9, 1, {53, 9}, 2},   {53, 1, {53}, 1},    {2, 2, {2}, 1},       {7, 2, {54, 7}, 2},
    {11, 2, {54, 11}, 2}, {54, 2, {54}, 1},    {3, 3, {3, 1}, 2},    {6, 3, {53, 6}, 2},
    {10, 3, {53, 10}, 2}, {8, 4, {54, 8}, 2},  {12, 4, {54, 12}, 2}, {19, 4, {54, 19, 2}, 3},
    {4, 5, {4}, 1},       {18, 5, {18, 1}, 2},
};

}  // namespace

LegacyBoardKind KindOfLegacyBoard(int32_t code) {
    const LegacyBoardRow* row = FindLegacyBoard(code);
    return row != nullptr ? row->kind : LegacyBoardKind::Undetected;
}

std::string LegacyEnterCommand(int32_t code) {
    const LegacyBoardRow* row = FindLegacyBoard(code);
    // An enterDigit of 0 is the character zero, not '0'. For example, code 5 gives ":U5#", while
    // code 1 falls through to ThreeDigitEnterCommand.
    if (row != nullptr && row->enterDigit != 0) {
        return std::string(":U") + row->enterDigit + "#";
    }
    return ThreeDigitEnterCommand(code);
}

std::optional<TextId> LegacyBoardName(int32_t code) {
    const LegacyBoardRow* row = FindLegacyBoard(code);
    return row != nullptr ? row->name : std::nullopt;
}

std::optional<int> LegacySectionFor(int32_t reported, int32_t requested) {
    for (const SectionRow& row : kSections) {
        // Only the first row with the reported code decides, and later rows are never tried. For
        // example, reported 19 with requested 2 gives section 4, but reported 19 with requested 3
        // gives no value.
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

std::optional<TextId> LegacySuccessText(int32_t legacyKind, int32_t requested) {
    // Any file kind other than kLegacyPackageKind gets HcFileSuccess, whatever board was
    // requested.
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

}  // namespace corvane
