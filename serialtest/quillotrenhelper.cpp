/*
 * Opens a serial port for overlapped I/O, sets its line settings and time-outs, and starts a
 * reader thread that runs until Close signals it. Open leaves the state at SS_Opened; Write passes
 * CheckReady only after the owner calls MarkStarted. Close sets the stop event, waits for the
 * thread to end and then closes every handle through CloseHandleAndInvalidate, so
 * INVALID_HANDLE_VALUE marks each field that holds no handle. Steps and failures are written to
 * the global trace log, which the constructor starts.
 */
#include "serialtest/quillotrenhelper.h"

#include "dlg/dlgcore.h"
#include "serialtest/debugdump.h"
#include "win/comm.h"
#include "win/debugtrace.h"
#include "win/thread.h"
#include "win/widetext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

// Atomic, so one thread can set and clear it while another reads it.
std::atomic<CReceivedDataSink*> g_pMainDlg{nullptr};

std::string QuillotrenLogFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so folder is never empty and back() is defined; "/var/tmp"
    // becomes "/var/tmp/".
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

CQuillotrenHelper::CQuillotrenHelper()
    : m_state(SS_Closed), m_hCommPort(INVALID_HANDLE_VALUE), m_hThreadTerm(INVALID_HANDLE_VALUE),
      m_hThread(INVALID_HANDLE_VALUE), m_hThreadStarted(INVALID_HANDLE_VALUE),
      m_hDataRx(INVALID_HANDLE_VALUE), m_abIsConnected(0), m_csLock{} {
    InitializeCriticalSection(&m_csLock);
    m_state = SS_Closed;
    // Every helper calls Start. Once the file is open, a later call keeps that file and changes
    // only the stored settings.
    g_DebugDump.Start(QuillotrenLogFolder(), "SerialIO", "RCSERIAL:");
}

CQuillotrenHelper::~CQuillotrenHelper() {
    // An open helper is closed here so that its reader thread, which was given this pointer, ends
    // before the object does.
    if (m_hThread != INVALID_HANDLE_VALUE || m_hCommPort != INVALID_HANDLE_VALUE) {
        Close();
    }
    m_state = SS_Unknown;
    DeleteCriticalSection(&m_csLock);
}

