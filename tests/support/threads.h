#pragma once
// Watching this process's threads through /proc/self/task: a test that must know another thread
// has begun to wait sees it asleep in the system call it waits in, instead of sleeping a while and
// assuming so (which passes on a loaded machine without the wait ever having begun).

#include <chrono>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The calling thread's kernel id.
pid_t threadId();

// The kernel ids of this process's threads now, in ascending order.
std::vector<pid_t> threadIds();

// The ids in after that are not in before (both ascending, as threadIds gives them).
std::vector<pid_t> newThreads(const std::vector<pid_t>& before, const std::vector<pid_t>& after);

// True while thread tid sleeps in one of the system calls given (by number, e.g. SYS_futex).
bool sleepsIn(pid_t tid, std::initializer_list<long> calls);

// Waits until thread tid is seen asleep in one of calls; false when limit passes first or the
// thread has gone. The mutexes, condition variables and events the tests wait on sleep in futex.
bool waitUntilWaiting(pid_t tid, std::initializer_list<long> calls, std::chrono::milliseconds limit);
bool waitUntilWaiting(pid_t tid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// "tid state call" of each thread, for a failure message.
std::string describeThreads(const std::vector<pid_t>& tids);

// True once thread tid no longer exists.
bool threadGone(pid_t tid);

} // namespace testsupport
