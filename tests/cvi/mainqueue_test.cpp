/*
 * Tests the queue that hands callables from any thread to the thread marked by setMainThread.
 * Posters call postToMainThread. The marked thread blocks in waitForMainThreadWork and then drains
 * the queue with runPendingMainThreadWork. Each test calls setMainThread first, and onMainThread
 * reports whether the caller is the marked thread. wakeMainThread ends a wait that has no work,
 * and the wait then returns false.
 */
#include "cvi/mainqueue.h"

#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Work posted from several threads runs on the user-interface thread, each poster's items in order.
TEST(MainQueue, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
    cvi::setMainThread();
    const auto mainId = std::this_thread::get_id();
    constexpr int perThread = 500;
    // lastSeen[t] holds the last index run from poster t. Starting at -1 lets item 0 pass the
    // check lastSeen[t] == i - 1.
    std::vector<int> lastSeen(4, -1);
    std::atomic<int> ran{0};
    // These are plain bools because only items running on this thread touch them.
    bool ordered = true;
    bool allOnMain = true;

    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                cvi::postToMainThread([&, t, i] {
                    allOnMain = allOnMain && std::this_thread::get_id() == mainId;
                    ordered = ordered && lastSeen[t] == i - 1;
                    lastSeen[t] = i;
                    ran.fetch_add(1);
                });
            }
        });
    }
    // The loop runs until all 4 * 500 = 2000 items have run. The 100 ms timeout keeps the loop
    // checking ran even when no wake arrives.
    while (ran.load() < 4 * perThread) {
        cvi::waitForMainThreadWork(100ms);
        cvi::runPendingMainThreadWork();
    }
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(cvi::onMainThread());
}

TEST(MainQueue, WakeEndsAWaitWithoutWork) {
    cvi::setMainThread();
    // This drains anything left queued, so the wait below finds no work.
    cvi::runPendingMainThreadWork();
    // The waker uses this id to see that this thread has begun to wait.
    const pid_t self = testsupport::threadId();
    std::thread waker([self] {
        // The wake-up comes only once the wait has begun.
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        cvi::wakeMainThread();
    });
    // Woken with no work, the wait returns false long before the 10 s limit.
    EXPECT_FALSE(cvi::waitForMainThreadWork(10s));
    waker.join();
}
