// The receive thread: identification of the device, then the dispatch of its lines to the data
// log, the strip chart, the LED-group lists and the bound controls.
#include "mainworking.h"

#include "bworking.h"
#include "cyclic.h"
#include "dateclock.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "parsebuf.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/utility.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineSize = 256;

void setStatusColour(int colour) {
    if (PortComboWork.SetColorPort != nullptr) {
        PortComboWork.SetColorPort(&PortComboWork, colour);
    }
}

// Shows field k of line (n characters) by the field rule: the 5 characters from 1 + 6k when a
// separator follows them inside the line, otherwise the rest of the line. The separator's place
// is left holding a comma, whatever stood there.
void showField(int panel, ReplyBinding* binding, char* line, int n, int k) {
    const long start = 1L + 6L * k;
    const long end = 6L * k + 6;
    if (end < n) {
        line[end] = '\0';
        MainWorking_SetCtrlValAsChar(panel, binding, line + start);
        line[end] = ',';
    } else if (start > n) {
        MainWorking_SetCtrlValAsChar(panel, binding, "");
    } else {
        MainWorking_SetCtrlValAsChar(panel, binding, line + start);
    }
}

struct DebugStamp {
    bool made = false;
    char text[64] = {};
};

void showInDebugBox(struct MainWork* engine, int panel, const ReplyBinding& binding, const char* line,
                    DebugStamp* stamp) {
    if (!stamp->made) {
        std::snprintf(stamp->text, sizeof stamp->text, "\n%f  ,    ",
                      dateclock::now() - engine->debugTimeOrigin.load());
        stamp->made = true;
    }
    int firstVisible = 0;
    if (binding.option != 0) {
        GetCtrlAttribute(panel, binding.ctrl, ATTR_FIRST_VISIBLE_LINE, &firstVisible);
    }
    SetCtrlVal(panel, binding.ctrl, stamp->text);
    SetCtrlVal(panel, binding.ctrl, line);
    if (binding.option != 0) {
        SetCtrlAttribute(panel, binding.ctrl, ATTR_FIRST_VISIBLE_LINE, firstVisible);
    }
}

void dispatchToRecord(struct MainWork* engine, PanelWork* record, char* line, int n, DebugStamp* stamp) {
    ReplyBinding bindings[MAINWORKING_MAX_REPLIES];
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(engine->tablesLock);
        count = record->replyCount;
        for (int i = 0; i < count; ++i) {
            bindings[i] = record->replies[i];
        }
    }
    const int panel = record->panel.load();
    for (int i = 0; i < count && engine->stop.load() == 0; ++i) {
        ReplyBinding& binding = bindings[i];
        if (binding.letter == '3') {
            showInDebugBox(engine, panel, binding, line, stamp);
        }
        if (binding.letter != line[0]) {
            continue;
        }
        if (binding.isOUO != 0) {
            if (n >= 2 && binding.index == line[1] - '0') {
                MainWorking_SetCtrlValAsChar(panel, &binding, line + 2);
            }
        } else if (binding.index == -1) {
            MainWorking_SetCtrlValAsChar(panel, &binding, line);
        } else if (binding.index >= 0) {
            showField(panel, &binding, line, n, binding.index);
        }
    }
}

void dispatchLine(struct MainWork* engine, char* line, int n) {
    LogFile_AddPoints(&LogWork, line, n);
    GraphWorking_AddPoints(&GraphWork, line, n);
    if (line[0] == 'B') {
        B_working_SetOnOff(&B_work, &engine->mainRecord, line);
        return;
    }
    DebugStamp stamp;
    dispatchToRecord(engine, &engine->mainRecord, line, n, &stamp);
    if (engine->dialogRecord.panel.load() != 0) {
        dispatchToRecord(engine, &engine->dialogRecord, line, n, &stamp);
    }
}

} // namespace

int CVICALLBACK DataAcqThreadOutFunction(void* data) {
    struct MainWork* engine = data != nullptr ? static_cast<struct MainWork*>(data) : &MainWork;
    char line[kLineSize];
    while (engine->stop.load() == 0) {
        Delay(0.05);
        // A line still in the ring once the run has been stopped (a disconnect, a new port list)
        // is the stopped run's: it must not identify a device whose port is being closed.
        if (engine->stop.load() != 0) {
            break;
        }
        const int n = CYCLIC_Read(&BufWork, line, kLineSize - 1);
        // A line of a port closed since identifies no other device and shows nothing on its panel.
        if (n <= 0 || CYCLIC_RemovedIsOfOldPort(&BufWork)) {
            continue;
        }
        if (engine->identified.load() == 0) {
            engine->operations.CheckVersionStatus(engine, line, n);
            continue;
        }
        if (engine->sendEnabled.load() == 0) {
            continue;
        }
        dispatchLine(engine, line, n);
    }
    engine->receiveThreadRunning.store(0);
    return 0;
}

void MainWorking_CheckVersionStatus(struct MainWork* engine, const char* line, int length) {
    if (engine == nullptr || line == nullptr || length < 1) {
        return;
    }
    if (line[0] != 'D' && line[0] != 'N' && line[0] != 'V') {
        setStatusColour(PORTCOMBO_RED);
        return;
    }
    engine->identified.store(1);
    setStatusColour(PORTCOMBO_GREEN);
    ParseBuf parsed{};
    HelpParseBuf(&parsed, line);
    engine->ledCount.store(parsed.entries != nullptr ? parsed.entries[1] : -1);
    FreeHelpParseBuf(&parsed);
    CmtScheduleThreadPoolFunctionAdv(DEFAULT_THREAD_POOL_HANDLE, IdentifyDelayFunction, nullptr,
                                     THREAD_PRIORITY_NORMAL, Callback, EVENT_TP_THREAD_FUNCTION_END, nullptr,
                                     CmtGetMainThreadID(), nullptr);
    char command[32];
    std::snprintf(command, sizeof command, "E:1%d", engine->exposeTime.load());
    PortWork_Write(&PortWork, command, PORTWORK_NO_PACING);
}

int CVICALLBACK IdentifyDelayFunction(void* /*data*/) {
    Delay(0.2);
    return 0;
}

void CVICALLBACK Callback(CmtThreadPoolHandle /*pool*/, CmtThreadFunctionID /*id*/, unsigned int /*event*/,
                          int /*value*/, void* /*data*/) {
    struct MainWork* engine = &MainWork;
    // A new port list or another port chosen within the 200 ms has cleared the identification:
    // the run it completes is over, and its panel must not come back as if connected.
    if (engine->identified.load() == 0) {
        return;
    }
    PanelWork* main = &engine->mainRecord;
    DinamicControl_AddGroupLeds(&DinamicUI, main->panel.load(), engine->ledCount.load());
    const int panel = main->panel.load();
    if (panel != 0) {
        engine->operations.InitAllControls(main, panel, nullptr);
        MainWorking_InitSaveAndSendOne(main, 1);
    }
    if (PortComboWork.RestoreAll != nullptr) {
        PortComboWork.RestoreAll(&PortComboWork);
    }
}
