/*
 * Emulates Windows events, handles and waits with one mutex and one condition variable. A handle
 * is an integer key into gTable, which holds a shared KernelObject; gHandleCount counts the
 * handles of each object so that CloseHandle calls closed() only when the last one goes. Every
 * signal state is read and changed under gWaitLock, and each change that can make a waiter ready
 * is followed by notifyWaiters, which wakes every waiter to re-check its own predicate. Named
 * events are found through weak pointers, so a name refers to an event only while some handle
 * still holds it. The code here never holds gTableLock and gWaitLock at the same time.
 */
#include "win/sync.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

std::mutex gWaitLock; // protects the signal state of every kernel object
// One condition variable for every waiter: notify_all wakes them all, and each re-runs its
// predicate under gWaitLock and goes back to sleep if its objects are not ready.
std::condition_variable gWaitCond;

std::mutex gTableLock; // protects gTable, gHandleCount, gNamedEvents and gNextHandle
std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> gTable;
std::unordered_map<const KernelObject*, int> gHandleCount;
// Handles start at 0x100 and step by 4, so the first three are 0x100, 0x104 and 0x108; a closed
// handle's value is not handed out again while the counter grows.
std::uintptr_t gNextHandle = 0x100;

class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool initial) : manual(manualReset), state(initial) {}
    bool signalled(bool consume) override {
        if (!state)
            return false;
        // Only a consuming check clears an auto-reset event; a manual-reset event stays signalled
        // until ResetEvent.
        if (consume && !manual)
            state = false;
        return true;
    }
    // Called with the wait lock held.
    void set(bool on) { state = on; }

private:
    const bool manual;
    bool state;
};

// Weak entries do not keep an event alive: once every handle is closed, lock() yields null and the
// next create under that name makes a fresh event.
std::map<std::string, std::weak_ptr<EventObject>> gNamedEvents;

// With a name already in use, this returns a new handle to the existing event, ignores manualReset
// and initialState, and leaves ERROR_ALREADY_EXISTS as the last error.
HANDLE createEvent(bool manualReset, bool initialState, const std::string* name) {
    std::shared_ptr<EventObject> ev;
    bool existed = false;
    if (name != nullptr) {
        std::lock_guard<std::mutex> g(gTableLock);
        auto it = gNamedEvents.find(*name);
        if (it != gNamedEvents.end())
            ev = it->second.lock();
        existed = ev != nullptr;
        if (!existed) {
            ev = std::make_shared<EventObject>(manualReset, initialState);
            gNamedEvents[*name] = ev;
        }
    } else {
        ev = std::make_shared<EventObject>(manualReset, initialState);
    }
    // addKernelObject takes gTableLock itself, so it must run after the guard above has left
    // scope; std::mutex is not recursive.
    HANDLE h = addKernelObject(ev);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// A null result sets ERROR_INVALID_HANDLE, and the callers then return FALSE or WAIT_FAILED.
std::shared_ptr<EventObject> findEvent(HANDLE h) {
    auto ev = findKernelObjectAs<EventObject>(h);
    if (!ev)
        SetLastError(ERROR_INVALID_HANDLE);
    return ev;
}

// Waits with gWaitLock held in lk until ready() or the deadline; returns ready().
template <class Ready> bool waitUntil(std::unique_lock<std::mutex>& lk, DWORD ms, Ready ready) {
    if (ms == INFINITE) {
        gWaitCond.wait(lk, ready);
        return true;
    }
    // wait_for with a predicate returns the predicate's last value, so readiness found right at
    // the deadline still counts as success.
    return gWaitCond.wait_for(lk, std::chrono::milliseconds(ms), ready);
}

// Runs with lk held. result stays WAIT_TIMEOUT unless the predicate succeeds, and because the
// predicate runs under gWaitLock, checking and consuming happen as one step with respect to
// SetEvent and ResetEvent.
DWORD waitMany(std::unique_lock<std::mutex>& lk, const std::vector<std::shared_ptr<KernelObject>>& objs,
               bool waitAll, DWORD ms) {
    DWORD result = WAIT_TIMEOUT;
    auto ready = [&] {
        // Wait-all uses two passes: the first only probes, and only when every object is signalled
        // does the second consume them. With auto-reset A set and B clear, the first pass stops at
        // B and A stays set for other waiters.
        if (waitAll) {
            for (auto& o : objs)
                if (!o->signalled(false))
                    return false;
            for (auto& o : objs)
                o->signalled(true);
            result = WAIT_OBJECT_0;
            return true;
        }
        // Wait-any takes the first signalled object in array order and consumes only that one:
        // with objects 0 and 2 set, the result is WAIT_OBJECT_0 and object 2 stays set.
        for (size_t i = 0; i < objs.size(); ++i) {
            if (objs[i]->signalled(true)) {
                result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
                return true;
            }
        }
        return false;
    };
    // The bool from waitUntil is not needed, because result already holds the outcome.
    waitUntil(lk, ms, ready);
    return result;
}

} // namespace

