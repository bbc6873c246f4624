/*
 * A process-wide queue of functions to be run on the user-interface thread. Any thread adds work
 * with postToMainThread. The user-interface thread runs the queued work with
 * runPendingMainThreadWork, which takes the whole batch, or with runOneMainThreadWork, and blocks
 * in waitForMainThreadWork until work arrives, wakeMainThread is called, or the timeout passes.
 * Posting and waking also call the hook set by setMainThreadWakeHook, so a waiter outside
 * waitForMainThreadWork is told as well. setMainThread records the thread that onMainThread
 * compares against.
 */
#include "cvi/mainqueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cvi {

namespace {
std::mutex queueLock; // protects queue and woken
std::condition_variable queueCond;
std::deque<std::function<void()>> queue;
bool woken = false;

std::mutex hookLock; // protects hook
std::shared_ptr<std::function<void()>> hook;

std::atomic<bool> mainSet{false};
std::atomic<std::thread::id> mainId;
// The hook is copied under hookLock and called after the lock is released. A hook that calls
// setMainThreadWakeHook therefore cannot deadlock, and a hook replaced while it runs stays alive
// until it returns.
void callHook() {
    std::shared_ptr<std::function<void()>> h;
    {
        std::lock_guard<std::mutex> g(hookLock);
        h = hook;
    }
    if (h) {
        (*h)();
    }
}
} // namespace

void setMainThread() {
    // The id is stored before the release store of mainSet, so a reader whose acquire load sees
    // true also sees this id.
    mainId = std::this_thread::get_id();
    mainSet.store(true, std::memory_order_release);
}

bool onMainThread() {
    // Before setMainThread, every thread counts as the main thread.
    if (!mainSet.load(std::memory_order_acquire)) {
        return true;
    }
    return std::this_thread::get_id() == mainId.load();
}

void postToMainThread(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(queueLock);
        queue.push_back(std::move(fn));
    }
    queueCond.notify_all();
    callHook();
}

int runPendingMainThreadWork() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(queueLock);
        // The batch is taken under the lock and run outside it, so its functions may post more
        // work. That work waits for the next call. Clearing woken here drops a wake that this
        // drain already answers.
        batch.swap(queue);
        woken = false;
    }
    int n = 0;
    for (auto& fn : batch) {
        fn();
        ++n;
    }
    return n;
}

bool waitForMainThreadWork(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(queueLock);
    // The wait ends on queued work or on a wake with no work. woken is reset so that the next wait
    // blocks again. The return value tells only whether work is queued.
    queueCond.wait_for(g, timeout, [] { return !queue.empty() || woken; });
    woken = false;
    return !queue.empty();
}

void wakeMainThread() {
    {
        std::lock_guard<std::mutex> g(queueLock);
        woken = true;
    }
    queueCond.notify_all();
    callHook();
}

bool runOneMainThreadWork() {
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(queueLock);
        if (queue.empty()) {
            return false;
        }
        // One function is taken under the lock and run after the lock is released, like a batch.
        fn = std::move(queue.front());
        queue.pop_front();
    }
    fn();
    return true;
}

void setMainThreadWakeHook(std::function<void()> h) {
    std::lock_guard<std::mutex> g(hookLock);
    // An empty function clears the hook.
    hook = h ? std::make_shared<std::function<void()>>(std::move(h)) : nullptr;
}

} // namespace cvi
