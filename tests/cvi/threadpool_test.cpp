#include "cvi/mainqueue.h"
#include "cvi/utility.h"

#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Waits (without serving the main queue) until pred holds or the timeout has passed.
template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
    return testsupport::waitUntil(pred, timeout, 1ms);
}

// Serves the main queue, as the event loop does, until pred holds or the timeout has passed.
template <class Pred> bool serveMainUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        cvi::waitForMainThreadWork(20ms);
        cvi::runPendingMainThreadWork();
    }
    return true;
}

struct Completion {
    std::atomic<bool> functionDone{false};
    std::thread::id functionThread;
    bool callbackRan = false;
    std::thread::id callbackThread;
    CmtThreadPoolHandle pool = 0;
    CmtThreadFunctionID id = 0;
    unsigned int event = 0;
    int value = 0;
    void* callbackData = nullptr;
};

int recordAndReturn42(void* data) {
    auto* c = static_cast<Completion*>(data);
    c->functionThread = std::this_thread::get_id();
    c->functionDone.store(true);
    return 42;
}

void recordCompletion(CmtThreadPoolHandle pool, CmtThreadFunctionID id, unsigned int event, int value,
                      void* callbackData) {
    auto* c = static_cast<Completion*>(callbackData);
    c->callbackRan = true;
    c->callbackThread = std::this_thread::get_id();
    c->pool = pool;
    c->id = id;
    c->event = event;
    c->value = value;
    c->callbackData = callbackData;
}

int countUp(void* data) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
    return 0;
}

// Blocks until the gate opens; counts its start and its end.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

int waitAtGate(void* data) {
    auto* g = static_cast<Gate*>(data);
    g->started.fetch_add(1);
    waitFor([&] { return g->open.load(); }, 60s);
    g->finished.fetch_add(1);
    return 0;
}

// Puts a gate function on every worker and waits until all of them have started. The queue is
// served in order and a worker posts a function's completion before it takes the next one, so
// every function scheduled before has then ended and posted what it posts.
bool occupyEveryWorker(Gate& gate) {
    for (int i = 0; i < cvi::kThreadPoolMaxThreads; ++i) {
        if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, waitAtGate, &gate, nullptr) != 0) {
            return false;
        }
    }
    return waitFor([&] { return gate.started.load() == cvi::kThreadPoolMaxThreads; });
}

bool releaseEveryWorker(Gate& gate) {
    gate.open.store(true);
    return waitFor([&] { return gate.finished.load() == gate.started.load(); });
}

} // namespace

// The identification step's use: the function runs on a pool thread, its end is called back on the
// user-interface thread (only when that thread serves its queue) with the function's result.
TEST(ThreadPool, CompletionCallbackRunsOnTheMainThreadWithTheResult) {
    cvi::setMainThread();
    Completion c;
    CmtThreadFunctionID id = 0;
    ASSERT_EQ(CmtScheduleThreadPoolFunctionAdv(DEFAULT_THREAD_POOL_HANDLE, recordAndReturn42, &c,
                                               THREAD_PRIORITY_NORMAL, recordCompletion,
                                               EVENT_TP_THREAD_FUNCTION_END, &c, CmtGetMainThreadID(), &id),
              0);
    EXPECT_GT(id, 0);
    ASSERT_TRUE(waitFor([&] { return c.functionDone.load(); }));
    // The worker posts the callback; nothing runs it until the main queue is served.
    Gate gate;
    ASSERT_TRUE(occupyEveryWorker(gate));
    EXPECT_FALSE(c.callbackRan);
    ASSERT_TRUE(releaseEveryWorker(gate));

    ASSERT_TRUE(serveMainUntil([&] { return c.callbackRan; }));
    EXPECT_EQ(c.callbackThread, std::this_thread::get_id());
    EXPECT_NE(c.functionThread, std::this_thread::get_id());
    EXPECT_EQ(c.pool, DEFAULT_THREAD_POOL_HANDLE);
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.event, EVENT_TP_THREAD_FUNCTION_END);
    EXPECT_EQ(c.value, 42);
    EXPECT_EQ(c.callbackData, &c);
}

