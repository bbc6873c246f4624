/*
 * Tests a Windows serial-port layer that serves CreateFileW, DCB line settings, event masks,
 * timeouts and overlapped reads and writes on top of a pseudo-terminal pair. SetUp registers the
 * pair under number 4, which openMapped opens as COM4. Each test then drives the Windows calls and
 * checks them against the bytes that the far end of the pair sends or receives. The fixture owns
 * one port handle and closes it in TearDown unless a test has already closed it and set it back to
 * INVALID_HANDLE_VALUE. Waits, reads and writes use separate Overlapped records, and the tests
 * reset each record's manual-reset event before reusing it.
 */
#include "support/pty.h"
#include "win/comm.h"
#include "win/noaccess.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Share mode 0 and OPEN_EXISTING; the handle is overlapped unless flags says otherwise, as in the
// last test.
HANDLE openPort(const std::u16string& name, DWORD flags = FILE_FLAG_OVERLAPPED) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// TRUE makes the event manual-reset, so it stays signalled until ResetEvent, and FALSE starts it
// unset; the destructor closes it.
struct Overlapped {
    Overlapped() {
        ov = OVERLAPPED{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Overlapped() { CloseHandle(ov.hEvent); }
    OVERLAPPED ov;
};

class CommTest : public ::testing::Test {
protected:
    // Registers the pair so that openMapped's COM4 reaches it.
    void SetUp() override { pty.mapAs(4); }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
    }
    HANDLE openMapped() { return port = openPort(u"COM4"); }
    testsupport::PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(CommTest, NamesResolveThroughThePortMapAndOnlyCom1To9WithoutThePrefix) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    CloseHandle(port);
    port = openPort(u"\\\\.\\COM4");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;

    setenv("ORRISDECK_PORTS", ("COM12=" + pty.path()).c_str(), 1);
    EXPECT_EQ(openPort(u"COM12"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    port = openPort(u"\\\\.\\COM12");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);

    // An unmapped name fails the same way, and a device-form path that is not a terminal is
    // refused.
    EXPECT_EQ(openPort(u"COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openPort(u"\\\\.\\/dev/null"), INVALID_HANDLE_VALUE) << "not a terminal";
}

TEST_F(CommTest, APortIsForExclusiveUseUntilItsHandleCloses) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    // A second open fails with ERROR_ACCESS_DENIED while the first handle lives. After CloseHandle
    // the name opens again, and TearDown closes that handle.
    EXPECT_EQ(openPort(u"COM4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(port));
    port = openPort(u"COM4");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
}

// Callers try a name again in its device form: one attempt, one line.
TEST_F(CommTest, APortThatWillNotOpenSaysWhyOnceOnStandardError) {
    // Counts occurrences of what in text; the search resumes one past each hit, so overlapping
    // hits count too.
    auto linesSaying = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    auto tryBothForms = [] {
        HANDLE h = openPort(u"COM4");
        if (h == INVALID_HANDLE_VALUE) {
            h = openPort(u"\\\\.\\COM4");
        }
        return h;
    };
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    // Run twice while port is held, so both forms find the port busy each time. The pair of
    // attempts must print exactly one line naming the pseudo-terminal path and must leave
    // ERROR_ACCESS_DENIED as the last error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(tryBothForms(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "the error number stays the system's";
        const std::string held = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesSaying(held, ": cannot open "), 1u) << held;
        EXPECT_EQ(linesSaying(held, "cannot open " + pty.path() +
                                        ": Device or resource busy (in use by another program)\n"),
                  1u)
            << held;
    }
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;

    // With the port closed, the same two attempts run without access to the device.
    // stderrWithoutAccess gives no captured text when that cannot be arranged, and then the test
    // is skipped.
    const auto denied = stderrWithoutAccess(pty.path(), [&] { tryBothForms(); });
    if (!denied) {
        GTEST_SKIP() << "no user without access to the device can be had here";
    }
    EXPECT_EQ(linesSaying(*denied, ": cannot open "), 1u) << *denied;
    EXPECT_EQ(
        linesSaying(*denied, "cannot open " + pty.path() + ": Permission denied (add the user to the group "),
        1u)
        << *denied;
}

TEST_F(CommTest, LineSettingsRoundTripAndInvalidOnesAreRefused) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 57600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE; // no modem lines on a pseudo-terminal: ignored
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 57600u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.fDtrControl, DTR_CONTROL_ENABLE);

    struct Bad {
        const char* what;
        void (*change)(DCB&);
    } bad[] = {
        {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"no such speed", [](DCB& d) { d.BaudRate = 12345; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"DSR flow control", [](DCB& d) { d.fOutxDsrFlow = 1; }},
    };
    // Each change starts from the accepted settings, so that change alone causes the refusal with
    // ERROR_INVALID_PARAMETER.
    for (const auto& b : bad) {
        DCB d = back;
        b.change(d);
        EXPECT_FALSE(SetCommState(port, &d)) << b.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << b.what;
    }
    // 1.5 stop bits are refused with 8 data bits but accepted with 5.
    DCB five = back;
    five.ByteSize = 5;
    five.StopBits = ONE5STOPBITS;
    EXPECT_TRUE(SetCommState(port, &five));

    // The COMMTIMEOUTS fields run ReadIntervalTimeout, ReadTotalTimeoutMultiplier and
    // ReadTotalTimeoutConstant, then the two write fields. A MAXDWORD interval with zero totals
    // makes reads return at once and is accepted; a 100 ms total read timeout would make reads
    // wait and is refused.
    COMMTIMEOUTS at{MAXDWORD, 0, 0, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(port, &at));
    COMMTIMEOUTS blocking{0, 0, 100, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(port, &blocking));
}

TEST_F(CommTest, ReceiveEventCompletesAPendingWaitAndReadsReturnAtOnce) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    Overlapped wait;
    // 0xFFFF shows that the completed wait overwrites the mask with exactly EV_RXCHAR.
    DWORD mask = 0xFFFF;
    EXPECT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // With no input, 50 ms must pass without the wait completing.
    EXPECT_EQ(WaitForSingleObject(wait.ov.hEvent, 50), WAIT_TIMEOUT);

    pty.send("hello");
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(mask, EV_RXCHAR);
    DWORD n = 0;
    EXPECT_TRUE(GetOverlappedResult(port, &wait.ov, &n, FALSE));

    Overlapped read;
    char buf[100] = {};
    DWORD got = 0;
    // Even with an overlapped record, the read completes in the call and takes only the 3 bytes
    // asked for.
    ASSERT_TRUE(ReadFile(port, buf, 3, &got, &read.ov));
    EXPECT_EQ(std::string(buf, got), "hel");
    // Bytes left in the queue raise the next event at once.
    ResetEvent(wait.ov.hEvent);
    EXPECT_TRUE(WaitCommEvent(port, &mask, &wait.ov));
    EXPECT_EQ(mask, EV_RXCHAR);
    EXPECT_EQ(WaitForSingleObject(wait.ov.hEvent, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReadFile(port, buf, sizeof buf, &got, &read.ov));
    EXPECT_EQ(std::string(buf, got), "lo");
    // An empty queue gives a read of zero bytes at once, not a pending read.
    ASSERT_TRUE(ReadFile(port, buf, sizeof buf, &got, &read.ov));
    EXPECT_EQ(got, 0u);
}

TEST_F(CommTest, AWaitWhoseEventIsAlreadyPendingCompletesAtOnce) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    Overlapped wait;
    DWORD mask = 0;
    // Whether this wait pends or completes in the call, its event must be set once the bytes
    // arrive.
    if (!WaitCommEvent(port, &mask, &wait.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    pty.send("queued");
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);

    // Nothing has been read: each new wait finds the bytes queued and completes in the call, with
    // its record filled in and its event set, as a completed overlapped operation is.
    for (int i = 0; i < 3; ++i) {
        ResetEvent(wait.ov.hEvent);
        mask = 0;
        ASSERT_TRUE(WaitCommEvent(port, &mask, &wait.ov)) << "wait " << i;
        EXPECT_EQ(mask, EV_RXCHAR);
        EXPECT_EQ(wait.ov.Internal, ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(wait.ov.hEvent, 0), WAIT_OBJECT_0);
    }
    Overlapped read;
    char buf[100] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buf, sizeof buf, &got, &read.ov));
    EXPECT_EQ(std::string(buf, got), "queued");

