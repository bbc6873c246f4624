// Life of the run-time: start, event loop, quit, close; the installed front end.
#include "cvi/mainqueue.h"
#include "cvi/utility.h"
#include "model.h"

#include <atomic>
#include <cstdlib>

namespace cvi {

namespace {
std::mutex frontEndLock; // protects installed and running
// installed is the front end the next InitCVIRTEEx starts. running is the one actually started:
// CloseCVIRTE clears it, and windowSystemLost replaces it with the headless one.
std::shared_ptr<FrontEnd> installed;
std::shared_ptr<FrontEnd> running;

// These are atomics because QuitUserInterface makes no thread check; the loop's predicate reads
// them on the user-interface thread.
std::atomic<bool> quitRequested{false};
std::atomic<int> quitCode{0};

int loopDepth = 0;                    // RunUserInterface calls under way; user-interface thread
std::function<int(int)> loopEpilogue; // user-interface thread
} // namespace

void setFrontEnd(std::shared_ptr<FrontEnd> frontEnd) {
    std::lock_guard<std::mutex> g(frontEndLock);
    installed = std::move(frontEnd);
}

std::shared_ptr<FrontEnd> currentFrontEnd() {
    {
        std::lock_guard<std::mutex> g(frontEndLock);
        if (installed) {
            return installed;
        }
    }
    // With no front end installed, start and the loop use the headless one; it is fetched after
    // the lock is dropped.
    return detail::headlessFrontEnd();
}

void setLoopEpilogue(std::function<int(int)> epilogue) {
    loopEpilogue = std::move(epilogue);
}

// Only acts on the user-interface thread, and only when a windowed front end is running. It swaps
// in the headless front end and then raises a termination request, so the program ends along its
// close path.
void windowSystemLost() {
    if (!onMainThread()) {
        return;
    }
    {
        std::lock_guard<std::mutex> g(frontEndLock);
        auto windowless = detail::headlessFrontEnd();
        if (!running || running == windowless) {
            return;
        }
        windowless->start();
        // The lost front end is not stopped: stopping it would speak to its window system.
        running = std::move(windowless);
    }
    detail::takeTerminationRequest();
}

void windowSystemLostForGood() {
    windowSystemLost();
    if (!onMainThread()) {
        return;
    }
    // Inside a RunUserInterface loop with an epilogue set, the queue is served until the quit
    // posted by the termination request arrives. The process then exits with the epilogue's
    // result, so the outer loop never returns; otherwise only the termination watch is stopped.
    if (loopDepth > 0 && loopEpilogue) {
        serveMainQueueUntil([] { return quitRequested.load(); });
        // As RunUserInterface returns.
        quitRequested = false;
        const std::function<int(int)> epilogue = std::move(loopEpilogue);
        std::exit(epilogue(quitCode.load()));
    }
    detail::stopTerminationWatch();
}

std::shared_ptr<FrontEnd> detail::runningFrontEnd() {
    std::lock_guard<std::mutex> g(frontEndLock);
    return running;
}

void serveMainQueueUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    while (!done()) {
        if (!runOneMainThreadWork()) {
            // Checked again before sleeping, so a done that the last piece of work set ends the
            // loop at once. The 100 ms bound also catches a done set without a wake.
            if (done()) {
                break;
            }
            waitForMainThreadWork(100ms);
        }
    }
}

} // namespace cvi

using namespace cvi;

int InitCVIRTEEx(int, char*[], void*) {
    setMainThread();
    auto fe = currentFrontEnd();
    // On failure running stays unset, so RunUserInterface then returns UIENotInitialised.
    if (!fe->start()) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(frontEndLock);
        running = fe;
    }
    quitRequested = false;
    quitCode = 0;
    detail::allowPopups();
    detail::startTerminationWatch();
    return 1;
}

void CloseCVIRTE(void) {
    // Stopped first, so no termination request posts work that looks at panels while they are
    // discarded.
    detail::stopTerminationWatch();
    {
        detail::Transaction t;
        // Copies are walked because discarding may change panelOrder and menuBars. Only top-level
        // panels (parent 0) are discarded directly.
        std::vector<int> panels = t.m.panelOrder;
        for (int p : panels) {
            detail::Panel* panel = t.panel(p);
            if (panel && panel->s.parent == 0) {
                detail::discardPanelLocked(t, p);
            }
        }
        std::vector<int> bars;
        for (auto& [handle, bar] : t.m.menuBars) {
            bars.push_back(handle);
        }
        for (int b : bars) {
            detail::discardMenuBarLocked(t, b);
        }
        t.m.displayOrder.clear();
    }
    std::shared_ptr<FrontEnd> fe;
    {
        std::lock_guard<std::mutex> g(frontEndLock);
        // Moved out under the lock, so runningFrontEnd returns null from here on; stop then runs
        // with the lock released.
        fe = std::move(running);
    }
    if (fe) {
        fe->stop();
    }
    // Pool functions may still be reading controls; they end on their own stop flags, and a
    // popup they waited on has been answered by the front end's stop.
    cvi::shutdownThreadPool();
    quitRequested = false;
}

int RunUserInterface(void) {
    if (!onMainThread()) {
        return UIEWrongThread;
    }
    auto fe = detail::runningFrontEnd();
    if (!fe) {
        return UIENotInitialised;
    }
    // The depth tells windowSystemLostForGood that a loop is under way.
    ++loopDepth;
    fe->runUntil([] { return quitRequested.load(); });
    --loopDepth;
    // Cleared, so a later RunUserInterface waits for a fresh quit request.
    quitRequested = false;
    return quitCode.load();
}

int QuitUserInterface(int returnCode) {
    // The code is stored before the flag, so a loop that sees the flag reads the code given with
    // it.
    quitCode = returnCode;
    quitRequested = true;
    if (auto fe = detail::runningFrontEnd()) {
        fe->wake();
    }
    // Both are woken: the front end's own wait and a wait inside serveMainQueueUntil.
    wakeMainThread();
    return 0;
}

int ProcessSystemEvents(void) {
    // Called from any other thread, this does nothing and still returns 0.
    if (!onMainThread()) {
        return 0;
    }
    if (auto fe = detail::runningFrontEnd()) {
        fe->processPending();
    }
    return 0;
}