TEST(ThreadPool, ASchedulingErrorRunsNothing) {
    cvi::setMainThread();
    std::atomic<int> ran{0};
    EXPECT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, nullptr, nullptr, nullptr),
              UTIL_ERR_BAD_ARGUMENT);
    for (CmtThreadPoolHandle pool : {0, 2, -1}) {
        EXPECT_EQ(CmtScheduleThreadPoolFunction(pool, countUp, &ran, nullptr), UTIL_ERR_BAD_ARGUMENT) << pool;
    }
    // Completion callbacks run on the user-interface thread only.
    Completion c;
    EXPECT_EQ(CmtScheduleThreadPoolFunctionAdv(
                  DEFAULT_THREAD_POOL_HANDLE, recordAndReturn42, &c, THREAD_PRIORITY_NORMAL, recordCompletion,
                  EVENT_TP_THREAD_FUNCTION_END, &c, CmtGetMainThreadID() + 1, nullptr),
              UTIL_ERR_BAD_ARGUMENT);
    Gate gate;
    ASSERT_TRUE(occupyEveryWorker(gate));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(c.functionDone.load());
    ASSERT_TRUE(releaseEveryWorker(gate));
    cvi::runPendingMainThreadWork();
    EXPECT_FALSE(c.callbackRan);
}

// Without the end event in the mask the function runs and nothing is called back.
TEST(ThreadPool, NoCallbackWithoutTheEndEvent) {
    cvi::setMainThread();
    Completion c;
    ASSERT_EQ(CmtScheduleThreadPoolFunctionAdv(DEFAULT_THREAD_POOL_HANDLE, recordAndReturn42, &c,
                                               THREAD_PRIORITY_NORMAL, recordCompletion, 0, &c,
                                               CmtGetMainThreadID(), nullptr),
              0);
    ASSERT_TRUE(waitFor([&] { return c.functionDone.load(); }));
    Gate gate;
    ASSERT_TRUE(occupyEveryWorker(gate));
    cvi::runPendingMainThreadWork();
    EXPECT_FALSE(c.callbackRan);
    ASSERT_TRUE(releaseEveryWorker(gate));
}

TEST(ThreadPool, ManyFunctionsScheduledAtOnceAllRun) {
    constexpr int count = 500;
    std::atomic<int> ran{0};
    std::vector<CmtThreadFunctionID> ids(count);
    std::vector<std::thread> schedulers;
    for (int t = 0; t < 4; ++t) {
        schedulers.emplace_back([&, t] {
            for (int i = t; i < count; i += 4) {
                ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &ran, &ids[i]),
                          0);
            }
        });
    }
    for (auto& s : schedulers) {
        s.join();
    }
    ASSERT_TRUE(waitFor([&] { return ran.load() == count; })) << ran.load();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "function ids repeat";
}

namespace {
struct Extra {
    Gate* gate;
    std::atomic<int> finishedAtStart{-1};
    std::atomic<bool> ran{false};
};

int recordGateAtStart(void* data) {
    auto* e = static_cast<Extra*>(data);
    e->finishedAtStart.store(e->gate->finished.load());
    e->ran.store(true);
    return 0;
}
} // namespace

// The send, receive and spectrum threads run for the whole connection: functions scheduled one
// right after another must each get a worker of their own, up to the pool's size; one more waits
// for a free worker.
TEST(ThreadPool, LongRunningFunctionsEachGetAWorker) {
    Gate gate;
    for (int i = 0; i < cvi::kThreadPoolMaxThreads; ++i) {
        ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, waitAtGate, &gate, nullptr), 0);
    }
    EXPECT_TRUE(waitFor([&] { return gate.started.load() == cvi::kThreadPoolMaxThreads; }))
        << gate.started.load();

    // The one more starts only once a gate function has ended and given back its worker.
    Extra extra{&gate};
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, recordGateAtStart, &extra, nullptr),
              0);
    gate.open.store(true);
    EXPECT_TRUE(waitFor([&] { return extra.ran.load(); }));
    EXPECT_GE(extra.finishedAtStart.load(), 1);
    EXPECT_TRUE(waitFor([&] { return gate.finished.load() == cvi::kThreadPoolMaxThreads; }));
}

