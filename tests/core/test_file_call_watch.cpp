// Watching a thread's file calls, and how a closing waits for a thread: a thread inside a file
// call (a read on a stalled share) is left behind after the grace, any other is waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/file_call_watch.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Bound of every wait: a busy machine only makes a passing test slower.
constexpr auto kBound = 60s;

// A watched thread running `body`, with the end of the body told the way the tool's threads
// tell it (a flag and a condition variable under one mutex).
class WatchedThread {
  public:
    explicit WatchedThread(std::function<void()> body)
        : watch(std::make_shared<FileCallWatch>()),
          thread_([this, watch = watch, body = std::move(body)] {
              FileCallWatch::OnThread watched(watch);
              body();
              std::lock_guard lock(mutex);
              returned = true;
              changed.notify_all();
          }) {}
    ~WatchedThread() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // As a closing does: true when the body returned, false when it was left behind.
    bool Stop(const std::function<void()>& interrupt) {
        std::unique_lock lock(mutex);
        const bool ended = watch->WaitOrLeaveBehind(
            lock, changed, [this] { return returned; }, interrupt);
        lock.unlock();
        if (ended) {
            thread_.join();
        }
        return ended;
    }

    std::shared_ptr<FileCallWatch> watch;
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;

  private:
    std::thread thread_;
};

// Something the body waits for, which the test (or an interrupt) gives.
struct Gate {
    void Open() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, [this] { return open; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(FileCallWatch, OnlyTheWatchedThreadsFileCallsCount) {
    Gate inside, leave, outside, finish;
    WatchedThread worker([&] {
        {
            FileCallWatch::Scope call;
            {
                FileCallWatch::Scope nested;  // a reader's call inside another
            }
            inside.Open();
            leave.WaitOpen();
        }
        outside.Open();
        finish.WaitOpen();
    });
    ASSERT_TRUE(inside.WaitOpen());
    EXPECT_TRUE(worker.watch->InsideFileCall());
    {
        // A file call of another thread, which nobody watches, is nobody's.
        FileCallWatch::Scope elsewhere;
        leave.Open();
        ASSERT_TRUE(outside.WaitOpen());
        EXPECT_FALSE(worker.watch->InsideFileCall());
    }
    EXPECT_FALSE(worker.watch->ThreadEnded());
    finish.Open();
    ASSERT_TRUE(Eventually([&] { return worker.watch->ThreadEnded(); }));
}

// ---- How a closing waits ----------------------------------------------------------------------

enum class Body {
    ReturnsAtOnce,     // a run that ends as soon as it is interrupted
    BusyPastTheGrace,  // a clean-up outside any file call that takes longer than the grace
    StuckInAFileCall,  // a read that does not return until the share answers
};

struct StopCase {
    const char* name;
    Body body;
    bool waitedFor;  // the closing waited until the body returned
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, AThreadIsLeftBehindOnlyInsideAFileCallAndOnlyAfterTheGrace) {
    const StopCase& c = GetParam();
    const int leftBefore = FileCallWatch::ThreadsLeftBehind();
    // Interrupts needed before the busy body returns: more than the grace holds.
    const int pastTheGrace =
        static_cast<int>(FileCallWatch::kGrace / FileCallWatch::kPollInterval) + 10;
    std::atomic<int> interrupts{0};
    Gate interrupted, shareAnswers;
    std::atomic<bool> bodyReturned{false};
    auto worker = std::make_unique<WatchedThread>([&] {
        switch (c.body) {
            case Body::ReturnsAtOnce:
                interrupted.WaitOpen();
                break;
            case Body::BusyPastTheGrace:
                Eventually([&] { return interrupts.load() >= pastTheGrace; });
                break;
            case Body::StuckInAFileCall: {
                FileCallWatch::Scope read;
                shareAnswers.WaitOpen();
                break;
            }
        }
        bodyReturned = true;
    });

    const bool ended = worker->Stop([&] {
        ++interrupts;
        interrupted.Open();
    });

    EXPECT_EQ(ended, c.waitedFor);
    EXPECT_EQ(bodyReturned.load(), c.waitedFor);
    EXPECT_GE(interrupts.load(), 1);
    if (c.body == Body::BusyPastTheGrace) {
        EXPECT_GE(interrupts.load(), pastTheGrace);
    }
    EXPECT_EQ(FileCallWatch::ThreadsLeftBehind(), leftBefore + (c.waitedFor ? 0 : 1));
    if (!c.waitedFor) {
        // The share answers: the thread left behind ends, and is no longer counted.
        shareAnswers.Open();
        ASSERT_TRUE(Eventually([&] { return FileCallWatch::ThreadsLeftBehind() == leftBefore; }));
        EXPECT_TRUE(bodyReturned);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, StopTest,
    ::testing::Values(StopCase{"returns_at_once", Body::ReturnsAtOnce, true},
                      StopCase{"busy_past_the_grace", Body::BusyPastTheGrace, true},
                      StopCase{"stuck_in_a_file_call", Body::StuckInAFileCall, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
