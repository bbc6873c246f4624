#pragma once
// The user-interface thread's work queue.
//
// Every callback of the run-time runs on the user-interface thread. Work that starts elsewhere
// (the serial event callback raised by a port's reader thread, the completion callback of a
// thread-pool task, a popup asked for by a worker thread) is posted here and runs when the
// user-interface thread next serves its queue: inside RunUserInterface, ProcessSystemEvents,
// or while a popup waits for the user.
//
// Threads: postToMainThread, wakeMainThread and setMainThreadWakeHook may be called from any
// thread; runPendingMainThreadWork, runOneMainThreadWork and waitForMainThreadWork only from the
// user-interface thread.

#include <chrono>
#include <functional>

namespace cvi {

// Marks the calling thread as the user-interface thread (InitCVIRTEEx does this).
void setMainThread();
// True on the user-interface thread, or when none has been set yet.
bool onMainThread();

// Queues fn; it runs on the user-interface thread, in the order posted.
void postToMainThread(std::function<void()> fn);

// Runs everything queued so far; returns how many items ran.
int runPendingMainThreadWork();

// Waits up to timeout for work to be posted (or for wakeMainThread); returns true if work is queued.
bool waitForMainThreadWork(std::chrono::milliseconds timeout);

// Wakes a waiting user-interface thread without queueing work (for example after QuitUserInterface).
void wakeMainThread();

// Runs the oldest queued item, if any; returns whether one ran. Lets a loop stop between two items
// (QuitUserInterface ends the loop after the current callback).
bool runOneMainThreadWork();

// Called after every postToMainThread and wakeMainThread, on the posting thread, with no lock held:
// a front end whose loop does not wait in waitForMainThreadWork (Qt's) schedules itself from here.
// It must not block. Null removes it.
void setMainThreadWakeHook(std::function<void()> hook);

} // namespace cvi
