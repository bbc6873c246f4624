#pragma once
// Start-up and end of the control program: its main, the folder beside the executable, the two
// loading wrappers and the callbacks that end the event loop.
// Threads: user-interface thread only (GetThisPath: any thread).

#include "cvi/userint.h"

// The configuration file beside the executable, appended to GetThisPath's folder.
constexpr const char* ORRISDECK_CONFIG_NAME = "/VQJ_Config.ini";
// Buffers that receive a folder from GetThisPath hold at least this many characters.
constexpr unsigned ORRISDECK_PATH_MIN = 260;

// The control program's main: prepares the module records, reads the configuration, starts the
// run-time, loads, titles and shows the main panel, attaches the port selection, runs the event
// loop, writes the "SAVE" section back, runs the shutdown sequence and closes the run-time.
// argv[0] is the executable's file name without its folder. Returns 0 in every case.
int OrrisdeckMain(int argc, char* argv[]);

// Its first step: fills every module record's operations and registers the Exit button's
// callback, before the run-time is initialised. A run begins with its shutdown still to do, also
// when it runs again in the same process.
void OrrisdeckPrepareRecords();

// Writes the executable's folder, without a trailing separator, into buffer and returns buffer.
// Null for a null buffer or a size below ORRISDECK_PATH_MIN (buffer untouched), and when the
// executable's path cannot be obtained whole (buffer then holds the empty text): a caller gets no
// file name that points elsewhere.
char* GetThisPath(char* buffer, unsigned size);

// LoadPanel(parent, file, number): the panel handle or a negative error.
int LoadPanelGlobalM(const char* fileName, int parentPanel, int panelNumber);
// LoadMenuBar(panel, file, number): the menu-bar handle or a negative error.
int LoadMenuGlobal(int panel, const char* fileName, int menuBarNumber);

// The title's version suffix " - a.b.c.d" from the version block of folder + "/" + fileName, or ""
// when the file has no readable version block.
void OrrisdeckVersionSuffix(const char* fileName, char* suffix, unsigned size);

// Exit button bound by name in panel files: on commit, the shutdown sequence, then the end of the
// event loop. Returns 0.
int CVICALLBACK ExitCallBak(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2);
// The main panel's callback: its close box ends the event loop. Returns 0.
int CVICALLBACK MainWorking_panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
