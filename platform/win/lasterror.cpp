/*
 * Keeps the last-error code per thread and translates errno values into the Windows error codes
 * declared in wintypes.h.
 */
#include "win/wintypes.h"

#include <cerrno>

namespace {
// thread_local, so each thread starts at ERROR_SUCCESS and never sees another thread's code.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD code) {
    lastError = code;
}

namespace platform {

// Several errno values share one code (EBUSY and EWOULDBLOCK both become ERROR_SHARING_VIOLATION),
// and any value not listed becomes ERROR_GEN_FAILURE.
DWORD winErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTTY:
        return ERROR_BAD_COMMAND;
    case EINVAL:
    case ERANGE:
        return ERROR_INVALID_PARAMETER;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENODEV:
    case EHOSTDOWN:
        return ERROR_DEVICE_NOT_CONNECTED;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace platform
