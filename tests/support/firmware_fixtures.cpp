/*
 * Builds fixture files as byte vectors and writes them under a randomly named temporary folder.
 * PackageHeader fills a fixed 6144-byte header with entries, filler and one 256-byte header block
 * per entry. PackageBytes and PackageLength both take each length's low 24 bits, so a file built
 * by one matches the size given by the other. The old-format builders do the same for a 1024-byte
 * header and six sections, and ChangeName stands in for another program deleting or replacing a
 * file.
 */
#include "support/firmware_fixtures.h"

#include <fstream>
#include <ostream>
#include <random>
#include <stdexcept>

namespace corvane::test {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& utf8) {
    // Copying the bytes into a u8string makes std::filesystem read them as UTF-8, whatever the
    // system's narrow encoding is.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

TempDir::TempDir(const std::string& utf8Leaf) {
    // Test cases run as parallel processes: a random name keeps their folders apart.
    std::random_device rd;
    std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("corvane-test-" + std::to_string(rng()));
        // create_directory returns false when the name already exists, which leads to a fresh
        // name; up to 100 names are tried.
        if (fs::create_directory(candidate)) {
            root_ = candidate;
            break;
        }
    }
    if (root_.empty()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // The destructor removes root_, which also takes the optional leaf folder with it.
    path_ = root_;
    if (!utf8Leaf.empty()) {
        path_ /= PathFromUtf8(utf8Leaf);
        fs::create_directories(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(root_, ec);
}

std::string TempDir::File(const std::string& utf8Name) const {
    return Utf8FromPath(path_ / PathFromUtf8(utf8Name));
}

void WriteFile(const std::string& utf8Path, const std::vector<uint8_t>& bytes,
               uint64_t totalLength) {
    const fs::path path = PathFromUtf8(utf8Path);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + utf8Path);
        }
    }
    if (totalLength != UINT64_MAX) {
        fs::resize_file(path, totalLength);
    }
}

uint8_t PartHeaderByte(int part, int offset) {
    // Wraps modulo 256, e.g. part 1, offset 2 gives 31 + 14 + 1 = 46.
    return static_cast<uint8_t>(part * 31 + offset * 7 + 1);
}

uint8_t PackageImageByte(int part) {
    return static_cast<uint8_t>(0x40 + part);
}

std::vector<uint8_t> PackageHeader(const std::vector<PackagePart>& parts) {
    std::vector<uint8_t> bytes(kPackageImagesOffset, 0xCD);
    const size_t count = parts.size();
    bytes[0] = 0xAA;
    bytes[1] = 5;
    // Only the low 8 bits of the count are kept, e.g. 300 parts store 44.
    bytes[2] = static_cast<uint8_t>(count);
    bytes[3] = 0;
    // Entries that would not fit the entry area are dropped; the count byte still says them.
    const size_t entries = count < 21 ? count : 21;
    for (size_t i = 0; i < entries; ++i) {
        uint8_t* e = bytes.data() + PackageEntryOffset(static_cast<int>(i));
        e[0] = parts[i].id;
        e[1] = static_cast<uint8_t>(parts[i].length);
        e[2] = static_cast<uint8_t>(parts[i].length >> 8);
        e[3] = static_cast<uint8_t>(parts[i].length >> 16);
        uint32_t v = parts[i].version;
        // Decimal digits, least significant first: version 1234 gives 4, 3, 2, 1, 0, 0, 0, 0.
        // Digits past the eighth are lost.
        for (size_t d = 0; d < 8; ++d) {
            e[4 + d] = static_cast<uint8_t>(v % 10);
            v /= 10;
        }
    }
    for (size_t o = PackageEntryOffset(static_cast<int>(entries)); o < 256; ++o) {
        bytes[o] = 0xEE;
    }
    // Block i starts at 256 + 256 × i, so even 21 blocks end at 5632, and the rest up to 6143
    // keeps 0xCD.
    for (size_t i = 0; i < entries; ++i) {
        for (int o = 0; o < 256; ++o) {
            bytes[256 + 256 * i + static_cast<size_t>(o)] = PartHeaderByte(static_cast<int>(i), o);
        }
    }
    return bytes;
}

uint64_t PackageLength(const std::vector<PackagePart>& parts) {
    uint64_t total = kPackageImagesOffset;
    for (const PackagePart& p : parts) {
        total += p.length & 0xFFFFFF;
    }
    return total;
}

