/*
 * Keeps the program's trace log. Start opens a newly named dump file and writes its banner. Log
 * formats each message and sends it to that file and to the debug trace. The destructor writes the
 * end banner and closes the file. Every file line passes through WriteLineLocked under m_lock,
 * which writes it at once or, for the thread recorded by Hold, adds it to m_held until Release,
 * kHeldMax or another thread's line writes that buffer out.
 */
#include "serialtest/debugdump.h"

#include "win/debugtrace.h"
#include "win/thread.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

// Until Start opens a file, Log lines reach only the debug trace.
CDebugDump g_DebugDump;

namespace {
// Built when used: the global log writes its end banner during static destruction.
std::string Rule() {
    return std::string(102, '-');
}
} // namespace

// Both outputs start on; Log tests each against 1.
CDebugDump::CDebugDump() : m_computerName{}, m_fileOutput(1), m_traceOutput(1) {}

CDebugDump::~CDebugDump() {
    std::lock_guard<std::mutex> g(m_lock);
    // With no holder, the banner lines below are written at once instead of held, so nothing is
    // left in m_held when the file closes.
    m_holder = std::thread::id();
    WriteHeldLocked();
    if (!m_file.isOpen()) {
        return;
    }
    WriteLineLocked("");
    WriteLineLocked("Logging Ended : " + std::string(" at ") + TimeStamp(true));
    WriteLineLocked(Rule());
    m_file.close();
}

void CDebugDump::Start(const std::string& folder, const std::string& stem, const std::string& prefix) {
    std::lock_guard<std::mutex> g(m_lock);
    m_folder = folder;
    m_stem = stem;
    m_prefix = prefix;
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size)) {
        // Each UTF-16 unit keeps only its low byte, and the copy stops at 15 characters so the
        // terminator always fits.
        for (DWORD i = 0; i < size && i < sizeof m_computerName - 1; ++i) {
            m_computerName[i] = static_cast<char>(name[i]);
        }
        m_computerName[size < sizeof m_computerName ? size : sizeof m_computerName - 1] = '\0';
    }
    // A second Start keeps the open file, but the new prefix still applies to later lines.
    if (m_file.isOpen()) {
        return;
    }
    const std::string base = m_folder + m_stem + TimeStamp(false);
    // Example: with base B the tries are B.dmp, B-2.dmp up to B-100.dmp. EEXIST moves on to the
    // next name; any other error ends Start without a file.
    for (int n = 1; n <= kNameTries && !m_file.isOpen(); ++n) {
        const std::string path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".dmp";
        const int error = m_file.create(path);
        if (error == 0) {
            m_filePath = path;
        } else if (error != EEXIST) {
            return;
        }
    }
    if (!m_file.isOpen()) {
        return;
    }
    WriteLineLocked("Starting log on computer: " + std::string(m_computerName) + " at " + TimeStamp(true));
    WriteLineLocked(Rule());
    WriteLineLocked("");
}

std::string CDebugDump::FilePath() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_filePath;
}

void CDebugDump::WriteLineLocked(const std::string& line) {
    if (!m_file.isOpen()) {
        return;
    }
    // Text-mode line ends: every line feed, also one inside a message, goes out as CR LF.
    std::string out;
    out.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    out += "\r\n";
    // The size is checked before appending, so m_held can pass kHeldMax by one line; the holder's
    // next line then falls through and writes everything.
    if (m_holder == std::this_thread::get_id() && m_held.size() < kHeldMax) {
        m_held += out;
        return;
    }
    // Written at once: the line reaches the file as it is logged, after the lines that wait.
    if (m_held.empty()) {
        m_file.write(out);
        return;
    }
    m_held += out;
    WriteHeldLocked();
}

void CDebugDump::WriteHeldLocked() {
    // m_held is cleared even with no file open, so held lines do not pile up when the file could
    // not be created.
    if (m_held.empty()) {
        return;
    }
    if (m_file.isOpen()) {
        m_file.write(m_held);
    }
    m_held.clear();
}

void CDebugDump::Hold() {
    std::lock_guard<std::mutex> g(m_lock);
    // Lines a previous holder left waiting are written before this thread takes over, which keeps
    // the file in logging order.
    WriteHeldLocked();
    m_holder = std::this_thread::get_id();
}

void CDebugDump::Release() {
    std::lock_guard<std::mutex> g(m_lock);
    // Only the holding thread gives up the hold, but a Release from any thread still writes what
    // waits.
    if (m_holder == std::this_thread::get_id()) {
        m_holder = std::thread::id();
    }
    WriteHeldLocked();
}

void CDebugDump::Log(const char* format, ...) {
    try {
        char message[kMessageRoom];
        va_list args;
        va_start(args, format);
        // n is the full length the message would have had. An n of 8024 or more means the text was
        // cut to 8023 characters.
        const int n = std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        if (n < 0) {
            message[0] = '\0';
        }
        if (n >= kMessageRoom) {
            DEBUG_ASSERT_FAILED();
        }
        // The stamp and the thread id are built outside the lock, so m_lock is held only while the
        // line is written.
        const std::string stamp = TimeStamp(true);
        char tid[32];
        std::snprintf(tid, sizeof tid, "[%d] ", static_cast<int>(GetCurrentThreadId()));
        std::string trace;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_fileOutput == 1) {
                WriteLineLocked(std::string(tid) + m_prefix + "     " + stamp + "     " + message);
            }
            if (m_traceOutput == 1) {
                trace = std::string(tid) + m_prefix + message + "\n";
            }
        }
        // The debug trace is written after the lock is released, so a slow trace does not hold up
        // other threads' file lines.
        if (!trace.empty()) {
            OutputDebugStringA(trace.c_str());
        }
    } catch (const std::exception&) {
        DEBUG_ASSERT_FAILED();
    } catch (...) {
        DEBUG_ASSERT_FAILED();
    }
}

std::string CDebugDump::FormatTimeStamp(const SYSTEMTIME& t, bool longForm) {
    char text[64];
    // Fields are not zero-padded: 9 h 5 min 7 s gives 9::5::7 in the long form and 9_5_7 in the
    // file form.
    std::snprintf(text, sizeof text, longForm ? "%d/%d/%d  %d::%d::%d" : "%d%d%d_%d_%d_%d", t.wMonth, t.wDay,
                  t.wYear, t.wHour, t.wMinute, t.wSecond);
    return text;
}

std::string CDebugDump::TimeStamp(bool longForm) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return FormatTimeStamp(now, longForm);
}
