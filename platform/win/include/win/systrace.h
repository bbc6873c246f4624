#pragma once
// Traces failed system calls of the platform layers to standard error.
// Quiet unless the environment variable ORRIS_DEBUG is set to anything but "0":
// a failure the user cannot see stays traceable without cluttering normal runs.
// Safe from any thread.

namespace platform {

// True when ORRIS_DEBUG asks for traces (read once).
bool sysTraceEnabled();

// Prints "<where>: <call> failed: <strerror(err)>" when tracing is enabled.
void sysTrace(const char* where, const char* call, int err);

// Prints "<where>: <message>" when tracing is enabled.
void sysTraceMsg(const char* where, const char* message);

} // namespace platform
