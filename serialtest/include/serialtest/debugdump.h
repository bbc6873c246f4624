#pragma once
// CDebugDump: the trace log of the serial layer. One global object (g_DebugDump) serves the whole
// program; every line carries the calling thread's id and a local time stamp and is flushed as
// it is written (or, for a thread that holds the log, when it releases it: see Hold), in a text file with CR
// LF line ends (a line feed inside a message is written as CR LF too, as a text-mode file writes it), and
// also goes to the debug trace.
//
// The log holds all serial traffic and lives in a folder others may write to: its file is always
// created new, readable by its owner only, and never opened through a symbolic link.
//
// Threads: Start and the destructor run while no other thread logs (start-up, exit); Log may be
// called from any thread at once, and each line is written whole.

#include "win/privatefile.h"
#include "win/systime.h"

#include <mutex>
#include <string>
#include <thread>

class CDebugDump {
public:
    CDebugDump();
    virtual ~CDebugDump();

    // Keeps the folder (ending with a separator), the file-name stem and the line prefix, reads
    // the computer's name and, unless the file is open already, creates
    // folder + stem + TimeStamp(false) + ".dmp" and writes the start banner. When that name is
    // taken (by a file, a folder or a symbolic link), the next free one of
    // folder + stem + TimeStamp(false) + "-2.dmp", "-3.dmp" ... is created instead; nothing that
    // exists is ever opened. A file that cannot be created is not reported: the lines then only
    // reach the debug trace.
    void Start(const std::string& folder, const std::string& stem, const std::string& prefix);

    // printf-style; the message is cut to 8023 characters (reported as a failed assertion).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The current local time: long form "%d/%d/%d  %d::%d::%d" or file form "%d%d%d_%d_%d_%d"
    // (month, day, year, hour, minute, second).
    std::string TimeStamp(bool longForm);
    static std::string FormatTimeStamp(const SYSTEMTIME& time, bool longForm);

    // Lines that the calling thread logs from now on wait in memory and go to the file in one
    // write when it calls Release, or as soon as kHeldMax bytes wait. A line logged by any other
    // thread meanwhile writes the waiting lines first and then itself, so the file always has the
    // lines in the order they were logged. A thread that logs many lines in a burst (the reader
    // thread, for the blocks it takes while bytes keep coming) holds the log for the burst and
    // releases it before it waits.
    void Hold();
    void Release();

    // The file being written, empty before Start has opened one.
    std::string FilePath();

    static constexpr int kMessageRoom = 8024;
    // How many names Start tries for one time stamp.
    static constexpr int kNameTries = 100;
    // The most bytes of held lines that wait before they are written.
    static constexpr size_t kHeldMax = 32 * 1024;

private:
    void WriteLineLocked(const std::string& line);
    void WriteHeldLocked();

    char m_computerName[16];
    platform::PrivateFile m_file;
    std::string m_prefix;
    std::string m_stem;
    std::string m_folder;
    int m_fileOutput;
    int m_traceOutput;
    std::string m_filePath;
    std::string m_held;       // lines of the holding thread not yet written, with their line ends
    std::thread::id m_holder; // the thread that holds the log; none by default
    std::mutex m_lock;        // guards the file and the strings, so each line is written whole
};

// The program's one trace log.
extern CDebugDump g_DebugDump;
