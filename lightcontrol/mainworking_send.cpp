// The send thread and the send cycle: identification requests, command groups, raw texts, the
// periodic one-letter commands and the poll.
#include "mainworking.h"

#include "ctrlaccess.h"
#include "dateclock.h"
#include "envelop.h"
#include "portwork.h"

#include "cvi/rs232.h"
#include "cvi/utility.h"
#include "win/sync.h"

#include <string>

namespace {

constexpr int kGroupRetries = 10;
constexpr double kGroupRetryPause = 0.005;
constexpr int kRawTextSize = 200; // a raw text is read into this many bytes, terminator included

// The connection the send thread running on this thread was started for: what it built for that
// device goes to no other. A send cycle run by another thread sends on whatever port is open.
thread_local unsigned long sendConnection = PORTWORK_ANY_CONNECTION;

int sendLine(const char* text, int pacing, bool* wentOut = nullptr) {
    return PortWork_WriteOn(&PortWork, sendConnection, text, pacing, wentOut);
}

// Frees the first queue slot that holds letter; false when it stands in no slot.
bool takeFromQueue(PanelWork* record, char letter) {
    for (auto& slot : record->queue) {
        char expected = letter;
        if (slot.compare_exchange_strong(expected, 0)) {
            return true;
        }
    }
    return false;
}

std::string groupLine(int panel, CommandGroup& group) {
    std::string text(1, group.letter);
    text += ':';
    char value[MAINWORKING_VALUE_TEXT_SIZE];
    for (int i = 0; i < MAINWORKING_MAX_PARAMS && group.ctrl[i] != 0; ++i) {
        if (group.enableCtrl[i] != 0 && ctrlaccess::intValue(panel, group.enableCtrl[i]) == 0) {
            text += "0,";
            continue;
        }
        value[0] = '\0';
        MainWorking_GetCtrlValAsChar(panel, i, &group, value);
        text += value;
        text += ',';
    }
    text.pop_back(); // the last comma, or the colon of a group without parameters
    return text;
}

struct Pass {
    bool secondOnly; // only the groups sent a second time in each cycle
};

// One pass over the record's groups, then its raw texts. Sets *tookP when the on-demand letter P
// was taken from the queue and its line went out whole: a line that no port took (none open, a
// write that did not go through) is no LED command that a measurement may rely on.
void sendPass(PanelWork* record, Pass pass, bool* tookP) {
    struct MainWork* engine = record->owner != nullptr ? record->owner : &MainWork;
    const int panel = record->panel.load();
    for (int g = 0; g < MAINWORKING_MAX_GROUPS; ++g) {
        CommandGroup group;
        {
            std::lock_guard<std::mutex> guard(engine->tablesLock);
            if (g >= record->groupCount) {
                break;
            }
            group = record->groups[g];
        }
        if (pass.secondOnly && (group.flags & MAINWORKING_FLAG_SEND_TWICE) == 0) {
            continue;
        }
        const bool onDemand = (group.flags & MAINWORKING_FLAG_ON_DEMAND) != 0;
        if (onDemand && !takeFromQueue(record, group.letter)) {
            continue;
        }
        const std::string line = groupLine(panel, group);
        bool wentOut = false;
        int result = sendLine(line.c_str(), group.waitAck, &wentOut);
        for (int retry = 0; retry < kGroupRetries && result < 0; ++retry) {
            Delay(kGroupRetryPause);
            result = sendLine(line.c_str(), group.waitAck, &wentOut);
        }
        if (onDemand && group.letter == 'P' && wentOut) {
            *tookP = true;
        }
    }
    for (auto& slot : record->rawSend) {
        const int control = slot.load();
        if (control == 0) {
            break;
        }
        std::string text;
        ctrlaccess::readText(panel, control, &text);
        if (text.size() > kRawTextSize - 1) {
            text.resize(kRawTextSize - 1);
        }
        slot.store(0);
        sendLine(text.c_str(), PORTWORK_NO_PACING);
    }
}

// Due periodic groups of the main panel: the letter alone, one period after each send.
void sendPeriodic(struct MainWork* engine) {
    PanelWork* record = &engine->mainRecord;
    const int panel = record->panel.load();
    const double now = dateclock::now();
    for (int p = 0; p < MAINWORKING_MAX_PERIODIC; ++p) {
        PeriodicGroup group;
        {
            std::lock_guard<std::mutex> guard(engine->tablesLock);
            if (p >= record->periodicCount) {
                break;
            }
            group = record->periodic[p];
        }
        if (group.enableCtrl[0] == 0 || ctrlaccess::intValue(panel, group.enableCtrl[0]) == 0 ||
            group.nextDue > now) {
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(engine->tablesLock);
            if (p < record->periodicCount && record->periodic[p].letter == group.letter) {
                record->periodic[p].nextDue = now + group.periodMs / 1000.0;
            }
        }
        const char letter[2] = {group.letter, '\0'};
        sendLine(letter, group.waitAck);
    }
}

bool portIdle() {
    const int port = PortWork.port.load();
    return port >= 1 && GetInQLen(port) == 0 && GetOutQLen(port) == 0;
}

} // namespace

int CVICALLBACK DataAcqThreadInFunction(void* /*data*/) {
    struct MainWork* engine = &MainWork;
    sendConnection = PortWork_Connection();
    double nextPoll = dateclock::now();
    Delay(0.5);
    while (engine->identified.load() == 0 && engine->stop.load() == 0) {
        sendLine("V:0", PORTWORK_PACED);
        Delay(0.1);
    }
    const double pollPeriod = engine->pollPeriodMs.load() / 1000.0;
    BrokenLineWatch watch{-1, 0, 0.0};
    while (engine->stop.load() == 0 && engine->identified.load() == 1) {
        Delay(0.05);
        if (engine->sendEnabled.load() == 0) {
            continue;
        }
        if (engine->mainRecord.sendAll.load() == 1 || engine->dialogRecord.sendAll.load() == 1) {
            engine->operations.SendInComands(engine);
        }
        // Bytes that never end in a line feed would keep the port busy, and the poll away, for good.
        PortWork_CheckBrokenLine(&PortWork, &watch);
        if (!portIdle()) {
            continue;
        }
        sendPeriodic(engine);
        const double now = dateclock::now();
        if (pollPeriod != 0 && now >= nextPoll && engine->identified.load() == 1) {
            if (sendLine("D\r\n", PORTWORK_POLL) >= 0) {
                nextPoll = now + pollPeriod;
            }
        }
    }
    sendConnection = PORTWORK_ANY_CONNECTION;
    engine->sendThreadRunning.store(0);
    return 0;
}

void MainWorking_SendInComands(struct MainWork* engine) {
    if (engine == nullptr) {
        return;
    }
    bool tookP = false;
    PanelWork* main = &engine->mainRecord;
    main->sendAll.store(0);
    sendPass(main, Pass{false}, &tookP);
    sendPass(main, Pass{true}, &tookP);
    PanelWork* dialog = &engine->dialogRecord;
    if (dialog->panel.load() != 0 && dialog->sendAll.load() == 1) {
        dialog->sendAll.store(0);
        sendPass(dialog, Pass{false}, &tookP);
        sendPass(dialog, Pass{true}, &tookP);
    }
    if (tookP && SpectrumParam.state.load() == SPECTRUM_STATE_WAIT_P && SpectrumParam.event != nullptr) {
        SetEvent(SpectrumParam.event);
    }
}
