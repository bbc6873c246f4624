#include "win/thread.h"

#include "win/sync.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;

// Thrown by _endthreadex and caught by the thread's entry: unwinding runs the destructors of
// everything on the ending thread's stack.
struct ThreadExit {
    unsigned code;
};

class ThreadObject : public KernelObject {
public:
    ~ThreadObject() override {
        // Only reached once the thread has let go of its own reference, i.e. it is ending.
        if (worker.joinable()) {
            worker.detach();
        }
    }
    bool signalled(bool) override { return ended; }
    void closed() override {
        bool done;
        {
            std::lock_guard<std::mutex> g(waitLock());
            done = ended;
        }
        if (!worker.joinable()) {
            return;
        }
        if (done && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        } else {
            worker.detach();
        }
    }

    std::thread worker;
    // Both under waitLock().
    bool ended = false;
    unsigned exitCode = STILL_ACTIVE;
};

// Marks the thread ended when the thread's last thread-local object goes, after the thread
// function and every thread-local constructed later (pending I/O of the thread among them).
struct EndMark {
    std::shared_ptr<ThreadObject> self;
    unsigned code = 0;
    ~EndMark() {
        if (!self) {
            return;
        }
        // Notified under the lock, so that whoever takes the lock next is ordered after this
        // thread's last use of the shared wait state (a detached thread may end at process exit).
        std::lock_guard<std::mutex> g(waitLock());
        self->exitCode = code;
        self->ended = true;
        notifyWaiters();
    }
};
thread_local EndMark endMark;

} // namespace

std::uintptr_t _beginthreadex(void*, unsigned, ThreadStartRoutine start, void* argument, unsigned initFlags,
                              unsigned* threadId) {
    if (start == nullptr || (initFlags & CREATE_SUSPENDED) != 0) {
        errno = EINVAL;
        return 0;
    }
    auto obj = std::make_shared<ThreadObject>();
    // The id is known only on the new thread; the creator waits for it so that it is valid on return.
    std::mutex idLock; // protects id and idSet
    std::condition_variable idCond;
    unsigned id = 0;
    bool idSet = false;
    // The handle is made before the thread runs, so a thread that ends at once is still waitable.
    HANDLE handle = addKernelObject(obj);
    try {
        obj->worker = std::thread([obj, start, argument, &idLock, &idCond, &id, &idSet]() mutable {
            endMark.self = obj;
            {
                // Notified under the lock: the creator's condition variable ends with its call.
                std::lock_guard<std::mutex> g(idLock);
                id = GetCurrentThreadId();
                idSet = true;
                idCond.notify_one();
            }
            obj.reset();
            unsigned code;
            try {
                code = start(argument);
            } catch (const ThreadExit& e) {
                code = e.code;
            }
            endMark.code = code;
        });
    } catch (const std::system_error&) {
        CloseHandle(handle);
        errno = EAGAIN;
        return 0;
    }
    std::unique_lock<std::mutex> lk(idLock);
    idCond.wait(lk, [&] { return idSet; });
    if (threadId != nullptr) {
        *threadId = id;
    }
    return reinterpret_cast<std::uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode) {
    throw ThreadExit{exitCode};
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = findKernelObjectAs<ThreadObject>(thread);
    if (!t || exitCode == nullptr) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(waitLock());
    *exitCode = t->ended ? t->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // Asked for on every trace-log line: one system call per thread, not one per line.
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}
