/*
 * Runs spectrum measurements on a thread of their own: DataAcqThreadSpectraWork checks every 50 ms
 * for a request and hands it to performRun. performRun reads the prefix, creates the run's folder
 * under DATA and reads the two LED power controls. Then, for each cycle, it sets an LED's power
 * through SetLedWait, sets up the spectrometer, waits for the integration time and lets PaintGraph
 * plot the spectrum and write its CSV. The state moves REQUEST, RUNNING, WAIT_P during each power
 * send, back to RUNNING, then IDLE. A background run (mode 1) stores one spectrum per channel,
 * which later measurements subtract. SpectrumParam.stop cuts every wait short, and filesLock
 * guards the list of run files.
 */
#include "spectrumparamters.h"

#include "bworking.h"
#include "ctrlaccess.h"
#include "debugwork.h"
#include "envelop.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "orrispath.h"

#include "cvi/userint.h"
#include "win/directory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// trimmedPrefix cuts longer text to this many characters first, and only then strips trailing
// spaces.
constexpr int kPrefixMax = 99;     // the prefix control is read as at most this many characters
// Cycles are clamped to 0..100000, so the file list's capacity of 2 x cycles is at most 200000.
constexpr int kCyclesMax = 100000; // keeps 2 x cycles and the run's length sane for any control value

// Owned by the spectrum thread.
int runCounter = 0;
// Seconds from time() at the start of a measurement, truncated to unsigned. With runCounter it
// goes into every file name of that run.
unsigned rawtime = 0;

// printf-style formatting into a string of whatever length the text needs.
template <typename... Args> std::string format(const char* form, Args... args) {
    // The first call only measures the text; a negative result (a formatting error) gives an empty
    // string.
    const int length = std::snprintf(nullptr, 0, form, args...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    // size + 1 lets snprintf put its terminating zero in the string's own end slot, so every
    // measured character is kept: "%d" with 123 gives length 3 and the text "123".
    std::snprintf(text.data(), text.size() + 1, form, args...);
    return text;
}

bool stopping() {
    return SpectrumParam.stop.load() != 0;
}

// Sleeps ms milliseconds, or less when the spectrum support is closing; false then.
bool pause(int ms) {
    // A negative ms counts as 0. The deadline uses the steady clock, so a change of wall-clock
    // time does not stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (!stopping()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            return true;
        }
        // Sleeps in slices of at most 50 ms, so a stop is seen within about 50 ms; for example,
        // 120 ms is slept as 50, 50 and 20.
        Sleep(static_cast<DWORD>(std::min<long long>(left, 50)));
    }
    return false;
}

void message(const char* title, const char* text) {
    // Nobody answers a popup during shutdown; it would only hold the thread up.
    if (!stopping()) {
        MessagePopup(title, text);
    }
}

void debugText(const char* text, int newLine) {
    DebugWork_AddBuf(&DebugWork, &MainWork, text, 1, newLine);
}

// The controls first: whoever sees state 1 finds them usable.
void endRun(PanelWork* record) {
    B_working_SetOnOff(&B_work, record, "B0,0");
    SpectrumParam.state.store(SPECTRUM_STATE_IDLE);
}

std::string trimmedPrefix(int panel) {
    std::string prefix;
    ctrlaccess::readText(panel, SpectrumParam.prefixCtrl, &prefix);
    if (prefix.size() > static_cast<std::size_t>(kPrefixMax)) {
        prefix.resize(kPrefixMax);
    }
    // Only trailing spaces go: "  abc  " becomes "  abc".
    while (!prefix.empty() && prefix.back() == ' ') {
        prefix.pop_back();
    }
    return prefix;
}

// A prefix names one folder inside DATA; anything that would lead out of it is refused.
bool safePrefix(const std::string& prefix) {
    // Refuses any slash or backslash, and a name that is exactly "." or ".."; "a..b" passes
    // because it holds no separator.
    return prefix.find_first_of("/\\") == std::string::npos && prefix != "." && prefix != "..";
}

// One run's values. id0/id1 are the two LED power controls and p0/p1 the powers sent.
// saved0/saved1 keep the user's powers while a background run sends zeros.
struct Run {
    PanelWork* record;
    int panel;
    int id0;
    int id1;
    int p0;
    int p1;
    int saved0;
    int saved1;
    bool background;
};

