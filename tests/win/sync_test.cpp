/*
 * Exercises the emulated Windows synchronisation calls: manual- and auto-reset events, named
 * events shared between handles, single and multiple waits, the atomic signal-and-wait handover,
 * handle validity after close, and re-entrant critical sections. Tests with a second thread use
 * std::thread and join it before closing their handles.
 */
#include "win/sync.h"

#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(Events, ManualResetStaysSetAutoResetIsTakenByOneWait) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Created already signalled, so the first zero-timeout wait below succeeds and consumes the
    // signal.
    HANDLE autoEv = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // A manual-reset event stays signalled through any number of successful waits until ResetEvent
    // clears it.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    // The previous wait cleared the auto-reset event, so this one times out.
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(autoEv);
}

TEST(Events, NamedEventIsSharedAndReportsThatItExisted) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "EventSpectraTest");
    // The first creation of the name reports success; the second returns a new handle to the same
    // event and sets ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "EventSpectraTest");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(a, b);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    // The event lives on while a handle to it is open.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(b);
}

TEST(Waits, AnyReturnsTheFirstSignalledInArrayOrderAllNeedsEvery) {
    HANDLE e[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr),
                   CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    // With wait-any, e[0] is unset and e[1] and e[2] are both set; the lowest signalled index, 1,
    // is reported as WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all times out while any one object, here e[0], is unset; once it is set the result is
    // WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 10), WAIT_TIMEOUT);
    SetEvent(e[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE h : e) {
        CloseHandle(h);
    }
}

TEST(Waits, AWaitEndsWhenAnotherThreadSignals) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const pid_t self = testsupport::threadId();
    std::atomic<bool> signalled{false};
    std::thread t([ev, self, &signalled] {
        // The signal comes only once the wait has begun.
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        signalled = true;
        SetEvent(ev);
    });
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(signalled.load()) << "the wait ended before the signal";
    t.join();
    CloseHandle(ev);
}

// A stop request signalled while the other side starts waiting is never missed.
TEST(Waits, SignalObjectAndWaitHandsOverWithoutALostWakeUp) {
    HANDLE request = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE answer = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> rounds{0};
    std::thread peer([&] {
        for (int i = 0; i < 200; ++i) {
            // An ASSERT failure here only returns from the peer's lambda; the main loop's 5 second
            // timeout then ends the test instead of hanging it.
            ASSERT_EQ(WaitForSingleObject(request, 5000), WAIT_OBJECT_0);
            rounds.fetch_add(1);
            SetEvent(answer);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Signalling request and starting the wait on answer are one step, so the peer's answer
        // cannot arrive before the wait begins and be lost; each of the 200 rounds needs exactly
        // one answer.
        ASSERT_EQ(SignalObjectAndWait(request, answer, 5000, FALSE), WAIT_OBJECT_0);
    }
    peer.join();
    EXPECT_EQ(rounds.load(), 200);
    CloseHandle(request);
    CloseHandle(answer);
}

TEST(Handles, ClosedOrUnknownHandlesFailWithInvalidHandle) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(ev));
    EXPECT_FALSE(CloseHandle(ev));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The stale value fails every call: waits report WAIT_FAILED and setters return FALSE with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(ev));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CriticalSections, ExcludeOtherThreadsAndAllowReentry) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // Each thread enters twice before leaving twice, so the section must count re-entry by
            // its owner; two threads of 10000 increments give 20000 only if no increment is lost.
            EnterCriticalSection(&cs);
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&cs);
}
