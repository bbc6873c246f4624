#pragma once
// The file name of the running program (or of a library it loaded).
// Threads: any thread.

#include "win/wintypes.h"

#include <string>

// Writes the full path of the program's executable (module NULL) or of a library that
// LoadLibraryA loaded into buffer. Returns the characters written without the NUL; when the path
// does not fit, size - 1 characters and a NUL are written, size is returned and the last error is
// ERROR_INSUFFICIENT_BUFFER. 0 on failure (ERROR_INVALID_HANDLE for a module that is not loaded).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

namespace platform {
// The executable's full path (/proc/self/exe); empty when the system cannot tell.
std::string executablePath();
// The folder of the executable, without a trailing '/'; empty when unknown.
std::string executableDirectory();
} // namespace platform
