#pragma once
// The LED controls built at run time (`DinamicUI`): one power slide and one on/off toggle per LED
// that the device reported at identification.
// Threads: user-interface thread.

struct DinamicUI {
    int count; // controls built so far
};

extern struct DinamicUI DinamicUI;

// Builds the slides and toggles of n LEDs on panel beside the "LED_LEFTPIX" control.
void DinamicControl_AddGroupLeds(struct DinamicUI* record, int panel, int n);
