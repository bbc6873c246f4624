#include "portcombo.h"

#include "mainworking.h"
#include "orrisdeck_main.h"
#include "portwork.h"

#include "cvi/userint.h"
#include "win/profile.h"

#include <string>

struct PortComboWork PortComboWork;

// The system's COM ports are not listed yet: the ring offers only its first item, as on a machine
// without serial ports.
void PortCombo_InputComboValues(int panel, int ring) {
    ClearListCtrl(panel, ring);
    InsertListItem(panel, ring, -1, "Select Port / Refresh", "Select Port / Refresh");
    SetCtrlIndex(panel, ring, 0);
}

// The operations are not filled yet: nothing calls them through the record so far.
struct PortComboWork* PortCombo_INIT_POINTERS(struct PortComboWork* record) {
    return record != nullptr ? record : &PortComboWork;
}

// Loading the port panel over the placeholder is not built yet: the record learns the main panel
// and its placeholder, and the saved port is opened and connected.
int PortCombo_InitPanelUI(struct PortComboWork* record, int mainPanel, int placeholder) {
    record->mainPanel = mainPanel;
    record->placeholder = placeholder;
    char folder[ORRISDECK_PATH_MIN];
    if (GetThisPath(folder, sizeof folder) == nullptr) {
        return 0;
    }
    const std::string path = std::string(folder) + ORRISDECK_CONFIG_NAME;
    const int power = static_cast<int>(GetPrivateProfileIntA("Section", "Power", -1, path.c_str()));
    if (power >= 1 && PortWork_Init(&PortWork, power) == 1) {
        MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, mainPanel);
    }
    return 0;
}

// Choosing a port in the main-panel ring is not built yet.
int CVICALLBACK Main_COMSELECT(int /*panel*/, int /*control*/, int /*event*/, void* /*callbackData*/,
                               int /*eventData1*/, int /*eventData2*/) {
    return 0;
}

// Shrinking the main panel to its ring is not built yet.
void MoveCOmboSmall(int /*panel*/, int /*ring*/) {}

// The ring gets the same list as the port panel until its own order ("Refresh" last) is built.
void InputComboValues(int panel, int ring) {
    PortCombo_InputComboValues(panel, ring);
}

// Showing the state on the port-selection panel is not built yet.
int PortCombo_SetColorPort(struct PortComboWork* /*record*/, int /*colour*/) {
    return 1;
}
