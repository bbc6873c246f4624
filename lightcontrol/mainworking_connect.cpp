// Connecting the main panel to an opened port, and ending the event loop.
#include "mainworking.h"

// Restoring the saved values, the one-time commands and starting the send and receive threads
// are not built yet: the connect decodes the panel and clears the stop flag.
void MainWorking_InitAllControlsBegin(PanelWork* record, int panel) {
    if (record == nullptr) {
        return;
    }
    record->panel.store(panel);
    struct MainWork* engine = record->owner != nullptr ? record->owner : &MainWork;
    engine->operations.InitAllControls(record, panel, nullptr);
    engine->stop.store(0);
}

int CVICALLBACK MainWorking_QuitCallback(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                                         int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        MainWorking_SaveToIni();
        QuitUserInterface(0);
    }
    return 0;
}
