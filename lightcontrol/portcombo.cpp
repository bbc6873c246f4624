// The port-selection panel: the window's two sizes, the status and the port list.
#include "portcombo.h"

#include "mainworking.h"
#include "portwork.h"

#include "cvi/registry.h"

#include <cstdio>
#include <cstring>
#include <string>

// The record that every operation uses when it is given a null record.
struct PortComboWork PortComboWork;

namespace {

constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Height of the band above the port panel in the small window.
constexpr int kBandAbovePortPanel = 20;
constexpr int kPlaceholderInset = 2;

// value starts at 0 and the query's result is not checked.
int ctrlAttribute(int panel, int control, int attribute) {
    int value = 0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

} // namespace

// InitParentSize calls RestoreAll through the record and uses PortCombo_RestoreAll when that
// pointer is null.
struct PortComboWork* PortCombo_INIT_POINTERS(struct PortComboWork* record) {
    record = portcombo::orGlobal(record);
    record->SetColorPort = PortCombo_SetColorPort;
    record->InitParentSize = PortCombo_InitParentSize;
    record->RestoreAll = PortCombo_RestoreAll;
    return record;
}

void PortCombo_MoveComboSmall(struct PortComboWork* record) {
    record = portcombo::orGlobal(record);
    if (record->portPanel <= 0) {
        return;
    }
    // A 120 by 300 port panel gives a main window 140 high and 300 wide, with the port panel at
    // top 20.
    SetPanelAttribute(record->mainPanel, ATTR_HEIGHT, record->portPanelHeight + kBandAbovePortPanel);
    SetPanelAttribute(record->mainPanel, ATTR_WIDTH, record->portPanelWidth);
    SetPanelAttribute(record->portPanel, ATTR_HEIGHT, record->portPanelHeight);
    SetPanelAttribute(record->portPanel, ATTR_WIDTH, record->portPanelWidth);
    SetPanelAttribute(record->portPanel, ATTR_LEFT, 0);
    SetPanelAttribute(record->portPanel, ATTR_TOP, kBandAbovePortPanel);
    portcombo::portPanelToFront(record);
    SetPanelPos(record->mainPanel, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
}

void portcombo::portPanelToFront(struct PortComboWork* record) {
    int shown = 0;
    // Only a visible port panel is displayed again, so a hidden one stays hidden; a failed query
    // counts as hidden.
    if (record->portPanel > 0 && GetPanelAttribute(record->portPanel, ATTR_VISIBLE, &shown) >= 0 && shown) {
        DisplayPanel(record->portPanel);
    }
}

void portcombo::appendPortNames(int panel, int ring) {
    unsigned int count = 0;
    // A failed key query leaves count 0, so no port items are added.
    if (RegQueryInfoOnKey(REGKEY_HKLM, kSerialKey, nullptr, &count, nullptr, nullptr, nullptr) < 0) {
        count = 0;
    }
    for (unsigned int index = 0; index < count; ++index) {
        char valueName[50] = {};
        unsigned char data[512] = {};
        unsigned int nameSize = sizeof valueName;
        unsigned int dataSize = sizeof data - 1; // the last byte stays a terminator
        unsigned int type = 0;
        // Values that fail to read or are not REG_SZ are skipped, and the later indices are still
        // read.
        if (RegEnumerateValue(REGKEY_HKLM, kSerialKey, index, valueName, &nameSize, data, &dataSize, &type) <
                0 ||
            type != REG_SZ) {
            continue;
        }
        const char* port = reinterpret_cast<const char*>(data);
        InsertListItem(panel, ring, -1, port, port);
    }
}

void PortCombo_InputComboValues(int panel, int ring) {
    ClearListCtrl(panel, ring);
    // The refresh item is index 0, so it is the one selected until a port is chosen.
    InsertListItem(panel, ring, -1, PORTCOMBO_REFRESH_ITEM, PORTCOMBO_REFRESH_ITEM);
    portcombo::appendPortNames(panel, ring);
    SetCtrlIndex(panel, ring, 0);
}

int PortCombo_SetColorPort(struct PortComboWork* record, int colour) {
    record = portcombo::orGlobal(record);
    if (record->portPanel == 0) {
        return 1;
    }
    SetCtrlAttribute(record->portPanel, record->status, ATTR_TEXT_COLOR, colour);
    // Only PORTCOMBO_RED counts as failure; any other colour shows "Connected".
    if (colour == PORTCOMBO_RED) {
        SetCtrlVal(record->portPanel, record->status, "Fail connect");
    } else {
        SetCtrlVal(record->portPanel, record->status, "Connected");
        char port[32];
        // The list is set by value, so open port 3 selects the item whose value is "COM3".
        std::snprintf(port, sizeof port, "COM%d", PortWork.port.load());
        SetCtrlVal(record->portPanel, record->portList, port);
    }
    return 1;
}

void PortCombo_RestoreAll(struct PortComboWork* record) {
    record = portcombo::orGlobal(record);
    if (record->portPanel == 0) {
        return;
    }
    SetPanelAttribute(record->portPanel, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    SetPanelAttribute(record->mainPanel, ATTR_HEIGHT, record->mainHeight);
    SetPanelAttribute(record->mainPanel, ATTR_WIDTH, record->mainWidth);
    const int left = ctrlAttribute(record->mainPanel, record->placeholder, ATTR_LEFT);
    const int top = ctrlAttribute(record->mainPanel, record->placeholder, ATTR_TOP);
    const int height = ctrlAttribute(record->mainPanel, record->placeholder, ATTR_HEIGHT);
    const int width = ctrlAttribute(record->mainPanel, record->placeholder, ATTR_WIDTH);
    // A placeholder at left 10, top 40, 200 high and 300 wide gives a port panel at 12, 42 that is
    // 196 high and 296 wide.
    SetPanelAttribute(record->portPanel, ATTR_LEFT, left + kPlaceholderInset);
    SetPanelAttribute(record->portPanel, ATTR_TOP, top + kPlaceholderInset);
    SetPanelAttribute(record->portPanel, ATTR_HEIGHT, height - 2 * kPlaceholderInset);
    SetPanelAttribute(record->portPanel, ATTR_WIDTH, width - 2 * kPlaceholderInset);
    SetPanelPos(record->mainPanel, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
}

void PortCombo_InitParentSize(struct PortComboWork* record, int width, int height, int flags) {
    record = portcombo::orGlobal(record);
    bool grown = true;
    // Each dimension grows on its own. Remembered height 400 and width 600, with a request of 500
    // by 500, becomes height 500 and width 600, and grown is true.
    if ((flags & 2) != 0) {
        grown = height > record->mainHeight || width > record->mainWidth;
        if (height > record->mainHeight) {
            record->mainHeight = height;
        }
        if (width > record->mainWidth) {
            record->mainWidth = width;
        }
    } else {
        record->mainHeight = height;
        record->mainWidth = width;
    }
    // Without flags 2, grown stays true, so flags 1 always restores.
    if ((flags & 1) != 0 && grown) {
        auto restore = record->RestoreAll != nullptr ? record->RestoreAll : PortCombo_RestoreAll;
        restore(record);
    }
}
