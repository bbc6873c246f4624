#pragma once
// The run-time's utility library: the default thread pool, thread-safe variables, starting other
// programs, and the date-and-time clock.
//
// Results: 0 on success, one of the negative UTIL_ERR_ codes below on failure. No exception
// leaves these functions.
//
// Threads:
// - The default thread pool owns at most kThreadPoolMaxThreads worker threads. They are started
//   as work arrives (a function never waits for a thread while fewer than that many are busy) and
//   stay until cvi::shutdownThreadPool, which CloseCVIRTE calls and a static destructor calls
//   again at process exit. The pool serves again after a shutdown: the next schedule starts new
//   workers.
// - CmtScheduleThreadPoolFunction and CmtScheduleThreadPoolFunctionAdv may be called from any
//   thread, pool functions included. A completion callback runs on the user-interface thread: it
//   is posted to that thread's queue (cvi/mainqueue.h) when the function has returned, and runs
//   when that thread next serves the queue (RunUserInterface, ProcessSystemEvents, a waiting
//   popup).
// - Shutdown drops the functions that have not started and posts no further completion callback;
//   it waits for the functions that are running for at most kThreadPoolShutdownWait. A function
//   still running after that keeps its worker thread, which is then no longer joined: it ends by
//   itself when the function returns, or with the process.
// - A thread-safe variable may be used from any thread. CmtGetTSVPtr locks it for the calling
//   thread and may be called again by that thread (each call needs its own CmtReleaseTSVPtr); other
//   threads wait in CmtGetTSVPtr until the holder has released it. Only the holding thread may
//   release it. CmtDiscardTSV waits until no other thread holds the variable; a thread that waits
//   for a discarded variable, or asks for it later, gets UTIL_ERR_INVALID_HANDLE. Handles are never
//   reused.
// - LaunchExecutable, GetCurrentDateTime and Delay may be called from any thread.

#include <chrono>

// Error codes.
constexpr int UTIL_ERR_BAD_ARGUMENT = -1;   // a null pointer, a size below 1, an unknown pool or
                                            // thread id, an empty or badly quoted command line
constexpr int UTIL_ERR_INVALID_HANDLE = -2; // a thread-safe variable that does not exist (never
                                            // created, or discarded)
constexpr int UTIL_ERR_NOT_LOCKED = -3;     // CmtReleaseTSVPtr by a thread that does not hold the
                                            // variable
constexpr int UTIL_ERR_POOL_CLOSING = -4;   // scheduled while the pool is shutting down
constexpr int UTIL_ERR_OUT_OF_MEMORY = -5;  // an allocation failed
constexpr int UTIL_ERR_NO_THREAD = -6;      // no worker thread could be started
constexpr int UTIL_ERR_FILE_NOT_FOUND = -7; // the program (or a folder on its path) does not exist
constexpr int UTIL_ERR_ACCESS_DENIED = -8;  // the file is not an executable program or may not be
                                            // run
constexpr int UTIL_ERR_LAUNCH_FAILED = -9;  // any other failure to start the program

// Thread pool.
using CmtThreadPoolHandle = int;
using CmtThreadFunctionID = int;
using CmtThreadFunctionPtr = int (*)(void* functionData);
// Completion callback: pool, the function's id, the event, the function's return value, the
// callback data.
using ThreadFunctionCallbackPtr = void (*)(CmtThreadPoolHandle poolHandle, CmtThreadFunctionID functionID,
                                           unsigned int event, int value, void* callbackData);

// The only pool there is.
constexpr CmtThreadPoolHandle DEFAULT_THREAD_POOL_HANDLE = 1;

// Event (and event-mask bit) of CmtScheduleThreadPoolFunctionAdv: the function has returned.
constexpr unsigned int EVENT_TP_THREAD_FUNCTION_END = 2;

// Priorities are accepted and ignored: every worker runs at the process's normal priority.
#ifndef THREAD_PRIORITY_NORMAL
#define THREAD_PRIORITY_NORMAL 0
#endif

