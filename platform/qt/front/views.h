#pragma once
// Internal: the widgets that mirror the user-interface model.
//
// The Mirror observes the model, builds a PanelView for every loaded panel from its snapshot and
// applies the ordered change records to it; a PanelView holds one ControlView per control.
// Everything here lives on the GUI thread (the user-interface thread). Widgets report the user's
// actions through cvi::input and never write the model otherwise.
//
// Widgets are never deleted while one of the user's actions is being handled: a callback that runs
// from a widget's own signal may serve the loop (a popup) and apply a discard meanwhile, and the
// widget must outlive its handler. Views hide discarded widgets at once and bury them; the loop
// deletes the buried widgets once no user action is in progress.

#include "cvi/frontend.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QMenuBar;
class QAction;
class QScrollArea;
class QWidget;

namespace cviqt {

class PanelView;

// ---- one control ------------------------------------------------------------------------------
class ControlView : public QObject {
public:
    ControlView(PanelView& panel, const cvi::ControlState& state, std::uint64_t seq);
    ~ControlView() override;

    // Cuts the view off its widgets and buries them; the view itself may still be on the stack
    // (its commit waiting in a popup) and is deleted later.
    void retire();

    // Builds the widgets (called once, right after construction).
    void init();
    // Applies one change record of this control.
    void apply(const cvi::ModelChange& change);
    // Draws what waits for a redraw timer now.
    virtual void flush() {}

    int id() const { return s_.id; }
    const cvi::ControlState& state() const { return s_; }
    QWidget* widget() const { return main_; }
    QLabel* labelWidget() const { return label_; }
    // Changes up to this sequence number are already in the state the view was built from.
    std::uint64_t syncedSeq = 0;

protected:
    virtual QWidget* build(QWidget* canvas) = 0;
    // Shows s_'s value in the widget (signals blocked by the caller).
    virtual void showValue() {}
    // Shows s_'s texts, colours, fonts and range (signals blocked by the caller).
    virtual void showLook() {}
    // Lays main_ and any extra widgets out over s_'s rectangle.
    virtual void place();
    // Whether the control draws its label itself (a command button's caption).
    virtual bool drawsOwnLabel() const { return false; }
    // Where the label goes when the control does not draw it.
    virtual QPoint labelPosition() const;
    virtual void appendText(const std::string&) {}
    // The model replaced the whole value (a text box's text was reset, not appended to).
    virtual void textReplaced() {}
    virtual void graphChange(const cvi::ModelChange&) {}

    // The user's actions. After a refused commit the widget shows the model's value again.
    void commitValue(const cvi::Value& value);
    void commitIndex(int index);
    void commitButton();
    // Key presses and focus changes of w reach the model (w: main_ or a part of it).
    void watch(QWidget* w);
    // Whether the front end is applying model changes (no user intent then).
    bool mirroring() const;
    // Widgets besides main_ and the label that belong to the control.
    void addExtra(QWidget* w);
    // Shows the value and look again with signals blocked.
    void refresh();

    bool eventFilter(QObject* watched, QEvent* event) override;

    PanelView& panel_;
    cvi::ControlState s_;
    QWidget* main_ = nullptr;
    QLabel* label_ = nullptr;
    std::vector<QPointer<QWidget>> extras_;

private:
    bool retired_ = false;
    void applyAttribute(int attribute, const cvi::Value& value);
    void showLabel();
    void showVisibility();
    std::vector<QWidget*> parts() const;
};

std::unique_ptr<ControlView> makeControlView(PanelView& panel, const cvi::ControlState& state,
                                             std::uint64_t seq);

// ---- one panel ----------------------------------------------------------------------------------
class Mirror;

class PanelView {
public:
    PanelView(Mirror& mirror, const cvi::PanelSnapshot& snapshot, PanelView* parent);
    ~PanelView();
    // Retires its controls and buries its window; deleted later, as a control view is.
    void retire();
    PanelView(const PanelView&) = delete;
    PanelView& operator=(const PanelView&) = delete;

    int handle() const { return state_.handle; }
    bool topLevel() const { return state_.parent == 0; }
    QWidget* frame() const { return frame_; }   // the window, or the child panel's frame
    QWidget* canvas() const { return canvas_; } // the client area controls sit on
    Mirror& mirror() { return mirror_; }
    PanelView* parentView() const { return parent_; }
    std::uint64_t syncedSeq = 0;

