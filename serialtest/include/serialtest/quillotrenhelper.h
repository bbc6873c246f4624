#pragma once
// CQuillotrenHelper: one COM port of the test tool, opened for overlapped I/O, with one reader
// thread while it is open. The reader thread hands every block it receives to the main dialog
// (g_pMainDlg) and offers it to the blocking reads.
//
// Threads: every operation runs on the owner's thread (the dialog's user-interface thread), which
// alone writes the state and the handle fields. The reader thread reads the port handle, the stop,
// ready and data events and uses the receive buffer, which has a lock of its own. The hand-over to
// the dialog never waits for the user-interface thread, so Close can always wait for the reader.

#include "serialtest/serialbuffer.h"
#include "win/sync.h"

#include <atomic>
#include <string>

// What the reader thread hands each received block to: the main dialog.
class CReceivedDataSink {
public:
    // Called on the reader thread once per receive event, also with an empty block; must return
    // without waiting for the user-interface thread.
    virtual void AppendReceived(std::string text) = 0;

protected:
    ~CReceivedDataSink() = default;
};

// The main-dialog pointer: set by the main dialog when it initialises, cleared when it goes;
// null before. While it is null received blocks reach only the blocking reads.
extern std::atomic<CReceivedDataSink*> g_pMainDlg;

// The trace-log folder: $TMPDIR, else /tmp, ending with a separator.
std::string QuillotrenLogFolder();

class CQuillotrenHelper {
public:
    enum State : int { SS_Unknown = 0, SS_Closed = 1, SS_Opened = 2, SS_Started = 3, SS_Stopped = 4 };

    CQuillotrenHelper();
    // Closes a port that is still open, so that no reader thread outlives the object.
    virtual ~CQuillotrenHelper();

    // S_OK: open and the reader thread runs; S_FALSE: probe done (port closed again); E_FAIL.
    // A port that cannot be opened at all is reported in a warning message box. Refused (E_FAIL)
    // while a port is open with its reader thread.
    HRESULT Open(const std::string& portName, DWORD baudRate, BYTE parity, BYTE stopBits, BYTE byteSize,
                 int probe);
    HRESULT Close();
    // E_FAIL unless started, when the write fails at once, or when the device has not taken all
    // the bytes within kWriteTimeoutMs (the rest is cancelled; a far end that stops reading must
    // not hold the user-interface thread); else S_OK. Each failure writes the trace-log line
    // "CQuillotrenHelper : Failed to write Reason: %d" (ERROR_TIMEOUT for the time limit).
    HRESULT Write(const char* data, DWORD length);
    static constexpr DWORD kWriteTimeoutMs = 3000;

    // The blocking reads (started state only): ReadAvailable takes what is buffered without
    // waiting; Read_N waits for count bytes and Read_Upto for the terminator, each at most
    // timeout milliseconds per wait (E_FAIL and empty data on a time-out).
    HRESULT ReadAvailable(std::string& data);
    HRESULT Read_N(std::string& data, int count, DWORD timeout);
    HRESULT Read_Upto(std::string& data, char terminator, DWORD timeout);

    HRESULT MarkStarted();
    HRESULT MarkStopped();
    int GetState() const { return m_state; }
    bool IsConnected() const { return m_state == SS_Started; }
    HRESULT CheckReady();
    void CloseHandleAndInvalidate(HANDLE& handle);

    static unsigned ReaderThread(void* object);

    // The reader thread's handle (INVALID_HANDLE_VALUE when none), for waiting on its end.
    HANDLE ThreadHandle() const { return m_hThread; }

private:
    // Blocking reads under way: the reader thread keeps the bytes it receives for them.
    struct BlockingRead {
        explicit BlockingRead(std::atomic<int>& n) : count(n) { ++count; }
        ~BlockingRead() { --count; }
        std::atomic<int>& count;
    };

    int m_state;
    HANDLE m_hCommPort;
    HANDLE m_hThreadTerm;
    HANDLE m_hThread;
    HANDLE m_hThreadStarted;
    HANDLE m_hDataRx;
    BYTE m_abIsConnected;
    CSerialBuffer m_theSerialBuffer;
    CRITICAL_SECTION m_csLock; // kept for the class's users; no operation here enters it
    std::atomic<int> m_blockingReads{0};
};
