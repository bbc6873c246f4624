#pragma once
// The Windows base types, result codes and error codes both programs are written against.
// Wide text is UTF-16 (WCHAR is char16_t), as on the system these programs were written for.

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using HRESULT = std::int32_t;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using HANDLE = void*;
using HMODULE = void*;
using HKEY = void*;
using LPSECURITY_ATTRIBUTES = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// HRESULT values.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Waits.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Error codes kept by GetLastError (per thread). Each names the failure it reports.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;        // no such file or port
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;        // a folder on the path does not exist
constexpr DWORD ERROR_ACCESS_DENIED = 5;         // permission refused, or the port is held by another program
constexpr DWORD ERROR_INVALID_HANDLE = 6;        // the handle is not open (or of the wrong kind)
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;     // an allocation failed
constexpr DWORD ERROR_BAD_COMMAND = 22;          // the device does not understand the request (not a tty)
constexpr DWORD ERROR_GEN_FAILURE = 31;          // the device failed (I/O error, hang-up)
constexpr DWORD ERROR_SHARING_VIOLATION = 32;    // the file is in use by another process
constexpr DWORD ERROR_INVALID_PARAMETER = 87;    // an argument is out of range
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122; // the caller's buffer is too small
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;       // a library could not be loaded
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;      // a library lacks the asked-for function
constexpr DWORD ERROR_ALREADY_EXISTS = 183;      // the directory or named object exists already
constexpr DWORD ERROR_MORE_DATA = 234;           // more data is available than the buffer holds
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;       // an enumeration has ended
constexpr DWORD ERROR_OPERATION_ABORTED = 995;   // an overlapped operation was cancelled (handle closed)
constexpr DWORD ERROR_IO_INCOMPLETE = 996;       // an overlapped operation has not completed yet
constexpr DWORD ERROR_IO_PENDING = 997;          // an overlapped operation was started and runs on
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167; // the device has gone away
constexpr DWORD ERROR_TIMEOUT = 1460;              // an operation's time limit ran out

// Per-thread last error.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {
// Maps an errno value to the nearest Windows error code above.
DWORD winErrorFromErrno(int err);
} // namespace platform
