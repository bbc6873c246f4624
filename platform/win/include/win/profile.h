#pragma once
// The private-profile functions: values of an INI file read and written by section and key.
//
// The file's format and how names and values are read are those of win/profile_text.h: names
// compare without regard to letter case, blanks around names and values do not count, ';' lines
// and empty lines are skipped, a line without '=' is an entry without a value.
//
// Writing never leaves a half-written file: the new content replaces the file in one rename, so a
// reader (in this process or another) sees either the old file or the new one. Writers of one file
// exclude each other with an exclusive lock on the file, so no update is lost when two instances
// write at once. Every other line of the file stays byte for byte.
//
// Threads: every function may be called from any thread.
// Errors: GetLastError gives ERROR_FILE_NOT_FOUND after a read of a missing file (the defaults are
// then returned), and the system's reason after a failed write (FALSE); errno then holds that
// reason as the system gave it (ENOSPC, EISDIR, EFBIG, ...), for its text.

#include "win/wintypes.h"

// Copies a value into buffer (at most size - 1 characters and a NUL) and returns the characters
// copied; size - 1 when the value was cut.
// - The value is trimmed; a value in matching single or double quotes loses the quotes.
// - A missing file, section or entry, or an entry without '=', gives the default (without its
//   trailing blanks; NULL is the empty text). An entry with an empty value gives the empty text.
// - key NULL: the names of the section's entries that have '=' as a list (each NUL-terminated, a
//   second NUL at the end; size - 2 when cut), or the default when there are none.
// - section NULL: the names of all sections as such a list.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);

// The entry's value read as an integer: blanks, an optional sign and decimal digits; a value that
// does not begin with a number reads as 0. A missing entry (or an empty value) gives the default.
// Negative numbers come back as their two's complement (assign the result to an int).
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);

// The entries of the first section of that name as a list: "name=value" (both trimmed) or "name"
// for a line without '=', each NUL-terminated, a second NUL at the end. Returns the characters
// written before the last NUL; when the entries do not fit, the list is cut so that it ends in two
// NULs and size - 2 is returned. A missing section gives an empty list and 0.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);

// Sets key to value in section, creating the file, the section or the entry when missing; an
// existing entry's value is replaced on its own line. value NULL removes the entry; key NULL
// removes the section with all its lines. section NULL (with key and value NULL) does nothing and
// succeeds. Returns TRUE, or FALSE when the file cannot be written: a file that this user may
// not write (read-only) is left as it is and fails with EACCES, as a missing or read-only folder
// fails. A write that changes nothing succeeds without touching the file.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
