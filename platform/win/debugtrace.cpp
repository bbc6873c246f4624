/*
 * Writes the debug trace and assertion reports to standard error; one mutex serialises both so
 * reports never interleave, and assertions are counted.
 */
#include "win/debugtrace.h"

#include "win/systrace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex outputLock; // keeps each report whole on standard error
std::atomic<unsigned long> assertionReports{0};
} // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr || !platform::sysTraceEnabled()) {
        return;
    }
    std::lock_guard<std::mutex> g(outputLock);
    std::fputs(text, stderr);
}

void DebugAssertFailed(const char* file, int line) {
    // Counted outside the lock; the atomic keeps concurrent increments exact.
    ++assertionReports;
    std::lock_guard<std::mutex> g(outputLock);
    std::fprintf(stderr, "%s(%d) : Debug assertion failed\n", file != nullptr ? file : "?", line);
}

namespace platform {
unsigned long assertionReportCount() {
    return assertionReports.load();
}
} // namespace platform
