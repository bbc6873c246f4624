/*
 * Provides Windows events, handles and waits for Linux on one mutex and one condition variable,
 * and also lets a wait watch a file descriptor. Handles are integer keys into gTable, with
 * per-object counts so that only the last CloseHandle calls closed(); all signal state changes
 * under gWaitLock and is followed by notifyWaiters. An event can carry a WaitSource: a wait-any on
 * such an event registers the thread's eventfd in gPollers, drops the wait lock and polls both the
 * source's descriptor and that eventfd. notifyWaiters therefore wakes condition-variable waiters
 * and pollers alike. gPollerLock is taken either inside gWaitLock or alone, never the other way
 * round.
 */
#include "win/sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

std::mutex gWaitLock; // protects the signal state of every kernel object
// Shared by every waiter that is not polling; notify_all wakes them all to re-run their own
// predicates.
std::condition_variable gWaitCond;

std::mutex gTableLock; // protects gTable, gHandleCount, gNamedEvents and gNextHandle
std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> gTable;
std::unordered_map<const KernelObject*, int> gHandleCount;
// Handles step by 4 from 0x100, so the first three are 0x100, 0x104 and 0x108.
std::uintptr_t gNextHandle = 0x100;

class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool initial) : manual(manualReset), state(initial) {}
    bool signalled(bool consume) override {
        if (!state) {
            return false;
        }
        // Only a consuming check clears an auto-reset event; wait-all probes first without
        // consuming.
        if (consume && !manual) {
            state = false;
        }
        return true;
    }
    // Called with the wait lock held.
    void set(bool on) { state = on; }
    // Weak, so the event does not keep its source alive; waitMany locks it and polls only while
    // the source still exists.
    std::weak_ptr<WaitSource> source; // guarded by the wait lock

private:
    const bool manual;
    bool state;
};

// Threads that wait by polling a source's descriptor: notifyWaiters wakes them through their
// own eventfd as it wakes the others through the condition variable.
std::mutex gPollerLock;
// The eventfds of the threads that are polling right now; a thread adds its fd before dropping the
// wait lock and removes it after poll returns.
std::vector<int> gPollers;

