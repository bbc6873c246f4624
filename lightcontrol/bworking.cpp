#include "bworking.h"

#include "ctrlaccess.h"
#include "mainworking.h"

#include <cstring>
#include <string>

struct B_work B_work;

namespace {

bool validEntry(int entry) {
    return entry >= 0 && entry < B_WORKING_ENTRIES;
}

// The ids of the names in part, which starts with a separator: every piece between two
// consecutive ';' (the first character counts as one) is a name; what follows the last ';' is not.
// Names that match no control are skipped, so the ids that follow move up; at most five are kept.
int collectIds(PanelWork* panelRecord, const std::string& part, int (&ids)[B_WORKING_LIST]) {
    struct MainWork* engine = panelRecord->owner != nullptr ? panelRecord->owner : &MainWork;
    auto lookup = engine->operations.GetIdCtrlFromName != nullptr ? engine->operations.GetIdCtrlFromName
                                                                  : MainWorking_GetIdCtrlFromName;
    int count = 0;
    std::size_t start = 1;
    while (count < B_WORKING_LIST && start <= part.size()) {
        const std::size_t end = part.find(';', start);
        if (end == std::string::npos) {
            break;
        }
        const std::string name = part.substr(start, end - start);
        const int id = name.empty() ? -1 : lookup(panelRecord, name.c_str());
        if (id > 0) {
            ids[count++] = id;
        }
        start = end + 1;
    }
    return count;
}

void storeList(std::atomic<int> (&list)[B_WORKING_LIST], const int (&ids)[B_WORKING_LIST], int count) {
    for (int i = 0; i < B_WORKING_LIST; ++i) {
        list[i].store(i < count ? ids[i] : 0);
    }
}

} // namespace

void B_working_INIT_POINTERS(struct B_work* record) {
    if (record == nullptr) {
        return;
    }
    for (auto& entry : record->entries) {
        for (int i = 0; i < B_WORKING_LIST; ++i) {
            entry.on[i].store(0);
            entry.off[i].store(0);
        }
    }
    record->InitB_Command = B_working_InitB_Command;
    record->SetOnOff = B_working_SetOnOff;
}

void B_working_InitB_Command(struct B_work* record, PanelWork* panelRecord, int control, int entry) {
    if (record == nullptr || panelRecord == nullptr || !validEntry(entry)) {
        return;
    }
    std::string text;
    ctrlaccess::readText(panelRecord->panel.load(), control, &text);
    if (text.size() > B_WORKING_TEXT_SIZE - 1) {
        text.resize(B_WORKING_TEXT_SIZE - 1);
    }

    // The ON part runs from the '=' after "ON" up to the ';' that begins ";OFF="; the OFF part is
    // the rest, behind a separator of its own.
    std::string onPart;
    std::string offPart;
    const std::size_t offAt = text.find(";OFF=");
    if (offAt == std::string::npos) {
        onPart = text.size() > 2 ? text.substr(2) : std::string();
    } else {
        onPart = offAt + 1 > 2 ? text.substr(2, offAt + 1 - 2) : std::string(";");
        offPart = ";" + text.substr(offAt + 5);
    }

    int onIds[B_WORKING_LIST] = {};
    int offIds[B_WORKING_LIST] = {};
    const int onCount = collectIds(panelRecord, onPart, onIds);
    const int offCount = collectIds(panelRecord, offPart, offIds);
    storeList(record->entries[entry].on, onIds, onCount);
    storeList(record->entries[entry].off, offIds, offCount);
}

void B_working_SetOnOff(struct B_work* record, PanelWork* panelRecord, const char* line) {
    if (record == nullptr || panelRecord == nullptr || line == nullptr || std::strlen(line) < 4) {
        return;
    }
    const int entry = line[1] - '0';
    const int value = line[3] - '0';
    if (!validEntry(entry) || (value != 0 && value != 1)) {
        return;
    }
    const int panel = panelRecord->panel.load();
    B_workEntry& lists = record->entries[entry];
    for (int i = 0; i < B_WORKING_LIST; ++i) {
        const int id = lists.on[i].load();
        if (id == 0) {
            break;
        }
        SetCtrlAttribute(panel, id, ATTR_DIMMED, value);
    }
    for (int i = 0; i < B_WORKING_LIST; ++i) {
        const int id = lists.off[i].load();
        if (id == 0) {
            break;
        }
        SetCtrlAttribute(panel, id, ATTR_DIMMED, value ^ 1);
    }
}
