// The control callbacks that decoding installs, and the small operations they share.
#include "mainworking.h"

#include "ctrlaccess.h"
#include "envelop.h"

#include <cstdint>
#include <cstring>

namespace {

// Character 0 of the name, or character 2 when character 0 is a digit ("1_I_D_INR_2" and "4_O"
// give 'I' and 'O').
char letterOf(const char* name) {
    if (name[0] >= '0' && name[0] <= '9') {
        return name[0] != '\0' && name[1] != '\0' ? name[2] : '\0';
    }
    return name[0];
}

// Puts letter into the first free queue slot and requests a send cycle. The send thread frees
// slots concurrently, so a slot found free is checked again under the lock once the spectrum
// thread also writes the queue. Returns 0 when no slot was free.
int queueLetter(PanelWork* record, char letter) {
    int slot = -1;
    for (int i = 0; i < MAINWORKING_QUEUE_SLOTS; ++i) {
        if (record->queue[i].load() == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        return 0;
    }
    const bool locked = UsingCritical.created.load() == 1;
    if (locked) {
        EnterCriticalSection(&UsingCritical.section);
        if (record->queue[slot].load() != 0) {
            LeaveCriticalSection(&UsingCritical.section);
            return 1;
        }
    }
    record->queue[slot].store(letter);
    record->sendAll.store(1);
    if (locked) {
        LeaveCriticalSection(&UsingCritical.section);
    }
    return 1;
}

int idFromData(void* data) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(data));
}

} // namespace

int CVICALLBACK MainWorking_CallBackAllIN(int panel, int control, int event, void* /*callbackData*/,
                                          int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Only the id is compared: a dialog control with the master switch's id counts as the switch.
    if (control == MainWork.masterCtrl.load()) {
        const int value = ctrlaccess::intValue(panel, control);
        MainWork.sendEnabled.store(value);
        MainWorking_SetDimmedAll(&MainWork, control, value == 1 ? 0 : 1);
        return 0;
    }
    MainWork.mainRecord.sendAll.store(1);
    return 0;
}

int CVICALLBACK MainWorking_CallBackSetSend(int panel, int control, int event, void* callbackData,
                                            int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT || callbackData == nullptr) {
        return 0;
    }
    char name[MAINWORKING_NAME_SIZE];
    ctrlaccess::constantName(panel, control, name);
    queueLetter(static_cast<PanelWork*>(callbackData), letterOf(name));
    return 0;
}

int MainWorking_AddToBuf(PanelWork* record, const char* name) {
    if (record == nullptr || name == nullptr) {
        return 0;
    }
    return queueLetter(record, letterOf(name));
}

int CVICALLBACK MainWorking_ControNmPointer(int panel, int /*control*/, int event, void* callbackData,
                                            int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    PanelWork* record = nullptr;
    if (MainWork.mainRecord.panel.load() == panel) {
        record = &MainWork.mainRecord;
    } else if (MainWork.dialogRecord.panel.load() == panel) {
        record = &MainWork.dialogRecord;
    } else {
        return 0;
    }
    // Only this thread fills raw slots; the send thread only empties them.
    for (auto& slot : record->rawSend) {
        if (slot.load() == 0) {
            slot.store(idFromData(callbackData));
            record->sendAll.store(1);
            return 0;
        }
    }
    return 0;
}

int CVICALLBACK MainWorking_UpdateValOtherCnrl(int panel, int control, int event, void* callbackData,
                                               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    ctrlaccess::setInt(panel, idFromData(callbackData), ctrlaccess::intValue(panel, control));
    return 0;
}

int CVICALLBACK MainWorking_Mapping(int panel, int control, int event, void* callbackData, int /*eventData1*/,
                                    int /*eventData2*/) {
    if (event != EVENT_COMMIT || callbackData == nullptr) {
        return 0;
    }
    // The slot's own type decides how the value is stored, whatever the control's data type: a
    // double control must not write eight bytes into a float slot.
    char name[MAINWORKING_NAME_SIZE];
    ctrlaccess::constantName(panel, control, name);
    double value = 0;
    ctrlaccess::readNumber(panel, control, &value);
    std::lock_guard<std::mutex> guard(MainWork.tablesLock);
    if (std::strncmp(name, "5O_", 3) == 0) {
        *static_cast<int*>(callbackData) = ctrlaccess::truncToInt(value);
    } else {
        *static_cast<float*>(callbackData) = static_cast<float>(value);
    }
    return 0;
}

int CVICALLBACK MainWorking_Resize(int panel, int control, int event, void* /*callbackData*/,
                                   int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    int style = 0;
    if (GetCtrlAttribute(panel, control, ATTR_CTRL_STYLE, &style) < 0 || style != CTRL_BINARY_SWITCH) {
        return 0;
    }
    char name[MAINWORKING_NAME_SIZE];
    ctrlaccess::constantName(panel, control, name);
    SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 0);
    const int delta = std::strlen(name) >= 9 ? ctrlaccess::decimalAt(name + 9) : 0;
    const int attribute = std::strstr(name, "RESIZE_V") != nullptr ? ATTR_WIDTH : ATTR_HEIGHT;
    int size = 0;
    GetPanelAttribute(panel, attribute, &size);
    double value = 0;
    double onValue = 0;
    ctrlaccess::readNumber(panel, control, &value);
    ctrlaccess::readValueAttribute(panel, control, ATTR_ON_VALUE, &onValue);
    const long long newSize =
        value == onValue ? static_cast<long long>(size) + delta : static_cast<long long>(size) - delta;
    SetPanelAttribute(panel, attribute, ctrlaccess::truncToInt(static_cast<double>(newSize)));
    return 1;
}

void MainWorking_SetDimmedAll(struct MainWork* engine, int except, int dimmed) {
    if (engine == nullptr) {
        return;
    }
    const int panel = engine->mainRecord.panel.load();
    for (int control = ctrlaccess::firstControl(panel); control > 0;
         control = ctrlaccess::nextControl(panel, control)) {
        int visible = 0;
        if (control == except || GetCtrlAttribute(panel, control, ATTR_VISIBLE, &visible) < 0 || !visible) {
            continue;
        }
        SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
    }
}

int MainWorking_GetIdCtrlFromName(PanelWork* record, const char* name) {
    if (record == nullptr || name == nullptr) {
        return -1;
    }
    const int panel = record->panel.load();
    for (int control = ctrlaccess::firstControl(panel); control > 0;
         control = ctrlaccess::nextControl(panel, control)) {
        char other[MAINWORKING_NAME_SIZE];
        ctrlaccess::constantName(panel, control, other);
        if (std::strcmp(other, name) == 0) {
            return control;
        }
    }
    return -1;
}
