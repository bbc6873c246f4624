#pragma once
// The version resource of an executable: the fixed file information that win_stamp_version (CMake,
// platform/win/CMakeLists.txt) embeds into an executable's ".orris_version" ELF section, read back
// from the file on disk.
// Threads: any thread.

#include "win/wintypes.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;        // 0xFEEF04BD
    DWORD dwStrucVersion;     // 0x00010000
    DWORD dwFileVersionMS;    // major << 16 | minor
    DWORD dwFileVersionLS;    // patch << 16 | build
    DWORD dwProductVersionMS; // as the file version
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

// The file is no executable of this machine's format, or it carries no version block.
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

constexpr WORD HIWORD(DWORD v) {
    return static_cast<WORD>((v >> 16) & 0xFFFFu);
}
constexpr WORD LOWORD(DWORD v) {
    return static_cast<WORD>(v & 0xFFFFu);
}

// The size of the file's version block, 0 when it has none (ERROR_FILE_NOT_FOUND for a missing
// file, ERROR_RESOURCE_TYPE_NOT_FOUND for a file that is no ELF executable,
// ERROR_RESOURCE_DATA_NOT_FOUND for one without the block). *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);

// Copies the version block into data (len bytes; a longer block is cut to len). FALSE as above, or
// with ERROR_INSUFFICIENT_BUFFER when len cannot hold even the block's header.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data);

// In a block from GetFileVersionInfoA, subBlock "\" gives the VS_FIXEDFILEINFO and its length.
// FALSE for any other sub-block, or a block cut too short to hold it.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len);