// One non-blocking eventfd per thread, made the first time a thread needs it and closed when the
// thread ends. When eventfd fails, fd is negative and the poll path is not taken.
struct ThreadWakeFd {
    ThreadWakeFd() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ThreadWakeFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // One read returns and zeroes the whole counter, however many writes were made. On an empty fd
    // the non-blocking read fails with EAGAIN and the loop ends; only EINTR retries.
    static void drain(int fd) {
        std::uint64_t count;
        while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    const int fd;
};

int threadWakeFd() {
    thread_local ThreadWakeFd wake;
    return wake.fd;
}

// Weak entries: once the last handle closes, the name maps to an expired pointer and the next
// create makes a fresh event.
std::map<std::string, std::weak_ptr<EventObject>> gNamedEvents;

// A name already in use yields a new handle to the existing event, ignores the other arguments and
// leaves ERROR_ALREADY_EXISTS as the last error.
HANDLE createEvent(bool manualReset, bool initialState, const std::string* name) {
    std::shared_ptr<EventObject> ev;
    bool existed = false;
    if (name != nullptr) {
        std::lock_guard<std::mutex> g(gTableLock);
        auto it = gNamedEvents.find(*name);
        if (it != gNamedEvents.end()) {
            ev = it->second.lock();
        }
        existed = ev != nullptr;
        if (!existed) {
            ev = std::make_shared<EventObject>(manualReset, initialState);
            gNamedEvents[*name] = ev;
        }
    } else {
        ev = std::make_shared<EventObject>(manualReset, initialState);
    }
    // Runs outside the table guard above, because addKernelObject takes gTableLock itself.
    HANDLE h = addKernelObject(ev);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

std::shared_ptr<EventObject> findEvent(HANDLE h) {
    auto ev = findKernelObjectAs<EventObject>(h);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return ev;
}

// Waits with gWaitLock held in lk until ready() or the deadline; returns ready().
template <class Ready> bool waitUntil(std::unique_lock<std::mutex>& lk, DWORD ms, Ready ready) {
    if (ms == INFINITE) {
        // Untimed wait; it returns only once ready() holds, hence true.
        gWaitCond.wait(lk, ready);
        return true;
    }
    // The predicate's last value is returned, so readiness found at the deadline still counts.
    return gWaitCond.wait_for(lk, std::chrono::milliseconds(ms), ready);
}

DWORD waitMany(std::unique_lock<std::mutex>& lk, const std::vector<std::shared_ptr<KernelObject>>& objs,
               bool waitAll, DWORD ms) {
    DWORD result = WAIT_TIMEOUT;
    // Runs under gWaitLock. Wait-all probes every object before consuming any; wait-any consumes
    // only the first signalled one, so with objects 0 and 2 set it returns WAIT_OBJECT_0 and
    // object 2 stays set.
    auto ready = [&] {
        if (waitAll) {
            for (auto& o : objs) {
                if (!o->signalled(false)) {
                    return false;
                }
            }
            for (auto& o : objs) {
                o->signalled(true);
            }
            result = WAIT_OBJECT_0;
            return true;
        }
        for (size_t i = 0; i < objs.size(); ++i) {
            if (objs[i]->signalled(true)) {
                result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
                return true;
            }
        }
        return false;
    };
    // Ready objects are taken at once, without a source or an eventfd.
    if (ready()) {
        return result;
    }
    std::shared_ptr<WaitSource> source;
    // Only wait-any polls; the first event in array order whose source is still alive is watched,
    // and other objects are seen only through notifyWaiters.
    if (!waitAll) {
        for (auto& o : objs) {
            if (auto* ev = dynamic_cast<EventObject*>(o.get()); ev != nullptr) {
                source = ev->source.lock();
            }
            if (source) {
                break;
            }
        }
    }
    // With no source, or with no eventfd for this thread, the plain condition-variable wait is
    // used.
    const int wakeFd = source ? threadWakeFd() : -1;
    if (wakeFd < 0) {
        waitUntil(lk, ms, ready);
        return result;
    }
    // Watch the source's descriptor, and be woken like any other waiter when an object is set.
    using Clock = std::chrono::steady_clock;
    // For INFINITE the deadline is never used: every check of it is guarded by ms != INFINITE.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(gPollerLock);
            // The thread registers before dropping the wait lock, so a SetEvent made after the
            // unlock still writes to this eventfd and is not missed.
            gPollers.push_back(wakeFd);
        }
        // The lock is not held across beginWatch and poll, so setters and other waiters can go on
        // while this thread blocks.
        lk.unlock();
        // A negative fd means the source has nothing to watch; this is handled after the lock is
        // retaken.
        const int fd = source->beginWatch();
        short revents = 0;
        bool woken = false;
        if (fd >= 0) {
            int timeout = -1;
            if (ms != INFINITE) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                // Rounding up keeps poll from spinning: 0.3 ms left becomes 1 ms, not 0. A
                // deadline already past gives 0, a single non-blocking check.
                timeout = static_cast<int>(std::max<long long>(left, 0));
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, timeout) > 0) {
                revents = fds[0].revents;
                // On a timeout or poll error both stay unset, and revents goes to endWatch as 0.
                woken = fds[1].revents != 0;
            }
        } else {
            // Counted as woken, so an eventfd write made during the registration is drained before
            // the condition-variable fallback.
            woken = true;
        }
        {
            std::lock_guard<std::mutex> g(gPollerLock);
            // The thread's fd is still in the list, since only this thread removes it; removing it
            // under gPollerLock means notifyWaiters no longer writes to it after this point.
            gPollers.erase(std::find(gPollers.begin(), gPollers.end(), wakeFd));
        }
        if (fd >= 0) {
            // endWatch is always paired with a successful beginWatch, and it runs before the wait
            // lock is retaken.
            source->endWatch(revents);
        }
        // A wake-up that comes after the poll has ended leaves the eventfd set: the next poll
        // then returns at once and takes it.
        if (woken) {
            ThreadWakeFd::drain(wakeFd);
        }
        lk.lock();
        // Re-checks under the lock, and consumes the object the same way as the fast path.
        if (ready()) {
            return result;
        }
        if (fd < 0) {
            // Nothing to watch any more: the source's own thread completes it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Waits on the condition variable for the remaining time, rounded up; for example, 2.4
            // ms left gives 3.
            waitUntil(lk, ms == INFINITE ? INFINITE : static_cast<DWORD>(std::max<long long>(left, 0)),
                      ready);
            return result;
        }
        // Otherwise it loops: re-registers, watches again and polls for the remaining time.
        if (ms != INFINITE && Clock::now() >= deadline) {
            return result;
        }
    }
}

} // namespace

