#pragma once
// Internal: the user-interface model's records, its lock and the recording of changes.
//
// Threads: every record below is protected by Model::lock. A function that changes the model takes a
// Transaction, which holds the lock, queues the change records for the observers and, when it ends,
// releases the lock and then wakes the observers whose queues became non-empty. Callbacks are never
// called while a Transaction is alive.

#include "cvi/frontend.h"
#include "cvi/uistate.h"
#include "datatype_range.h"

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cvi::detail {

struct Control {
    ControlState s;
    // The rectangle before rounding, so that repeated scaling with the panel does not drift.
    double exactTop = 0, exactLeft = 0, exactHeight = 0, exactWidth = 0;
};

struct Panel {
    PanelState s;
    std::map<int, Control> controls;
    int nextControlId = 1;
    int focusControl = 0;
};

struct MenuBar {
    MenuBarState s;
    int nextId = 1;
};

struct ObserverWake {
    std::function<void()> wake;
    bool removed = false; // guarded by the notify lock (model_observers.cpp)
};

struct Observer {
    int id = 0;
    std::deque<ModelChange> queue;
    bool signalled = false; // wake called since the queue was last emptied
    std::shared_ptr<ObserverWake> wake;
};

struct Model {
    std::mutex lock; // protects every member below
    std::map<int, Panel> panels;
    std::vector<int> panelOrder; // loading order
    int nextPanel = 1;
    std::map<int, MenuBar> menuBars;
    int nextMenuBar = 1;
    int activePanel = 0;
    std::vector<int> displayOrder; // top-level panels in the order they were first displayed
    int screenWidth = 1920, screenHeight = 1080;
    std::uint64_t seq = 0;
    std::vector<Observer> observers;
    int nextObserver = 1;
};

Model& model();

class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Model& m;
    void record(ModelChange change);

    Panel* panel(int handle);
    Control* control(int panel, int id);
    // The same, and when there is no such control, null with error set: UIEPanelInvalid when the
    // panel does not exist, UIEControlInvalid when it has no such control.
    Control* control(int panel, int id, int& error);
    // The same for a read into value: also null, with error UIENullPointer, when value is null.
    Control* controlToRead(int panel, int id, const void* value, int& error);

private:
    std::unique_lock<std::mutex> guard_;
    std::vector<std::shared_ptr<ObserverWake>> toWake_;
};

// Runs op(t, control) under the model's lock on the control of the kind style; a control of
// another kind gives wrongKind, a panel or control that does not exist its error. The preamble of
// the library's functions that work on one kind of control (graphs, rings).
template <class Op> int withControlOfKind(int panel, int control, int style, int wrongKind, Op op) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    if (c->s.style != style) {
        return wrongKind;
    }
    return op(t, *c);
}

// Helpers shared by the model's files (callers hold a Transaction).
bool isTextKind(int style);             // string, text box, text message
bool holdsValue(const ControlState& c); // every kind but buttons, graphs and decorations
bool isStringValued(const ControlState& c);
bool isOnOffKind(int style); // toggle, check box, binary switch, LED
double coerceToType(int dataType, double v);
double coerceNumber(const ControlState& c, double v);
void setDataType(ControlState& c, int dataType);
int totalLines(const ControlState& c);
int visibleLines(const ControlState& c);
void initControlDefaults(ControlState& c, int style);
void placeDefaultLabel(ControlState& c); // after the rectangle is set
void moveControl(Control& c, int top, int left);
void resizePanelContents(Panel& p, int newHeight, int newWidth);
int centredTop(const Model& m, const Panel& p);
int centredLeft(const Model& m, const Panel& p);
void discardPanelLocked(Transaction& t, int handle);
void discardMenuBarLocked(Transaction& t, int handle);
int addControlLocked(Transaction& t, Panel& p, ControlState state);

ModelChange change(ChangeKind kind, int panel, int control = 0);

// Value changes shared by the program's calls and the user's input (callers hold a Transaction).
void recordValue(Transaction& t, int panel, const ControlState& c);
void recordAttribute(Transaction& t, int panel, int control, int attribute, Value value);
// Whether a value that leaves the control as it was is still recorded. The user's input always is:
// a front end that showed something else (an entry out of range) shows the model's value again.
// The program's own SetCtrlVal is not: a reading that repeats itself wakes no front end.
enum class Unchanged { Record, Skip };
// A number into a numeric control (coerced), or into a ring: selects its first item of that value.
int setNumberLocked(Transaction& t, int panel, Control& c, double v, Unchanged unchanged = Unchanged::Record);
// A text into a text control or a ring of VAL_STRING; append: a text box appends.
int setTextLocked(Transaction& t, int panel, Control& c, const std::string& text, bool append,
                  Unchanged unchanged = Unchanged::Record);
int selectIndexLocked(Transaction& t, int panel, Control& c, int index,
                      Unchanged unchanged = Unchanged::Record);
// A value out to the caller's buffer in a data type; a text with its terminating NUL.
void writeNumber(void* out, int dataType, double v);
void writeText(void* out, const std::string& s);
// A variable argument passed in a data type (ints and shorts promoted to int).
double readNumber(va_list& ap, int dataType);
// Graph attributes of a graph control (model_graphs.cpp).
int setGraphAttribute(Transaction& t, int panel, Control& c, int attribute, va_list& ap);
int getGraphAttribute(const ControlState& c, int attribute, void* value);
// The number a ring's selection stands for, or the control's number.
double currentNumber(const ControlState& c);
const std::string& currentText(const ControlState& c);

// Events to the program's callbacks (events.cpp); only on the user-interface thread.
int sendCtrlEvent(int panel, int control, int event, int eventData1, int eventData2);
int sendPanelEvent(int panel, int event, int eventData1, int eventData2);
bool menuItemCallback(int menuBar, int item, MenuCallbackPtr& callback, void*& data, int& panel);

// The running front end, or null before InitCVIRTEEx and after CloseCVIRTE (runtime.cpp).
std::shared_ptr<FrontEnd> runningFrontEnd();
// The headless front end, used when none is installed (headless.cpp).
std::shared_ptr<FrontEnd> headlessFrontEnd();
// The termination-request watcher (termination_linux.cpp), started and stopped with the run-time.
void startTerminationWatch();
void stopTerminationWatch();
// A termination request, from the watcher or the loss of the window system: the first of a run ends
// the popups and posts the close event of the main panel; later ones do nothing. Any thread.
void takeTerminationRequest();
// The program is ending (popups.cpp): every popup asked and not yet answered gets the cancel answer
// at once, and every popup asked from now on gets it without being shown, until allowPopups (called
// by InitCVIRTEEx). Any thread. The front end's windows of those popups are its own to close
// (FrontEnd::cancelPopups, user-interface thread).
void endPopups();
void allowPopups();

} // namespace cvi::detail