std::vector<uint8_t> PackageBytes(const std::vector<PackagePart>& parts) {
    std::vector<uint8_t> bytes = PackageHeader(parts);
    // Images are appended for every part, including those whose entries were dropped from the
    // header.
    for (size_t i = 0; i < parts.size(); ++i) {
        bytes.insert(bytes.end(), parts[i].length & 0xFFFFFF,
                     PackageImageByte(static_cast<int>(i)));
    }
    return bytes;
}

std::vector<PackagePart> MinimalPackage() {
    return {PackagePart{20, 10240, 1}};
}

std::vector<uint8_t> LegacyPackageHeader(const LegacyPackageSpec& spec) {
    std::vector<uint8_t> bytes(1024, 0x99);
    bytes[0] = 0xF0;
    bytes[1] = spec.kind;
    for (size_t i = 0; i < 4; ++i) {
        bytes[2 + 3 * i] = spec.dates[i].year;
        bytes[3 + 3 * i] = spec.dates[i].month;
        bytes[4 + 3 * i] = spec.dates[i].day;
    }
    for (size_t i = 0; i < 6; ++i) {
        for (size_t b = 0; b < 4; ++b) {
            // Each length is stored little-endian over four bytes, from offset 14 up to 37, before
            // the flag at 38.
            bytes[14 + 4 * i + b] = static_cast<uint8_t>(spec.lengths[i] >> (8 * b));
        }
    }
    bytes[38] = spec.hcFlag;
    return bytes;
}

uint64_t LegacyPackageLength(const LegacyPackageSpec& spec) {
    // Summed in 64 bits, so six lengths near 4 GiB each do not wrap.
    uint64_t total = 1024;
    for (uint32_t l : spec.lengths) {
        total += l;
    }
    return total;
}

uint8_t LegacySectionByte(int section) {
    return static_cast<uint8_t>(0x10 + section);
}

std::vector<uint8_t> LegacyPackageBytes(const LegacyPackageSpec& spec) {
    std::vector<uint8_t> bytes = LegacyPackageHeader(spec);
    for (size_t i = 0; i < 6; ++i) {
        bytes.insert(bytes.end(), spec.lengths[i], LegacySectionByte(static_cast<int>(i)));
    }
    return bytes;
}

std::vector<uint8_t> HandControllerBytes(Date date, uint64_t length, uint8_t kind) {
    // Sized once up front: growing a short vector trips a false bounds warning in GCC 12.
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0x5A);
    const uint8_t header[16] = {0xD0, kind, date.year, date.month, date.day, 0x77, 0x77, 0x77,
                                0x77, 0x77, 0x77,      0x77,       0x77,     0x77, 0x77, 0x77};
    // A length under 16 keeps only that many header bytes; a length of 0 gives an empty vector.
    for (size_t i = 0; i < bytes.size() && i < sizeof header; ++i) {
        bytes[i] = header[i];
    }
    return bytes;
}

void PrintTo(const NameChangeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<NameChangeCase> NameChangeCases() {
    return {
        {"RenamedOverBeforeTheFirstBoard", NameChange::RenamedOver, false},
        {"RenamedOverBetweenBoards", NameChange::RenamedOver, true},
        {"OtherLayoutBeforeTheFirstBoard", NameChange::RenamedOverOtherLayout, false},
        {"OtherLayoutBetweenBoards", NameChange::RenamedOverOtherLayout, true},
        {"DeletedBeforeTheFirstBoard", NameChange::Deleted, false},
        {"DeletedBetweenBoards", NameChange::Deleted, true},
    };
}

bool ChangeName(const std::string& utf8Path, NameChange change,
                const std::vector<uint8_t>& replacement) {
    const fs::path path = PathFromUtf8(utf8Path);
    std::error_code ec;
    // fs::remove gives false both when the file was missing and, with ec set, when the removal
    // failed.
    if (change == NameChange::Deleted) {
        return fs::remove(path, ec);
    }
    // Both renamed-over changes take this path and differ only in the replacement bytes the caller
    // gives. The error_code overload turns a refused rename into false, and the ".other" file then
    // stays beside the name.
    fs::path other = path;
    other += ".other";
    WriteFile(Utf8FromPath(other), replacement);
    fs::rename(other, path, ec);
    return !ec;
}

}  // namespace corvane::test
