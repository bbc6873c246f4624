#pragma once
// Replacing a file's whole content so that no reader ever sees a half-written file: the new
// content goes to a temporary file beside it, is flushed to the disk, and is renamed over the old
// one. Used by the private-profile writer and the port-number state.
// Threads: safe from any thread; two writers of the same file must agree on a lock of their own.

#include <string>
#include <string_view>

namespace platform {

// Reads a whole file. Returns false (errno set) when it cannot be opened or read; a missing file
// sets ENOENT.
bool readWholeFile(const std::string& path, std::string& out);

// Writes content to path atomically. The new file keeps the old one's permission bits (0666 less
// the umask for a new file). An existing file that this user may not write (a read-only file of a
// user who is not root) is left as it is: EACCES. Returns 0, or the errno of the step that
// failed; the old file is then left as it was. The temporary file is the hidden
// "." name "." pid "." n ".tmp" beside it; a writer killed before its rename leaves it behind, and
// a successful write removes such leftovers of processes that no longer run (never those of a
// running one).
int writeFileAtomically(const std::string& path, std::string_view content);

// Creates a directory and its missing parents (mode 0777 less the umask). Returns 0 or an errno.
int makeDirectories(const std::string& path);

} // namespace platform
