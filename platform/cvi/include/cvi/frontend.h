#pragma once
// How a front end (the Qt one, the headless one) sits on the user-interface model.
//
// A front end
//  1. supplies the user-interface thread's event loop and its popups (class FrontEnd, installed
//     with setFrontEnd before InitCVIRTEEx);
//  2. observes the model: it registers an observer, builds its widgets from snapshots and then
//     applies the ordered change records (ModelChange) that every change of the model produces;
//  3. reports the user's actions through the input functions (namespace cvi::input), which update
//     the model and run the program's callbacks.
//
// Threads:
//  - FrontEnd::start/stop/runUntil/processPending/showPopup/cancelPopups are called on the
//    user-interface thread; FrontEnd::wake from any thread.
//  - The observer's wake function is called on whatever thread changed the model, right after the
//    change, with no model lock held; it must only schedule work (for example post an event to the
//    GUI thread) and must not block or call back into the model. It is called once each time the
//    observer's queue goes from empty to non-empty.
//  - takeModelChanges and the snapshot functions may be called from any thread.
//  - The input functions run callbacks, so they belong to the user-interface thread; called
//    elsewhere they do nothing and return UIEWrongThread.
// Order: the changes of the whole model carry one increasing sequence number and reach every
// observer in that order, so the changes of one control are never reordered.

#include "cvi/uistate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvi {

// ---- popups -------------------------------------------------------------------------------------
enum class PopupKind { Message, Confirm, FileSelect, MultiFileSelect };

struct PopupRequest {
    PopupKind kind = PopupKind::Message;
    std::string title;
    std::string message;
    // file popups
    std::string defaultDirectory;
    std::string defaultFileSpec; // for example "*.csv"
    std::string fileTypeList;    // for example "csv files(*.csv);all files(*.*)"
    int buttonLabel = VAL_OK_BUTTON;
    bool restrictDirectory = false;
    bool restrictExtension = false;
};

struct PopupReply {
    // Message: acknowledged; Confirm: yes; file popups: a path was chosen.
    bool accepted = false;
    std::vector<std::string> paths; // file popups: the chosen path(s)
};

using PopupAnswer = std::function<void(const PopupReply&)>;

// ---- the front end ------------------------------------------------------------------------------
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // InitCVIRTEEx; false makes it fail.
    virtual bool start() = 0;
    // CloseCVIRTE.
    virtual void stop() = 0;
    // Serves the user-interface thread until done() holds: its window events and the main queue
    // (cvi/mainqueue.h), one posted item at a time, checking done() after each. Nested calls
    // happen (a popup that waits, asked from inside a callback).
    virtual void runUntil(const std::function<bool()>& done) = 0;
    // ProcessSystemEvents: what is pending now, without waiting.
    virtual void processPending() = 0;
    // Any thread: makes a runUntil in progress check done() again.
    virtual void wake() = 0;
    // Shows a popup. answer must be called once, from any thread, either before showPopup returns
    // (a modal dialog) or later; until then the run-time keeps serving the loop with runUntil
    // (a popup asked on the user-interface thread) or the asking thread waits (any other thread).
    // stop() must answer popups still open (as cancelled) so that no caller waits for ever.
    virtual void showPopup(const PopupRequest& request, PopupAnswer answer) = 0;
    // Closes every popup it shows and answers each as cancelled (the program is ending: a
    // termination request from the system). Their askers may have had that answer already.
    virtual void cancelPopups() = 0;
};

// The running front end's window system has gone (its display server ended: the user logged out,
// the server crashed), reported by that front end on the user-interface thread. The run-time stops
// calling it: the headless front end runs in its place until CloseCVIRTE, which stops that one and
// not the front end that has lost its windows. The program gets a termination request
// (cvi/termination.h), so its popups are answered at once and it ends through its own shutdown. A
// front end that is called by the run-time when this returns serves its caller without windows
// (serveMainQueueUntil, runPendingMainThreadWork).
void windowSystemLost();
// The same, reported from inside the window system's library, which ends the process as soon as
// this returns. While RunUserInterface runs and the program has named its loop's epilogue, this
// does not return: it serves the loop without windows until the loop ends, runs the epilogue and
// exits the process with the epilogue's result. Otherwise it stops the termination watch (no thread
// of the run-time is left for the process's end) and returns.
void windowSystemLostForGood();

// Installs the front end InitCVIRTEEx starts; null goes back to the headless one. Call before
// InitCVIRTEEx, on the thread that will be the user-interface thread.
void setFrontEnd(std::shared_ptr<FrontEnd> frontEnd);
std::shared_ptr<FrontEnd> currentFrontEnd();

// Screen size used to centre top-level panels (VAL_AUTO_CENTER); 1920 x 1080 until set.
void setScreenSize(int width, int height);

// Built-in helper for front ends whose loop is the main queue itself: waits for posted work or a
// wake and runs one item at a time until done() holds (the headless front end's runUntil).
void serveMainQueueUntil(const std::function<bool()>& done);

