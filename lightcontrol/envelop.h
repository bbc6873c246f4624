#pragma once
// The spectrometer support (`SpectrumParam`), the queue lock `UsingCritical` and the band-power
// calculation.
//
// Decoding hands every control whose name begins with "SPC_" to Envelop_InitSpecParams, which
// binds it by its name. The first start control bound with the library loaded starts the spectrum
// thread (spectrumparamters.h), which performs the runs the start controls request.
//
// Threads: binding, the start and "Calculate" callbacks and MainWorking_CloseSpectrum run on the
// user-interface thread; the spectrum thread owns the runs; the send thread reads state and event
// and sets the event. state, threadStarted, stop and event are atomic because those threads share
// them without a lock. While a run is under way (state 2, 3 or 4) only the spectrum thread touches
// the background copies and the run file list, apart from readers of the run file list, which
// hold filesLock.
// UsingCritical guards the panel records' letter queues between the on-demand callbacks
// (user-interface thread) and MainWorking_AddToBuf (spectrum thread); both use it only while its
// created flag is 1.

#include "cvi/userint.h"
#include "win/sync.h"
#include "win/wintypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct PanelWork;

// Indexes of SpectrumParam::paramCtrl's first dimension.
enum {
    SPECTRUM_PARAM_DARK = 0,      // "SPC_DRK"
    SPECTRUM_PARAM_AVERAGE = 1,   // "SPC_SCN_AVRG"
    SPECTRUM_PARAM_NONLINEAR = 2, // "SPC_DTCT"
    SPECTRUM_PARAM_INT_TIME = 3,  // "SPC_INT_TIM"
    SPECTRUM_PARAM_BOX_WIDTH = 4, // "SPC_BXWDITH"
    SPECTRUM_PARAM_COUNT = 5,
};

// States of SpectrumParam::state.
enum {
    SPECTRUM_STATE_NONE = 0,    // no spectrometer: the library is not loaded
    SPECTRUM_STATE_IDLE = 1,    // loaded and opened; a run may be started
    SPECTRUM_STATE_REQUEST = 2, // a start control was pressed
    SPECTRUM_STATE_RUNNING = 3, // run under way
    SPECTRUM_STATE_WAIT_P = 4,  // the run waits until the send thread has sent its P command
};

// The spectrum CSV files of the last measurement run (HelpFilesName_*, spectrumparamters.h).
struct SpectrumRunFiles {
    int count;
    int capacity;
    char** names; // capacity entries, the first count of them malloc'ed copies
};

struct SpectrumParam {
    HMODULE library;                // the loaded spectrometer library, null until loaded
    std::atomic<int> threadStarted; // 1 from scheduling the spectrum thread until it ends
    int (*Tarnwell_INIT)(void);
    int (*Tarnwell_Open)(void);
    int (*Tarnwell_Close)(void);
    int (*Tarnwell_GetSpectrum)(void);
    int (*Tarnwell_FreeGraph)(void);
    int (*Tarnwell_GetScannedGraph)(double** wavelengths, double** values, int* count);
    int (*Tarnwell_SpectrumInit)(int dark, int average, int nonlinear, int integrationUs, int boxWidth);
    std::atomic<int> state; // SPECTRUM_STATE_*
    int cycles;
    std::atomic<HANDLE> event; // "EventSpectra", null before the spectrum thread created it
    int cyclesCtrl;            // "SPC_SYCL"
    int prefixCtrl;            // "SPC_PREF"
    std::atomic<int> stop;
    int waitCtrl;                           // "SPC_TIMEBT"
    int mode;                               // 1 background run, 0 measurement run
    int paramCtrl[SPECTRUM_PARAM_COUNT][2]; // per parameter and channel
    double* background[2];                  // malloc'ed copy of each channel's last background
    int backgroundCount[2];
    SpectrumRunFiles runFiles;
    std::mutex filesLock; // protects runFiles between the run and the band-power calculation
};

extern struct SpectrumParam SpectrumParam;

struct UsingCriticalLock {
    CRITICAL_SECTION section; // serialises the two writers of the panel records' letter queues
    std::atomic<int> created; // 1 once section has been initialised
};

extern struct UsingCriticalLock UsingCritical;

// The wavelength range, in nm, that spectra are plotted and stored over and band sums read.
constexpr int SPECTRUM_LOWER_NM = 250;
constexpr int SPECTRUM_UPPER_NM = 700;

// How long a run waits for the send thread to send one of its P commands before it gives up.
constexpr DWORD SPECTRUM_SEND_WAIT_MS = 5000;
// How long the shutdown waits for a run under way and the spectrum thread to end.
constexpr DWORD SPECTRUM_CLOSE_WAIT_MS = 5000;

// Loads "Heliobank.dll" when it is not loaded yet and looks up its seven functions. 1 when the
// library is loaded with all seven; 0 when it cannot be loaded or lacks one of them (the library
// is then not kept and every function pointer is null).
int Envelop_LoadSpectInitFunc(void);

// Binds one "SPC_" control of a panel being decoded, by its name (user-interface thread).
void Envelop_InitSpecParams(const char* name, PanelWork* record, int control);

// The start controls: on commit and only in state 1, request a measurement run ("SPC_1", Add0) or
// a background run ("SPC_2"). Return 0.
int CVICALLBACK Envelop_SpectrumAdd0(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);
int CVICALLBACK Envelop_SpectrumAdd(int panel, int control, int event, void* callbackData, int eventData1,
                                    int eventData2);

// Closes the spectrometer support at shutdown: stops the spectrum thread (a run under way ends at
// its next step, within SPECTRUM_CLOSE_WAIT_MS unless the library is still acquiring), then
// releases the lock, the chosen-file list, the spectrometer and the event. The lock and the event
// are kept when the thread has not ended by then, since it may still use them.
void MainWorking_CloseSpectrum(void);
// Closes "EventSpectra" when it exists and the state is not 0.
void CloseEventSpect(void);

// ---- band power (envelop_power.cpp; user-interface thread) -----------------------------------------
// The calculation runs on the user-interface thread; over many files it also starts a few threads
// that only read the files and have all ended before it returns.
// "Calculate" button of channel 0 or 1 (callbackData: the panel record). Returns 0.
int CVICALLBACK Envelop_CalCulateEvent(int panel, int control, int event, void* callbackData, int eventData1,
                                       int eventData2);
// Sums every spectrum of the set (source 1: the last run's files of this channel; otherwise the
// chosen files) over centre +- width/2 nm, normalises the sums by the largest and plots them against
// the file's position as trace `channel`. When the largest sum is not above 0 the sums are plotted
// as they are. unused is not read.
void Envelop_CalculatePower(int unused, struct SpectrumParam* record, int centre, int width, int source,
                            int channel);
// What Envelop_CalculatePower plots: the normalised sums of the set's readable files, in the set's
// order (the sum of the i-th readable file at index i). threads: the number of threads that read
// the files, the calling one included; 0 chooses by the number of files. Every thread it starts
// has ended when it returns.
std::vector<double> Envelop_BandPowers(struct SpectrumParam* record, int centre, int width, int source,
                                       int channel, unsigned threads);
// The name of file index of the set source selects, or "" when index is not below its count.
std::string Envelop_GetNextFile(struct SpectrumParam* record, int index, int source);
// The sum of y over the points in file order whose x lies in centre +- halfWidth (both edges
// included); the first point above the band ends the sum.
double Envelop_CalculateSumYFromTo(const double* x, const double* y, int centre, int halfWidth, int count);
