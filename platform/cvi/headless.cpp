// The headless front end and the driving API tests use.
#include "cvi/headless.h"

#include "cvi/mainqueue.h"
#include "model.h"

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace cvi {

namespace {

// A front end with no window: each popup takes the next scripted reply in queue order, and when
// none is queued it waits in pending_ until a test answers it or it is cancelled.
class HeadlessFrontEnd final : public FrontEnd {
public:
    bool start() override { return true; }

    void stop() override { cancelPending(); }

    void runUntil(const std::function<bool()>& done) override { serveMainQueueUntil(done); }

    void processPending() override { runPendingMainThreadWork(); }

    void wake() override { wakeMainThread(); }

    void showPopup(const PopupRequest& request, PopupAnswer answer) override {
        // Every request goes to history, whether it is answered at once or left waiting.
        std::unique_lock<std::mutex> g(lock_);
        history_.push_back(request);
        if (!scripted_.empty()) {
            PopupReply reply = scripted_.front();
            scripted_.pop_front();
            // The lock is released before answering, so an answer that calls back into this
            // object, for example to queue a reply, does not deadlock on the non-recursive mutex.
            g.unlock();
            answer(reply);
            return;
        }
        pending_.push_back({request, std::move(answer)});
    }

    void cancelPopups() override { cancelPending(); }

    // Waiting popups are answered with empty replies first, then scripted replies and history are
    // dropped.
    void reset() {
        cancelPending();
        std::lock_guard<std::mutex> g(lock_);
        scripted_.clear();
        history_.clear();
    }

    void queue(const PopupReply& reply) {
        std::lock_guard<std::mutex> g(lock_);
        scripted_.push_back(reply);
    }

    std::vector<PopupRequest> pending() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<PopupRequest> out;
        for (auto& p : pending_) {
            out.push_back(p.request);
        }
        return out;
    }

    // Answers the oldest waiting popup outside the lock; false when none waits.
    bool answerOldest(const PopupReply& reply) {
        PopupAnswer answer;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (pending_.empty()) {
                return false;
            }
            answer = std::move(pending_.front().answer);
            pending_.pop_front();
        }
        answer(reply);
        return true;
    }

    std::vector<PopupRequest> history() {
        std::lock_guard<std::mutex> g(lock_);
        return {history_.begin(), history_.end()};
    }

private:
    struct Waiting {
        PopupRequest request;
        PopupAnswer answer;
    };

    // Swaps the waiting list out under the lock and answers each with a default reply afterwards.
    // A popup raised from inside one of those answers lands in the fresh pending_ and is not
    // cancelled here.
    void cancelPending() {
        std::deque<Waiting> waiting;
        {
            std::lock_guard<std::mutex> g(lock_);
            waiting.swap(pending_);
        }
        for (auto& w : waiting) {
            w.answer(PopupReply{});
        }
    }

    std::mutex lock_; // protects scripted_, pending_ and history_
    std::deque<PopupReply> scripted_;
    std::deque<Waiting> pending_;
    std::deque<PopupRequest> history_;
};

// A single function-local instance, built on first use, is shared by install and headlessFrontEnd.
std::shared_ptr<HeadlessFrontEnd> headlessInstance() {
    static auto instance = std::make_shared<HeadlessFrontEnd>();
    return instance;
}

// Runs a user action on the user-interface thread and gives its result.
int onUiThread(std::function<int()> action) {
    // On the user-interface thread the action runs directly, because posting it and then waiting
    // would block that thread on itself.
    if (onMainThread()) {
        return action();
    }
    // The promise is shared so the posted task keeps it alive; get blocks until the user-interface
    // thread has run the action.
    auto done = std::make_shared<std::promise<int>>();
    auto result = done->get_future();
    postToMainThread([done, action = std::move(action)] { done->set_value(action()); });
    return result.get();
}

} // namespace

std::shared_ptr<FrontEnd> detail::headlessFrontEnd() {
    return headlessInstance();
}

namespace headless {

// Resetting before installing keeps replies and history of an earlier test from reaching the next
// one.
void install() {
    headlessInstance()->reset();
    setFrontEnd(headlessInstance());
}

int commit(int panel, int control) {
    return onUiThread([=] { return input::commit(panel, control); });
}

int commitValue(int panel, int control, double value) {
    return onUiThread([=] { return input::commitValue(panel, control, Value{value}); });
}

int commitValue(int panel, int control, const std::string& text) {
    return onUiThread([=] { return input::commitValue(panel, control, Value{text}); });
}

int commitIndex(int panel, int control, int index) {
    return onUiThread([=] { return input::commitIndex(panel, control, index); });
}

int pressKey(int panel, int control, int keyCode) {
    return onUiThread([=] { return input::pressKey(panel, control, keyCode); });
}

int moveFocus(int panel, int control) {
    return onUiThread([=] { return input::moveFocus(panel, control); });
}

int activatePanel(int panel) {
    return onUiThread([=] { return input::activatePanel(panel); });
}

int closePanel(int panel) {
    return onUiThread([=] { return input::closePanel(panel); });
}

int chooseMenuItem(int menuBar, int item) {
    return onUiThread([=] { return input::chooseMenuItem(menuBar, item); });
}

// Searches a snapshot for the first control with that constant name; -1 when the panel is missing
// or nothing matches.
int findControl(int panel, const std::string& constantName) {
    auto snap = panelSnapshot(panel);
    if (!snap) {
        return -1;
    }
    for (auto& c : snap->controls) {
        if (c.constantName == constantName) {
            return c.id;
        }
    }
    return -1;
}

// Menus and their items are searched in order, and the first match wins.
int findMenuItem(int menuBar, const std::string& constantName) {
    auto bar = menuBarSnapshot(menuBar);
    if (!bar) {
        return -1;
    }
    for (auto& m : bar->menus) {
        for (auto& item : m.items) {
            if (item.constantName == constantName) {
                return item.id;
            }
        }
    }
    return -1;
}

void queueAnswer(const PopupReply& reply) {
    headlessInstance()->queue(reply);
}

// An acknowledged message and a confirmation share one reply shape: the flag and no paths.
void queueMessageAck() {
    queueAnswer(PopupReply{true, {}});
}

void queueConfirm(bool yes) {
    queueAnswer(PopupReply{yes, {}});
}

void queueFile(const std::string& path) {
    queueAnswer(PopupReply{true, {path}});
}

void queueFiles(const std::vector<std::string>& paths) {
    queueAnswer(PopupReply{true, paths});
}

// A cancelled file dialog is a false reply with no paths.
void queueFileCancel() {
    queueAnswer(PopupReply{false, {}});
}

std::vector<PopupRequest> pendingPopups() {
    return headlessInstance()->pending();
}

bool answerPending(const PopupReply& reply) {
    return headlessInstance()->answerOldest(reply);
}

std::vector<PopupRequest> popupHistory() {
    return headlessInstance()->history();
}

// Off the user-interface thread this polls every 2 ms. On it, queued work runs one item at a time,
// and when none is queued it waits at most left + 1 ms capped at 5 ms: 3 ms left waits up to 4 ms,
// 40 ms left waits 5 ms. At the deadline the condition is checked one last time.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool serve = onMainThread();
    while (!condition()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return condition();
        }
        if (!serve) {
            std::this_thread::sleep_for(2ms);
        } else if (!runOneMainThreadWork()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            waitForMainThreadWork(std::min<std::chrono::milliseconds>(left + 1ms, 5ms));
        }
    }
    return true;
}

// Does nothing when called from another thread.
void runPending() {
    if (onMainThread()) {
        runPendingMainThreadWork();
    }
}

} // namespace headless

} // namespace cvi
