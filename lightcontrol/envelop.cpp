/*
 * Loads the spectrometer library on demand, binds a panel's "SPC_" controls to the shared spectrum
 * record by name, and shuts that support down. Binding a start control initialises and opens the
 * device, creates the queue lock once, and schedules the spectrum thread once. The start callbacks
 * only move the state from idle to request, and the thread does the run. Parameter controls are
 * filed by a key in their name and a trailing channel digit, and each id is stored through setId.
 * Shutdown raises stop, waits for the thread to clear threadStarted, and frees the lock and the
 * event only if it did.
 */
#include "envelop.h"

#include "ctrlaccess.h"
#include "logfile.h"
#include "mainworking.h"
#include "spectrumparamters.h"

#include "cvi/utility.h"
#include "win/library.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

struct SpectrumParam SpectrumParam;
struct UsingCriticalLock UsingCritical;

namespace {

// Decoding the same panel again gives the same ids; writing only a changed id keeps a decode during
// a run from racing the spectrum thread, which reads them.
void setId(int* slot, int control) {
    if (*slot != control) {
        *slot = control;
    }
}

bool runUnderWay() {
    // States 2 to 4 count as a run; none and idle do not.
    const int state = SpectrumParam.state.load();
    return state == SPECTRUM_STATE_REQUEST || state == SPECTRUM_STATE_RUNNING ||
           state == SPECTRUM_STATE_WAIT_P;
}

template <typename F> bool lookUp(HMODULE library, const char* name, F* slot) {
    *slot = reinterpret_cast<F>(GetProcAddress(library, name));
    return *slot != nullptr;
}

void forgetFunctions() {
    SpectrumParam.Tarnwell_INIT = nullptr;
    SpectrumParam.Tarnwell_Open = nullptr;
    SpectrumParam.Tarnwell_Close = nullptr;
    SpectrumParam.Tarnwell_GetSpectrum = nullptr;
    SpectrumParam.Tarnwell_FreeGraph = nullptr;
    SpectrumParam.Tarnwell_SpectrumInit = nullptr;
    SpectrumParam.Tarnwell_GetScannedGraph = nullptr;
}

void releaseBackgrounds() {
    for (int channel = 0; channel < 2; ++channel) {
        std::free(SpectrumParam.background[channel]);
        SpectrumParam.background[channel] = nullptr;
        SpectrumParam.backgroundCount[channel] = 0;
    }
}

void bindStartControl(PanelWork* record, int control) {
    // Without the library the state falls back to none and the function returns before the
    // callback is installed.
    if (Envelop_LoadSpectInitFunc() == 0) {
        SpectrumParam.state.store(SPECTRUM_STATE_NONE);
        return;
    }
    SpectrumParam.Tarnwell_INIT();
    // A decode during a run (the second decode after identification) leaves the run alone: the
    // send thread must still see state 4, and the run still owns its backgrounds.
    const bool running = runUnderWay();
    if (!running) {
        SpectrumParam.state.store(SPECTRUM_STATE_IDLE);
    }
    // The flag is set only after initialisation, so any code that checks it for 1 finds the
    // section ready.
    if (UsingCritical.created.load() == 0) {
        InitializeCriticalSection(&UsingCritical.section);
        UsingCritical.created.store(1);
    }
    if (!running) {
        releaseBackgrounds();
    }
    SpectrumParam.Tarnwell_Open();
    // threadStarted is set before scheduling, so a later decode cannot start a second thread. It
    // is reset when scheduling fails, so that a later decode can try again. stop is cleared for
    // the new thread.
    if (SpectrumParam.threadStarted.load() == 0) {
        SpectrumParam.threadStarted.store(1);
        SpectrumParam.stop.store(0);
        if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, DataAcqThreadSpectraWork, record,
                                          nullptr) < 0) {
            SpectrumParam.threadStarted.store(0);
        }
    }
    InstallCtrlCallback(record->panel.load(), control, Envelop_SpectrumAdd0, nullptr);
}

void bindParameterControl(const char* name, int control) {
    // The cycles and wait controls carry no channel digit.
    if (std::strstr(name, "SPC_SYCL") != nullptr) {
        setId(&SpectrumParam.cyclesCtrl, control);
    }
    if (std::strstr(name, "SPC_TIMEBT") != nullptr) {
        setId(&SpectrumParam.waitCtrl, control);
    }
    // The channel is the last character: a name ending in '1' fills channel 1, and a name ending
    // in any other character besides '0' skips the parameter table.
    const std::size_t length = std::strlen(name);
    const char last = length > 0 ? name[length - 1] : '\0';
    const int channel = last == '0' ? 0 : last == '1' ? 1 : -1;
    if (channel < 0) {
        return;
    }
    static const struct {
        const char* key;
        int param;
    } params[] = {{"SPC_DRK", SPECTRUM_PARAM_DARK},
                  {"SPC_SCN_AVRG", SPECTRUM_PARAM_AVERAGE},
                  {"SPC_DTCT", SPECTRUM_PARAM_NONLINEAR},
                  {"SPC_INT_TIM", SPECTRUM_PARAM_INT_TIME},
                  {"SPC_BXWDITH", SPECTRUM_PARAM_BOX_WIDTH}};
    // Every key is tested, so a name that holds two keys fills both slots.
    for (const auto& p : params) {
        if (std::strstr(name, p.key) != nullptr) {
            setId(&SpectrumParam.paramCtrl[p.param][channel], control);
        }
    }
}

