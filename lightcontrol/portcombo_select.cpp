// Choosing in the port lists: the port panel's list and the main-panel port ring.
#include "portcombo.h"

#include "ctrlaccess.h"
#include "dateclock.h"
#include "graphworking.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portwork.h"

#include "cvi/utility.h"

#include <cstring>
#include <string>
#include <vector>

int ControlCombo;
int PanalY;
int PanelX;
int ComboXLeft;
int ComboYLeft;
int ComboWidth;
int ComboHeight;

namespace {

constexpr const char* kDebugFile = "DebugFile.uir";
constexpr int kEnterVkey = 0x05; // the key code's second byte
constexpr int kF10 = 0x1800;     // F10 with no modifier
constexpr double kThreadsEndWait = 0.5;
constexpr double kRefreshWait = 0.1;
constexpr int kRingCorner = 50;

// The panel whose ring is shrunk now (0: none). A second shrink of that ring ("Refresh" chosen
// before any port) must keep the remembered full size, or the next connect would "restore" the
// small one.
int shrunkPanel = 0;

bool isChoice(int event, int key) {
    return event == EVENT_COMMIT || (event == EVENT_KEYPRESS && ((key >> 8) & 0xFF) == kEnterVkey);
}

// The port number that a "COMn" text names: the decimal number from its fourth character.
int portNumberOf(const std::string& text) {
    return text.size() > 3 ? ctrlaccess::decimalAt(text.c_str() + 3) : 0;
}

// The selected item's value text of a text ring.
std::string selectedText(int panel, int ring) {
    int index = -1;
    int length = 0;
    if (GetCtrlIndex(panel, ring, &index) < 0 || index < 0 ||
        GetValueLengthFromIndex(panel, ring, index, &length) < 0 || length < 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 2, '\0');
    if (GetCtrlVal(panel, ring, buffer.data()) < 0) {
        return {};
    }
    return buffer.data();
}

// The control's text, its length from the text-length attribute.
std::string controlText(int panel, int control) {
    int length = 0;
    if (GetCtrlAttribute(panel, control, ATTR_STRING_TEXT_LENGTH, &length) < 0 || length < 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (GetCtrlVal(panel, control, buffer.data()) < 0) {
        return {};
    }
    return buffer.data();
}

void deleteAllPlots() {
    auto remove = GraphWork.operations.DeleteGraphes != nullptr ? GraphWork.operations.DeleteGraphes
                                                                : GraphWorking_DeleteGraphes;
    remove(&GraphWork, -1);
}

void disconnect() {
    MainWork.identified.store(0);
    MainWork.stop.store(1);
    deleteAllPlots();
}

void openDebugWindow() {
    auto load = MenuWorking.LoadUIDialog != nullptr ? MenuWorking.LoadUIDialog : MenuStruct_LoadUIDialog;
    load(&MenuWorking, kDebugFile, 0);
}

// Ends the run before a new port list: paintRed shows the disconnected state once the stop flag is
// up, and the port closes only after the threads have had the wait to see that flag.
template <typename PaintRed> void stopForRefresh(PaintRed paintRed) {
    MainWork.stop.store(1);
    MainWork.identified.store(0);
    paintRed();
    deleteAllPlots();
    Delay(kRefreshWait);
    PortWork.Close(&PortWork);
    MainWork.identified.store(0);
}

} // namespace

int CVICALLBACK PortCombo__COMSELECT(int panel, int control, int event, void* /*callbackData*/,
                                     int eventData1, int /*eventData2*/) {
    struct PortComboWork* record = &PortComboWork;
    auto setColour = record->SetColorPort != nullptr ? record->SetColorPort : PortCombo_SetColorPort;
    if (isChoice(event, eventData1)) {
        const std::string text = selectedText(panel, control);
        if (ctrlaccess::contains(text.c_str(), "COM")) {
            const int port = portNumberOf(text);
            if (port == PortWork.port.load()) {
                return 0;
            }
            disconnect();
            setColour(record, PORTCOMBO_RED);
            Delay(kThreadsEndWait); // lets the send and receive threads see the stop flag
            if (PortWork.Init(&PortWork, port) == 1) {
                MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, record->mainPanel);
                // The window stays small until the device has identified itself; the decode may
                // have laid a graph panel where the port panel lies.
                portcombo::portPanelToFront(record);
            } else {
                disconnect();
                setColour(record, PORTCOMBO_RED);
            }
        } else if (ctrlaccess::contains(text.c_str(), "Refresh")) {
            PortWork.Write(&PortWork, "I:", PORTWORK_NO_PACING);
            PortCombo_MoveComboSmall(record);
            PortCombo_InputComboValues(panel, control);
            stopForRefresh([&] { setColour(record, PORTCOMBO_RED); });
        }
    } else if (event == EVENT_KEYPRESS && eventData1 == kF10) {
        openDebugWindow();
        MainWork.debugTimeOrigin.store(dateclock::now());
    }
    return 0;
}

