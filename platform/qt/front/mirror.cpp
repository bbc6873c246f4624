// The model's mirror: takes the ordered change records and applies them to the panel views.
#include "views.h"

#include <QApplication>
#include <QWidget>

namespace cviqt {

namespace {
int inputDepth = 0;                                        // user actions in progress (GUI thread)
std::vector<QPointer<QWidget>> buried;                     // hidden, waiting to be deleted (GUI thread)
std::vector<std::unique_ptr<ControlView>> retiredControls; // cut off, waiting likewise
std::vector<std::unique_ptr<PanelView>> retiredPanels;
} // namespace

InputScope::InputScope() {
    ++inputDepth;
}

InputScope::~InputScope() {
    --inputDepth;
}

void bury(QWidget* w) {
    if (!w) {
        return;
    }
    w->hide();
    buried.emplace_back(w);
}

void keepRetired(std::unique_ptr<ControlView> view) {
    retiredControls.push_back(std::move(view));
}

void keepRetired(std::unique_ptr<PanelView> view) {
    retiredPanels.push_back(std::move(view));
}

void deleteBuried() {
    if (inputDepth > 0) {
        return;
    }
    // The views first (they touch no widget once retired), then the widgets.
    retiredPanels.clear();
    retiredControls.clear();
    std::vector<QPointer<QWidget>> dead;
    dead.swap(buried);
    // A child dies with its parent; its pointer then reads null.
    for (auto& w : dead) {
        delete w.data();
    }
}

Mirror::Mirror() {
    observer_ = cvi::addModelObserver([] { postModelWake(); });
    // Panels loaded before the front end started are built from their snapshots; the changes
    // queued meanwhile are skipped up to each snapshot's sequence number.
    for (int handle : cvi::loadedPanels()) {
        loadPanel(handle);
    }
    // Child panels stack as the model has them, bottom to top.
    for (const auto& entry : panels_) {
        if (auto snap = cvi::panelSnapshot(entry.first)) {
            for (int child : snap->panel.children) {
                if (PanelView* c = panel(child)) {
                    c->frame()->raise();
                }
            }
        }
    }
}

Mirror::~Mirror() {
    cvi::removeModelObserver(observer_);
    // Children first: their frames belong to their parents' canvases.
    while (!panels_.empty()) {
        auto it = std::prev(panels_.end());
        discardPanel(it->first);
    }
}

PanelView* Mirror::panel(int handle) {
    auto it = panels_.find(handle);
    return it == panels_.end() ? nullptr : it->second.get();
}

void Mirror::drain() {
    std::vector<cvi::ModelChange> changes = cvi::takeModelChanges(observer_);
    if (changes.empty()) {
        return;
    }
    ++applying_;
    for (const auto& c : changes) {
        apply(c);
    }
    --applying_;
    drawChangedGraphs();
}

void Mirror::syncAll() {
    drain();
    for (auto& [handle, p] : panels_) {
        p->flush();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    drain();
    deleteBuried();
}

void Mirror::focusMoved(int panel, int control) {
    if (applying() || (panel == focusPanel_ && control == focusControl_)) {
        return;
    }
    // Focus that comes to an older window while a newer one (a dialog over it) still shows is no
    // move of the dialog's focus: the dialog's control keeps it and gets no lost-focus event.
    PanelView* to = this->panel(panel);
    PanelView* from = this->panel(focusPanel_);
    if (to && from && from->window() != to->window() && from->window()->frame()->isVisible() &&
        from->window()->shownOrder > to->window()->shownOrder) {
        return;
    }
    focusPanel_ = panel;
    focusControl_ = control;
    InputScope scope;
    cvi::input::moveFocus(panel, control);
}

void Mirror::forgetFocus(int panel) {
    if (focusPanel_ == panel) {
        focusPanel_ = 0;
        focusControl_ = 0;
    }
}

void Mirror::loadPanel(int handle) {
    if (panels_.count(handle)) {
        return;
    }
    auto snap = cvi::panelSnapshot(handle);
    if (!snap) {
        return; // discarded since; its PanelDiscarded follows
    }
    PanelView* parent = nullptr;
    if (snap->panel.parent != 0) {
        parent = panel(snap->panel.parent);
        if (!parent) {
            return;
        }
    }
    auto view = std::make_unique<PanelView>(*this, *snap, parent);
    view->syncedSeq = snap->seq;
    PanelView* raw = view.get();
    panels_[handle] = std::move(view);
    if (snap->panel.menuBar) {
        if (auto bar = cvi::menuBarSnapshot(snap->panel.menuBar)) {
            raw->setMenuBar(*bar);
        }
    }
    if (parent) {
        parent->raiseChildren();
    }
    if (snap->panel.visible) {
        raw->setShown(true);
    }
}

void Mirror::discardPanel(int handle) {
    auto it = panels_.find(handle);
    if (it == panels_.end()) {
        return;
    }
    // The model discards children first; should one be left, it goes before its parent.
    std::vector<int> children;
    for (auto& [h, v] : panels_) {
        if (v->parentView() == it->second.get()) {
            children.push_back(h);
        }
    }
    for (int h : children) {
        discardPanel(h);
    }
    it = panels_.find(handle);
    forgetFocus(handle);
    it->second->retire();
    keepRetired(std::move(it->second));
    panels_.erase(it);
}

void Mirror::apply(const cvi::ModelChange& c) {
    using cvi::ChangeKind;
    if (c.kind == ChangeKind::PanelLoaded) {
        loadPanel(c.panel);
        return;
    }
    if (c.kind == ChangeKind::MenuAttribute) {
        for (auto& [h, p] : panels_) {
            if (p->menuBarHandle() == c.menuBar) {
                p->menuAttribute(c.item, c.attribute, c.value);
            }
        }
        return;
    }
    PanelView* p = panel(c.panel);
    if (!p || c.seq <= p->syncedSeq) {
        return;
    }
    switch (c.kind) {
    case ChangeKind::PanelDisplayed:
        p->setShown(true);
        return;
    case ChangeKind::PanelHidden:
        p->setShown(false);
        return;
    case ChangeKind::PanelDiscarded:
        discardPanel(c.panel);
        return;
    case ChangeKind::PanelActivated:
        p->activate();
        return;
    case ChangeKind::PanelAttribute:
        p->applyAttribute(c.attribute, c.value);
        return;
    case ChangeKind::ControlCreated: {
        // The snapshot gives the control and the point in the change order it stands for.
        auto snap = cvi::panelSnapshot(c.panel);
        if (!snap) {
            return;
        }
        for (const auto& s : snap->controls) {
            if (s.id == c.control) {
                p->addControl(s, snap->seq);
                p->raiseChildren();
                break;
            }
        }
        return;
    }
    case ChangeKind::ControlDiscarded:
        if (focusPanel_ == c.panel && focusControl_ == c.control) {
            focusControl_ = 0;
        }
        p->removeControl(c.control);
        return;
    case ChangeKind::MenuBarLoaded:
        if (auto bar = cvi::menuBarSnapshot(c.menuBar)) {
            p->setMenuBar(*bar);
        }
        return;
    case ChangeKind::MenuBarDiscarded:
        p->removeMenuBar(c.menuBar);
        return;
    default:
        break;
    }
    ControlView* v = p->control(c.control);
    if (v && c.seq > v->syncedSeq) {
        v->apply(c);
    }
}

} // namespace cviqt
