#pragma once
// The menu module (`MenuWorking`): binds the main window's menu items by their names and opens and
// closes the one secondary dialog.
//
// Menu items are bound by the start of their constant names: "LOAD_" opens the rest of the name
// plus ".uir" as a dialog inside the main window, "LOAD0_" as a top-level dialog, "EXEC_" runs the
// command its sixth character selects, "EXIT_ALL" ends the event loop.
//
// Threads: user-interface thread only. The send and receive threads read the dialog record
// (MainWork.dialogRecord) that opening and closing change; closing clears its handle and counts
// before the panel is discarded.

#include "cvi/userint.h"

struct MenuWorking {
    int menuBar;   // the main window's menu bar, 0 = none
    int mainPanel; // the main window
    int (*Init)(struct MenuWorking* record, int mainPanel, const char* menuFile, int menuBarNumber);
    void (*LoadUIDialog)(struct MenuWorking* record, const char* panelFile, int child);
    int(CVICALLBACK* CloseComit)(int panel, int control, int event, void* callbackData, int eventData1,
                                 int eventData2);
    MenuCallbackPtr LoadNewDialog;
    MenuCallbackPtr AppExecute;
};

extern struct MenuWorking MenuWorking;

// The configuration key (section "Section") that holds the address the web-site menu command opens.
// Only http and https addresses are opened.
constexpr const char* MENUSTRUCT_WEB_KEY = "WebPage";

// Both handles 0, operations filled. Called once at start, before the main panel is loaded.
void MenuStruct_INIT_POINTERS(void);

// Loads menu bar menuBarNumber of menuFile onto mainPanel and binds its items. Returns 1, also when
// the menu bar cannot be loaded (the main window then has no menu bar).
int MenuStruct_Init(struct MenuWorking* record, int mainPanel, const char* menuFile, int menuBarNumber);

// Opens panel 1 of panelFile as the secondary dialog: child 1 inside the main window, any other
// value top level. Does nothing while a dialog is open, or when the panel cannot be loaded.
void MenuStruct_LoadUIDialog(struct MenuWorking* record, const char* panelFile, int child);

// Menu callbacks (callbackData: the menu record).
void CVICALLBACK MenuStruct_LoadNewDialog(int menuBar, int menuItem, void* callbackData, int panel);
void CVICALLBACK MenuStruct_AppExecute(int menuBar, int menuItem, void* callbackData, int panel);
void CVICALLBACK MenuStruct_CloseProgram(int menuBar, int menuItem, void* callbackData, int panel);

// Panel callback of every secondary dialog: keeps the focus on the dialog while it is open, and
// forgets and discards it on its close box. Returns 0.
int CVICALLBACK MenuStruct_panelClose(int panel, int event, void* callbackData, int eventData1,
                                      int eventData2);

// Callback of a dialog's "EXIT_PAGE" control (callbackData: the menu record): on commit, or when
// the control loses the focus, forgets the dialog and discards its panel. Returns 0.
int CVICALLBACK MenuStruct_CloseComit(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
