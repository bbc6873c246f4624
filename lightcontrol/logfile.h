#pragma once
// The data log (`LogWork`): a CSV file that a log switch starts and stops, one row per data reply.
//
// Threads: decoding (LogFile_Init, the time-column switch) and the switch callback run on the
// user-interface thread; rows are added by the receive thread. lock serialises the column list and
// the file between them. timeColumn is atomic because decoding clears it while rows are written.

#include "parsebuf.h"

#include "cvi/userint.h"
#include "win/wintypes.h"

#include <atomic>
#include <mutex>

struct LogWork {
    HANDLE file;                 // the open log file; null when no log runs
    std::atomic<int> open;       // 1 while a log runs
    std::atomic<int> timeColumn; // 1: rows begin with the elapsed seconds; 0 for good once an
                                 // "LGFILE" switch has been decoded
    double startTime;            // clock seconds of the run's first logged row, 0 = not yet
    int columnCount;             // entries of columns in use
    int* columns;                // reply-field numbers to log (a ParseBuf's entries, owned here)
    int chosenCount;             // files chosen with the multi-file popup
    char** chosenFiles;          // their paths (malloc'ed, owned here)
    void (*Init)(struct LogWork* record, int panel, int unused, const char* name);
    std::mutex lock; // protects file, columnCount and columns against the receive thread's rows
};

extern struct LogWork LogWork;

// Clears the record (no file, not open, time column 1, start time 0, no columns) and fills the
// operations. Called once at program start.
void LogFile_INIT_POINTERS(void);

// Replaces the column list by the numbers after the first "_" field of name (HelpParseBuf); panel
// and unused are not read. Called by decoding for every "LGFIL" control.
void LogFile_Init(struct LogWork* record, int panel, int unused, const char* name);

// Appends one row for a reply line that begins with "D" while a log runs (receive thread).
void LogFile_AddPoints(struct LogWork* record, const char* line, int length);

// Control callback of a log switch; callbackData is the log record. Returns 0.
int CVICALLBACK MainWorking_BrowseCB(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);