    // Once the queue is empty the next wait is pending again.
    ResetEvent(wait.ov.hEvent);
    EXPECT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
}

TEST_F(CommTest, APendingWaitCompletesAlsoWhenNoThreadWaitsForItsEvent) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Overlapped wait;
    DWORD mask = 0;
    ASSERT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    pty.send("x");
    // Only asked, never waited for: the port's own thread completes it.
    DWORD n = 0;
    BOOL done = FALSE;
    // Polls for up to 1000 rounds of 5 ms, about 5 s, without ever blocking on the event;
    // ERROR_IO_INCOMPLETE is the only failure allowed while the wait is pending.
    for (int i = 0; i < 1000 && !done; ++i) {
        done = GetOverlappedResult(port, &wait.ov, &n, FALSE);
        if (!done) {
            ASSERT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
            Sleep(5);
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(mask, EV_RXCHAR);
}

TEST_F(CommTest, AThreadWaitingForAPendingWaitIsWokenByItsOtherObjectsAndItsTimeOut) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Overlapped wait;
    DWORD mask = 0;
    ASSERT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    // Auto-reset: the wait that this event satisfies also clears it, so it cannot wake the second
    // WaitForMultipleObjects.
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE both[2] = {stop, wait.ov.hEvent};
    // Neither object is set yet, so the 30 ms end in WAIT_TIMEOUT.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30), WAIT_TIMEOUT);

    std::thread setter([stop] { SetEvent(stop); });
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0);
    setter.join();

    // The wait is still pending and still completes for the thread that waits for it.
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &wait.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    std::thread sender([this] { pty.send("y"); });
    // Index 1 is the comm event, which is set only once y arrives.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    sender.join();
    EXPECT_EQ(mask, EV_RXCHAR);
    CloseHandle(stop);
}