// The measurement: per cycle each LED with a power alone, then its spectrum. false when a P
// command could not be sent or the support is closing.
bool acquireCycles(Run& run, const std::string& base, int cycles, int wait) {
    for (int c = 0; c < cycles; ++c) {
        // The wait between cycles comes before every cycle but the first.
        if (c >= 1 && !pause(wait)) {
            return false;
        }
        // A background run measures both channels even with both powers 0; a measurement skips a
        // channel whose power is 0.
        if (run.p0 != 0 || run.background) {
            // InitSpect returns the integration time in milliseconds. The pause after the power is
            // set gives the spectrometer that long.
            const int t = SpectrumParamters_InitSpect(run.record, 0);
            if (!SpectrumParamters_SetLedWait(run.record, run.id0, run.id1, run.p0, 0) || !pause(t)) {
                return false;
            }
            SpectrumParamters_PaintGraph(0, base.c_str(), c, run.record);
            // When both LEDs are used, an extra all-off command goes out between channel 0's step
            // and channel 1's.
            if (run.p0 != 0 && run.p1 != 0) {
                if (!SpectrumParamters_SetLedWait(run.record, run.id0, run.id1, 0, 0)) {
                    return false;
                }
                Sleep(1);
            }
        }
        if (run.p1 != 0 || run.background) {
            const int t = SpectrumParamters_InitSpect(run.record, 1);
            if (!SpectrumParamters_SetLedWait(run.record, run.id0, run.id1, 0, run.p1) || !pause(t)) {
                return false;
            }
            SpectrumParamters_PaintGraph(1, base.c_str(), c, run.record);
        }
    }
    return true;
}

// The LED power controls show the user's values again without sending them.
void restoreControls(const Run& run) {
    // SetLedWait overwrote both controls, so they get back the saved values (background) or the
    // powers of the run, in the same order (id1, then id0).
    ctrlaccess::setInt(run.panel, run.id1, run.background ? run.saved1 : run.p1);
    ctrlaccess::setInt(run.panel, run.id0, run.background ? run.saved0 : run.p0);
}

void performRun(PanelWork* record) {
    // A request seen while stopping goes straight back to idle, with no command sent.
    if (stopping()) {
        SpectrumParam.state.store(SPECTRUM_STATE_IDLE);
        return;
    }
    B_working_SetOnOff(&B_work, record, "B0,1");
    SpectrumParam.state.store(SPECTRUM_STATE_RUNNING);
    const int panel = record->panel.load();
    const std::string prefix = trimmedPrefix(panel);
    // Counted before the prefix checks, so a refused run still uses up a number.
    ++runCounter;
    if (prefix.empty()) {
        message("Spectrum", "You must give PrefixFileName ");
        endRun(record);
        return;
    }
    if (!safePrefix(prefix)) {
        message("Spectrum", "PrefixFileName must not contain / or \\ or be . or ..");
        endRun(record);
        return;
    }
    const std::string folder = orrispath::folder() + "/DATA/" + prefix;
    // CreateDirectoryA fails when the folder exists. The user then decides whether to go on; while
    // stopping no popup appears and the run ends.
    if (!CreateDirectoryA(folder.c_str(), nullptr) &&
        (stopping() || ConfirmPopup("Spectrum", "Directory is exist. To continue?") != 1)) {
        endRun(record);
        return;
    }
    // For example, prefix "S1" gives the base ".../DATA/S1/S1S1".
    const std::string base = folder + "/" + prefix + prefix;

    Run run{};
    run.record = record;
    run.panel = panel;
    run.id0 = MainWorking_GetIdCtrlFromName(record, "P_D_INQ_0");
    run.id1 = MainWorking_GetIdCtrlFromName(record, "P_D_INQ_1");
    run.p0 = ctrlaccess::intValue(panel, run.id0);
    run.p1 = ctrlaccess::intValue(panel, run.id1);
    run.background = SpectrumParam.mode == 1;
    GraphWorking_ClearGraphFunc(&GraphWork);
    rawtime = static_cast<unsigned>(std::time(nullptr));
    int cycles = 1;
    // A background run has one cycle, sends zero powers, writes no parameter file and leaves the
    // file list as it is.
    if (run.background) {
        run.saved0 = run.p0;
        run.saved1 = run.p1;
        run.p0 = 0;
        run.p1 = 0;
    } else {
        // A count of 0 acquires nothing; only the final all-off command is sent.
        cycles = std::clamp(ctrlaccess::intValue(panel, SpectrumParam.cyclesCtrl), 0, kCyclesMax);
        {
            std::lock_guard<std::mutex> guard(SpectrumParam.filesLock);
            // Two files per cycle, one CSV for each channel.
            HelpFilesName_initTotalFiles(&SpectrumParam.runFiles, 2 * cycles);
        }
        SpectrumParamters_WriteParams(record, base.c_str(), run.p0, run.p1);
    }
    SpectrumParam.cycles = cycles;
    // The pause between cycles, in milliseconds.
    const int wait = ctrlaccess::intValue(panel, SpectrumParam.waitCtrl);
    debugText("*** Begin Loop", 1);
    debugText(base.c_str(), 0);

    bool sent = acquireCycles(run, base, cycles, wait);
    // A background run leaves the LEDs off; a measurement switches them off at its end.
    if (sent && !run.background && !stopping()) {
        sent = SpectrumParamters_SetLedWait(record, run.id0, run.id1, 0, 0) == 1;
    }
    restoreControls(run);
    endRun(record);
    debugText("*** End Loop", 1);
    if (!sent) {
        message("Spectrum", "The LED power command could not be sent to the device (is it connected and "
                            "sending switched on?). The measurement has been stopped.");
    }
}

} // namespace