    void setShown(bool shown);
    void activate();
    void applyAttribute(int attribute, const cvi::Value& value);
    void addControl(const cvi::ControlState& state, std::uint64_t seq);
    void removeControl(int id);
    ControlView* control(int id);
    void flush();
    void setMenuBar(const cvi::MenuBarState& bar);
    void removeMenuBar(int bar);
    void menuAttribute(int item, int attribute, const cvi::Value& value);
    int menuBarHandle() const { return menuBar_; }
    // The top-level panel this one lies in (itself when top-level).
    const PanelView* window() const { return parent_ ? parent_->window() : this; }
    // When the window was first shown, in the order of all windows (0: not yet).
    std::uint64_t shownOrder = 0;
    // A child panel's frame stays above the parent's controls.
    void raiseChildren();

    // The window system moved, resized, activated or closed the window.
    void windowGeometryChanged();
    void windowActivated();
    void windowCloseRequested();

private:
    // Asks the window system for the model's geometry.
    void placeFrame();
    // The widget and, once it has one, its window hold the model's geometry.
    bool placed() const;
    // The frame's geometry that the model's panel state asks for (the menu bar above the client
    // area of a top-level panel).
    QRect wantedGeometry() const;
    // The geometry the window is given for it: the wanted one, made smaller and moved onto the
    // screen's free area where it does not lie there with its frame, or the user's own.
    QRect shownGeometry() const;

    Mirror& mirror_;
    PanelView* parent_;
    cvi::PanelState state_;
    QWidget* frame_ = nullptr;
    QWidget* canvas_ = nullptr;
    QScrollArea* scroll_ = nullptr; // a top-level panel's client area, which holds the canvas
    QMenuBar* menu_ = nullptr;
    int menuBar_ = 0;
    std::map<int, QAction*> menuActions_; // menu or item id of the menu bar -> its action
    std::map<int, std::unique_ptr<ControlView>> controls_;
    bool placing_ = false; // set while the front end itself moves or resizes the window
    // The window geometries the front end asked for since the user last moved or resized the
    // window, oldest first: a window manager's late answer to one of them is known by it.
    static constexpr std::size_t kRequestsKept = 16;
    std::vector<QRect> requested_;
    QRect lastShown_; // the geometry the front end last gave the window
    // The user's last move or resize: the model's geometry it made and the window's geometry.
    bool userPlaced_ = false;
    QRect userWanted_, userShown_;
    bool retired_ = false;
};

// ---- the model's mirror -------------------------------------------------------------------------
class Mirror {
public:
    Mirror();
    ~Mirror();
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    // Applies every change queued so far (GUI thread).
    void drain();
    // Applies everything and draws what waits for a timer.
    void syncAll();
    bool applying() const { return applying_ > 0; }

    PanelView* panel(int handle);
    // The user moved the input focus to a control.
    void focusMoved(int panel, int control);
    std::uint64_t nextShownOrder() { return ++shownCount_; }
    // A panel view going away forgets the focus it had.
    void forgetFocus(int panel);

private:
    void apply(const cvi::ModelChange& c);
    void loadPanel(int handle);
    void discardPanel(int handle);

    int observer_ = 0;
    int applying_ = 0;
    std::map<int, std::unique_ptr<PanelView>> panels_;
    int focusPanel_ = 0, focusControl_ = 0;
    std::uint64_t shownCount_ = 0;
};

// ---- deleting widgets safely ---------------------------------------------------------------------
// Held while a user action runs the program's callbacks (GUI thread).
class InputScope {
public:
    InputScope();
    ~InputScope();
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
};
// Hides w and deletes it once no user action is in progress.
void bury(QWidget* w);
// Keeps a retired view until no user action is in progress.
void keepRetired(std::unique_ptr<ControlView> view);
void keepRetired(std::unique_ptr<PanelView> view);
// Deletes the retired views and buried widgets unless a user action is in progress.
void deleteBuried();

// The running mirror, or null (GUI thread).
Mirror* currentMirror();
// Any thread: schedules a drain of the model's changes on the GUI thread; never blocks.
void postModelWake();
// Draws every graph whose plots changed since it was last drawn (GUI thread).
void drawChangedGraphs();

} // namespace cviqt
