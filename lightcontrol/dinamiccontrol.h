#pragma once
// The LED controls built at run time (`DinamicUI`) after the device has reported its LED count.
// Threads: user-interface thread.

constexpr int DINAMICCONTROL_MAX_IDS = 50;

struct DinamicUI {
    int ids[DINAMICCONTROL_MAX_IDS]; // controls created so far, in creation order
    int count;
};

extern struct DinamicUI DinamicUI;

// Clears the table; null means the global record. Returns the record.
struct DinamicUI* DinamicControl_INIT_POINTERS(struct DinamicUI* record);