std::mutex& waitLock() {
    return gWaitLock;
}

// Writes 1 to each polling thread's eventfd; writes add to the counter, so several notifies before
// one drain still leave a single readable event. gPollerLock keeps the list steady while writing.
void notifyWaiters() {
    gWaitCond.notify_all();
    std::lock_guard<std::mutex> g(gPollerLock);
    const std::uint64_t one = 1;
    for (int fd : gPollers) {
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

// Non-event and unknown handles are ignored without setting an error. The source is stored under
// gWaitLock because waitMany reads it under that lock.
void setEventSource(HANDLE event, std::weak_ptr<WaitSource> source) {
    auto ev = findKernelObjectAs<EventObject>(event);
    if (!ev) {
        return;
    }
    std::lock_guard<std::mutex> g(gWaitLock);
    ev->source = std::move(source);
}

HANDLE addKernelObject(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> g(gTableLock);
    std::uintptr_t id = gNextHandle;
    // Step of 4, as described at gNextHandle.
    gNextHandle += 4;
    ++gHandleCount[object.get()];
    gTable.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

// Returns a shared copy, so an object in a wait outlives a concurrent CloseHandle.
std::shared_ptr<KernelObject> findKernelObject(HANDLE handle) {
    std::lock_guard<std::mutex> g(gTableLock);
    auto it = gTable.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == gTable.end() ? nullptr : it->second;
}

} // namespace platform

using namespace platform;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    // An empty name gives an unnamed event.
    if (name == nullptr || *name == '\0') {
        return createEvent(manualReset, initialState, nullptr);
    }
    std::string n(name);
    return createEvent(manualReset, initialState, &n);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name == nullptr || *name == u'\0') {
        return createEvent(manualReset, initialState, nullptr);
    }
    // Names are kept as UTF-16 code units widened into a byte string; they only compare for equality.
    std::string n;
    // Low byte first: L"ab" becomes "W:" followed by 'a', 0, 'b', 0.
    for (const WCHAR* p = name; *p; ++p) {
        n.push_back(static_cast<char>(*p & 0xFF));
        n.push_back(static_cast<char>(*p >> 8));
    }
    n.insert(0, "W:");
    return createEvent(manualReset, initialState, &n);
}

BOOL SetEvent(HANDLE event) {
    auto ev = findEvent(event);
    if (!ev) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(gWaitLock);
        ev->set(true);
    }
    // Outside the wait lock; it takes gPollerLock itself.
    notifyWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto ev = findEvent(event);
    if (!ev) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(gWaitLock);
    // No notify is needed, because clearing cannot make any waiter ready.
    ev->set(false);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objs;
    // Every handle is resolved first, so one bad handle fails the call before anything is
    // consumed.
    for (DWORD i = 0; i < count; ++i) {
        auto o = findKernelObject(objects[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(o));
    }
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
    // Setting and the first readiness check happen under one hold of gWaitLock. notifyWaiters runs
    // here with the wait lock held, the wait-then-poller lock order. The last argument is ignored.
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
        // Moving out keeps the object alive until closed() has run.
        obj = std::move(it->second);
        gTable.erase(it);
        auto c = gHandleCount.find(obj.get());
        if (c != gHandleCount.end() && --c->second == 0) {
            gHandleCount.erase(c);
            last = true;
        }
    }
    // Runs outside gTableLock, since closed() may take the wait lock or wait for a thread.
    if (last) {
        obj->closed();
    }
    notifyWaiters();
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // A recursive mutex owned by the section: the owning thread may re-enter and must leave as
    // many times.
    cs->lock = new std::recursive_mutex;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    cs->lock->lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    cs->lock->unlock();
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete cs->lock;
    cs->lock = nullptr;
}
