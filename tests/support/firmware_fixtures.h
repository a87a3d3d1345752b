// Builders of small firmware files (multi-part package, old multi-board package, hand-controller
// file) and a temporary folder to put them in. No test framework here: the fuzz seed generator
// and the benchmarks use these too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::test {

// Paths are UTF-8 strings everywhere in the tool; these convert for std::filesystem.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// A new, empty folder under the system's temporary folder, removed with its contents when the
// object goes. `utf8Leaf` adds one more folder level of that name (e.g. a Chinese name).
class TempDir {
  public:
    explicit TempDir(const std::string& utf8Leaf = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // UTF-8 path of `utf8Name` inside the folder.
    std::string File(const std::string& utf8Name) const;

  private:
    std::filesystem::path root_;
    std::filesystem::path path_;
};

// Writes `bytes` to a new file, then cuts it or extends it with zeros (sparse where the file
// system allows) to `totalLength` when that is given (not UINT64_MAX).
void WriteFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes,
               uint64_t totalLength = UINT64_MAX);

// ---- Multi-part package --------------------------------------------------------------------

inline constexpr uint64_t kPackageImagesOffset = 6144;

struct PackagePart {
    uint8_t id = 20;
    uint32_t length = 10240;  // 24-bit field; only the low 24 bits are written
    uint32_t version = 0;     // written as eight digits, least significant first
};

// Byte `offset` of part `part`'s 256-byte header block as the builders write it.
uint8_t PartHeaderByte(int part, int offset);
// Byte of image `part` as PackageBytes writes it.
uint8_t PackageImageByte(int part);

// The first 6144 bytes: signature 0xAA, format 5, N, 0, the entries, 0xEE over the rest of the
// entry area, the header blocks, 0xCD up to offset 6143.
std::vector<uint8_t> PackageHeader(const std::vector<PackagePart>& parts);
// 6144 + the sum of the part lengths.
uint64_t PackageLength(const std::vector<PackagePart>& parts);
// Offset of part `index`'s first entry byte.
inline size_t PackageEntryOffset(int index) {
    return 4 + 12 * static_cast<size_t>(index);
}
// The whole file, image i filled with PackageImageByte(i).
std::vector<uint8_t> PackageBytes(const std::vector<PackagePart>& parts);
// The smallest valid package: one part of 10240 bytes (16384 in all).
std::vector<PackagePart> MinimalPackage();

// ---- Old files ------------------------------------------------------------------------------

struct Date {
    uint8_t year;
    uint8_t month;
    uint8_t day;
};

struct LegacyPackageSpec {
    // main, RA, Dec, hand controller
    std::array<Date, 4> dates{{{21, 3, 15}, {22, 4, 16}, {23, 5, 17}, {24, 6, 18}}};
    std::array<uint32_t, 6> lengths{1, 0, 0, 0, 0, 0};
    uint8_t hcFlag = 1;
    uint8_t kind = 4;
};

// The 1024-byte header: 0xF0, kind, the four dates, the six lengths, the flag, then 0x99.
std::vector<uint8_t> LegacyPackageHeader(const LegacyPackageSpec& spec);
// 1024 + the sum of the section lengths (64-bit).
uint64_t LegacyPackageLength(const LegacyPackageSpec& spec);
// Byte of section `section` as LegacyPackageBytes writes it.
uint8_t LegacySectionByte(int section);
// Header and sections, section k filled with LegacySectionByte(k); small lengths only.
std::vector<uint8_t> LegacyPackageBytes(const LegacyPackageSpec& spec);

// A hand-controller file: 0xD0, kind, the date, 11 header bytes, then image bytes 0x5A up to
// `length` bytes in all.
std::vector<uint8_t> HandControllerBytes(Date date, uint64_t length = 1025, uint8_t kind = 1);

// ---- Another program and the validated file's name ------------------------------------------

// What another program may do to the name of a validated file while a run goes on.
enum class NameChange {
    RenamedOver,             // a file of the same layout with other images takes the name
    RenamedOverOtherLayout,  // a file whose images start elsewhere takes the name
    Deleted,
};

struct NameChangeCase {
    const char* name;
    NameChange change;
    bool betweenBoards;  // else between the validation and the first board
};
void PrintTo(const NameChangeCase& c, std::ostream* os);

// Every change, before the first board and between two boards.
std::vector<NameChangeCase> NameChangeCases();

// Deletes the file at `utf8Path`, or writes `replacement` beside it and renames it over the
// name. False when the system refused (Windows does while the file is held).
bool ChangeName(const std::string& utf8Path, NameChange change,
                const std::vector<uint8_t>& replacement);

}  // namespace corvane::test
