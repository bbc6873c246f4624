#pragma once
// Threads started with _beginthreadex, and thread ids.
//
// A thread handle is a waitable kernel object that becomes signalled when the thread has ended
// (its function returned or it called _endthreadex), and holds the exit code. The thread owns
// what it needs to run: closing its handle never stops it. When the last handle is closed the
// platform joins a thread that has ended and lets one that still runs finish on its own.
// Every function may be called from any thread.

#include "win/wintypes.h"

#include <cstdint>

using ThreadStartRoutine = unsigned (*)(void* argument);

constexpr unsigned CREATE_SUSPENDED = 0x4; // not offered: _beginthreadex refuses it
constexpr DWORD STILL_ACTIVE = 259;

// Starts start(argument) on a new thread. Returns the thread handle, or 0 with errno set
// (EAGAIN: no resources, EINVAL: no routine or an unsupported flag). threadId, if given,
// receives the new thread's id.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine start, void* argument,
                              unsigned initFlags, unsigned* threadId);

// Ends the calling thread with the exit code; objects on its stack are destroyed on the way out.
// Only for threads started with _beginthreadex.
// It ends the thread by throwing an exception of the platform's own that the thread's entry
// catches: a `catch (...)` between the call and the thread function's start would take it and let
// the thread run on, so code that may call it is kept outside such handlers (a handler for a named
// exception type lets it pass). Nothing may be declared noexcept on the way either.
[[noreturn]] void _endthreadex(unsigned exitCode);

// Exit code of a thread, STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Id of the calling thread (the system's thread id: unique among running threads).
DWORD GetCurrentThreadId();
