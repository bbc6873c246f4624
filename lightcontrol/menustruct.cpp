#include "menustruct.h"

#include "mainworking.h"
#include "orrisdeck_main.h"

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

// Binding the items to their commands is not built yet: the bar is loaded without callbacks.
int MenuStruct_Init(struct MenuWorking* record, int mainPanel, const char* menuFile, int menuBarNumber) {
    record->mainPanel = mainPanel;
    const int bar = LoadMenuGlobal(mainPanel, menuFile, menuBarNumber);
    record->menuBar = bar > 0 ? bar : 0;
    return 1;
}

// Opening the dialog is not built yet: the port panel's F10 opens nothing so far.
void MenuStruct_LoadUIDialog(struct MenuWorking* /*record*/, const char* /*panelFile*/, int /*child*/) {}
