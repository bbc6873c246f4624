#include "portcombo.h"

#include "cvi/userint.h"

struct PortComboWork PortComboWork;

// The system's COM ports are not listed yet: the ring offers only its first item, as on a machine
// without serial ports.
void PortCombo_InputComboValues(int panel, int ring) {
    ClearListCtrl(panel, ring);
    InsertListItem(panel, ring, -1, "Select Port / Refresh", "Select Port / Refresh");
    SetCtrlIndex(panel, ring, 0);
}

// Showing the state on the port-selection panel is not built yet.
int PortCombo_SetColorPort(struct PortComboWork* /*record*/, int /*colour*/) {
    return 1;
}

// Stopping the threads, the closing commands and closing the port are not built yet: the
// sequence only marks itself done.
void PortCombo_CloseAll(void) {
    PortComboWork.shutdownDone.store(1);
}
