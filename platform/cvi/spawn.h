#pragma once
// Starting programs for LaunchExecutable and OpenDocumentInDefaultViewer (internal to the
// run-time; the programs' own code does not include this).
//
// Threads: every function may be called from any thread.

#include <string>
#include <vector>

namespace cvi::detail {

// Starts the program args[0] (a path, not searched in PATH) with args as its argument vector and
// returns without waiting for it to end. The program is started through a short-lived
// intermediate process that is collected at once, so it is never this process's child and never
// stays behind as a zombie. It runs in a session of its own, without a controlling terminal, so
// that a hangup of this process's terminal does not end it. Descriptors beyond standard input,
// output and error are not inherited.
// Returns 0 once the program has started, or the errno value of the failed start.
int spawnDetached(const std::vector<std::string>& args);

// The path with every "\" turned into "/": the programs build paths with either separator.
std::string hostPath(std::string path);

// True when path names an existing file system object.
bool pathExists(const std::string& path);

// A name without "/" looked up in PATH as a shell would; a name with "/" as it is. Empty when
// no executable file is found.
std::string findProgram(const std::string& name);

// The utility library's error code for an errno value of a failed start.
int utilErrorFromErrno(int err);

} // namespace cvi::detail
