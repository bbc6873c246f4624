#pragma once
// Start-up and end of the control program: its main and the callbacks that end the event loop.
// Threads: user-interface thread only.

#include "cvi/userint.h"

// The control program's main: prepares the module records, reads the configuration, starts the
// run-time, loads, titles and shows the main panel, attaches the port selection, runs the event
// loop, writes the "SAVE" section back, runs the shutdown sequence and closes the run-time.
// argv[0] is the executable's file name without its folder. Returns 0 in every case.
int OrrisdeckMain(int argc, char* argv[]);

// Its first step: fills every module record's operations and registers the Exit button's
// callback, before the run-time is initialised. A run begins with its shutdown still to do, also
// when it runs again in the same process.
void OrrisdeckPrepareRecords();

// The title's version suffix " - a.b.c.d" from the version block of folder + "/" + fileName, or ""
// when the file has no readable version block.
void OrrisdeckVersionSuffix(const char* fileName, char* suffix, unsigned size);

// Exit button bound by name in panel files: on commit, the shutdown sequence, then the end of the
// event loop. Returns 0.
int CVICALLBACK ExitCallBak(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2);
// The main panel's callback: its close box ends the event loop. Returns 0.
int CVICALLBACK MainWorking_panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