// A device that sends more than one read takes, in reads of 100 bytes as the test tool makes them:
// every byte comes once and in order, the input queue counts down read by read, and each event
// wait completes in the call while bytes remain.
TEST_F(CommTest, SmallReadsTakeALongStreamWholeAndTheQueueLengthCountsDown) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    std::string sent;
    // Numbered lines up to at least 10000 bytes, so the final comparison shows any byte that was
    // lost, repeated or reordered.
    for (int i = 0; sent.size() < 10000; ++i) {
        sent += "line " + std::to_string(i) + "\r\n";
    }
    pty.send(sent);

    Overlapped wait;
    Overlapped read;
    std::string got;
    DWORD lastQueued = 0;
    // At most 5000 waits, so a stalled stream ends the loop instead of hanging the test.
    for (int waits = 0; got.size() < sent.size() && waits < 5000; ++waits) {
        DWORD mask = 0;
        ResetEvent(wait.ov.hEvent);
        if (!WaitCommEvent(port, &mask, &wait.ov)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            EXPECT_EQ(lastQueued, 0u) << "a wait with bytes queued completes in the call";
            ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
        }
        ASSERT_EQ(mask, EV_RXCHAR);
        char area[100];
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(port, area, sizeof area, &n, &read.ov));
        got.append(area, n);
        // ClearCommError must overwrite the 0xFF with zero, meaning no line error.
        DWORD errors = 0xFF;
        COMSTAT stat{};
        ASSERT_TRUE(ClearCommError(port, &errors, &stat));
        EXPECT_EQ(errors, 0u);
        // The queue may grow only by new arrivals: after a full 100-byte read from a queue of 340,
        // at least 240 bytes must remain.
        if (n == sizeof area && lastQueued > sizeof area) {
            EXPECT_GE(stat.cbInQue, lastQueued - static_cast<DWORD>(sizeof area)) << "at " << got.size();
        }
        lastQueued = stat.cbInQue;
    }
    EXPECT_EQ(got, sent);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST_F(CommTest, TheQueueLengthCountsWhatAReadWouldFind) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    pty.send("hello");
    // Bytes reach the queue asynchronously, so the count is polled for up to about 5 s until all 5
    // are seen.
    for (int i = 0; i < 1000 && stat.cbInQue < 5; ++i) {
        Sleep(5);
        ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    }
    EXPECT_EQ(stat.cbInQue, 5u);
    Overlapped read;
    char buf[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buf, 2, &got, &read.ov));
    EXPECT_EQ(std::string(buf, got), "he");
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    // Taking 2 of the 5 bytes leaves exactly 3 counted.
    EXPECT_EQ(stat.cbInQue, 3u);
    ASSERT_TRUE(ReadFile(port, buf, sizeof buf, &got, &read.ov));
    EXPECT_EQ(std::string(buf, got), "llo");
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_FALSE(ClearCommError(INVALID_HANDLE_VALUE, nullptr, &stat));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CommTest, AWriteReachesTheLineAndRaisesTransmitEmpty) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    Overlapped write;
    DWORD written = 0;
    // The write may complete in the call or pend; either way, all 4 bytes must reach the far end.
    if (!WriteFile(port, "abc\n", 4, &written, &write.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(port, &write.ov, &written, TRUE));
    }
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(pty.receive(4), "abc\n");
    Overlapped wait;
    DWORD mask = 0;
    if (!WaitCommEvent(port, &mask, &wait.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
    // Nothing came in, so the wait ends with EV_TXEMPTY alone.
    EXPECT_EQ(mask, EV_TXEMPTY);
}

TEST_F(CommTest, AWriteThatDoesNotFitCompletesLaterWithAllItsBytes) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    // 1 MiB does not fit at once, so the write must pend and finish only while receive drains the
    // far end, which is allowed 20 s.
    const std::string block(1 << 20, 'x');
    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, block.data(), static_cast<DWORD>(block.size()), &written, &write.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &write.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_EQ(pty.receive(block.size(), 20000).size(), block.size());
    ASSERT_TRUE(GetOverlappedResult(port, &write.ov, &n, TRUE));
    EXPECT_EQ(n, block.size());
}

