#pragma once
// The LED-group on/off lists (`B_work`): a "B_OUD_n" control names controls that the device's
// state lines "Bn,v" dim and undim.
//
// Threads: lists are parsed on the user-interface thread (decoding) and applied by the receive and
// spectrum threads without a lock; every id is atomic, so a line that arrives during a decode may
// see a list half rewritten but never a torn id.

#include <atomic>

struct PanelWork;

constexpr int B_WORKING_ENTRIES = 4;
constexpr int B_WORKING_LIST = 5;

struct B_workEntry {
    std::atomic<int> on[B_WORKING_LIST];  // dimmed by value v; a shorter list ends with 0
    std::atomic<int> off[B_WORKING_LIST]; // dimmed by v XOR 1
};

struct B_work {
    B_workEntry entries[B_WORKING_ENTRIES];
    void (*InitB_Command)(struct B_work* record, PanelWork* panelRecord, int control, int entry);
};

extern struct B_work B_work;

// Clears every entry and fills the operations. Called by MainWorking_INIT_POINTERS.
void B_working_INIT_POINTERS(struct B_work* record);

// Applies a state line "Bn,v": dims the controls of entry n's ON list by v and those of its OFF
// list by v XOR 1 (receive and spectrum threads).
void B_working_SetOnOff(struct B_work* record, PanelWork* panelRecord, const char* line);

// Parses the lists of control (a "B_OUD_" control of panelRecord's panel) into entry.
void B_working_InitB_Command(struct B_work* record, PanelWork* panelRecord, int control, int entry);
