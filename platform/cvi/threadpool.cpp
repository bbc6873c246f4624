// The default thread pool of the utility library.
//
// One generation of workers is a Pool; a shutdown closes the current generation and the next
// schedule starts a new one. Each worker holds its generation alive, so a worker left running
// after the shutdown bound never touches freed state.
#include "cvi/utility.h"

#include "cvi/mainqueue.h"
#include "win/systrace.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

struct Task {
    CmtThreadFunctionPtr fn = nullptr;
    void* data = nullptr;
    CmtThreadFunctionID id = 0;
    ThreadFunctionCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
};

struct Worker {
    std::thread thread;
    bool exited = false;
};

struct Pool {
    std::mutex lock; // protects every field below
    std::condition_variable workReady;
    std::condition_variable stateChanged; // a worker became free or exited
    std::deque<Task> queue;
    std::list<Worker> workers; // stable addresses: each worker marks its own entry
    int idle = 0;
    int busy = 0;
    int live = 0;
    bool closing = false;
};

std::mutex poolsLock; // protects current, shuttingDown and nextId
std::shared_ptr<Pool> current;
bool shuttingDown = false;
CmtThreadFunctionID nextId = 1;

thread_local bool inPoolWorker = false;

void workerLoop(std::shared_ptr<Pool> pool, Worker* self) {
    inPoolWorker = true;
    std::unique_lock<std::mutex> g(pool->lock);
    for (;;) {
        ++pool->idle;
        pool->workReady.wait(g, [&] { return pool->closing || !pool->queue.empty(); });
        --pool->idle;
        if (pool->closing) {
            break;
        }
        Task task = pool->queue.front();
        pool->queue.pop_front();
        ++pool->busy;
        g.unlock();

        const int value = task.fn(task.data);

        g.lock();
        --pool->busy;
        // Posted under the pool lock so that no completion slips in after shutdown has begun.
        if (task.callback && !pool->closing) {
            cvi::postToMainThread([task, value] {
                task.callback(DEFAULT_THREAD_POOL_HANDLE, task.id, EVENT_TP_THREAD_FUNCTION_END, value,
                              task.callbackData);
            });
        }
        pool->stateChanged.notify_all();
    }
    self->exited = true;
    --pool->live;
    pool->stateChanged.notify_all();
}

// Joins the pool at process exit if CloseCVIRTE did not.
struct ExitGuard {
    ~ExitGuard() { cvi::shutdownThreadPool(); }
};

int schedule(CmtThreadPoolHandle poolHandle, CmtThreadFunctionPtr fn, void* data,
             ThreadFunctionCallbackPtr callback, void* callbackData, CmtThreadFunctionID* functionID) {
    if (poolHandle != DEFAULT_THREAD_POOL_HANDLE || fn == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    static ExitGuard exitGuard;

    std::lock_guard<std::mutex> pg(poolsLock);
    if (shuttingDown) {
        return UTIL_ERR_POOL_CLOSING;
    }
    try {
        if (!current) {
            current = std::make_shared<Pool>();
        }
        Pool& pool = *current;
        std::lock_guard<std::mutex> g(pool.lock);
        const CmtThreadFunctionID id = nextId++;
        pool.queue.push_back(Task{fn, data, id, callback, callbackData});
        // Every queued function must find a worker of its own while the pool has room: the
        // program's long-running functions would otherwise hold up the ones queued behind them.
        if (static_cast<int>(pool.queue.size()) > pool.idle &&
            static_cast<int>(pool.workers.size()) < cvi::kThreadPoolMaxThreads) {
            Worker& w = pool.workers.emplace_back();
            try {
                w.thread = std::thread(workerLoop, current, &w);
                ++pool.live;
            } catch (const std::system_error& e) {
                pool.workers.pop_back();
                platform::sysTrace("CmtScheduleThreadPoolFunction", "std::thread", e.code().value());
                if (pool.workers.empty()) {
                    pool.queue.pop_back();
                    return UTIL_ERR_NO_THREAD;
                }
            }
        }
        pool.workReady.notify_one();
        if (functionID) {
            *functionID = id;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return UTIL_ERR_OUT_OF_MEMORY;
    }
}

} // namespace

int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle poolHandle, CmtThreadFunctionPtr fn, void* data,
                                  CmtThreadFunctionID* functionID) {
    return schedule(poolHandle, fn, data, nullptr, nullptr, functionID);
}

int CmtScheduleThreadPoolFunctionAdv(CmtThreadPoolHandle poolHandle, CmtThreadFunctionPtr fn, void* data,
                                     int /*priority*/, ThreadFunctionCallbackPtr callback,
                                     unsigned int callbackEventMask, void* callbackData,
                                     unsigned int callbackThreadID, CmtThreadFunctionID* functionID) {
    if (callback && (callbackEventMask & EVENT_TP_THREAD_FUNCTION_END) &&
        callbackThreadID != CmtGetMainThreadID()) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    if (!(callbackEventMask & EVENT_TP_THREAD_FUNCTION_END)) {
        callback = nullptr;
    }
    return schedule(poolHandle, fn, data, callback, callbackData, functionID);
}

namespace cvi {

bool shutdownThreadPool(std::chrono::milliseconds bound) {
    if (inPoolWorker) {
        return false;
    }
    std::shared_ptr<Pool> pool;
    {
        std::lock_guard<std::mutex> pg(poolsLock);
        if (shuttingDown) {
            return false;
        }
        pool.swap(current);
        if (!pool) {
            return true;
        }
        shuttingDown = true;
    }

    std::list<Worker> joinable;
    bool allJoined = true;
    {
        std::unique_lock<std::mutex> g(pool->lock);
        pool->closing = true;
        pool->queue.clear();
        pool->workReady.notify_all();
        pool->stateChanged.wait_for(g, bound, [&] { return pool->busy == 0; });
        // Idle workers leave at once; only those still inside a function stay.
        pool->stateChanged.wait(g, [&] { return pool->live == pool->busy; });
        for (auto it = pool->workers.begin(); it != pool->workers.end();) {
            if (it->exited) {
                auto next = std::next(it);
                joinable.splice(joinable.end(), pool->workers, it);
                it = next;
            } else {
                // Its entry stays in the pool, which the worker keeps alive.
                it->thread.detach();
                allJoined = false;
                ++it;
            }
        }
    }
    if (!allJoined) {
        platform::sysTraceMsg("shutdownThreadPool", "a pool function is still running; its thread is left");
    }
    for (auto& w : joinable) {
        w.thread.join();
    }

    std::lock_guard<std::mutex> pg(poolsLock);
    shuttingDown = false;
    return allJoined;
}

} // namespace cvi
