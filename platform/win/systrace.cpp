/*
 * Writes diagnostic lines to stderr when the debug environment variable is set, holding a mutex so
 * that each line comes out whole.
 */
#include "win/systrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool sysTraceEnabled() {
    // Read once per process, so a later change to the environment has no effect. Tracing is on
    // when the variable is set, is not empty and is not "0".
    static const bool enabled = [] {
        const char* v = std::getenv("ORRIS_DEBUG");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return enabled;
}

namespace {
std::mutex traceLock; // keeps lines of different threads whole
}

void sysTrace(const char* where, const char* call, int err) {
    if (!sysTraceEnabled()) {
        return;
    }
    char buf[256];
    // The result is used as a char pointer; it may point into buf or to a static string, so it is
    // used only within this call.
    const char* text = strerror_r(err, buf, sizeof buf);
    std::lock_guard<std::mutex> g(traceLock);
    std::fprintf(stderr, "%s: %s failed: %s\n", where, call, text);
}

void sysTraceMsg(const char* where, const char* message) {
    if (!sysTraceEnabled()) {
        return;
    }
    std::lock_guard<std::mutex> g(traceLock);
    std::fprintf(stderr, "%s: %s\n", where, message);
}

} // namespace platform
