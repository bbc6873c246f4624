#pragma once
// The menu module (`MenuWorking`): binds the main window's menu items by their names and opens and
// closes the one secondary dialog.
// Threads: user-interface thread only.

#include "cvi/userint.h"

struct MenuWorking {
    int menuBar;   // the main window's menu bar, 0 = none
    int mainPanel; // the main window
    int(CVICALLBACK* CloseComit)(int panel, int control, int event, void* callbackData, int eventData1,
                                 int eventData2);
};

extern struct MenuWorking MenuWorking;

// Both handles 0, operations filled. Called once at start, before the main panel is loaded.
void MenuStruct_INIT_POINTERS(void);

// Loads menu bar menuBarNumber of menuFile onto mainPanel and binds its items; a file that holds no
// menu bar leaves the panel without one. Returns 1.
int MenuStruct_Init(struct MenuWorking* record, int mainPanel, const char* menuFile, int menuBarNumber);

// Opens panel 1 of panelFile as the secondary dialog: child 1 inside the main window, any other
// value top level. Does nothing while a dialog is open.
void MenuStruct_LoadUIDialog(struct MenuWorking* record, const char* panelFile, int child);

// Callback of a dialog's "EXIT_PAGE" control (callbackData: the menu record): on commit, or when
// the control loses the focus, forgets the dialog and discards its panel. Returns 0.
int CVICALLBACK MenuStruct_CloseComit(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
