#pragma once
// Local time and the computer's name.
// Every function may be called from any thread.

#include "win/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;     // 1 = January
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The current local time (the system's time zone).
void GetLocalTime(LPSYSTEMTIME time);

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111; // the name does not fit: *size holds the room needed

// The computer's short name: the host name up to its first dot, at most MAX_COMPUTERNAME_LENGTH
// characters (longer host names are cut, as short network names are). *size gives the room of
// buffer in characters on entry and the name's length without its terminator on success.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
