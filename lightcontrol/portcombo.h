#pragma once
// The port-selection panel (`PortComboWork`) and the port list it shares with the configuration
// dialog's COM_POWER ring.
//
// Threads: user-interface thread, except the status colour, which the receive thread sets at
// identification; shutdownDone is atomic because the shutdown may be asked for from a callback
// running inside the shutdown itself.

#include <atomic>

struct PortComboWork {
    int placeholder; // the main panel's "PORTCOMBOUI" control
    int portPanel;   // the attached port-selection panel, 0 = none
    int mainPanel;
    int portList;        // the port panel's PORTCOMBO ring
    int portPanelHeight; // as loaded
    int portPanelWidth;
    int mainHeight; // remembered full size of the main panel
    int mainWidth;
    int status; // the CONNECT_STATUS text
    int (*SetColorPort)(struct PortComboWork* record, int colour);
    void (*InitParentSize)(struct PortComboWork* record, int width, int height, int flags);
    void (*RestoreAll)(struct PortComboWork* record);
    std::atomic<unsigned char> shutdownDone; // the shutdown sequence has begun
};

extern struct PortComboWork PortComboWork;

// Status of the connection: red (0xFF0000) "Fail connect", any other colour "Connected" with the
// open port chosen in the list. Nothing while no port panel is attached. Returns 1. Any thread.
int PortCombo_SetColorPort(struct PortComboWork* record, int colour);
// Gives the main panel back its remembered size and lays the port panel over its placeholder.
void PortCombo_RestoreAll(struct PortComboWork* record);

// Fills ring (of panel) with the port list: "Select Port / Refresh" first, then the system's COM
// ports; selects the first item.
void PortCombo_InputComboValues(int panel, int ring);
