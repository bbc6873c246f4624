#pragma once
// Loading libraries by name at run time.
//
// Where LoadLibraryA looks for a name such as "Heliobank.dll":
//   1. beside the executable: libHeliobank.so, then Heliobank.dll (the name as given);
//   2. the system's library search (LD_LIBRARY_PATH, the run path, the linker cache):
//      libHeliobank.so, then Heliobank.dll.
// "X.dll" (any letter case) and a bare "X" map to "libX.so"; any other name is used as given.
// A name with a '/' is a path: its folder replaces the executable's folder and there is no
// system search.
// Threads: any thread; loadedLock (library_linux.cpp) protects the table of loaded libraries.

#include "win/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An exported function, cast to its real type by the caller (void (*)() is the type a compiler
// accepts a cast from without a warning).
using FARPROC = void (*)();

// The library is not a loadable library of this machine (a file exists but does not load).
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Loads a library; NULL with ERROR_MOD_NOT_FOUND when none of the places holds it, or
// ERROR_BAD_EXE_FORMAT when a file was found but could not be loaded (the reason is traced under
// ORRIS_DEBUG). Loading a library twice gives the same handle; each load needs its FreeLibrary.
HMODULE LoadLibraryA(LPCSTR fileName);

// The address of an exported function; NULL with ERROR_PROC_NOT_FOUND, or ERROR_INVALID_HANDLE
// for a module that LoadLibraryA did not return.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Releases one load of the library. FALSE with ERROR_INVALID_HANDLE for a module not loaded.
BOOL FreeLibrary(HMODULE module);

namespace platform {
// The files LoadLibraryA tries for a name, in order; a name without '/' stands for the system's
// library search.
std::vector<std::string> libraryCandidates(const std::string& fileName, const std::string& exeDir);
// The path of a library LoadLibraryA loaded, if module is one.
std::optional<std::string> loadedLibraryPath(HMODULE module);
} // namespace platform