int DataAcqThreadSpectraWork(void* data) {
    auto* record = static_cast<PanelWork*>(data);
    // The stop flag was cleared when the thread was scheduled: a close that comes before the
    // thread has started must still end it.
    SpectrumParam.event.store(CreateEventA(nullptr, TRUE, FALSE, "EventSpectra"));
    for (;;) {
        Sleep(50);
        if (SpectrumParam.state.load() == SPECTRUM_STATE_REQUEST) {
            // The run is done before the stop check: performRun looks at the stop flag itself and
            // sets the state to idle.
            performRun(record);
        }
        if (stopping()) {
            break;
        }
    }
    SpectrumParam.threadStarted.store(0);
    return 1;
}

void SpectrumParamters_GetParamSpec(PanelWork* record, int* dark, int* average, int* nonlinear,
                                    int* integration, int* boxWidth, int channel) {
    const int panel = record->panel.load();
    // Any nonzero channel reads the second set of controls.
    const int ch = channel == 0 ? 0 : 1;
    *dark = ctrlaccess::intValue(panel, SpectrumParam.paramCtrl[SPECTRUM_PARAM_DARK][ch]);
    *average = ctrlaccess::intValue(panel, SpectrumParam.paramCtrl[SPECTRUM_PARAM_AVERAGE][ch]);
    *nonlinear = ctrlaccess::intValue(panel, SpectrumParam.paramCtrl[SPECTRUM_PARAM_NONLINEAR][ch]);
    *integration = ctrlaccess::intValue(panel, SpectrumParam.paramCtrl[SPECTRUM_PARAM_INT_TIME][ch]);
    *boxWidth = ctrlaccess::intValue(panel, SpectrumParam.paramCtrl[SPECTRUM_PARAM_BOX_WIDTH][ch]);
}

int SpectrumParamters_InitSpect(PanelWork* record, int channel) {
    int dark = 0;
    int average = 0;
    int nonlinear = 0;
    int integration = 0;
    int boxWidth = 0;
    SpectrumParamters_GetParamSpec(record, &dark, &average, &nonlinear, &integration, &boxWidth, channel);
    // The library takes an int of microseconds; a longer time than that holds is given as the most.
    const long long us = static_cast<long long>(integration) * 1000;
    // For example, 3000000 ms is 3e9 µs, which is given as 2147483647.
    const int integrationUs = static_cast<int>(std::clamp<long long>(us, -2147483647LL - 1, 2147483647LL));
    SpectrumParam.Tarnwell_SpectrumInit(dark, average, nonlinear, integrationUs, boxWidth);
    return integration;
}

// Writes both powers to their controls (B first), queues "4_P_SPC" and waits up to
// SPECTRUM_SEND_WAIT_MS, in 50 ms slices, for the event. It returns 1 when the event was signalled
// and 0 on timeout or stop.
int SpectrumParamters_SetLedWait(PanelWork* record, int idA, int idB, int valueA, int valueB) {
    const int panel = record->panel.load();
    ctrlaccess::setInt(panel, idB, valueB);
    ctrlaccess::setInt(panel, idA, valueA);
    HANDLE event = SpectrumParam.event.load();
    // A signal left from a wait that gave up must not end this one.
    ResetEvent(event);
    SpectrumParam.state.store(SPECTRUM_STATE_WAIT_P);
    MainWorking_AddToBuf(record, "4_P_SPC");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SPECTRUM_SEND_WAIT_MS);
    bool sent = false;
    while (!stopping() && std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(event, 50) == WAIT_OBJECT_0) {
            sent = true;
            break;
        }
    }
    SpectrumParam.state.store(SPECTRUM_STATE_RUNNING);
    // Cleared again, so the next wait starts unsignalled.
    ResetEvent(event);
    return sent ? 1 : 0;
}

