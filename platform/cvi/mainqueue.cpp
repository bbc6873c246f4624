#include "cvi/mainqueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cvi {

namespace {
std::mutex queueLock; // protects queue and woken
std::condition_variable queueCond;
std::deque<std::function<void()>> queue;
bool woken = false;

std::atomic<bool> mainSet{false};
std::thread::id mainId;
} // namespace

void setMainThread() {
    mainId = std::this_thread::get_id();
    mainSet.store(true, std::memory_order_release);
}

bool onMainThread() {
    if (!mainSet.load(std::memory_order_acquire))
        return true;
    return std::this_thread::get_id() == mainId;
}

void postToMainThread(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(queueLock);
        queue.push_back(std::move(fn));
    }
    queueCond.notify_all();
}

int runPendingMainThreadWork() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(queueLock);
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
}

} // namespace cvi