HRESULT CQuillotrenHelper::Open(const std::string& portName, DWORD baudRate, BYTE parity, BYTE stopBits,
                                BYTE byteSize, int probe) {
    try {
        // A running reader thread means a port is open, and a second Open would replace handles
        // that thread still uses.
        if (m_hThread != INVALID_HANDLE_VALUE) {
            g_DebugDump.Log("CQuillotrenHelper : Open refused: a port is open already");
            return E_FAIL;
        }
        // What a failed Open left behind is released first: the port handle would hold the port.
        CloseHandleAndInvalidate(m_hCommPort);
        CloseHandleAndInvalidate(m_hDataRx);

        m_hDataRx = CreateEventW(nullptr, FALSE, FALSE, nullptr);

        std::u16string name = platform::widenAscii(portName);
        m_hCommPort = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        // The name is tried first as given, e.g. COM3, then in the device namespace as \\.\COM3,
        // the form Windows needs for ports from COM10 up.
        if (m_hCommPort == INVALID_HANDLE_VALUE) {
            name.insert(0, u"\\\\.\\");
            m_hCommPort = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
        }
        // Only this failure shows a message box. The later failures leave just a trace-log line,
        // and their open port handle is closed by the next Open or by Close.
        if (m_hCommPort == INVALID_HANDLE_VALUE) {
            char text[100];
            std::snprintf(text, sizeof text, "CQuillotrenHelper : Failed to open COM Port Reason: %d",
                          static_cast<int>(GetLastError()));
            AfxMessageBox(platform::widenAscii(text), MB_ICONWARNING);
            return E_FAIL;
        }
        g_DebugDump.Log("CQuillotrenHelper : COM port opened successfully");

        if (!SetCommMask(m_hCommPort, EV_RXCHAR | EV_TXEMPTY)) {
            DEBUG_ASSERT_FAILED();
            g_DebugDump.Log("CQuillotrenHelper : Failed to Set Comm Mask Reason: %d",
                            static_cast<int>(GetLastError()));
            return E_FAIL;
        }
        g_DebugDump.Log("CQuillotrenHelper : SetCommMask() success");

        DCB dcb;
        // GetCommState fills the zeroed record, so every field not set below keeps the port's
        // current value.
        std::memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof(DCB);
        if (!GetCommState(m_hCommPort, &dcb)) {
            g_DebugDump.Log("CQuillotrenHelper : Failed to Get Comm State Reason: %d",
                            static_cast<int>(GetLastError()));
            return E_FAIL;
        }
        dcb.BaudRate = baudRate;
        dcb.ByteSize = byteSize;
        dcb.Parity = parity;
        // Example: stopBits 1 gives ONESTOPBIT, 2 gives TWOSTOPBITS, and any other value, 0
        // included, gives ONE5STOPBITS.
        dcb.StopBits = stopBits == 1 ? ONESTOPBIT : stopBits == 2 ? TWOSTOPBITS : ONE5STOPBITS;
        // DTR is raised while the port is open, and DSR is ignored for both input and output.
        dcb.fDsrSensitivity = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fOutxDsrFlow = 0;
        if (!SetCommState(m_hCommPort, &dcb)) {
            DEBUG_ASSERT_FAILED();
            g_DebugDump.Log("CQuillotrenHelper : Failed to Set Comm State Reason: %d",
                            static_cast<int>(GetLastError()));
            return E_FAIL;
        }
        g_DebugDump.Log(
            "CQuillotrenHelper : Current Settings, (Baud Rate %d; Parity %d; Byte Size %d; Stop Bits %d",
            static_cast<int>(dcb.BaudRate), dcb.Parity, dcb.ByteSize, dcb.StopBits);

        COMMTIMEOUTS timeouts;
        // An interval of MAXDWORD with zero totals makes a read return at once with whatever is
        // buffered, even nothing. Zero write totals set no write time-out, so Write bounds its own
        // wait.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 0;
        if (!SetCommTimeouts(m_hCommPort, &timeouts)) {
            DEBUG_ASSERT_FAILED();
            g_DebugDump.Log("CQuillotrenHelper :  Error setting time-outs. %d",
                            static_cast<int>(GetLastError()));
            return E_FAIL;
        }

        // A probe only checks that the port opens and takes these settings: no thread is started,
        // the result is S_FALSE, and m_hDataRx stays open until the next Open or Close.
        if (probe == 1) {
            CloseHandleAndInvalidate(m_hCommPort);
            m_state = SS_Closed;
            return S_FALSE;
        }

        // Both events are auto-reset: the stop event wakes the thread once, and the started event
        // is waited on below.
        m_hThreadTerm = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hThreadStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);

        std::uintptr_t thread = _beginthreadex(nullptr, 0, ReaderThread, this, 0, nullptr);
        if (thread == 0) {
            // Nothing will signal the ready event: do not wait for it.
            DEBUG_ASSERT_FAILED();
            g_DebugDump.Log("CQuillotrenHelper : Failed to start the reader thread Reason: %d", errno);
            CloseHandleAndInvalidate(m_hThreadStarted);
            CloseHandleAndInvalidate(m_hThreadTerm);
            return E_FAIL;
        }
        m_hThread = reinterpret_cast<HANDLE>(thread);

        // Open returns only after the started event is signalled; a failed wait is asserted but
        // not returned.
        if (WaitForSingleObject(m_hThreadStarted, INFINITE) != WAIT_OBJECT_0) {
            DEBUG_ASSERT_FAILED();
        }
        CloseHandleAndInvalidate(m_hThreadStarted);
        m_abIsConnected = 1;

        // The state is opened, not started, so CheckReady refuses Write until MarkStarted runs.
        m_state = SS_Opened;
        return S_OK;
    } catch (...) {
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
}

