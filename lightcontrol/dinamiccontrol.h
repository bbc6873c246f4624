#pragma once
// The LED controls built at run time (`DinamicUI`): one power slide and one on/off toggle per LED
// that the device reported, placed beside the main panel's hidden LED_LEFTPIX control. Their names
// alone make the next decode bind them: the slide of LED i ("P_F_INW_i") is parameter i of the
// on-demand command "P" that waits for replies, its toggle ("1_P_F_INW_i") the parameter's enable.
//
// Threads: user-interface thread only (the completion of the identification); the send thread
// reads the controls' values only after the next decode has bound them.

#include "cvi/userint.h"

constexpr int DINAMICCONTROL_MAX_IDS = 50;

struct DinamicUI {
    int ids[DINAMICCONTROL_MAX_IDS]; // the controls created so far, in creation order
    int count;
    void (*AddGroupLeds)(struct DinamicUI* record, int panel, int n);
    void (*FreeAll)(struct DinamicUI* record, int panel);
    int (*BuildOne)(struct DinamicUI* record, int panel, int style, int left, int top, int height, int width,
                    const char* label, const char* name, CtrlCallbackPtr callback, void* callbackData);
    int (*AddDinamicGroup)(struct DinamicUI* record, int panel, int style, int width, int height,
                           const char* namePrefix, const char* labelPrefix, CtrlCallbackPtr callback,
                           void* callbackData, int gap, int n, int left, int top);
};

extern struct DinamicUI DinamicUI;

// Fills the operations of record (null: the global record), then empties its table. Returns the
// record.
struct DinamicUI* DinamicControl_INIT_POINTERS(struct DinamicUI* record);

// Builds the slide row and the toggle row for n LEDs on panel, beside MainWork's LED_LEFTPIX
// control; nothing when the main panel has none. The set of an earlier identification is
// discarded first, so a reconnection replaces the controls instead of piling a second set on top.
// n < 1 shows "No DAC" and builds nothing; at most 25 LEDs (the table's 50 ids) are built.
void DinamicControl_AddGroupLeds(struct DinamicUI* record, int panel, int n);

// Creates a row of n controls of one kind named "%s_%d" from namePrefix and i (namePrefix alone
// when n is 1), labelled likewise from labelPrefix (null: no label), control i at
// left + (width + gap) * i; then lets the main window grow to the row's right edge + 5. A control
// that the table has no room for is not created, and the row ends there. Returns 1.
int DinamicControl_AddDinamicGroup(struct DinamicUI* record, int panel, int style, int width, int height,
                                   const char* namePrefix, const char* labelPrefix, CtrlCallbackPtr callback,
                                   void* callbackData, int gap, int n, int left, int top);

// Creates one control, records its id, names it, shows its label only when label is not empty,
// sizes it and installs callback when one is given. Returns 1, or 0 when the table is full (no
// control is created then, so that every control built can be discarded again).
int DinamicControl_BuildOne(struct DinamicUI* record, int panel, int style, int left, int top, int height,
                            int width, const char* label, const char* name, CtrlCallbackPtr callback,
                            void* callbackData);

// Discards every control of the table from panel and empties the table.
void DinamicControl_FreeAll(struct DinamicUI* record, int panel);
