// Flashing one board into the fake mount over the real serial layer.
//
// Paced: the mount answers each frame only after the time its bytes (and the answer's) take at
// 115200 baud, so the image rate is compared with the line's limit for 1024-byte blocks: 11520
// bytes/s x 1024 / 1030 (1029 bytes of frame plus the ACK byte per block).
//
// Unpaced: counts what the sending thread allocates, so that two image sizes show that sending
// allocates nothing per block and that the peak does not grow with the image.
//
// Without arguments (as CI runs it) the images are small; `--full` measures a 1 MiB paced image
// (about a minute and a half) and 1 MiB and 16 MiB unpaced images; `--paced_kib=N` sets the
// paced image's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/package_rig.h"

// ---- Counting allocator
// --------------------------------------------------------------------------
//
// Every block carries a small header with its size and whether it was allocated on a thread that
// is being measured, so that its release is counted wherever it happens.

namespace {

constexpr size_t kHeader = 16;  // keeps the default new alignment
constexpr uint32_t kCountedMark = 0xC0C0A11C;

struct BlockHeader {
    size_t size;
    uint32_t mark;
};

thread_local bool tCounting = false;
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gPeakBytes{0};

void* Allocate(size_t size) {
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    header->mark = 0;
    if (tCounting) {
        header->mark = kCountedMark;
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        const int64_t live =
            gLiveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
            static_cast<int64_t>(size);
        int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
        while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return static_cast<char*>(raw) + kHeader;
}

void Release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* raw = static_cast<char*>(p) - kHeader;
    auto* header = static_cast<BlockHeader*>(raw);
    if (header->mark == kCountedMark) {
        gLiveBytes.fetch_sub(static_cast<int64_t>(header->size), std::memory_order_relaxed);
    }
    std::free(raw);
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr double kLineLimit = 11520.0 * 1024.0 / 1030.0;  // image bytes per second
// The largest image a package can hold: the file is at most 16 MiB, 6144 bytes of it headers.
constexpr int64_t kLargestImage = (int64_t{16} << 20) - 6144;

class NullSink : public UpgradeReportSink {
  public:
    void PostAppendStatus(std::string) override {}
    void PostProgressValue(int32_t) override {}
    void PostProgressMaximum(int32_t) override {}
    void PostRunningUi() override {}
    void PostIdleUi() override {}
};

struct Flash {
    bool ok = false;
    double seconds = 0;
    int64_t allocations = 0;
    int64_t peakBytes = 0;
};

// One board of `size` bytes, already waiting in its boot loader, flashed on its own thread; the
// time and the thread's allocations cover UpgradeBoard alone. `error` is set when the board
// did not receive its image intact.
Flash FlashOnce(int64_t size, bool paced, std::string* error) {
    NullSink sink;
    PackageRig rig(2000ms, &sink);
    std::vector<RigPart> parts;
    if (size < 10240) {
        parts.push_back({99, static_cast<uint32_t>(10240 - size)});  // a package is 16 KiB at least
    }
    parts.push_back({20, static_cast<uint32_t>(size)});
    Flash result;
    if (!rig.LoadPackage(parts)) {
        *error = "package not valid";
        return result;
    }
    FakeMountConfig config;
    config.boards = {FakeBoard{20, "", "", true}};
    config.waitingAtStart = {0};
    config.linePacing = paced;
    FakeMount& mount = rig.StartMount(config);
    if (!rig.engine.OpenSelectedPort()) {
        *error = "port not opened";
        return result;
    }
    rig.BeginRun();

    gAllocations = 0;
    gLiveBytes = 0;
    gPeakBytes = 0;
    std::thread worker([&] {
        tCounting = true;
        const auto start = std::chrono::steady_clock::now();
        result.ok = rig.engine.UpgradeBoard(20);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tCounting = false;
    });
    worker.join();
    result.allocations = gAllocations;
    result.peakBytes = gPeakBytes;

    const auto flashes = mount.Flashes();
    if (!result.ok || flashes.size() != 1 || !flashes[0].complete ||
        flashes[0].Image() != rig.images.back()) {
        *error = "the board did not receive its image";
        result.ok = false;
    }
    return result;
}

int64_t MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_PacedFlash(benchmark::State& state) {
    const int64_t size = state.range(0);
    for (auto _ : state) {
        std::string error;
        const Flash flash = FlashOnce(size, true, &error);
        if (!flash.ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(flash.seconds);
        const double rate = static_cast<double>(size) / flash.seconds;
        state.counters["image_B_per_s"] = rate;
        state.counters["ratio_of_line_limit"] = rate / kLineLimit;
    }
}

void BM_UnpacedFlash(benchmark::State& state) {
    const int64_t size = state.range(0);
    for (auto _ : state) {
        std::string error;
        const Flash flash = FlashOnce(size, false, &error);
        if (!flash.ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(flash.seconds);
        state.counters["blocks"] = static_cast<double>((size + 1023) / 1024);
        state.counters["sender_allocations"] = static_cast<double>(flash.allocations);
        state.counters["sender_peak_heap_B"] = static_cast<double>(flash.peakBytes);
        // The whole process, the fake mount's copy of the image included.
        state.counters["process_max_rss_KiB"] = static_cast<double>(MaxRssKiB());
    }
}

void Register(bool full, int64_t pacedKib) {
    int64_t paced = full ? int64_t{1} << 20 : int64_t{16} << 10;
    if (pacedKib > 0) {
        paced = std::min(pacedKib << 10, kLargestImage);
    }
    benchmark::RegisterBenchmark("BM_PacedFlash", BM_PacedFlash)
        ->Arg(paced)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    auto* unpaced = benchmark::RegisterBenchmark("BM_UnpacedFlash", BM_UnpacedFlash);
    if (full) {
        unpaced->Arg(int64_t{1} << 20)->Arg(kLargestImage);
    } else {
        unpaced->Arg(int64_t{64} << 10)->Arg(int64_t{1} << 20);
    }
    unpaced->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace corvane::test

int main(int argc, char** argv) {
    bool full = false;
    int64_t pacedKib = 0;
    std::vector<char*> args;
    const char* pacedFlag = "--paced_kib=";
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strncmp(argv[i], pacedFlag, std::strlen(pacedFlag)) == 0) {
            pacedKib = std::atoll(argv[i] + std::strlen(pacedFlag));
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    corvane::test::Register(full, pacedKib);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