// ---- observation ----------------------------------------------------------------------------------
enum class ChangeKind {
    PanelLoaded,      // panel (its state: panelSnapshot)
    PanelDisplayed,   // panel; a child panel also comes to the front (again when it already shows)
    PanelHidden,      // panel
    PanelDiscarded,   // panel (its controls, children and menu bar are gone with it)
    PanelActivated,   // panel became the active one
    PanelAttribute,   // panel, attribute, value: ATTR_TITLE, ATTR_TOP, ATTR_LEFT, ATTR_HEIGHT,
                      // ATTR_WIDTH, ATTR_SCALE_CONTENTS_ON_RESIZE
    ControlCreated,   // panel, control (its state: controlSnapshot)
    ControlDiscarded, // panel, control
    ControlValue,     // panel, control, value (number or text; a text box: its whole text), index (rings)
    ControlAttribute, // panel, control, attribute, value (int attributes as double)
    TextAppended,     // panel, control, text: appended to a text box; value = its first visible line
    ListChanged,      // panel, control, items, index: a ring's items were replaced
    MenuBarLoaded,    // panel, menuBar (its state: menuBarSnapshot)
    MenuBarDiscarded, // panel, menuBar
    MenuAttribute,    // menuBar, item (menu or item id), attribute, value
    PlotAdded,        // panel, control, plot, plotState
    PlotDeleted,      // panel, control, plot (-1 = all), redraw (VAL_IMMEDIATE_DRAW ...)
    PlotAttribute,    // panel, control, plot, attribute, value
    GraphRefreshed,   // panel, control
    AxisChanged,      // panel, control, axis, axis (mode and manual range)
    GraphAttribute,   // panel, control, attribute, value (ATTR_XFORMAT, ATTR_XAXIS_OFFSET ...)
    CursorAttribute,  // panel, control, cursor (in item), attribute, value
};

struct ModelChange {
    std::uint64_t seq = 0;
    ChangeKind kind = ChangeKind::PanelLoaded;
    int panel = 0;
    int control = 0;
    int attribute = 0;
    int plot = 0;
    int axisIndex = 0;
    int menuBar = 0;
    int item = 0;
    int index = -1;
    int redraw = VAL_NO_DRAW;
    Value value;
    std::string text;
    std::vector<ListItem> items;
    AxisState axis;
    PlotState plotState;
};

// Registers an observer; wake is called as described above. Returns its id.
int addModelObserver(std::function<void()> wake);
// After it returns, wake is neither running nor called again.
void removeModelObserver(int observer);
// Takes every change queued for the observer since the last call, oldest first.
std::vector<ModelChange> takeModelChanges(int observer);
// Sequence number of the latest change made so far.
std::uint64_t currentChangeSeq();

// ---- snapshots ------------------------------------------------------------------------------------
// A panel with all its controls, taken under one lock. Changes with seq <= snapshot.seq are already
// in it.
struct PanelSnapshot {
    std::uint64_t seq = 0;
    PanelState panel;
    std::vector<ControlState> controls; // in panel order
};

std::vector<int> loadedPanels(); // every loaded panel, top-level and child, in loading order
std::optional<PanelSnapshot> panelSnapshot(int panel);
std::optional<ControlState> controlSnapshot(int panel, int control);
std::optional<MenuBarState> menuBarSnapshot(int menuBar);
// The range an axis shows now (its manual range, or under VAL_AUTOSCALE the data's range).
std::optional<AxisState> effectiveAxis(int panel, int graph, int axis);
int activePanel();

// ---- input: the user's actions (user-interface thread) -------------------------------------------
namespace input {
// The user changed the value and completed it: sets it (coerced into the control's range and
// type) and sends EVENT_COMMIT. A button takes std::monostate. Returns the callback's result.
int commitValue(int panel, int control, const Value& value);
// The user chose item index of a ring: selects it and sends EVENT_COMMIT.
int commitIndex(int panel, int control, int index);
// EVENT_COMMIT without a change of value (a command button pressed).
int commit(int panel, int control);
// A key pressed in the control: EVENT_KEYPRESS with the key code to the control's callback, then,
// unless swallowed, to the panel's callback; unless swallowed there too, Esc commits the panel's
// close control (ATTR_CLOSE_CTRL) and a key that is a button's shortcut key (ATTR_SHORTCUT_KEY)
// commits that button, as a dialog's default button takes Enter. Returns 1 when a callback
// swallowed the key or it committed a control (the front end then leaves the key's own effect
// out), else 0.
int pressKey(int panel, int control, int keyCode);
// The input focus moved to control (0: to no control of that panel): EVENT_LOST_FOCUS to the control
// that had it, then EVENT_GOT_FOCUS to the new one.
int moveFocus(int panel, int control);
// The user activated a panel's window: EVENT_LOST_FOCUS to the panel callback of the panel that was
// active, EVENT_GOT_FOCUS to the new one's.
int activatePanel(int panel);
// The close box: EVENT_CLOSE to the panel's callback.
int closePanel(int panel);
// A menu item chosen: its menu callback with the menu bar's panel.
int chooseMenuItem(int menuBar, int item);
// The user moved or resized a window, or scrolled a text box: the model follows, no event.
int reportPanelGeometry(int panel, int top, int left, int height, int width);
int reportFirstVisibleLine(int panel, int control, int line);
} // namespace input

} // namespace cvi
