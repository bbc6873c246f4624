#pragma once
// The spectrum thread and its runs: background runs (both LEDs off, one spectrum per channel kept
// as that channel's background) and measurement runs (each LED with a power switched on alone, its
// spectrum acquired, corrected, plotted and written to DATA/<prefix>/, with one parameter file per
// run).
//
// Threads: everything here runs on the spectrum thread, except that the HelpFilesName_ operations
// work on whatever list they are given (callers on other threads hold SpectrumParam.filesLock).
// The LED power commands go through the send thread: a run queues the letter P and waits on
// "EventSpectra", which the send thread sets once it has written that command.

struct PanelWork;
struct SpectrumRunFiles;

// The thread function (data: the panel record of the spectrum panel): a 50 ms loop that performs
// the runs requested by state 2 until SpectrumParam.stop is set. Returns 1.
int DataAcqThreadSpectraWork(void* data);

// Hands the channel's five settings to the library (integration time in microseconds); returns the
// integration time in milliseconds.
int SpectrumParamters_InitSpect(PanelWork* record, int channel);
// Acquires one spectrum of the channel, subtracts the background (measurement run) or keeps it as
// the background (background run), plots it as trace channel + 2 x cycle and, in a measurement run,
// writes it next to base and adds its name to the run file list. Returns 1.
int SpectrumParamters_PaintGraph(int channel, const char* base, int cycle, PanelWork* record);
// Writes the run's parameter file, base_<run>_<time>.txt, replacing one of that name. Returns 1.
int SpectrumParamters_WriteParams(PanelWork* record, const char* base, int p0, int p1);
// Sets control B to valueB and control A to valueA, queues P and waits until the send thread has
// sent it. Returns 1 when sent; 0 when it was not sent within SPECTRUM_SEND_WAIT_MS or the
// spectrum support is closing.
int SpectrumParamters_SetLedWait(PanelWork* record, int idA, int idB, int valueA, int valueB);
// Reads the five settings of a channel (integration time in milliseconds).
void SpectrumParamters_GetParamSpec(PanelWork* record, int* dark, int* average, int* nonlinear,
                                    int* integration, int* boxWidth, int channel);

// ---- the run file list -----------------------------------------------------------------------------
// Makes the list empty without releasing anything.
void HelpFilesName_Init(struct SpectrumRunFiles* list);
// Releases what the list holds, then gives it room for capacity names.
void HelpFilesName_initTotalFiles(struct SpectrumRunFiles* list, int capacity);
// Stores a copy of name; its index, or -1 when the list is full.
int HelpFilesName_AddFile(struct SpectrumRunFiles* list, const char* name);
// Releases what the list holds and makes it empty.
void HelpFilesName_Free(struct SpectrumRunFiles* list);
