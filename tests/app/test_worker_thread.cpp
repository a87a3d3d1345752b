// The upgrade worker's thread: its end reaches the UI thread after everything the run posted,
// and stopping it interrupts the run until it has returned, even when the run blocks again,
// unless the run is stuck in a file read: then it is left behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/worker_thread.h"
#include "core/file_call_watch.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThread, ItsEndComesOnTheUiThreadAfterEverythingTheRunPosted) {
    QObject context;
    QThread* uiThread = QThread::currentThread();
    std::string seen;
    int ends = 0;
    bool endOnUiThread = false;
    WorkerThread worker(&context, [&] {
        ++ends;
        endOnUiThread = QThread::currentThread() == uiThread;
        seen += "end";
    });

    for (int run = 0; run < 2; ++run) {
        seen.clear();
        worker.Start([&] {
            for (int i = 0; i < 200; ++i) {
                QMetaObject::invokeMethod(
                    &context, [&seen, i] { seen += std::to_string(i) + ","; },
                    Qt::QueuedConnection);
            }
        });
        EXPECT_TRUE(worker.Active());
        ASSERT_TRUE(WaitUntil([&] { return !worker.Active(); }));
        std::string expected;
        for (int i = 0; i < 200; ++i) {
            expected += std::to_string(i) + ",";
        }
        EXPECT_EQ(seen, expected + "end");
        EXPECT_EQ(ends, run + 1);
        EXPECT_TRUE(endOnUiThread);
    }
}

TEST(WorkerThread, StopInterruptsUntilTheRunHasReturned) {
    // The run blocks, is cut short, then blocks once more (as a run that opened the port again
    // after the first close would), and returns only at a second interrupt.
    std::mutex mutex;
    std::condition_variable changed;
    int interrupts = 0;
    std::atomic<bool> returned{false};
    bool ended = false;
    QObject context;
    WorkerThread worker(&context, [&] { ended = true; });
    worker.Start([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kHoldBound, [&] { return interrupts >= 1; });
        const int seen = interrupts;
        changed.wait_for(lock, kHoldBound, [&] { return interrupts > seen; });
        returned = true;
    });

    EXPECT_TRUE(worker.Stop([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++interrupts;
        }
        changed.notify_all();
    }));
    EXPECT_TRUE(returned);
    EXPECT_GE(interrupts, 2);
    EXPECT_FALSE(worker.Active());
    // A stopped run's end is not reported.
    QTest::qWait(20);
    EXPECT_FALSE(ended);
}

TEST(WorkerThread, ARunStuckInAFileReadIsLeftBehindAndItsEndReachesNobody) {
    QObject context;
    bool ended = false;
    auto worker = std::make_unique<WorkerThread>(&context, [&] { ended = true; });
    std::atomic<bool> reading{false};
    std::atomic<bool> shareAnswers{false};
    std::atomic<bool> returned{false};
    int interrupts = 0;
    const int leftBefore = FileCallWatch::ThreadsLeftBehind();
    worker->Start([&] {
        FileCallWatch::Scope read;
        reading = true;
        HoldUntil([&] { return shareAnswers.load(); });
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return reading.load(); }));

    EXPECT_FALSE(worker->Stop([&] { ++interrupts; }));
    EXPECT_FALSE(returned);
    EXPECT_GE(interrupts, 1);
    EXPECT_FALSE(worker->Active());
    EXPECT_EQ(FileCallWatch::ThreadsLeftBehind(), leftBefore + 1);

    // The thread object may go; the thread left behind never reaches into it again
    // (AddressSanitizer reports any use).
    worker.reset();
    shareAnswers = true;
    ASSERT_TRUE(WaitUntil([&] { return FileCallWatch::ThreadsLeftBehind() == leftBefore; }));
    EXPECT_TRUE(returned);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace corvane::test
