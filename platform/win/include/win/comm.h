#pragma once
// Serial ports as comm files: CreateFileW on a port name, line settings, the event mask and
// overlapped I/O.
//
// Names: "COM1" to "COM9", and "\\.\COMn" for any n, are looked up in the port map
// (win/portmap.h); a device path ("/dev/ttyUSB0", also after "\\.\") is opened as it is. A plain
// "COM10" is no device name and fails with ERROR_FILE_NOT_FOUND, as it does on Windows: callers
// retry with the "\\.\" form. A port is for exclusive use: while one handle (of this or any other
// program that locks its ports) holds it, opening it fails with ERROR_ACCESS_DENIED. The port is
// switched to binary (raw) mode when it opens.
//
// Overlapped I/O (handles opened with FILE_FLAG_OVERLAPPED): ReadFile, WriteFile and
// WaitCommEvent either complete at once (TRUE; the OVERLAPPED's event is set as well) or return
// FALSE with ERROR_IO_PENDING and complete later, which fills in the OVERLAPPED (and the event
// mask) and then sets its event. A read completes at once with what the input queue holds, and an
// event wait whose event has already occurred (bytes queued) too. A pending event wait is
// completed by a thread that waits for its event (WaitForSingleObject and the like, which then
// watch the port themselves), or else by the port's own I/O thread. The OVERLAPPED, the buffer and the mask
// must stay valid until then; an operation ends early, with ERROR_OPERATION_ABORTED, through
// CancelIo by the thread that started it or when the handle is closed (a write that has sent part
// of its bytes then reports those as transferred; CancelIo completes the records before it
// returns). Ending a thread does not
// cancel its operations: a thread cancels them before its OVERLAPPEDs go out of scope. Every
// overlapped operation needs an event in hEvent. Handles opened without the flag run each call
// to its end before returning.
//
// Comm events: EV_RXCHAR is reported while the input queue holds bytes (so bytes a read leaves
// behind raise the next event at once); EV_TXEMPTY once after each completed write, when the
// output queue has drained. A port that hangs up (device gone, pseudo-terminal master closed)
// completes a pending event wait with ERROR_GEN_FAILURE and a mask of 0; reads then fail.
//
// Line settings (DCB): BaudRate, ByteSize 5-8, Parity (NOPARITY ... SPACEPARITY), StopBits
// (ONESTOPBIT, ONE5STOPBITS with 5 data bits only, TWOSTOPBITS not with 5), fParity, fOutxCtsFlow,
// fRtsControl, fDtrControl, fOutX/fInX with XonChar/XoffChar. DSR flow control and DSR
// sensitivity do not exist here and must be 0. Modem lines (DTR, RTS) are set on real ports;
// pseudo-terminals have none and the request is ignored there. Anything else out of range fails
// SetCommState with ERROR_INVALID_PARAMETER.
//
// Time-outs: reads return at once with what the input queue holds (ReadIntervalTimeout MAXDWORD,
// both read totals 0), and writes have no time-out (both write values 0). That is the one mode
// offered; SetCommTimeouts refuses others with ERROR_INVALID_PARAMETER.
//
// Every function may be called from any thread; several threads may use one handle at once, each
// operation with its own OVERLAPPED. Failures set GetLastError.

#include "win/wintypes.h"

#include <cstdint>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// Internal of a pending OVERLAPPED.
constexpr std::uintptr_t STATUS_PENDING = 0x103;

struct OVERLAPPED {
    std::uintptr_t Internal;     // result: ERROR_SUCCESS, an error code, or STATUS_PENDING
    std::uintptr_t InternalHigh; // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// The result of an overlapped operation; with wait FALSE, ERROR_IO_INCOMPLETE while it runs.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
// Cancels the pending operations the calling thread started on the file.
BOOL CancelIo(HANDLE file);

// Comm events.
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_TXEMPTY = 0x0004;
BOOL SetCommMask(HANDLE file, DWORD mask);
BOOL WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped);

// The port's queues, without waiting: cbInQue the bytes a read would find now, cbOutQue the bytes
// written but not yet sent. No line errors are detected here: *errors is always 0 and the hold
// flags are clear.
struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat);

// Line settings.
constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                RTS_CONTROL_TOGGLE = 3;

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;
static_assert(sizeof(DCB) == 28, "DCB keeps its 28-byte layout");

BOOL GetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommState(HANDLE file, LPDCB dcb);

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
