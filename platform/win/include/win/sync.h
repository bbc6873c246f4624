#pragma once
// Kernel objects (events, and the objects other services register: threads, comm files),
// waits on them, critical sections and sleeping.
//
// A HANDLE names an entry of one process-wide table; CloseHandle removes the entry, and a wait
// that has already started keeps its object alive until it returns. Every function may be called
// from any thread. Failures set GetLastError (ERROR_INVALID_HANDLE for a handle that is not open).

#include "win/wintypes.h"

#include <memory>
#include <mutex>

// Events. A named event is shared by every CreateEvent of that name in this process: a second
// CreateEvent of an existing name returns a new handle to the same event and sets
// ERROR_ALREADY_EXISTS (its initial state is then ignored).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attrs, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attrs, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits. An auto-reset event that ends a wait is reset by it. WaitForMultipleObjects with
// waitAll FALSE returns WAIT_OBJECT_0 + index of the first signalled object in array order.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);
// Signals toSignal (an event) and waits on toWait as one step: no signal of toWait is missed.
DWORD SignalObjectAndWait(HANDLE toSignal, HANDLE toWait, DWORD milliseconds, BOOL alertable);

BOOL CloseHandle(HANDLE object);

void Sleep(DWORD milliseconds);

// Critical sections: recursive, owned by the thread that entered them.
struct CRITICAL_SECTION {
    std::recursive_mutex* lock = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

namespace platform {

// What other services register in the handle table (threads, comm files ...).
// State that decides whether the object is signalled is changed only under waitLock(), and
// every such change is followed by notifyWaiters().
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called with waitLock() held: whether a wait on this object is satisfied now. When consume
    // is true the waiter takes the object (an auto-reset event resets itself).
    virtual bool signalled(bool consume) = 0;
    // Called (without waitLock) when the last handle to the object is closed.
    virtual void closed() {}
};

std::mutex& waitLock();
void notifyWaiters();

// What completes the operation that an event stands for, when a descriptor's readiness decides
// it (a comm file's event wait). A thread that waits for such an event watches the descriptor
// itself and completes the operation when it is ready, instead of waiting for the source's own
// thread to do it and wake it: one wake-up per completion instead of two.
class WaitSource {
public:
    virtual ~WaitSource() = default;
    // Called without waitLock(): the descriptor to poll for the operation, with the source told
    // that it is being watched; or -1 when there is nothing to watch (then endWatch is not called).
    virtual int beginWatch() = 0;
    // After the poll, without waitLock(): revents as poll reported them for the descriptor.
    virtual void endWatch(short revents) = 0;
};

// Binds an event to the source that completes what it stands for (a binding left from an
// operation that has ended is harmless: beginWatch then has nothing to watch).
void setEventSource(HANDLE event, std::weak_ptr<WaitSource> source);

HANDLE addKernelObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> findKernelObject(HANDLE handle);

template <class T> std::shared_ptr<T> findKernelObjectAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(findKernelObject(handle));
}

} // namespace platform
