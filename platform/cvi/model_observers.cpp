// The model's lock, the change records for the observers, and the snapshots front ends build from.
#include "model.h"

#include <algorithm>

namespace cvi::detail {

namespace {
// Held while an observer's wake function runs, so that removeModelObserver can wait for it.
std::mutex notifyLock; // protects ObserverWake::removed and serialises wake calls
} // namespace

// A function-local static is built once on first use, and every Transaction works on this one
// model.
Model& model() {
    static Model instance;
    return instance;
}

// The guard holds the model lock for the Transaction's whole life, so each public call that opens
// one sees and changes the model atomically.
Transaction::Transaction() : m(model()), guard_(m.lock) {}

Transaction::~Transaction() {
    // The model lock is released before any wake runs, so a wake function can open its own
    // Transaction (for example through takeModelChanges) without deadlocking.
    guard_.unlock();
    if (toWake_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> g(notifyLock);
    for (auto& w : toWake_) {
        // An observer removed after its change was recorded is skipped here through the shared
        // flag.
        if (!w->removed && w->wake) {
            w->wake();
        }
    }
}

void Transaction::record(ModelChange c) {
    // One sequence counts all changes. Each observer queues its own copy, but it is woken only
    // once until takeModelChanges clears signalled: three records before a take give one wake and
    // three queued changes.
    c.seq = ++m.seq;
    for (auto& o : m.observers) {
        o.queue.push_back(c);
        if (!o.signalled) {
            o.signalled = true;
            toWake_.push_back(o.wake);
        }
    }
}

Panel* Transaction::panel(int handle) {
    auto it = m.panels.find(handle);
    return it == m.panels.end() ? nullptr : &it->second;
}

Control* Transaction::control(int panel, int id) {
    Panel* p = this->panel(panel);
    if (!p) {
        return nullptr;
    }
    auto it = p->controls.find(id);
    return it == p->controls.end() ? nullptr : &it->second;
}

Control* Transaction::control(int panel, int id, int& error) {
    Control* c = control(panel, id);
    if (!c) {
        // This tells a missing panel apart from an existing panel that lacks the control.
        error = this->panel(panel) ? UIEControlInvalid : UIEPanelInvalid;
    }
    return c;
}

Control* Transaction::controlToRead(int panel, int id, const void* value, int& error) {
    // A null output wins over invalid handles.
    if (!value) {
        error = UIENullPointer;
        return nullptr;
    }
    return control(panel, id, error);
}

ModelChange change(ChangeKind kind, int panel, int control) {
    ModelChange c;
    c.kind = kind;
    c.panel = panel;
    c.control = control;
    return c;
}

} // namespace cvi::detail

namespace cvi {

using detail::Transaction;

int addModelObserver(std::function<void()> wake) {
    Transaction t;
    detail::Observer o;
    // Ids come from a counter and are not reused after removal.
    o.id = t.m.nextObserver++;
    o.wake = std::make_shared<detail::ObserverWake>();
    o.wake->wake = std::move(wake);
    t.m.observers.push_back(std::move(o));
    return t.m.observers.back().id;
}

void removeModelObserver(int observer) {
    std::shared_ptr<detail::ObserverWake> w;
    {
        Transaction t;
        auto& obs = t.m.observers;
        auto it = std::find_if(obs.begin(), obs.end(), [&](auto& o) { return o.id == observer; });
        if (it == obs.end()) {
            return;
        }
        w = it->wake;
        obs.erase(it);
    }
    // Wakes run under notifyLock, so this waits for a running wake to finish, and once the flag is
    // set no later wake of this observer fires. Unknown ids return earlier without effect.
    std::lock_guard<std::mutex> g(detail::notifyLock);
    w->removed = true;
}

std::vector<ModelChange> takeModelChanges(int observer) {
    Transaction t;
    for (auto& o : t.m.observers) {
        if (o.id == observer) {
            std::vector<ModelChange> out(std::make_move_iterator(o.queue.begin()),
                                         std::make_move_iterator(o.queue.end()));
            o.queue.clear();
            // Clearing signalled lets the next recorded change wake this observer again. An
            // unknown id gets an empty vector.
            o.signalled = false;
            return out;
        }
    }
    return {};
}

std::uint64_t currentChangeSeq() {
    Transaction t;
    return t.m.seq;
}

std::vector<int> loadedPanels() {
    Transaction t;
    return t.m.panelOrder;
}

std::optional<PanelSnapshot> panelSnapshot(int panel) {
    Transaction t;
    detail::Panel* p = t.panel(panel);
    if (!p) {
        return std::nullopt;
    }
    PanelSnapshot s;
    // The sequence lets a front end drop queued changes it already sees in this snapshot. Controls
    // are listed in controlOrder, which addControlLocked keeps in step with controls.
    s.seq = t.m.seq;
    s.panel = p->s;
    for (int id : p->s.controlOrder) {
        s.controls.push_back(p->controls.at(id).s);
    }
    return s;
}

std::optional<ControlState> controlSnapshot(int panel, int control) {
    Transaction t;
    detail::Control* c = t.control(panel, control);
    if (!c) {
        return std::nullopt;
    }
    return c->s;
}

std::optional<MenuBarState> menuBarSnapshot(int menuBar) {
    Transaction t;
    auto it = t.m.menuBars.find(menuBar);
    if (it == t.m.menuBars.end()) {
        return std::nullopt;
    }
    return it->second.s;
}

int activePanel() {
    Transaction t;
    return t.m.activePanel;
}

void setScreenSize(int width, int height) {
    Transaction t;
    // Zero or negative sizes are ignored and leave the previous screen size.
    if (width > 0 && height > 0) {
        t.m.screenWidth = width;
        t.m.screenHeight = height;
    }
}

} // namespace cvi
