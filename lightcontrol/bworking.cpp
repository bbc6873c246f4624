/*
 * Applies the device's "Bn,v" state lines to the LED-group lists. B_working_INIT_POINTERS zeroes
 * every ON and OFF id and installs InitB_Command. B_working_SetOnOff then dims or undims one
 * entry's listed controls on the panel that panelRecord holds.
 */
#include "bworking.h"

#include "mainworking.h"

#include <cstring>

struct B_work B_work;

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
}

// Parsing the ON and OFF lists is not built yet: the entries stay as they are.
void B_working_InitB_Command(struct B_work* /*record*/, PanelWork* /*panelRecord*/, int /*control*/,
                             int /*entry*/) {}

void B_working_SetOnOff(struct B_work* record, PanelWork* panelRecord, const char* line) {
    if (record == nullptr || panelRecord == nullptr || line == nullptr || std::strlen(line) < 4) {
        return;
    }
    // For "B2,1" the entry is 2 and v is 1; both are single digits taken at offsets 1 and 3.
    const int entry = line[1] - '0';
    const int v = line[3] - '0';
    if (entry < 0 || entry >= B_WORKING_ENTRIES) {
        return; // a list the record does not have
    }
    const int panel = panelRecord->panel.load();
    for (int i = 0; i < B_WORKING_LIST; ++i) {
        const int id = record->entries[entry].on[i].load();
        // A zero id ends the list, so ids after the first zero are never applied.
        if (id == 0) {
            break;
        }
        SetCtrlAttribute(panel, id, ATTR_DIMMED, v);
    }
    for (int i = 0; i < B_WORKING_LIST; ++i) {
        const int id = record->entries[entry].off[i].load();
        if (id == 0) {
            break;
        }
        // With v = 1 the ON list is dimmed and the OFF list undimmed, since 1 XOR 1 = 0.
        SetCtrlAttribute(panel, id, ATTR_DIMMED, v ^ 1);
    }
}
