/*
 * Tests the emulated _beginthreadex threads: the handle becomes signalled when the thread ends,
 * GetExitCodeThread reports STILL_ACTIVE and then the exit code, _endthreadex unwinds the stack,
 * and a handle may be closed while its thread still runs. Shared carries the start event and the
 * values a thread function reports back through.
 */
#include "win/sync.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Sets the pointed-to flag when destroyed, showing whether a thread's stack was unwound.
struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
};

struct Shared {
    // Manual-reset and initially unset: the thread blocks on it until the test calls SetEvent.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> destroyed{false};
    std::atomic<DWORD> id{0};
};

unsigned endsThroughEndthreadex(void* arg) {
    auto* s = static_cast<Shared*>(arg);
    Flag f{&s->destroyed};
    s->id = GetCurrentThreadId();
    WaitForSingleObject(s->go, INFINITE);
    // Never returns normally; exit code 7 must come from _endthreadex, and f's destructor must
    // still run.
    _endthreadex(7);
}

unsigned returnsThree(void*) {
    return 3;
}

TEST(Threads, AHandleIsSignalledWhenTheThreadEndsAndKeepsItsExitCode) {
    Shared s;
    unsigned id = 0;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, endsThroughEndthreadex, &s, 0, &id));
    ASSERT_NE(t, nullptr);
    // The thread is still blocked on s.go, so a 20 ms wait on its handle times out.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(s.go);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(s.destroyed) << "_endthreadex unwinds the thread's stack";
    // The id filled in by _beginthreadex is the one the thread itself sees.
    EXPECT_EQ(s.id.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(t));
    CloseHandle(s.go);
}

TEST(Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
    Shared s;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, endsThroughEndthreadex, &s, 0, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CloseHandle(t));
    SetEvent(s.go);
    // Polls up to 500 times 10 ms, 5 s, for the thread's Flag to be destroyed, since the closed
    // handle can no longer be waited on.
    for (int i = 0; i < 500 && !s.destroyed; ++i) {
        Sleep(10);
    }
    EXPECT_TRUE(s.destroyed);
    // A short timed wait lets the thread leave, and takes the wait lock after it has.
    EXPECT_EQ(WaitForSingleObject(s.go, 0), WAIT_OBJECT_0);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 50), WAIT_TIMEOUT);
    CloseHandle(never);
    CloseHandle(s.go);
}

TEST(Threads, AThreadThatReturnsAtOnceIsStillWaitable) {
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, returnsThree, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(t);
    // A null start routine makes _beginthreadex return 0.
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

} // namespace
