#pragma once
// The port-selection panel (`PortComboWork`) and the port list it shares with the configuration
// dialog's COM_POWER ring.
//
// Threads: user-interface thread, except the status colour, which the receive thread sets at
// identification; shutdownDone is atomic because the shutdown may be asked for from a callback
// running inside the shutdown itself.

#include "cvi/userint.h"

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

// Fills ring (of panel) with the port list: "Select Port / Refresh" first, then the system's COM
// ports; selects the first item.
void PortCombo_InputComboValues(int panel, int ring);

// Fills the record's operations and returns it; null means the global record.
struct PortComboWork* PortCombo_INIT_POINTERS(struct PortComboWork* record);
// Attaches the port-selection panel to placeholder of mainPanel and opens the saved port.
int PortCombo_InitPanelUI(struct PortComboWork* record, int mainPanel, int placeholder);

// The main-panel port ring: a main panel's own "PORTCOMBO..." control as the port list.
int CVICALLBACK Main_COMSELECT(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
void MoveCOmboSmall(int panel, int ring);
void InputComboValues(int panel, int ring);

// Shows the connection state: red "Fail connect", green "Connected". Returns 1.
int PortCombo_SetColorPort(struct PortComboWork* record, int colour);
