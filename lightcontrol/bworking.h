#pragma once
// The LED-group on/off lists (`B_work`): a "B_OUD_n" control names controls that the device's
// state lines "Bn,v" dim and undim.
//
// A list control's text reads "ON=" names ";OFF=" names, each name followed by ";", for instance
// "ON=4_O;OFF=9_STOPCOMAND;". A state line is "B", the entry digit, one separator and the value
// digit: "B0,1" dims the ON controls of entry 0 and undims its OFF controls, "B0,0" the reverse.
//
// Threads: lists are parsed on the user-interface thread (decoding) and applied by the receive and
// spectrum threads without a lock; every id is atomic, so a line that arrives during a decode may
// see a list half rewritten but never a torn id.

#include <atomic>

struct PanelWork;

constexpr int B_WORKING_ENTRIES = 4;
constexpr int B_WORKING_LIST = 5;
constexpr int B_WORKING_TEXT_SIZE = 512; // a list control's text is read into 512 bytes

struct B_workEntry {
    std::atomic<int> on[B_WORKING_LIST];  // dimmed by value v; a shorter list ends with 0
    std::atomic<int> off[B_WORKING_LIST]; // dimmed by v XOR 1
};

struct B_work {
    B_workEntry entries[B_WORKING_ENTRIES];
    void (*InitB_Command)(struct B_work* record, PanelWork* panelRecord, int control, int entry);
    void (*SetOnOff)(struct B_work* record, PanelWork* panelRecord, const char* line);
};

extern struct B_work B_work;

// Clears every entry and fills the operations. Called by MainWorking_INIT_POINTERS.
void B_working_INIT_POINTERS(struct B_work* record);

// Parses the lists of control (a "B_OUD_" control of panelRecord's panel) into entry: each name is
// looked up by exact constant name on that panel, and names that match no control are skipped.
// Only the first five names found in a list are kept. An entry outside 0..3 changes nothing; a
// text without ";OFF=" is all ON list (from its third character) and gives an empty OFF list.
void B_working_InitB_Command(struct B_work* record, PanelWork* panelRecord, int control, int entry);

// Applies a state line to the controls of panelRecord's panel. A line shorter than four
// characters, an entry digit outside 0..3 or a value digit other than 0 and 1 changes nothing.
void B_working_SetOnOff(struct B_work* record, PanelWork* panelRecord, const char* line);
