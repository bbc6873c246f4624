#include "win/debugtrace.h"

#include "win/systrace.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex outputLock; // keeps each report whole on standard error
std::atomic<unsigned long> assertionReports{0};
} // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr || !platform::sysTraceEnabled())
        return;
    std::lock_guard<std::mutex> g(outputLock);
    std::fputs(text, stderr);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr || !platform::sysTraceEnabled())
        return;
    // The trace is 8-bit: each code unit above U+00FF shows as '?'.
    std::string narrow;
    for (const WCHAR* p = text; *p; ++p)
        narrow.push_back(*p <= 0xFF ? static_cast<char>(*p) : '?');
    OutputDebugStringA(narrow.c_str());
}

void DebugAssertFailed(const char* file, int line) {
    ++assertionReports;
    std::lock_guard<std::mutex> g(outputLock);
    std::fprintf(stderr, "%s(%d) : Debug assertion failed\n", file != nullptr ? file : "?", line);
}

namespace platform {
unsigned long assertionReportCount() {
    return assertionReports.load();
}
} // namespace platform
