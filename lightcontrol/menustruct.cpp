#include "menustruct.h"

#include "ctrlaccess.h"
#include "mainworking.h"
#include "orrispath.h"
#include "panelload.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/docviewer.h"
#include "cvi/utility.h"
#include "win/profile.h"

#include <string>

struct MenuWorking MenuWorking;

namespace {

constexpr int kNameSize = ctrlaccess::kNameSize; // panel file names: at most 99 characters, as constant names

// The web-site address from the configuration; only a plain http or https address is handed on,
// so a value edited into the file cannot open a local program or document instead.
std::string webAddress() {
    char value[500] = {};
    const std::string config = orrispath::configFile();
    GetPrivateProfileStringA("Section", MENUSTRUCT_WEB_KEY, "", value, sizeof value, config.c_str());
    std::string address(value);
    if (!ctrlaccess::beginsWith(address.c_str(), "http://") &&
        !ctrlaccess::beginsWith(address.c_str(), "https://")) {
        return {};
    }
    return address;
}

void openInViewer(const std::string& path) {
    if (!path.empty()) {
        OpenDocumentInDefaultViewer(path.c_str(), DOCVIEWER_NORMAL_WINDOW);
    }
}

void firmwareUpdate(const std::string& folder) {
    const std::string program = folder + "\\Firmware\\Wendlock.exe";
    PortWork.Write(&PortWork, "I:", PORTWORK_NO_PACING);
    if (PortWork.port.load() >= 0) {
        PortWork.Close(&PortWork);
    }
    PortCombo_SetColorPort(&PortComboWork, PORTCOMBO_RED);
    Delay(0.1);
    // One path, blanks included: the command line does not begin with a quote.
    LaunchExecutable(program.c_str());
}

} // namespace

void MenuStruct_INIT_POINTERS(void) {
    MenuWorking.menuBar = 0;
    MenuWorking.mainPanel = 0;
    MenuWorking.Init = MenuStruct_Init;
    MenuWorking.LoadUIDialog = MenuStruct_LoadUIDialog;
    MenuWorking.CloseComit = MenuStruct_CloseComit;
    MenuWorking.LoadNewDialog = MenuStruct_LoadNewDialog;
    MenuWorking.AppExecute = MenuStruct_AppExecute;
}

int MenuStruct_Init(struct MenuWorking* record, int mainPanel, const char* menuFile, int menuBarNumber) {
    if (record == nullptr) {
        return 1;
    }
    record->mainPanel = mainPanel;
    const int bar = menuFile != nullptr && menuFile[0] != '\0'
                        ? LoadMenuGlobal(mainPanel, menuFile, menuBarNumber)
                        : UIEMenuBarInvalid;
    record->menuBar = bar > 0 ? bar : 0;
    if (bar <= 0) {
        return 1;
    }
    int menu = 0;
    GetMenuBarAttribute(bar, 0, ATTR_FIRST_MENU_ID, &menu);
    while (menu > 0) {
        int item = 0;
        GetMenuBarAttribute(bar, menu, ATTR_FIRST_ITEM_ID, &item);
        while (item > 0) {
            const std::string name = ctrlaccess::menuItemName(bar, item);
            MenuCallbackPtr callback = nullptr;
            if (ctrlaccess::beginsWith(name.c_str(), "LOAD_") ||
                ctrlaccess::beginsWith(name.c_str(), "LOAD0_")) {
                callback = record->LoadNewDialog;
            } else if (ctrlaccess::beginsWith(name.c_str(), "EXEC_")) {
                callback = record->AppExecute;
            } else if (ctrlaccess::beginsWith(name.c_str(), "EXIT_ALL")) {
                callback = MenuStruct_CloseProgram;
            }
            if (callback != nullptr) {
                InstallMenuCallback(bar, item, callback, record);
            }
            int next = 0;
            GetMenuBarAttribute(bar, item, ATTR_NEXT_ITEM_ID, &next);
            item = next;
        }
        int next = 0;
        GetMenuBarAttribute(bar, menu, ATTR_NEXT_MENU_ID, &next);
        menu = next;
    }
    return 1;
}

void MenuStruct_LoadUIDialog(struct MenuWorking* record, const char* panelFile, int child) {
    if (record == nullptr || panelFile == nullptr || MainWork.dialogRecord.panel.load() != 0) {
        return;
    }
    const int parent = child == 1 ? record->mainPanel : 0;
    const int panel = LoadPanelGlobalM(panelFile, parent, 1);
    // A file that does not load leaves no dialog open: the record stays free for the next request.
    if (panel <= 0) {
        return;
    }
    DisplayPanel(panel);
    InstallPanelCallback(panel, MenuStruct_panelClose, record);
    MainWork.operations.InitOtherPanel(&MainWork, record, panel);
    MainWork.dialogRecord.sendAll.store(1);
}

void CVICALLBACK MenuStruct_LoadNewDialog(int menuBar, int menuItem, void* callbackData, int /*panel*/) {
    auto* record = static_cast<struct MenuWorking*>(callbackData);
    if (record == nullptr) {
        return;
    }
    const std::string name = ctrlaccess::menuItemName(menuBar, menuItem);
    const bool topLevel = name.find("LOAD0_") != std::string::npos;
    const size_t start = topLevel ? 6 : 5;
    std::string file = name.size() > start ? name.substr(start) : std::string();
    file += ".uir";
    if (file.size() > kNameSize - 1) {
        file.resize(kNameSize - 1);
    }
    record->LoadUIDialog(record, file.c_str(), topLevel ? 0 : 1);
}

void CVICALLBACK MenuStruct_AppExecute(int menuBar, int menuItem, void* /*callbackData*/, int /*panel*/) {
    const std::string folder = orrispath::folder();
    const std::string name = ctrlaccess::menuItemName(menuBar, menuItem);
    const char selector = name.size() > 5 ? name[5] : '\0';
    // Without the program's own folder no path is built: it would name a file in the root folder.
    if (folder.empty() && selector != '1') {
        return;
    }
    switch (selector) {
    case '1':
        openInViewer(webAddress());
        break;
    case '2':
        firmwareUpdate(folder);
        break;
    case '3':
        openInViewer(folder + "\\Software-User-Manual.pdf");
        break;
    case '4':
        openInViewer(folder + "\\Hardware-User-Manual.pdf");
        break;
    case '5':
        openInViewer(folder + "\\User-Manual.pdf");
        break;
    default:
        openInViewer(folder);
        break;
    }
}

void CVICALLBACK MenuStruct_CloseProgram(int /*menuBar*/, int /*menuItem*/, void* /*callbackData*/,
                                         int /*panel*/) {
    QuitUserInterface(0);
}

int CVICALLBACK MenuStruct_panelClose(int panel, int event, void* /*callbackData*/, int /*eventData1*/,
                                      int /*eventData2*/) {
    if (event == EVENT_LOST_FOCUS) {
        SetActivePanel(panel);
    } else if (event == EVENT_CLOSE) {
        MainWork.operations.CloseOtherPanel(&MainWork);
        DiscardPanel(panel);
    }
    return 0;
}

int CVICALLBACK MenuStruct_CloseComit(int panel, int /*control*/, int event, void* /*callbackData*/,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT && event != EVENT_LOST_FOCUS) {
        return 0;
    }
    // The record is forgotten before the panel goes, so the send and receive threads never reach a
    // discarded panel through it.
    MainWork.operations.CloseOtherPanel(&MainWork);
    DiscardPanel(panel);
    return 0;
}
