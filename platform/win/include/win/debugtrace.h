#pragma once
// The debugger's output and the debug assertion report.
//
// Without a debugger on this system, the trace goes to standard error when ORRIS_DEBUG is set
// (see win/systrace.h); the assertion report always goes to standard error, so an unexpected
// failure is never silent. Both write each report whole; every function may be called from any
// thread.

#include "win/wintypes.h"

// Passes text unchanged to the debug trace (it is not a format).
void OutputDebugStringA(LPCSTR text);

// Reports a failed debug assertion at file and line, then returns: the caller goes on.
void DebugAssertFailed(const char* file, int line);

#define DEBUG_ASSERT(condition) ((condition) ? (void)0 : DebugAssertFailed(__FILE__, __LINE__))
#define DEBUG_ASSERT_FAILED() DebugAssertFailed(__FILE__, __LINE__)

namespace platform {
// Number of assertion reports made so far in this process (for checks and tests).
unsigned long assertionReportCount();
} // namespace platform