// ---- the main-panel port ring ----------------------------------------------------------------------

void MoveCOmboSmall(int panel, int ring) {
    const bool alreadySmall = shrunkPanel == panel && ControlCombo == ring;
    ControlCombo = ring;
    if (!alreadySmall) {
        GetPanelAttribute(panel, ATTR_HEIGHT, &PanalY);
        GetPanelAttribute(panel, ATTR_WIDTH, &PanelX);
        GetCtrlAttribute(panel, ring, ATTR_LEFT, &ComboXLeft);
        GetCtrlAttribute(panel, ring, ATTR_TOP, &ComboYLeft);
        GetCtrlAttribute(panel, ring, ATTR_WIDTH, &ComboWidth);
        GetCtrlAttribute(panel, ring, ATTR_HEIGHT, &ComboHeight);
    }
    shrunkPanel = panel;
    SetCtrlAttribute(panel, ring, ATTR_LEFT, kRingCorner);
    SetCtrlAttribute(panel, ring, ATTR_TOP, kRingCorner);
    SetPanelAttribute(panel, ATTR_HEIGHT, ComboHeight + kRingCorner);
    SetPanelAttribute(panel, ATTR_WIDTH, ComboWidth + kRingCorner);
}

void InputComboValues(int panel, int ring) {
    ClearListCtrl(panel, ring);
    portcombo::appendPortNames(panel, ring);
    InsertListItem(panel, ring, -1, PORTCOMBO_RING_REFRESH_ITEM, PORTCOMBO_RING_REFRESH_ITEM);
    SetCtrlIndex(panel, ring, 0);
}

void RestoreAll(int panel) {
    SetPanelAttribute(panel, ATTR_HEIGHT, PanalY);
    SetPanelAttribute(panel, ATTR_WIDTH, PanelX);
    SetCtrlAttribute(panel, ControlCombo, ATTR_LEFT, ComboXLeft);
    SetCtrlAttribute(panel, ControlCombo, ATTR_TOP, ComboYLeft);
    shrunkPanel = 0;
}

int CVICALLBACK Main_COMSELECT(int panel, int control, int event, void* /*callbackData*/, int eventData1,
                               int /*eventData2*/) {
    if (isChoice(event, eventData1)) {
        const std::string text = controlText(panel, control);
        if (ctrlaccess::contains(text.c_str(), "COM")) {
            const int port = portNumberOf(text);
            if (port == PortWork.port.load()) {
                return 0;
            }
            if (PortWork.Init(&PortWork, port) == 1) {
                RestoreAll(panel);
                MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
            } else {
                disconnect();
                SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, PORTCOMBO_RED);
            }
        } else if (ctrlaccess::contains(text.c_str(), "Refresh")) {
            MoveCOmboSmall(panel, control);
            InputComboValues(panel, control);
            stopForRefresh([&] { SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, PORTCOMBO_RED); });
        }
    } else if (event == EVENT_KEYPRESS && eventData1 == kF10) {
        openDebugWindow();
    }
    return 0;
}
