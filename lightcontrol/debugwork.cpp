#include "debugwork.h"

struct DebugWork DebugWork;

void DebugWork_ClosePanel(struct DebugWork* record) {
    if (record != nullptr) {
        record->panel.store(0);
    }
}

// The sweep ("M:" commands from 0 to 1020 and back) is not built yet: the control does nothing.
int CVICALLBACK MainWorking_DEBUG_OPT(int /*panel*/, int /*control*/, int /*event*/, void* /*callbackData*/,
                                      int /*eventData1*/, int /*eventData2*/) {
    return 0;
}

// Finding the debug text box is not built yet: messages are dropped.
void DebugWork_AddBuf(struct DebugWork* /*record*/, struct MainWork* /*engine*/, const char* /*text*/,
                      int /*stamp*/, int /*newLine*/) {}
