// The thread watch must tell a thread that waits from one that runs, or the tests that rely on it
// would go on as before without the wait having begun.
#include "support/threads.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ThreadWatch, SeesAThreadThatWaitsForALockAndNotOneThatRuns) {
    std::mutex held;
    // The test holds the mutex, so waiter blocks in its lock_guard, asleep in futex, until
    // mine.unlock below.
    std::unique_lock<std::mutex> mine(held);
    std::atomic<pid_t> waiterId{0};
    std::atomic<pid_t> spinnerId{0};
    std::atomic<bool> stop{false};
    const std::vector<pid_t> before = testsupport::threadIds();
    std::thread waiter([&] {
        waiterId = testsupport::threadId();
        std::lock_guard<std::mutex> g(held);
    });
    std::thread spinner([&] {
        spinnerId = testsupport::threadId();
        // The spinner loops without any system call, so sleepsIn must never see it asleep.
        while (!stop.load()) {
        }
    });
    // Each id is known only after its thread has run its first statement.
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiterId.load() != 0 && spinnerId.load() != 0; }));

    EXPECT_TRUE(testsupport::waitUntilWaiting(waiterId.load()));
    // Fifty probes give a running thread many chances to be misread as asleep.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(
            testsupport::sleepsIn(spinnerId.load(), {SYS_futex, SYS_nanosleep, SYS_clock_nanosleep}));
    }
    EXPECT_FALSE(testsupport::sleepsIn(waiterId.load(), {SYS_nanosleep})) << "only the calls asked for count";

    const std::vector<pid_t> started = testsupport::newThreads(before, testsupport::threadIds());
    EXPECT_NE(std::find(started.begin(), started.end(), waiterId.load()), started.end());
    EXPECT_NE(std::find(started.begin(), started.end(), spinnerId.load()), started.end());

    mine.unlock();
    stop = true;
    waiter.join();
    spinner.join();
    // A gone thread must make waitUntilWaiting return false through threadGone well within the 10
    // s bound checked below, not at its 20 s default limit.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadGone(waiterId.load()); }, 20s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(testsupport::waitUntilWaiting(waiterId.load()))
        << "a thread that has gone waits for nothing";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
