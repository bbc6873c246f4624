#pragma once
// The registry, as far as the programs read it: the serial-port list.
//
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM is the port map (win/portmap.h), read when
// the key is opened: one value per port, its name and its data (REG_SZ) the port's name, e.g. COM3,
// in the order of the map. Every other key does not exist. Every function may be called from any
// thread; a key handle belongs to its opener until RegCloseKey.
//
// Results (LSTATUS): ERROR_SUCCESS; ERROR_FILE_NOT_FOUND, no such key; ERROR_INVALID_HANDLE, the
// key is not open; ERROR_NO_MORE_ITEMS, the index is past the last value; ERROR_MORE_DATA, the
// value's name or data does not fit the room given (nothing is copied, the sizes say what is needed).

#include "win/wintypes.h"

using LSTATUS = LONG;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(0x80000002));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;

constexpr DWORD REG_SZ = 1;

LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

// nameSize: room for the name in characters, terminator included, on entry; the name's length
// without the terminator on return. dataSize: room in bytes on entry, the data's size (terminator
// included) on return. type and data may be null; reserved must be null.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      BYTE* data, LPDWORD dataSize);

LSTATUS RegCloseKey(HKEY key);
