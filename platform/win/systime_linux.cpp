/*
 * Linux versions of GetLocalTime, which builds SYSTEMTIME from the realtime clock and the local
 * time zone, and GetComputerNameW, which returns the host name cut at its first dot and widened to
 * UTF-16.
 */
#include "win/systime.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <unistd.h>

void GetLocalTime(LPSYSTEMTIME time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The calendar fields change once a second: a thread that asks many times a second (a trace
    // log's time stamps) converts each second once.
    thread_local time_t convertedSecond = -1;
    thread_local tm local{};
    // Converts only when the second changes; the cache is per thread, so no lock is needed.
    if (now.tv_sec != convertedSecond) {
        localtime_r(&now.tv_sec, &local);
        convertedSecond = now.tv_sec;
    }
    // tm_year counts from 1900 and tm_mon from 0, so January becomes 1.
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    // Nanoseconds become whole milliseconds, rounded down: 123456789 ns gives 123.
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even if the name is
    // cut.
    if (gethostname(host, sizeof host - 1) != 0) {
        SetLastError(platform::winErrorFromErrno(errno));
        return FALSE;
    }
    std::string name(host);
    // Keeps the first label: "a.b" becomes "a", and a name with no dot is kept whole.
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) {
        name.resize(MAX_COMPUTERNAME_LENGTH);
    }
    // On a short or null buffer, size is set to the length plus the terminator; a 5-character name
    // needs 6.
    if (buffer == nullptr || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    // Each byte is zero-extended into one UTF-16 unit, which is exact for ASCII. On success, size
    // excludes the terminator.
    for (size_t i = 0; i < name.size(); ++i) {
        buffer[i] = static_cast<unsigned char>(name[i]);
    }
    buffer[name.size()] = u'\0';
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
