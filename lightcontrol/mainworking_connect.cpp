// Connecting the main panel to an opened port: decoding, the saved values, the one-time commands
// and the send and receive threads.
#include "mainworking.h"

#include "ctrlaccess.h"
#include "orrispath.h"
#include "parsebuf.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/utility.h"
#include "win/profile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kSectionSize = 500;
constexpr int kKeyMax = 3;      // characters of a one-time key
constexpr int kNameMax = 49;    // characters of a one-time control name
constexpr int kCommandMax = 99; // characters of a one-time command
constexpr int kListMax = 499;   // characters of a one-time list
constexpr int kOneTimeRetries = 10;
constexpr double kOneTimeRetryPause = 0.05;

struct MainWork* ownerOf(PanelWork* record) {
    return record->owner != nullptr ? record->owner : &MainWork;
}

// Value text of the command-group parameter whose control is id; false when no group has it.
bool parameterText(PanelWork* record, int id, std::string* text) {
    if (id < 1) {
        return false;
    }
    CommandGroup group;
    int index = -1;
    {
        struct MainWork* engine = ownerOf(record);
        std::lock_guard<std::mutex> guard(engine->tablesLock);
        for (int g = 0; g < record->groupCount && index < 0; ++g) {
            for (int i = 0; i < MAINWORKING_MAX_PARAMS && record->groups[g].ctrl[i] != 0; ++i) {
                if (record->groups[g].ctrl[i] == id) {
                    group = record->groups[g];
                    index = i;
                    break;
                }
            }
        }
    }
    if (index < 0) {
        return false;
    }
    char value[MAINWORKING_VALUE_TEXT_SIZE] = {};
    MainWorking_GetCtrlValAsChar(record->panel.load(), index, &group, value);
    *text = value;
    return true;
}

void restoreSavedValues(PanelWork* record) {
    char section[kSectionSize] = {};
    GetPrivateProfileSectionA("SAVE", section, sizeof section, orrispath::configFile().c_str());
    for (const char* entry = section; *entry != '\0' && entry < section + sizeof section;
         entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry, '=');
        if (equals == nullptr) {
            continue;
        }
        const std::string name(entry, static_cast<std::size_t>(equals - entry));
        const int id = MainWorking_GetIdCtrlFromName(record, name.c_str());
        if (id < 1) {
            continue;
        }
        ReplyBinding binding{};
        binding.type = name.size() > 2 ? name[2] : '\0';
        binding.ctrl = id;
        MainWorking_SetCtrlValAsChar(record->panel.load(), &binding, equals + 1);
    }
}

// The command of one "_ONE" control: letter ":" key "," value ... for the pairs ;key;NAME; of its
// list whose NAME is a command-group parameter.
std::string oneTimeCommand(PanelWork* record, char letter, const std::string& list) {
    std::string command(1, letter);
    command += ':';
    ParseBuf split{};
    HelpParseBufMore(&split, list.c_str(), ';', 1);
    auto piece = [&](int from, int next) {
        // from a position up to the ";" before the next one; the rest of the list when none follows
        const std::size_t begin = static_cast<std::size_t>(from);
        if (next <= from) {
            return list.substr(begin);
        }
        return list.substr(begin, static_cast<std::size_t>(next - 1 - from));
    };
    bool first = true;
    for (int k = 1; split.entries != nullptr && k < split.count; k += 2) {
        std::string key = piece(split.entries[k - 1], split.entries[k]);
        std::string name = piece(split.entries[k], split.entries[k + 1]);
        key.resize(std::min<std::size_t>(key.size(), kKeyMax));
        name.resize(std::min<std::size_t>(name.size(), kNameMax));
        std::string value;
        if (!parameterText(record, MainWorking_GetIdCtrlFromName(record, name.c_str()), &value)) {
            continue;
        }
        const std::string pair = (first ? "" : ",") + key + "," + value;
        if (command.size() + pair.size() > kCommandMax) {
            continue; // a pair that does not fit whole is left out rather than sent cut
        }
        command += pair;
        first = false;
    }
    FreeHelpParseBuf(&split);
    return command;
}

void sendOneTimeCommands(PanelWork* record) {
    const int panel = record->panel.load();
    for (int control = ctrlaccess::firstControl(panel); control > 0;
         control = ctrlaccess::nextControl(panel, control)) {
        char name[MAINWORKING_NAME_SIZE];
        ctrlaccess::constantName(panel, control, name);
        if (std::strstr(name, "_ONE") == nullptr) {
            continue;
        }
        std::string list;
        ctrlaccess::readText(panel, control, &list);
        if (list.size() > kListMax) {
            list.resize(kListMax);
        }
        const std::string command = oneTimeCommand(record, name[0], list);
        int result = PortWork_Write(&PortWork, command.c_str(), PORTWORK_NO_PACING);
        for (int retry = 0; retry < kOneTimeRetries && result < 0; ++retry) {
            Delay(kOneTimeRetryPause);
            result = PortWork_Write(&PortWork, command.c_str(), PORTWORK_NO_PACING);
        }
    }
}

// A thread of the previous connection that is still running would otherwise go on with the
// cleared stop flag, and a send thread past its identification stage would end without asking
// the new port to identify itself. Posted work is served meanwhile, so the serial callback can
// still end a paced write that the send thread waits in.
void waitForPreviousThreads(struct MainWork* engine) {
    if (engine->sendThreadRunning.load() == 0 && engine->receiveThreadRunning.load() == 0) {
        return;
    }
    engine->stop.store(1);
    while (engine->sendThreadRunning.load() != 0 || engine->receiveThreadRunning.load() != 0) {
        ProcessSystemEvents();
        Delay(0.01);
    }
}

} // namespace

void MainWorking_InitAllControlsBegin(PanelWork* record, int panel) {
    if (record == nullptr) {
        return;
    }
    // Once the shutdown has sent the device its last commands, nothing may start talking to it again:
    // a port chosen while the shutdown serves pending events would leave threads running that
    // nothing stops any more.
    if (PortWork.closing.load() != 0) {
        return;
    }
    struct MainWork* engine = ownerOf(record);
    record->panel.store(panel);
    const int oneTime = engine->operations.InitAllControls(record, panel, nullptr);
    MainWorking_InitSaveAndSendOne(record, oneTime);
    waitForPreviousThreads(engine);
    engine->stop.store(0);
    if (engine->receiveThreadRunning.load() == 0) {
        engine->receiveThreadRunning.store(1);
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, DataAcqThreadOutFunction, engine, nullptr);
    }
    if (engine->sendThreadRunning.load() == 0) {
        engine->sendThreadRunning.store(1);
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, DataAcqThreadInFunction, engine, nullptr);
    }
}

void MainWorking_InitSaveAndSendOne(PanelWork* record, int sendOneTime) {
    if (record == nullptr) {
        return;
    }
    restoreSavedValues(record);
    if (sendOneTime == 1) {
        sendOneTimeCommands(record);
    }
}

int MainWorking_GetValFromCtrName(PanelWork* record, const char* name, char* dst) {
    if (dst == nullptr) {
        return -1;
    }
    dst[0] = '\0';
    std::string value;
    if (record == nullptr || name == nullptr ||
        !parameterText(record, MainWorking_GetIdCtrlFromName(record, name), &value)) {
        return -1;
    }
    std::memcpy(dst, value.c_str(), value.size() + 1);
    return 1;
}

int CVICALLBACK MainWorking_QuitCallback(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                                         int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        MainWorking_SaveToIni();
        QuitUserInterface(0);
    }
    return 0;
}
