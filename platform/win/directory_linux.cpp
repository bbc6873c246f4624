/*
 * Implements CreateDirectoryA with mkdir, translating errno into Windows error codes.
 */
#include "win/directory.h"

#include "win/systrace.h"

#include <cerrno>
#include <sys/stat.h>

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Mode 0777 is narrowed by the process umask.
    if (::mkdir(path, 0777) == 0) {
        return TRUE;
    }
    int err = errno;
    platform::sysTrace("CreateDirectoryA", "mkdir", err);
    // ENOENT and ENOTDIR both mean a bad parent path; other errors use the shared errno mapping.
    switch (err) {
    case EEXIST:
        SetLastError(ERROR_ALREADY_EXISTS);
        break;
    case ENOENT:
    case ENOTDIR:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    default:
        SetLastError(platform::winErrorFromErrno(err));
        break;
    }
    return FALSE;
}
