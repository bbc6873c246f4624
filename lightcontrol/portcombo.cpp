#include "portcombo.h"

#include "portwork.h"

#include "cvi/userint.h"

#include <cstdio>

struct PortComboWork PortComboWork;

// The system's COM ports are not listed yet: the ring offers only its first item, as on a machine
// without serial ports.
void PortCombo_InputComboValues(int panel, int ring) {
    ClearListCtrl(panel, ring);
    InsertListItem(panel, ring, -1, "Select Port / Refresh", "Select Port / Refresh");
    SetCtrlIndex(panel, ring, 0);
}

int PortCombo_SetColorPort(struct PortComboWork* record, int colour) {
    if (record == nullptr || record->portPanel == 0) {
        return 1;
    }
    SetCtrlAttribute(record->portPanel, record->status, ATTR_TEXT_COLOR, colour);
    if (colour == 0xFF0000) {
        SetCtrlVal(record->portPanel, record->status, "Fail connect");
        return 1;
    }
    SetCtrlVal(record->portPanel, record->status, "Connected");
    char name[32];
    std::snprintf(name, sizeof name, "COM%d", PortWork.port.load());
    SetCtrlVal(record->portPanel, record->portList, name);
    return 1;
}

// Resizing the main panel and placing the port panel is not built yet: the panels keep their size.
void PortCombo_RestoreAll(struct PortComboWork* /*record*/) {}