int requestRun(int event, int mode) {
    // Presses outside idle are ignored. A run therefore cannot be requested while one is pending
    // or under way, or when the library is not loaded.
    if (event != EVENT_COMMIT || SpectrumParam.state.load() != SPECTRUM_STATE_IDLE) {
        return 0;
    }
    // Mode and cycles first: the spectrum thread acts as soon as it sees state 2.
    SpectrumParam.mode = mode;
    SpectrumParam.cycles = 1;
    SpectrumParam.state.store(SPECTRUM_STATE_REQUEST);
    return 0;
}

} // namespace

int Envelop_LoadSpectInitFunc(void) {
    // The handle is kept across calls, so only the lookups are repeated.
    if (SpectrumParam.library == nullptr) {
        SpectrumParam.library = LoadLibraryA("Heliobank.dll");
        if (SpectrumParam.library == nullptr) {
            forgetFunctions();
            return 0;
        }
    }
    HMODULE library = SpectrumParam.library;
    // Putting the lookup before "&& all" runs every lookup even after one has failed, so each slot
    // ends up either set or null.
    bool all = lookUp(library, "Tarnwell_INIT", &SpectrumParam.Tarnwell_INIT);
    all = lookUp(library, "Tarnwell_Open", &SpectrumParam.Tarnwell_Open) && all;
    all = lookUp(library, "Tarnwell_Close", &SpectrumParam.Tarnwell_Close) && all;
    all = lookUp(library, "Tarnwell_GetSpectrum", &SpectrumParam.Tarnwell_GetSpectrum) && all;
    all = lookUp(library, "Tarnwell_FreeGraph", &SpectrumParam.Tarnwell_FreeGraph) && all;
    all = lookUp(library, "Tarnwell_SpectrumInit", &SpectrumParam.Tarnwell_SpectrumInit) && all;
    all = lookUp(library, "Tarnwell_GetScannedGraph", &SpectrumParam.Tarnwell_GetScannedGraph) && all;
    if (!all) {
        // Every function is called unchecked later, so a partial library is no library.
        forgetFunctions();
        FreeLibrary(SpectrumParam.library);
        SpectrumParam.library = nullptr;
        return 0;
    }
    return 1;
}

void Envelop_InitSpecParams(const char* name, PanelWork* record, int control) {
    if (name == nullptr || record == nullptr) {
        return;
    }
    if (ctrlaccess::beginsWith(name, "SPC_1")) {
        bindStartControl(record, control);
    }
    if (ctrlaccess::beginsWith(name, "SPC_2")) {
        InstallCtrlCallback(record->panel.load(), control, Envelop_SpectrumAdd, nullptr);
    }
    if (ctrlaccess::beginsWith(name, "SPC_CALCULATE_0") || ctrlaccess::beginsWith(name, "SPC_CALCULATE_1")) {
        // This callback receives the panel record as callbackData, unlike the start controls.
        InstallCtrlCallback(record->panel.load(), control, Envelop_CalCulateEvent, record);
    }
    // Returns early, so binding the prefix control never frees the run file list.
    if (ctrlaccess::beginsWith(name, "SPC_PREF")) {
        setId(&SpectrumParam.prefixCtrl, control);
        return;
    }
    bindParameterControl(name, control);
    // Outside a run, every other "SPC_" control that is bound frees the run file list under
    // filesLock. During a run the list is left to the spectrum thread.
    if (!runUnderWay()) {
        std::lock_guard<std::mutex> guard(SpectrumParam.filesLock);
        HelpFilesName_Free(&SpectrumParam.runFiles);
    }
}

int CVICALLBACK Envelop_SpectrumAdd0(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                                     int /*eventData1*/, int /*eventData2*/) {
    return requestRun(event, 0);
}

int CVICALLBACK Envelop_SpectrumAdd(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                                    int /*eventData1*/, int /*eventData2*/) {
    return requestRun(event, 1);
}

void MainWorking_CloseSpectrum(void) {
    SpectrumParam.stop.store(1);
    // The run's waits watch the stop flag, so a run under way ends at its next step and the thread
    // at its next 50 ms check. Only an acquisition inside the library cannot be cut short.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SPECTRUM_CLOSE_WAIT_MS);
    // Polls every 10 ms until the thread clears threadStarted or the deadline passes.
    while (SpectrumParam.threadStarted.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        Sleep(10);
    }
    const bool threadEnded = SpectrumParam.threadStarted.load() == 0;
    // created drops to 0 before the deletion, so code that checks the flag stops entering the
    // section first.
    if (threadEnded && UsingCritical.created.load() == 1) {
        UsingCritical.created.store(0);
        DeleteCriticalSection(&UsingCritical.section);
    }
    LogFile_FreeList(&LogWork);
    // Close is called only when the library is loaded, the state is above none, and the pointer
    // was found.
    if (SpectrumParam.library != nullptr && SpectrumParam.state.load() > 0 &&
        SpectrumParam.Tarnwell_Close != nullptr) {
        SpectrumParam.Tarnwell_Close();
    }
    if (threadEnded) {
        CloseEventSpect();
    }
}

void CloseEventSpect(void) {
    HANDLE event = SpectrumParam.event.load();
    // The shared slot is cleared before the handle is closed, so later loads see null rather than
    // a closed handle.
    if (event != nullptr && SpectrumParam.state.load() != 0) {
        SpectrumParam.event.store(nullptr);
        CloseHandle(event);
    }
}