int SpectrumParamters_PaintGraph(int channel, const char* base, int cycle, PanelWork* /*record*/) {
    double* x = nullptr;
    double* y = nullptr;
    int n = 0;
    SpectrumParam.Tarnwell_GetSpectrum();
    SpectrumParam.Tarnwell_GetScannedGraph(&x, &y, &n);
    // Null arrays or a negative count are treated as an empty spectrum.
    if (x == nullptr || y == nullptr || n < 0) {
        n = 0;
    }
    const bool background = SpectrumParam.mode == 1;
    // Background mode replaces the channel's stored spectrum with a copy of y; if the copy cannot
    // be allocated, the channel is left with no background.
    if (background) {
        std::free(SpectrumParam.background[channel]);
        SpectrumParam.background[channel] = nullptr;
        SpectrumParam.backgroundCount[channel] = 0;
        if (n > 0) {
            auto* copy = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(n)));
            if (copy != nullptr) {
                std::memcpy(copy, y, sizeof(double) * static_cast<std::size_t>(n));
                SpectrumParam.background[channel] = copy;
                SpectrumParam.backgroundCount[channel] = n;
            }
        }
    } else if (SpectrumParam.background[channel] != nullptr && SpectrumParam.backgroundCount[channel] > 0) {
        // The subtraction covers only the shorter of the two lengths: with 2048 points against a
        // background of 2000, the last 48 stay as measured.
        const int m = std::min(n, SpectrumParam.backgroundCount[channel]);
        for (int i = 0; i < m; ++i) {
            y[i] -= SpectrumParam.background[channel][i];
        }
    }
    // Cycle 3, channel 1 gives trace 7, so each run numbers its traces 0 to 2 x cycles - 1.
    const int trace = channel + 2 * cycle;
    GraphWorking_AddXYArrayDouble(&GraphWork, x, y, n, trace, channel, SPECTRUM_LOWER_NM, SPECTRUM_UPPER_NM);
    if (!background) {
        // For example, "<base>_00005_<rawtime>_7_1.csv".
        const std::string name = format("%s_%05d_%u_%d_%d.csv", base, runCounter, rawtime, trace, channel);
        debugText(format("nmPixels=%d,NmLoop=%d,LedNum=%d,File=%s", n, cycle, channel, name.c_str()).c_str(),
                  1);
        if (LogFile_OpenWriteDouble(&LogWork, x, y, n, name.c_str(), SPECTRUM_LOWER_NM, SPECTRUM_UPPER_NM) <
            0) {
            message("Error", name.c_str());
        }
        std::lock_guard<std::mutex> guard(SpectrumParam.filesLock);
        // A name beyond the list's capacity is refused by AddFile, and the result is not checked.
        HelpFilesName_AddFile(&SpectrumParam.runFiles, name.c_str());
    }
    SpectrumParam.Tarnwell_FreeGraph();
    return 1;
}

int SpectrumParamters_WriteParams(PanelWork* record, const char* base, int p0, int p1) {
    // The same counter and time as the run's CSV files, with a .txt ending.
    const std::string name = format("%s_%05d_%u.txt", base, runCounter, rawtime);
    // Written afresh: nothing of an older file of that name may remain after the twelve lines.
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        // A file that cannot be created still gives 1.
        return 1;
    }
    for (int channel = 0; channel < 2; ++channel) {
        int values[6] = {};
        SpectrumParamters_GetParamSpec(record, &values[0], &values[1], &values[2], &values[3], &values[4],
                                       channel);
        values[5] = channel == 0 ? p0 : p1;
        static const char* const keys[6] = {"Dark",      "ScanAvg", "Detect", "Integration Time",
                                            "Box Width", "POWER"};
        for (int k = 0; k < 6; ++k) {
            // Twelve lines of the form "Dark_0=<value>", six for each channel; POWER is the power
            // the run sends.
            std::fprintf(file, "%s_%d=%d\n", keys[k], channel, values[k]);
        }
    }
    std::fclose(file);
    return 1;
}

void HelpFilesName_Init(struct SpectrumRunFiles* list) {
    list->count = 0;
    list->capacity = 0;
    list->names = nullptr;
}

void HelpFilesName_Free(struct SpectrumRunFiles* list) {
    for (int i = 0; i < list->count; ++i) {
        std::free(list->names[i]);
    }
    // Frees each name and then the array, and leaves the list empty so it can be filled again.
    std::free(static_cast<void*>(list->names));
    HelpFilesName_Init(list);
}

void HelpFilesName_initTotalFiles(struct SpectrumRunFiles* list, int capacity) {
    HelpFilesName_Free(list);
    // A capacity of 0 or less leaves an empty list. If calloc fails, capacity stays 0, so AddFile
    // refuses every name.
    if (capacity <= 0) {
        return;
    }
    list->names = static_cast<char**>(std::calloc(static_cast<std::size_t>(capacity), sizeof(char*)));
    if (list->names != nullptr) {
        list->capacity = capacity;
    }
}

// Copies the name into the next slot and returns its index. Returns -1 when the list is full, the
// name is null or the copy cannot be allocated.
int HelpFilesName_AddFile(struct SpectrumRunFiles* list, const char* name) {
    if (list->count >= list->capacity || name == nullptr) {
        return -1;
    }
    const std::size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return -1;
    }
    std::memcpy(copy, name, length + 1);
    list->names[list->count] = copy;
    return list->count++;
}
