#pragma once
// The data log (`LogWork`): a CSV file that a log switch starts and stops, one row per data reply;
// the spectrum files (one CSV file per measured spectrum); the list of files chosen for plotting;
// and opening a file for reading and writing.
//
// Data log: no header, rows appended to what the file holds. A row is the seconds since the run's
// first logged row ("%.0f,", only while the time column is on), then the reply field of each
// non-negative entry of the column list, each followed by "," unless it is the list's last entry,
// then CR LF. Each row is flushed as it is written, so a crash loses at most the row in flight. A
// row is written whole or not at all: one that the file takes only in part (a full disk) is cut
// off again, so the file never holds a torn row nor one glued to the piece of another.
//
// Spectrum file: "%d\n" with the number of points measured, then "%5.2f,%1.2f\n" for every point
// whose x lies within the writer's limits. Lines end with a single line feed.
//
// Threads: rows are added by the receive thread; starting, stopping, closing, the column list and
// the switch callback belong to the user-interface thread. `lock` makes opening and closing the
// file and replacing the column list exclusive with writing a row. open and timeColumn are atomic
// because decoding and the shutdown change them while rows are written. The spectrum-file
// functions and LogFile_OpenFile keep no state and may run on any thread (the spectrum thread
// writes, the user-interface thread reads). The chosen-file list belongs to the user-interface
// thread (and to the shutdown, which releases it).

#include "cvi/userint.h"

#include <atomic>
#include <cstdio>
#include <mutex>

struct LogWork;

// The operations other modules reach the data log through, in this order.
struct LogWorkOperations {
    int (*Close)(struct LogWork* record);
    int (*BeginWork)(struct LogWork* record);
    int (*StopWork)(struct LogWork* record);
    void (*AddPoints)(struct LogWork* record, const char* line, int length);
    void (*Init)(struct LogWork* record, int panel, int unused, const char* name);
};

struct LogWork {
    std::FILE* file;             // the open log file; null when no log runs
    std::atomic<int> open;       // 1 while a log runs
    std::atomic<int> timeColumn; // 1: rows begin with the elapsed seconds; 0 for good once an
                                 // "LGFILE" switch has been decoded
    double startTime;            // clock seconds of the run's first logged row, 0 = not yet
    int columnCount;             // entries of columns in use
    int* columns;                // reply-field numbers to log (a ParseBuf's entries, owned here)
    int chosenCount;             // files chosen with the multi-file popup
    char** chosenFiles;          // their paths (malloc'ed array of malloc'ed texts, owned here)
    LogWorkOperations operations;
    std::mutex lock; // protects file, startTime, columnCount and columns against the rows
};

extern struct LogWork LogWork;

// Clears the record (no file, not open, time column 1, start time 0, no columns, no chosen files)
// and fills the operations. Called once at program start; a file still open is closed.
void LogFile_INIT_POINTERS(void);

// Replaces the column list by the numbers after the first "_" field of name (HelpParseBuf); panel
// and unused are not read. Called by decoding for every "LGFIL" control.
void LogFile_Init(struct LogWork* record, int panel, int unused, const char* name);

// Control callback of a log switch; callbackData is the log record. On commit of a binary switch:
// its on position starts the log (a start that fails puts the switch back to off), any other
// position stops it. Returns 0.
int CVICALLBACK MainWorking_BrowseCB(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);

// Asks for the log file ("New log file") and opens it for appending, creating it when missing.
// 1: the log runs; -1: the popup was cancelled or the file cannot be opened. A log already running
// is closed first.
int LogFile_BeginWork(struct LogWork* record);
// Calls the record's Close operation; returns 1.
int LogFile_StopWork(struct LogWork* record);
// Closes the log when one runs; returns 1.
int LogFile_Close(struct LogWork* record);
// Appends one row for a reply line beginning with "D" while a log runs; anything else is ignored.
// line is not changed. A row that cannot be written whole is lost, no piece of it stays in the
// file, and logging goes on.
void LogFile_AddPoints(struct LogWork* record, const char* line, int length);

// Writes a spectrum file of n points, replacing a file of that name; a point is left out when
// lowerLimit > 0 and x < lowerLimit, or upperLimit > 0 and x > upperLimit. record is not used.
// 1: written; -1: the file cannot be created or written.
int LogFile_OpenWriteDouble(struct LogWork* record, const double* x, const double* y, int n,
                            const char* fileName, int lowerLimit, int upperLimit);
// Reads a spectrum file, keeping the points within the limits (as above). record is not used.
// 1: *x and *y are malloc'ed arrays that the caller releases with free, *count points in them; -1:
// the file is missing, unreadable, 5 bytes or shorter, or holds no count at its beginning; nothing
// is allocated then and *x, *y are null, *count 0. The count is read as "%d" reads it (a count of 0
// or below gives no points) and bounds the points kept. Rows are read as sscanf "%f,%f" reads
// them, in single precision; a row that gives fewer is skipped, and the text after the last line
// feed is not read. Safe to call from several threads at once.
int LogFile_ReadBufToDouble(struct LogWork* record, const char* fileName, double** x, double** y, int* count,
                            int lowerLimit, int upperLimit);

// Opens fileName for reading and writing, creating it when missing, without truncating it,
// positioned at its beginning. Null when it cannot be opened. The caller closes it with fclose.
std::FILE* LogFile_OpenFile(const char* fileName);

// Replaces the chosen-file list through the multi-file popup ("Select Files"); a cancelled popup
// leaves it empty. Returns the popup's result.
int LogFile_OpenMUltipleFiles(struct LogWork* record);
// Releases every chosen path and the array: count 0, no array.
void LogFile_FreeList(struct LogWork* record);

namespace logfile {
// Field k of a reply line of n characters by the reply field rule: the 5 characters from offset
// 1 + 6k when offset 6k + 6 lies inside the line, else the rest of the line from 1 + 6k; empty
// when 1 + 6k is at or beyond the end. Gives the start offset and the length.
void replyField(long long n, long long k, long long* start, long long* length);
// The count at the beginning of a spectrum file's text (NUL-terminated) as sscanf(text, "%d")
// stores it: white space skipped, the digits converted as strtol does, kept in an int. False when
// no number stands there.
bool scanCount(const char* text, int* count);
// One spectrum row, [begin, end) without its line feed, read as sscanf(row, "%f,%f") reads the row
// as a C string (a NUL ends it). True when it gives both numbers, which are then in *x and *y.
bool scanRow(const char* begin, const char* end, float* x, float* y);
// The points of a spectrum file's text (size bytes, NUL-terminated at text[size]): the rows that
// follow each line feed and end with another, read as scanRow reads them, kept when x lies within
// the limits (a limit of 0 or less: none), at most wanted of them, widened into xs and ys.
// Returns their number.
std::size_t scanRows(const char* text, std::size_t size, std::size_t wanted, int lowerLimit, int upperLimit,
                     double* xs, double* ys);
// The sum of y over the same points as scanRows gives, in file order, passing over the points with
// x below from and ending at the first point with x above to: Envelop_CalculateSumYFromTo's sum of
// scanRows' points, without reading the rows after the band.
double sumRows(const char* text, std::size_t size, std::size_t wanted, int lowerLimit, int upperLimit,
               double from, double to);
// Reads a spectrum file as LogFile_ReadBufToDouble does and sums it as sumRows does. 1 with *sum;
// -1 when LogFile_ReadBufToDouble would fail. Safe to call from several threads at once.
int readBandSum(const char* fileName, int lowerLimit, int upperLimit, double from, double to, double* sum);
} // namespace logfile
