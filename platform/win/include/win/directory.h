#pragma once
// Creating directories.
// Threads: any thread.

#include "win/wintypes.h"

// Creates the directory path names (only its last component; the attributes are not used).
// FALSE with ERROR_ALREADY_EXISTS when it exists already (as a directory or anything else),
// ERROR_PATH_NOT_FOUND when its parent does not exist, ERROR_ACCESS_DENIED when the parent may not
// be written.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
