// Validating a package reads its headers only, so a 16 MiB package should take about as long as
// a 16 KiB one.
#include <benchmark/benchmark.h>

#include "core/program_state.h"
#include "firmware/firmware_files.h"
#include "support/fake_view.h"
#include "support/firmware_fixtures.h"

namespace corvane::test {
namespace {

constexpr uint64_t kSmall = 16 << 10;
constexpr uint64_t kLarge = 16 << 20;

// Made once per process; the large one is sparse, so making it is cheap too.
class PackageFiles {
  public:
    static const PackageFiles& Get() {
        static const PackageFiles files;
        return files;
    }
    std::string Path(uint64_t length) const { return length == kSmall ? small_ : large_; }

  private:
    PackageFiles() : small_(dir_.File("small.bin")), large_(dir_.File("large.bin")) {
        Write(small_, kSmall);
        Write(large_, kLarge);
    }
    static void Write(const std::string& path, uint64_t length) {
        const std::vector<PackagePart> parts = {
            {20, static_cast<uint32_t>(length - kPackageImagesOffset), 12345678}};
        WriteFile(path, PackageHeader(parts), length);
    }
    TempDir dir_;
    std::string small_;
    std::string large_;
};

void BM_ValidatePackage(benchmark::State& bench) {
    const uint64_t length = static_cast<uint64_t>(bench.range(0));
    ProgramState state;
    state.ResetForWindow();
    FakeValidationView view;
    view.fileName = PackageFiles::Get().Path(length);
    for (auto _ : bench) {
        view.calls.clear();
        const ValidationOutcome outcome = ValidateFile(state, view);
        if (!outcome.valid) {
            bench.SkipWithError("package not valid");
            break;
        }
        ReleaseValidatedFile(state);
    }
    bench.SetLabel(length == kSmall ? "16 KiB" : "16 MiB");
}
BENCHMARK(BM_ValidatePackage)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::test

BENCHMARK_MAIN();
