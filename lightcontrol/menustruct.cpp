#include "menustruct.h"

#include "mainworking.h"

struct MenuWorking MenuWorking;

void MenuStruct_INIT_POINTERS(void) {
    MenuWorking.menuBar = 0;
    MenuWorking.mainPanel = 0;
    MenuWorking.CloseComit = MenuStruct_CloseComit;
}

int CVICALLBACK MenuStruct_CloseComit(int panel, int /*control*/, int event, void* /*callbackData*/,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT && event != EVENT_LOST_FOCUS) {
        return 0;
    }
    // The record is forgotten before the panel goes, so the send and receive threads never reach a
    // discarded panel through it.
    MainWork.operations.CloseOtherPanel(&MainWork);
    DiscardPanel(panel);
    return 0;
}
