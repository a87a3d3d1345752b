// Writes a small seed corpus for fuzz_validators: one file of every layout the validators know.
#include <cstdio>
#include <string>
#include <vector>

#include "support/firmware_fixtures.h"

using namespace corvane::test;

int main(int argc, char** argv) {
    // Takes exactly one argument, the folder the seeds are written into.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(folder + "/" + name, bytes);
    };

    put("package-1.bin", PackageBytes(MinimalPackage()));
    // Two parts that together make 10240 bytes. With 6144 bytes of headers, that is the 16 KiB a
    // package needs at least.
    put("package-2.bin", PackageBytes({{20, 5000, 7}, {33, 5240, 12345678}}));
    std::vector<PackagePart> many;
    // 21 parts of 488 bytes each, 10248 bytes in all.
    for (int i = 0; i < 21; ++i) {
        many.push_back({static_cast<uint8_t>(20 + i), 488, static_cast<uint32_t>(i)});
    }
    put("package-21.bin", PackageBytes(many));

    put("hc.bin", HandControllerBytes({21, 3, 15}));
    LegacyPackageSpec legacy;
    legacy.lengths = {10, 20, 30, 40, 50, 60};
    legacy.hcFlag = 7;
    put("legacy-flag7.bin", LegacyPackageBytes(legacy));
    legacy.hcFlag = 0;
    put("legacy-flag0.bin", LegacyPackageBytes(legacy));
    // Every section but the last is empty.
    legacy.lengths = {0, 0, 0, 0, 0, 1};
    put("legacy-tail.bin", LegacyPackageBytes(legacy));

    // Ten bytes of one repeated kind value, with the file named by its decimal value.
    for (uint8_t type : {0xE0, 0xA0, 0xB0, 0xC0, 0x72}) {
        put("old-" + std::to_string(type) + ".bin", std::vector<uint8_t>(10, type));
    }
    return 0;
}
