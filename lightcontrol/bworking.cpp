#include "bworking.h"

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
