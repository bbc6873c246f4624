#pragma once
// The product selection: which main panel and port the configuration stores, and the restart.
// Callbacks bound by decoding to COM_POWER, SAVE_LOAD and SAVE2_LOAD (callbackData: the panel
// record). User-interface thread only. Each returns 0.

#include "cvi/userint.h"

// On commit of "Select Port / Refresh", refills the ring with the port list; choosing a port does
// nothing else (the choice is read when the configuration is saved).
int CVICALLBACK MainWorking_COMSELECT_ONLY(int panel, int control, int event, void* callbackData,
                                           int eventData1, int eventData2);
// On commit: stores the choice (mode 1: the open port, mode 2: the port chosen in COM_POWER), waits
// 400 ms, runs the shutdown sequence so that the port is free, ends the event loop and starts a new
// instance of the program's own executable without arguments. The saved values are written before
// the start as well, and every write replaces the whole file at once, so the new instance reads a
// whole file that already holds them. A choice that cannot be written (read back to check) is
// reported in a message that names the file and the system's reason; nothing is shut down or
// restarted then, and the port stays as it was.
int CVICALLBACK MainWorking_SaveAndReload(int panel, int control, int event, void* callbackData,
                                          int eventData1, int eventData2);
int CVICALLBACK MainWorking_SaveAndReload2(int panel, int control, int event, void* callbackData,
                                           int eventData1, int eventData2);
