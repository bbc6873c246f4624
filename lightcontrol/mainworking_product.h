#pragma once
// The product selection: which main panel and port the configuration stores, and the restart.
// Callbacks bound by decoding to COM_POWER, SAVE_LOAD and SAVE2_LOAD (callbackData: the panel
// record). User-interface thread only. Each returns 0.

#include "cvi/userint.h"

int CVICALLBACK MainWorking_COMSELECT_ONLY(int panel, int control, int event, void* callbackData,
                                           int eventData1, int eventData2);
int CVICALLBACK MainWorking_SaveAndReload(int panel, int control, int event, void* callbackData,
                                          int eventData1, int eventData2);
int CVICALLBACK MainWorking_SaveAndReload2(int panel, int control, int event, void* callbackData,
                                           int eventData1, int eventData2);
