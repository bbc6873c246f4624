// The reader thread of CQuillotrenHelper and the blocking reads from its receive buffer.
#include "serialtest/debugdump.h"
#include "serialtest/quillotrenhelper.h"
#include "win/comm.h"
#include "win/debugtrace.h"
#include "win/thread.h"

#include <cstring>

namespace {

constexpr DWORD kReadArea = 100;
// After a cycle that took the last bytes the port held, the thread waits this long for the next
// ones to gather before its next event wait: while a device streams, one wake-up then takes
// several blocks (each still one receive event and one read of at most 100 bytes) instead of one
// wake-up for each. One display period of the dialog, which shows what came at most once a
// period anyway; the stop event still ends the wait.
constexpr DWORD kGatherMs = 100;

// The comm-event record lives on the reader thread's stack: whichever way the thread ends, the
// wait it started is cancelled before the record goes, and its event is closed.
struct CommEventRecord {
    explicit CommEventRecord(HANDLE port) : port(port) {
        std::memset(&ov, 0, sizeof ov);
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CommEventRecord() {
        CancelIo(port);
        CloseHandle(ov.hEvent);
    }
    HANDLE port;
    OVERLAPPED ov;
};

} // namespace

unsigned CQuillotrenHelper::ReaderThread(void* object) {
    auto* self = static_cast<CQuillotrenHelper*>(object);
    const HANDLE port = self->m_hCommPort;
    DWORD eventMask = 0;
    CommEventRecord record(port);
    HANDLE waits[2] = {self->m_hThreadTerm, INVALID_HANDLE_VALUE};
    SetEvent(self->m_hThreadStarted);

    // While bytes keep coming, each event wait completes in the call and the trace log's lines
    // of those cycles go to the file in one write, before the thread next sleeps.
    g_DebugDump.Hold();
    bool keepRunning = true;
    while (keepRunning) {
        const BOOL completed = WaitCommEvent(port, &eventMask, &record.ov);
        if (!completed && GetLastError() != ERROR_IO_PENDING) {
            DEBUG_ASSERT_FAILED();
        }
        if (!completed) {
            g_DebugDump.Release();
        }
        waits[1] = record.ov.hEvent;
        const DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0) {
            g_DebugDump.Release();
            _endthreadex(1);
        }
        if (!completed) {
            g_DebugDump.Hold();
        }
        if (result != WAIT_OBJECT_0 + 1) {
            continue;
        }
        if (eventMask == EV_TXEMPTY) {
            ResetEvent(record.ov.hEvent);
            continue;
        }

        CSerialBuffer& buffer = self->m_theSerialBuffer;
        buffer.Lock();
        DWORD bytesRead = 0;
        std::string received;
        // _endthreadex is called only outside this handler, which would take its throw.
        try {
            OVERLAPPED readRecord;
            std::memset(&readRecord, 0, sizeof readRecord);
            readRecord.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ResetEvent(readRecord.hEvent);
            char area[kReadArea];
            std::memset(area, 0, sizeof area);
            // A read that completes at once reports its bytes here; one left pending is waited for.
            BOOL readOk = ReadFile(port, area, kReadArea, &bytesRead, &readRecord);
            if (!readOk && GetLastError() == ERROR_IO_PENDING) {
                readOk = GetOverlappedResult(port, &readRecord, &bytesRead, TRUE);
            }
            if (!readOk) {
                g_DebugDump.Log("CQuillotrenHelper : Failed to read Reason: %d; the reader thread ends",
                                static_cast<int>(GetLastError()));
                keepRunning = false;
            } else if (bytesRead > 0) {
                buffer.AddData(area, static_cast<int>(bytesRead));
                received.assign(area, bytesRead);
                // Wakes a blocking read waiting for these bytes.
                SetEvent(self->m_hDataRx);
            }
            CloseHandle(readRecord.hEvent);
        } catch (...) {
            DEBUG_ASSERT_FAILED();
        }
        // The hand-over only queues the block for the dialog: it never waits for the
        // user-interface thread, which may itself be waiting for this thread to end.
        if (CReceivedDataSink* dialog = g_pMainDlg.load()) {
            dialog->AppendReceived(received);
        }
        // A blocking read under way takes the bytes itself; otherwise they are done with.
        if (self->m_blockingReads.load() == 0) {
            buffer.Reset();
        }
        buffer.Unlock();
        ResetEvent(record.ov.hEvent);

        COMSTAT stat{};
        if (keepRunning && bytesRead > 0 && ClearCommError(port, nullptr, &stat) && stat.cbInQue == 0) {
            g_DebugDump.Release();
            if (WaitForSingleObject(self->m_hThreadTerm, kGatherMs) == WAIT_OBJECT_0) {
                _endthreadex(1);
            }
            g_DebugDump.Hold();
        }
    }
    g_DebugDump.Release();
    return 0;
}