// Runs fn(data) on a worker thread of the pool. functionID may be null; otherwise it receives the
// id of this run (ids count up from 1 and need not be released).
int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle poolHandle, CmtThreadFunctionPtr fn, void* data,
                                  CmtThreadFunctionID* functionID);

// As CmtScheduleThreadPoolFunction; when the function has returned and callbackEventMask holds
// EVENT_TP_THREAD_FUNCTION_END, callback (if not null) runs on the user-interface thread with that
// event and the function's return value. callbackThreadID must be CmtGetMainThreadID(): completion
// callbacks run only there. Other mask bits are ignored.
int CmtScheduleThreadPoolFunctionAdv(CmtThreadPoolHandle poolHandle, CmtThreadFunctionPtr fn, void* data,
                                     int priority, ThreadFunctionCallbackPtr callback,
                                     unsigned int callbackEventMask, void* callbackData,
                                     unsigned int callbackThreadID, CmtThreadFunctionID* functionID);

// The id of the user-interface thread, the thread that InitCVIRTEEx marks (cvi::setMainThread):
// the process id, which Linux also gives the program's initial thread, on which main runs.
unsigned int CmtGetMainThreadID();

// Thread-safe variables.
using CmtTSVHandle = int;

// Creates a variable of size bytes, all zero. handle receives its handle (never 0).
int CmtNewTSV(int size, CmtTSVHandle* handle);
// Locks the variable for the calling thread and writes its address to *(void**)pointerToPointer
// (pass the address of a pointer of the variable's type).
int CmtGetTSVPtr(CmtTSVHandle handle, void* pointerToPointer);
// Undoes one CmtGetTSVPtr of the calling thread.
int CmtReleaseTSVPtr(CmtTSVHandle handle);
// Frees the variable; its handle is invalid from then on.
int CmtDiscardTSV(CmtTSVHandle handle);

// Starts another program and returns without waiting for it; the program is not a child that
// this process must collect (no zombie is left behind), and it runs in a session of its own, so
// that the end of this process's terminal does not end it. It is started from an argument vector,
// never through a shell, with this process's environment and working folder.
//
// How commandLine becomes the argument vector:
// - a command line that does not begin with a double quote is one path, blanks included, and the
//   program gets no arguments;
// - one that begins with a double quote names the program up to the next double quote; the rest is
//   split at blanks and tabs into arguments, where a pair of double quotes keeps blanks inside one
//   argument (the quotes themselves are dropped). A missing closing quote is UTIL_ERR_BAD_ARGUMENT.
// In the program's path, "\" separates folders as "/" does; a path that ends in ".exe" (any
// letter case) and names no file names the same path without that suffix, as programs are built
// here. A relative path is taken from the working folder; PATH is not searched.
int LaunchExecutable(const char* commandLine);

// The run-time's date-and-time clock: seconds since 1 January 1900, 00:00 UTC, with sub-millisecond
// resolution. It follows the system's wall clock (so it jumps when the system time is set).
int GetCurrentDateTime(double* currentDateTime);

// Sleeps for the given number of seconds (nothing for 0, a negative value, infinity or
// not-a-number). It serves no events while it sleeps.
void Delay(double seconds);

namespace cvi {

// The most worker threads the default pool owns. The control program keeps at most four
// functions running at once (send, receive, spectrum, identification delay); the rest is room.
constexpr int kThreadPoolMaxThreads = 16;
// How long shutdownThreadPool waits for the functions still running.
constexpr std::chrono::milliseconds kThreadPoolShutdownWait{3000};

// Stops the default pool: drops queued functions, waits up to bound for running ones, joins the
// worker threads (see the thread rules above). Returns true when every worker was joined. Called
// by CloseCVIRTE on the user-interface thread; a call from a pool function does nothing and
// returns false.
bool shutdownThreadPool(std::chrono::milliseconds bound = kThreadPoolShutdownWait);

// The processors this process may run on (its CPU affinity set, which `taskset` or a container's
// CPU limit narrows), at least 1: the most threads that can work at once. Any thread.
unsigned usableProcessorCount();

} // namespace cvi