namespace {
struct SlowAdv {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    bool callbackRan = false;
};

int slowFunction(void* data) {
    auto* s = static_cast<SlowAdv*>(data);
    s->started.store(true);
    std::this_thread::sleep_for(200ms);
    s->done.store(true);
    return 0;
}

void markCallback(CmtThreadPoolHandle, CmtThreadFunctionID, unsigned int, int, void* data) {
    static_cast<SlowAdv*>(data)->callbackRan = true;
}

struct Rescheduler {
    Gate gate;
    std::atomic<int> rescheduleResult{1};
};

int waitThenReschedule(void* data) {
    auto* r = static_cast<Rescheduler*>(data);
    waitAtGate(&r->gate);
    std::atomic<int> unused{0};
    r->rescheduleResult.store(
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &unused, nullptr));
    return 0;
}
} // namespace

// CloseCVIRTE's shutdown waits for a running function, joins every worker and calls nothing back
// any more; the pool serves again afterwards.
TEST(ThreadPoolShutdown, WaitsForARunningFunctionAndServesAgainAfterwards) {
    cvi::setMainThread();
    SlowAdv s;
    ASSERT_EQ(CmtScheduleThreadPoolFunctionAdv(
                  DEFAULT_THREAD_POOL_HANDLE, slowFunction, &s, THREAD_PRIORITY_NORMAL, markCallback,
                  EVENT_TP_THREAD_FUNCTION_END, &s, CmtGetMainThreadID(), nullptr),
              0);
    ASSERT_TRUE(waitFor([&] { return s.started.load(); }));
    EXPECT_TRUE(cvi::shutdownThreadPool());
    EXPECT_TRUE(s.done.load());
    cvi::runPendingMainThreadWork();
    EXPECT_FALSE(s.callbackRan);

    std::atomic<int> ran{0};
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &ran, nullptr), 0);
    EXPECT_TRUE(waitFor([&] { return ran.load() == 1; }));
    EXPECT_TRUE(cvi::shutdownThreadPool());
}

// Functions that have not started are dropped, and a running function cannot schedule more while
// the pool shuts down.
TEST(ThreadPoolShutdown, DropsQueuedFunctionsAndRefusesNewOnes) {
    Rescheduler r;
    for (int i = 0; i < cvi::kThreadPoolMaxThreads; ++i) {
        ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, waitThenReschedule, &r, nullptr),
                  0);
    }
    ASSERT_TRUE(waitFor([&] { return r.gate.started.load() == cvi::kThreadPoolMaxThreads; }));
    std::atomic<int> queued{0};
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &queued, nullptr), 0);

    // The gate opens once the shutdown refuses new functions; probes scheduled before that wait
    // behind the gates and are dropped with the queue.
    std::atomic<int> probes{0};
    std::thread opener([&] {
        waitFor([&] {
            return CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &probes, nullptr) ==
                   UTIL_ERR_POOL_CLOSING;
        });
        r.gate.open.store(true);
    });
    EXPECT_TRUE(cvi::shutdownThreadPool());
    opener.join();
    EXPECT_EQ(r.gate.finished.load(), cvi::kThreadPoolMaxThreads);
    EXPECT_EQ(queued.load(), 0);
    EXPECT_EQ(probes.load(), 0);
    EXPECT_EQ(r.rescheduleResult.load(), UTIL_ERR_POOL_CLOSING);
}

// A function that does not end (a spectrum run waiting for a command that never goes out) holds up
// the shutdown only for the bound; its thread ends by itself later.
TEST(ThreadPoolShutdown, GivesUpOnAFunctionThatDoesNotEndWithinTheBound) {
    Gate gate;
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, waitAtGate, &gate, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return gate.started.load() == 1; }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(cvi::shutdownThreadPool(300ms));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 10s);

    std::atomic<int> ran{0};
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, countUp, &ran, nullptr), 0);
    EXPECT_TRUE(waitFor([&] { return ran.load() == 1; }));

    gate.open.store(true);
    EXPECT_TRUE(waitFor([&] { return gate.finished.load() == 1; }));
    EXPECT_TRUE(cvi::shutdownThreadPool());
}