// Lets other object types change their signal state under the same lock the waiters' predicates
// run under; they follow a change with notifyWaiters.
std::mutex& waitLock() {
    return gWaitLock;
}

// Can be called after the lock is released, as SetEvent does: a waiter that misses the notify
// still sees the new state, since it re-checks under the lock before sleeping.
void notifyWaiters() {
    gWaitCond.notify_all();
}

// The same object may be added more than once; each add bumps its count, and each handle must be
// closed once.
HANDLE addKernelObject(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> g(gTableLock);
    std::uintptr_t id = gNextHandle;
    gNextHandle += 4;
    ++gHandleCount[object.get()];
    gTable.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

// Returns a shared_ptr copy, so the object outlives the wait even if another thread closes the
// handle in the meantime.
std::shared_ptr<KernelObject> findKernelObject(HANDLE handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gTable.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == gTable.end() ? nullptr : it->second;
}

} // namespace platform

using namespace platform;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    // An empty name gives an unnamed event, the same as a null name.
    if (name == nullptr || *name == '\0')
        return createEvent(manualReset, initialState, nullptr);
    std::string n(name);
    return createEvent(manualReset, initialState, &n);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name == nullptr || *name == u'\0')
        return createEvent(manualReset, initialState, nullptr);
    // Names are kept as UTF-16 code units widened into a byte string; they only compare for equality.
    std::string n;
    // Each unit is stored low byte first, so L"ab" becomes "W:" followed by 'a', 0, 'b', 0.
    for (const WCHAR* p = name; *p; ++p) {
        n.push_back(static_cast<char>(*p & 0xFF));
        n.push_back(static_cast<char>(*p >> 8));
    }
    n.insert(0, "W:");
    return createEvent(manualReset, initialState, &n);
}

BOOL SetEvent(HANDLE event) {
    auto ev = findEvent(event);
    if (!ev)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(gWaitLock);
        ev->set(true);
    }
    // Notified outside the lock; the first woken waiter whose predicate consumes an auto-reset
    // event clears it, and the others sleep again.
    notifyWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto ev = findEvent(event);
    if (!ev)
        return FALSE;
    std::lock_guard<std::mutex> g(gWaitLock);
    // No notify is needed, because clearing can never make a waiter ready.
    ev->set(false);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    // With one object and wait-any, the result is WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objs;
    // Every handle is resolved before the wait begins, so one bad handle fails the whole call
    // before any object is consumed.
    for (DWORD i = 0; i < count; ++i) {
        auto o = findKernelObject(objects[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(o));
    }
    // The wait lock is taken only after the table lookups have released gTableLock.
    std::unique_lock<std::mutex> lk(gWaitLock);
    return waitMany(lk, objs, waitAll, milliseconds);
}

DWORD SignalObjectAndWait(HANDLE toSignal, HANDLE toWait, DWORD milliseconds, BOOL) {
    auto ev = findEvent(toSignal);
    auto w = findKernelObject(toWait);
    if (!ev || !w) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Setting, notifying and the first readiness check all happen under one hold of gWaitLock, so
    // no state change by another thread can fall between the signal and the start of the wait. The
    // last argument is ignored.
    std::unique_lock<std::mutex> lk(gWaitLock);
    ev->set(true);
    notifyWaiters();
    return waitMany(lk, {w}, false, milliseconds);
}

BOOL CloseHandle(HANDLE object) {
    std::shared_ptr<KernelObject> obj;
    bool last = false;
    {
        std::lock_guard<std::mutex> g(gTableLock);
        auto it = gTable.find(reinterpret_cast<std::uintptr_t>(object));
        if (it == gTable.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moving the pointer out keeps the object alive past the erase, so closed() runs on a live
        // object even when gTable held its last reference.
        obj = std::move(it->second);
        gTable.erase(it);
        auto c = gHandleCount.find(obj.get());
        if (c != gHandleCount.end() && --c->second == 0) {
            gHandleCount.erase(c);
            last = true;
        }
    }
    // closed() runs outside gTableLock, because it may take other locks or wait for a thread.
    if (last)
        obj->closed();
    // Wakes waiters so that objects whose state changes on close are re-checked.
    notifyWaiters();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // Each critical section owns a heap-allocated recursive mutex: the owning thread may enter
    // again and must leave as many times. Initialize must precede every other call, and Delete
    // must come after the last Leave.
    cs->lock = new std::recursive_mutex;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    cs->lock->lock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return cs->lock->try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    cs->lock->unlock();
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete cs->lock;
    // Nulls the pointer, so a later use fails on a null pointer rather than on freed memory.
    cs->lock = nullptr;
}