HRESULT CQuillotrenHelper::ReadAvailable(std::string& data) {
    HRESULT hr = CheckReady();
    if (FAILED(hr)) {
        return hr;
    }
    try {
        std::string work;
        m_theSerialBuffer.Read_Available(work, m_hDataRx);
        data = work;
        return S_OK;
    } catch (...) {
        g_DebugDump.Log("CQuillotrenHelper Unhandled exception in ReadAvailable()");
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
}

HRESULT CQuillotrenHelper::Read_N(std::string& data, int count, DWORD timeout) {
    HRESULT hr = CheckReady();
    if (FAILED(hr)) {
        DEBUG_ASSERT_FAILED();
        return hr;
    }
    BlockingRead underWay(m_blockingReads);
    g_DebugDump.Log("CQuillotrenHelper : CQuillotrenHelper : Read_N called for %d bytes", count);
    try {
        std::string work;
        g_DebugDump.Log("CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) locking the queue  ", count);
        int taken = m_theSerialBuffer.Read_N(work, count, m_hDataRx);
        if (taken == count) {
            data = work;
            return S_OK;
        }
        int remaining = count - taken;
        for (;;) {
            g_DebugDump.Log("CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) making blocking read() ",
                            count);
            const DWORD result = WaitForSingleObject(m_hDataRx, timeout);
            if (result == WAIT_TIMEOUT) {
                g_DebugDump.Log(
                    "CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) timed out in blocking read", count);
                data.clear();
                return E_FAIL;
            }
            if (result != WAIT_OBJECT_0) {
                DEBUG_ASSERT_FAILED();
            }
            g_DebugDump.Log(
                "CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) Woke Up from WaitXXX() locking Q",
                count);
            remaining -= m_theSerialBuffer.Read_N(work, remaining, m_hDataRx);
            g_DebugDump.Log(
                "CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) Woke Up from WaitXXX() Unlocking Q",
                count);
            if (remaining == 0) {
                g_DebugDump.Log("CQuillotrenHelper : CQuillotrenHelper : Read_N (%d) Woke Up from WaitXXX() "
                                "Done reading ",
                                count);
                data = work;
                return S_OK;
            }
        }
    } catch (...) {
        g_DebugDump.Log("CQuillotrenHelper Unhandled exception");
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
}

HRESULT CQuillotrenHelper::Read_Upto(std::string& data, char terminator, DWORD timeout) {
    HRESULT hr = CheckReady();
    if (FAILED(hr)) {
        return hr;
    }
    BlockingRead underWay(m_blockingReads);
    g_DebugDump.Log("CQuillotrenHelper : CQuillotrenHelper: Read_Upto called  ");
    try {
        std::string work;
        if (m_theSerialBuffer.Read_Upto(work, terminator, m_hDataRx)) {
            data = work;
            return S_OK;
        }
        for (;;) {
            g_DebugDump.Log(
                "CQuillotrenHelper : CQuillotrenHelper : Read_Upto () making blocking read call  ");
            const DWORD result = WaitForSingleObject(m_hDataRx, timeout);
            if (result == WAIT_TIMEOUT) {
                g_DebugDump.Log(
                    "CQuillotrenHelper : CQuillotrenHelper : Read_Upto () timed out in blocking read");
                data.clear();
                return E_FAIL;
            }
            if (m_theSerialBuffer.Read_Upto(work, terminator, m_hDataRx)) {
                data = work;
                g_DebugDump.Log(
                    "CQuillotrenHelper : CQuillotrenHelper: Read_Upto WaitForSingleObject  data:{%s}len:{%d}",
                    data.c_str(), static_cast<int>(data.size()));
                return S_OK;
            }
            g_DebugDump.Log(
                "CQuillotrenHelper : CQuillotrenHelper: Read_Upto WaitForSingleObject  not FOUND ");
        }
    } catch (...) {
        g_DebugDump.Log("CQuillotrenHelperUnhandled exception");
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
}
