#pragma once
// CDebugDump: the trace log of the serial layer. One global object (g_DebugDump) serves the whole
// program; every line carries the calling thread's id and a local time stamp and is flushed as
// it is written, in a text file with CR LF line ends, and also goes to the debug trace.
//
// Threads: Start and the destructor run while no other thread logs (start-up, exit); Log may be
// called from any thread at once, and each line is written whole.

#include "win/systime.h"

#include <fstream>
#include <mutex>
#include <string>

class CDebugDump {
public:
    CDebugDump();
    virtual ~CDebugDump();

    // Keeps the folder (ending with a separator), the file-name stem and the line prefix, reads
    // the computer's name and, unless the file is open already, creates
    // folder + stem + TimeStamp(false) + ".dmp" and writes the start banner. A file that cannot be
    // created is not reported: the lines then only reach the debug trace.
    void Start(const std::string& folder, const std::string& stem, const std::string& prefix);

    // printf-style; the message is cut to 8023 characters (reported as a failed assertion).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The current local time: long form "%d/%d/%d  %d::%d::%d" or file form "%d%d%d_%d_%d_%d"
    // (month, day, year, hour, minute, second).
    std::string TimeStamp(bool longForm);
    static std::string FormatTimeStamp(const SYSTEMTIME& time, bool longForm);

    // The file being written, empty before Start has opened one.
    std::string FilePath();

    static constexpr int kMessageRoom = 8024;

private:
    void WriteLineLocked(const std::string& line);

    char m_computerName[16];
    std::ofstream m_file;
    std::string m_prefix;
    std::string m_stem;
    std::string m_folder;
    int m_fileOutput;
    int m_traceOutput;
    std::string m_filePath;
    std::mutex m_lock; // guards the file and the strings, so each line is written whole
};

// The program's one trace log.
extern CDebugDump g_DebugDump;
