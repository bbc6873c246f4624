#pragma once
// The debug window (`DebugWork`): where the debug text box is, and the sweep command.
// Threads: the sweep and ClosePanel run on the user-interface thread, messages come from the
// spectrum thread; panel and ctrl are atomic because they are shared without a lock.

#include "cvi/userint.h"

#include <atomic>

struct DebugWork {
    std::atomic<int> panel; // window holding the debug text box, 0 = none cached
    std::atomic<int> ctrl;  // the text box; valid together with panel
};

extern struct DebugWork DebugWork;

// Forgets the cached window: panel := 0.
void DebugWork_ClosePanel(struct DebugWork* record);

// Callback of a "DEBUG_OPT" control (callbackData: the decoded panel record). Returns 0.
int CVICALLBACK MainWorking_DEBUG_OPT(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);

struct MainWork;
// Appends text to the secondary dialog's debug text box, after the seconds since the debug
// window opened when stamp is 1 (on a new line when newLine is not 0). Spectrum thread.
void DebugWork_AddBuf(struct DebugWork* record, struct MainWork* engine, const char* text, int stamp,
                      int newLine);
