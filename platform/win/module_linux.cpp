/*
 * Finds the running executable's path through /proc/self/exe and answers GetModuleFileNameA for it
 * and for libraries loaded by LoadLibraryA; executableDirectory feeds the library search.
 */
#include "win/module.h"

#include "win/library.h"
#include "win/systrace.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace platform {

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink writes no terminator and cuts a long target without saying so, so a result that
    // fills the buffer is taken as too long; the empty string reports failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
        sysTrace("GetModuleFileNameA", "readlink(/proc/self/exe)", n < 0 ? errno : ENAMETOOLONG);
        return {};
    }
    return std::string(buf, static_cast<size_t>(n));
}

std::string executableDirectory() {
    std::string path = executablePath();
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return path.substr(0, slash);
}

} // namespace platform

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    if (module == nullptr) {
        path = platform::executablePath();
        if (path.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
    } else {
        auto p = platform::loadedLibraryPath(module);
        if (!p) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = *p;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A length below size leaves room for the terminator.
    if (path.size() < size) {
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    // Truncation as on Windows: a path "/opt/app" (8 characters) with size 5 copies "/opt" and a
    // terminator, then returns 5 with ERROR_INSUFFICIENT_BUFFER.
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
