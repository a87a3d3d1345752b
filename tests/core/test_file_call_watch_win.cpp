// On Windows a thread stuck in synchronous I/O keeps its process from ending: the file call of a
// thread left behind is cancelled before the process ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/file_call_watch.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::atomic<bool>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done.load()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(FileCallWatch, TheSynchronousReadOfAThreadLeftBehindIsCancelled) {
    // A read of a pipe that nobody writes to waits as a read of a stalled share does.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    auto watch = std::make_shared<FileCallWatch>();
    std::atomic<bool> reading{false};
    std::atomic<bool> returned{false};
    BOOL readOk = TRUE;
    DWORD readError = 0;
    std::thread stuck([&, watch] {
        FileCallWatch::OnThread watched(watch);
        FileCallWatch::Scope call;
        reading = true;
        char byte = 0;
        DWORD got = 0;
        readOk = ReadFile(readEnd, &byte, 1, &got, nullptr);
        readError = GetLastError();
        returned = true;
    });
    ASSERT_TRUE(Eventually(reading));
    EXPECT_FALSE(returned);

    watch->LeaveBehind();
    // A cancel that comes before ReadFile has begun to wait finds nothing to cancel: it is
    // made again until the read has returned (a closing makes it after seconds of waiting).
    bool cancelled = false;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!cancelled && std::chrono::steady_clock::now() < end) {
        FileCallWatch::CancelLeftBehindCalls();
        std::this_thread::sleep_for(20ms);
        cancelled = returned.load();
    }
    if (!cancelled) {
        // Let it go, so the test ends; the cancel did not work.
        DWORD written = 0;
        WriteFile(writeEnd, "x", 1, &written, nullptr);
    }
    stuck.join();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(readOk);
    EXPECT_EQ(readError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

}  // namespace
}  // namespace corvane::test
