#pragma once
// The port-selection panel (`PortComboWork`): panel 1 of "COMCombo.uir", laid as a child panel
// over the main panel's "PORTCOMBOUI" placeholder. Until the device has identified itself the main
// window shrinks to the port panel alone; the identification restores it. The module also shows the
// connection state, keeps the main window's full size (which the run-time LED controls may grow)
// and provides the port list that the configuration dialog's COM_POWER ring shares.
//
// A main panel without a placeholder may use one of its own controls ("PORTCOMBO...") as the port
// list instead: the main-panel port ring (Main_COMSELECT and its helpers, at the end).
//
// Threads: user-interface thread, except PortCombo_SetColorPort, which the receive thread calls
// at identification (it only sets the status's colour and text and the list's value through the
// run-time, whose model has its own lock). shutdownDone is atomic because the shutdown may be asked
// for from a callback running inside the shutdown itself.

#include "cvi/userint.h"

#include <atomic>

// The connection status's colours: red no connection, green connected.
constexpr int PORTCOMBO_RED = VAL_RED;
constexpr int PORTCOMBO_GREEN = VAL_GREEN;
// Items of the port list: the first one, and the main-panel ring's last one.
constexpr const char* PORTCOMBO_REFRESH_ITEM = "Select Port / Refresh";
constexpr const char* PORTCOMBO_RING_REFRESH_ITEM = "Refresh";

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

// Fills the three operations of record (null: the global record) and returns the record.
struct PortComboWork* PortCombo_INIT_POINTERS(struct PortComboWork* record);

// Loads the port panel as a child of mainPanel, remembers both sizes, shrinks the main window to
// the port panel, binds the port panel's controls and opens the port that the configuration's
// `Power` names (connecting the main panel when it opens). The result is not used; 0.
int PortCombo_InitPanelUI(struct PortComboWork* record, int mainPanel, int placeholder);

// Shrinks the main window to the port panel at left 0, top 20, in front of the other child panels,
// and centres it on the screen.
void PortCombo_MoveComboSmall(struct PortComboWork* record);

// Binds the port panel's controls by name: the PORTCOMBO ring, EXIT_BUTTON and CONNECT_STATUS.
void PortCombo_InitControl(struct PortComboWork* record, int portPanel);

namespace portcombo {
// The record to work on: record, or the global one when record is null.
inline struct PortComboWork* orGlobal(struct PortComboWork* record) {
    return record != nullptr ? record : &PortComboWork;
}
// Appends one item per string value under the registry's SERIALCOMM key (label and value: the
// port name), in the order the system enumerates them; nothing when the key cannot be read.
void appendPortNames(int panel, int ring);
// Brings the shown port panel in front of the main panel's other child panels: in the small window
// a graph panel (laid over its placeholder at the full size) may lie where the port panel is.
void portPanelToFront(struct PortComboWork* record);
} // namespace portcombo

// Fills ring (of panel) with the port list: "Select Port / Refresh" first, then every port name
// that the registry's SERIALCOMM key lists, in its order; selects the first item.
void PortCombo_InputComboValues(int panel, int ring);

// Callback of the port list: a port chosen (commit or Enter, any modifiers) opens it and connects
// the main panel; "Select Port / Refresh" disconnects and lists the ports anew; F10 without
// modifiers opens the debug window. Returns 0, so keys go on to the list.
int CVICALLBACK PortCombo__COMSELECT(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);

// Shows the connection state: red "Fail connect", any other colour "Connected" with the open port
// selected in the list. Nothing while no port panel is attached. Returns 1.
int PortCombo_SetColorPort(struct PortComboWork* record, int colour);

// Gives the main window its remembered full size and lays the port panel over the placeholder,
// 2 pixels inside it. Nothing while no port panel is attached.
void PortCombo_RestoreAll(struct PortComboWork* record);

// Flags 2: the remembered size only grows to width and height; without it, it becomes them.
// Flags 1: restore when the remembered size changed (always, without flags 2).
void PortCombo_InitParentSize(struct PortComboWork* record, int width, int height, int flags);

// ---- the main-panel port ring ----------------------------------------------------------------------
// Remembered by MoveCOmboSmall: the ring, the panel's full size and the ring's place and size.
extern int ControlCombo;
extern int PanalY; // height
extern int PanelX; // width
extern int ComboXLeft;
extern int ComboYLeft;
extern int ComboWidth;
extern int ComboHeight;

// Callback of the main panel's own port ring: the same triggers as the port list.
int CVICALLBACK Main_COMSELECT(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
// Moves the ring to left 50, top 50 and shrinks the panel around it (not centred).
void MoveCOmboSmall(int panel, int ring);
// Fills the ring: one item per port name, then "Refresh"; selects the first item.
void InputComboValues(int panel, int ring);
// Gives the panel its remembered size and the ring its place.
void RestoreAll(int panel);