TEST_F(CommTest, CancellingAWriteThatHasStartedEndsItWithTheBytesSentSoFar) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    // Far more than the pseudo-terminal holds, and nobody reads the far end.
    const std::string block(1 << 20, 'x');
    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, block.data(), static_cast<DWORD>(block.size()), &written, &write.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(CancelIo(port));
    ASSERT_EQ(WaitForSingleObject(write.ov.hEvent, 0), WAIT_OBJECT_0) << "done when CancelIo returns";
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &write.ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_GT(n, 0u) << "the pseudo-terminal took the first bytes";
    EXPECT_LT(n, block.size());
    EXPECT_EQ(pty.receive(n, 5000).size(), n) << "exactly those bytes went out";

    // The port is usable again.
    ASSERT_TRUE(WriteFile(port, "ok", 2, &written, &write.ov));
    EXPECT_EQ(pty.receive(2), "ok");
}

TEST_F(CommTest, ClosingOrCancellingEndsAPendingWait) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Overlapped wait;
    DWORD mask = 0;
    ASSERT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    ASSERT_TRUE(CancelIo(port));
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
    DWORD n;
    EXPECT_FALSE(GetOverlappedResult(port, &wait.ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    ResetEvent(wait.ov.hEvent);
    ASSERT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    // Closing the handle ends the second wait too. With the handle gone, the status is read from
    // ov.Internal instead of GetOverlappedResult, and port is reset so TearDown does not close it
    // again.
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(wait.ov.Internal, ERROR_OPERATION_ABORTED);
}

TEST_F(CommTest, AHangUpFailsThePendingWaitAndThenTheRead) {
    ASSERT_NE(openMapped(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    Overlapped wait;
    DWORD mask = 0;
    ASSERT_FALSE(WaitCommEvent(port, &mask, &wait.ov));
    // Closing the master hangs up the line: the wait completes with an empty mask and
    // ERROR_GEN_FAILURE, and the read that follows fails.
    pty.closeMaster();
    ASSERT_EQ(WaitForSingleObject(wait.ov.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(mask, 0u);
    DWORD n;
    EXPECT_FALSE(GetOverlappedResult(port, &wait.ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    Overlapped read;
    char buf[100];
    EXPECT_FALSE(ReadFile(port, buf, sizeof buf, &n, &read.ov));
}

TEST_F(CommTest, HandlesWithoutTheOverlappedFlagRunEachCallToItsEnd) {
    // Flags 0 opens without overlapped mode, so calls with a null OVERLAPPED run to their end. z
    // is sent before the wait, so the wait returns with EV_RXCHAR instead of blocking.
    port = openPort(u"COM4", 0);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "xy", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(pty.receive(2), "xy");
    pty.send("z");
    DWORD mask = 0;
    ASSERT_TRUE(WaitCommEvent(port, &mask, nullptr));
    EXPECT_EQ(mask, EV_RXCHAR);
}

} // namespace
