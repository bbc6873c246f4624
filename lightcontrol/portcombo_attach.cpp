// Attaching the port-selection panel to the main panel and binding its controls.
#include "portcombo.h"

#include "ctrlaccess.h"
#include "mainworking.h"
#include "orrispath.h"
#include "panelload.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "win/profile.h"

#include <string>

namespace {

constexpr const char* kPortPanelFile = "COMCombo.uir";

int sizeOf(int panel, int attribute) {
    int value = 0;
    GetPanelAttribute(panel, attribute, &value);
    return value;
}

// The configuration's `Power`: the COM port opened at start, -1 when none is stored.
int storedPort() {
    const std::string file = orrispath::configFile();
    if (file.empty()) {
        return -1;
    }
    return static_cast<int>(GetPrivateProfileIntA("Section", "Power", -1, file.c_str()));
}

} // namespace

int PortCombo_InitPanelUI(struct PortComboWork* record, int mainPanel, int placeholder) {
    record = portcombo::orGlobal(record);
    record->mainPanel = mainPanel;
    record->placeholder = placeholder;
    const int portPanel = LoadPanelGlobalM(kPortPanelFile, mainPanel, 1);
    record->portPanel = portPanel > 0 ? portPanel : 0;
    if (record->portPanel > 0) {
        SetPanelAttribute(record->portPanel, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
        record->mainHeight = sizeOf(mainPanel, ATTR_HEIGHT);
        record->mainWidth = sizeOf(mainPanel, ATTR_WIDTH);
        record->portPanelHeight = sizeOf(record->portPanel, ATTR_HEIGHT);
        record->portPanelWidth = sizeOf(record->portPanel, ATTR_WIDTH);
        PortCombo_MoveComboSmall(record);
        DisplayPanel(record->portPanel);
        PortCombo_InitControl(record, record->portPanel);
    }

    // A stored port that does not open shows nothing: the status keeps its blank text.
    const int port = storedPort();
    if (port >= 1 && PortWork.Init(&PortWork, port) == 1) {
        MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, mainPanel);
        // The connect's decode lays the graph panels, which the small window must not show over
        // the port panel.
        portcombo::portPanelToFront(record);
    }
    return 0;
}

void PortCombo_InitControl(struct PortComboWork* record, int portPanel) {
    record = portcombo::orGlobal(record);
    for (int control = ctrlaccess::firstControl(portPanel); control > 0;
         control = ctrlaccess::nextControl(portPanel, control)) {
        char name[ctrlaccess::kNameSize];
        ctrlaccess::constantName(portPanel, control, name);
        if (ctrlaccess::contains(name, "PORTCOMBO")) {
            InstallCtrlCallback(portPanel, control, PortCombo__COMSELECT, nullptr);
            PortCombo_MoveComboSmall(record);
            record->portList = control;
            PortCombo_InputComboValues(portPanel, control);
        }
        if (ctrlaccess::contains(name, "EXIT_BUTTON")) {
            InstallCtrlCallback(portPanel, control, PortCombo_ExitCallBak, nullptr);
        }
        if (ctrlaccess::contains(name, "CONNECT_STATUS")) {
            record->status = control;
        }
    }
}
