#pragma once
// The spectrometer support (`SpectrumParam`) and the queue lock `UsingCritical`.
//
// Decoding hands every control whose name begins with "SPC_" to Envelop_InitSpecParams, which
// binds it by its name.
//
// Threads: binding runs on the user-interface thread (decoding); the spectrum thread owns the
// measurement runs; the send thread reads state and event. state, threadStarted and stop are
// atomic because those threads share them without a lock.
// UsingCritical guards the panel records' letter queues between the on-demand callbacks
// (user-interface thread) and MainWorking_AddToBuf (spectrum thread); both use it only while its
// created flag is 1.

#include "win/sync.h"
#include "win/wintypes.h"

#include <atomic>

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

struct SpectrumRunFiles {
    int count;
    int capacity;
    char** names;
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
    std::atomic<int> state; // 0 none, 1 idle, 2 start requested, 3 running, 4 waiting for P
    int cycles;
    HANDLE event;   // "EventSpectra", null before the spectrum thread created it
    int cyclesCtrl; // "SPC_SYCL"
    int prefixCtrl; // "SPC_PREF"
    std::atomic<int> stop;
    int waitCtrl;                           // "SPC_TIMEBT"
    int mode;                               // 1 background run, 0 measurement run
    int paramCtrl[SPECTRUM_PARAM_COUNT][2]; // per parameter and channel
    double* background[2];
    int backgroundCount[2];
    SpectrumRunFiles runFiles;
};

extern struct SpectrumParam SpectrumParam;

struct UsingCriticalLock {
    CRITICAL_SECTION section; // serialises the two writers of the panel records' letter queues
    std::atomic<int> created; // 1 once section has been initialised
};

extern struct UsingCriticalLock UsingCritical;

// Binds one "SPC_" control of a panel being decoded, by its name.
void Envelop_InitSpecParams(const char* name, PanelWork* record, int control);

// Stops the spectrum thread and closes the spectrometer support at shutdown.
void MainWorking_CloseSpectrum(void);
