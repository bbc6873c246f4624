#pragma once
// The debug window (`DebugWork`): where the debug text box is, the sweep command, and the messages
// other parts of the program write into the window.
//
// Threads: the sweep and DebugWork_ClosePanel run on the user-interface thread; DebugWork_AddBuf
// runs on the spectrum thread. panel and ctrl are a cache shared without a lock, so they are
// atomic; a stale pair only costs a write to a panel that is gone, which the run-time refuses.

#include "cvi/userint.h"

#include <atomic>

struct MainWork;

struct DebugWork {
    std::atomic<int> panel; // window holding the debug text box, 0 = none cached
    std::atomic<int> ctrl;  // the text box; valid together with panel
};

extern struct DebugWork DebugWork;

// Forgets the cached window: panel := 0.
void DebugWork_ClosePanel(struct DebugWork* record);

// Callback of a "DEBUG_OPT" control (callbackData: the decoded panel record): on commit, runs the
// sweep into the panel's debug text box. Returns 0.
int CVICALLBACK MainWorking_DEBUG_OPT(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);

// Stores the panel and its text box as the sweep's target; value is the committed control's value,
// which the sweep does not use.
void SetModeWork(struct DebugWork* record, int value, int panel, int textBox);

// The sweep: "M:0", "M:20" ... "M:1020", then "M:1000" ... "M:0" (103 commands) through the port
// without waiting for replies, each also written to the target text box with the seconds since
// the sweep began. Without a target text box the commands are still sent.
void RunLoop(struct DebugWork* record);

// Appends text to the debug text box of the secondary dialog, after the seconds since the debug
// window was opened when stamp is 1 (on a new line when newLine is not 0). Dropped silently when
// the dialog has no debug text box, or the engine is stopped and no text box is cached. While the
// box's "Stop Autoscroll" option is on, its view stays where it was.
void DebugWork_AddBuf(struct DebugWork* record, struct MainWork* engine, const char* text, int stamp,
                      int newLine);
