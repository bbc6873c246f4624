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

// Control callback of a log switch; callbackData is the log record. Returns 0.
int CVICALLBACK MainWorking_BrowseCB(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);

// ---- spectrum files --------------------------------------------------------------------------------
// Writes a spectrum file (count line, then the points within the limits; a limit of 0 or less is
// none). record is not read. 1 written, -1 the file cannot be created. Any thread.
int LogFile_OpenWriteDouble(struct LogWork* record, const double* x, const double* y, int count,
                            const char* fileName, int lower, int upper);
// Reads a spectrum file within the limits into two arrays the caller releases with free(). record
// is not read. 1 read; -1 (nothing allocated) when the file is missing, holds 5 bytes or fewer or
// has no count line. Any thread.
int LogFile_ReadBufToDouble(struct LogWork* record, const char* fileName, double** x, double** y, int* count,
                            int lower, int upper);
// Releases the chosen-file list: every path and the array; count 0.
void LogFile_FreeList(struct LogWork* record);