HRESULT CQuillotrenHelper::Close() {
    try {
        m_abIsConnected = 0;
        // SignalObjectAndWait sets the stop event and waits for the thread in one call. If either
        // handle is invalid, there is no thread to stop.
        if (m_hThreadTerm != INVALID_HANDLE_VALUE && m_hThread != INVALID_HANDLE_VALUE) {
            SignalObjectAndWait(m_hThreadTerm, m_hThread, INFINITE, FALSE);
        }
        // The thread has ended before the port handle it uses is closed. A second Close finds only
        // invalid handles and just resets the state.
        CloseHandleAndInvalidate(m_hThreadTerm);
        CloseHandleAndInvalidate(m_hThread);
        CloseHandleAndInvalidate(m_hDataRx);
        CloseHandleAndInvalidate(m_hCommPort);
    } catch (...) {
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
    // Reached on every path without an exception, so Close also turns a probe or a failed Open
    // into SS_Closed.
    m_state = SS_Closed;
    return S_OK;
}

HRESULT CQuillotrenHelper::Write(const char* data, DWORD length) {
    HRESULT hr = CheckReady();
    if (FAILED(hr)) {
        return hr;
    }
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof ov);
    // A manual-reset event for this one write; it stays signalled after completion, so every wait
    // below sees it.
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    // TRUE means the write finished at once; FALSE with ERROR_IO_PENDING means it is still
    // running.
    if (!WriteFile(m_hCommPort, data, length, &written, &ov)) {
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            // Example: a device that takes nothing for 3000 ms gives WAIT_TIMEOUT, and the failure
            // is logged as ERROR_TIMEOUT.
            if (WaitForSingleObject(ov.hEvent, kWriteTimeoutMs) == WAIT_TIMEOUT) {
                // The device takes no more: what is still queued is cancelled, which completes
                // the record before it goes out of scope.
                CancelIo(m_hCommPort);
                WaitForSingleObject(ov.hEvent, INFINITE);
                error = ERROR_TIMEOUT;
            } else {
                error = ERROR_SUCCESS;
            }
        }
        if (error != ERROR_SUCCESS) {
            CloseHandle(ov.hEvent);
            g_DebugDump.Log("CQuillotrenHelper : Failed to write Reason: %d", static_cast<int>(error));
            return E_FAIL;
        }
    }
    CloseHandle(ov.hEvent);
    // The data need not end with a zero byte: the text shown stops at the length given.
    const size_t textLength = data != nullptr ? strnlen(data, length) : 0;
    // Example: data "ab\0cd" with length 5 logs {ab} len:{2}; "hi\n" with length 3 logs len:{3},
    // and the log writes that line feed as CR LF.
    const std::string text(data != nullptr ? data : "", textLength);
    g_DebugDump.Log("RCSerial:Writing:{%s} len:{%d}", text.c_str(), static_cast<int>(textLength));
    return S_OK;
}

HRESULT CQuillotrenHelper::MarkStarted() {
    // Sets the state without checking the port; only after this does Write get past CheckReady.
    m_state = SS_Started;
    return S_OK;
}

HRESULT CQuillotrenHelper::MarkStopped() {
    // A stopped port refuses Write until MarkStarted runs again.
    m_state = SS_Stopped;
    return S_OK;
}

HRESULT CQuillotrenHelper::CheckReady() {
    switch (m_state) {
    case SS_Started:
        return S_OK;
    case SS_Closed:
    case SS_Opened:
    case SS_Stopped:
        return E_FAIL;
    // SS_Unknown, which the destructor sets, and any value outside the enum end up here.
    default:
        DEBUG_ASSERT_FAILED();
        return E_FAIL;
    }
}

void CQuillotrenHelper::CloseHandleAndInvalidate(HANDLE& handle) {
    // A field without a handle has nothing to close.
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle)) {
        DEBUG_ASSERT_FAILED();
        g_DebugDump.Log("CQuillotrenHelper : Failed to open Close Handle %d :Last Error: %d",
                        static_cast<int>(reinterpret_cast<std::intptr_t>(handle)),
                        static_cast<int>(GetLastError()));
    }
    // The field is reset even when CloseHandle fails, so no handle is closed twice and a repeated
    // call does nothing.
    handle = INVALID_HANDLE_VALUE;
}
