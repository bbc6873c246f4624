#include "orrisdeck_main.h"

#include "ctrlaccess.h"
#include "cyclic.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "orrispath.h"
#include "panelload.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "cvi/namedcallbacks.h"
#include "cvi/panelstore.h"
#include "cvi/termination.h"
#include "win/openreport.h"
#include "win/profile.h"
#include "win/version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned TEXT_SIZE = 500; // Key, FirstTime, Menu, SoftwareName: at most 499 characters
constexpr const char* SECTION = "Section";

// An unknown folder (empty path) reads every key as its default.
void readText(const std::string& path, const char* key, const char* fallback, char (&buffer)[TEXT_SIZE]) {
    if (path.empty()) {
        std::snprintf(buffer, sizeof buffer, "%s", fallback);
        return;
    }
    GetPrivateProfileStringA(SECTION, key, fallback, buffer, sizeof buffer, path.c_str());
}

int readInt(const std::string& path, const char* key, int fallback) {
    if (path.empty()) {
        return fallback;
    }
    return static_cast<int>(GetPrivateProfileIntA(SECTION, key, fallback, path.c_str()));
}

// The main panel's file; while Key names nothing (fewer than 3 characters), the first-run panel.
// *key is the configuration key that named it.
void mainPanelFile(char (&file)[TEXT_SIZE], const char** key) {
    const std::string path = orrispath::configFile();
    *key = "Key";
    readText(path, "Key", "", file);
    if (std::strlen(file) < 3) {
        *key = "FirstTime";
        readText(path, "FirstTime", "GetProduct.uir", file);
    }
}

// A main panel that does not load ends the program; this line says which key named what, so that a
// mistyped name can be put right.
void reportMissingPanel(const char* key, const char* file) {
    std::string panels;
    for (const std::string& name : cvi::storedPanelFileNames()) {
        const auto stored = cvi::findPanelFile(name);
        if (stored != nullptr && !stored->panels.empty()) {
            panels += (panels.empty() ? "" : ", ") + name;
        }
    }
    platform::reportLine(std::string(key) + "=" + file + " in " + orrispath::configFile() +
                         " names no panel of this program, which has " + panels);
}

// The menu bar that the configuration's Menu names, attached to the main panel.
void attachMenuBar(int panel) {
    char menu[TEXT_SIZE];
    readText(orrispath::configFile(), "Menu", "", menu);
    MenuStruct_Init(&MenuWorking, panel, menu, 1);
}

// The main panel's title: SoftwareName and the version suffix of the running executable.
void setTitle(int panel, const char* executableName) {
    char name[TEXT_SIZE];
    readText(orrispath::configFile(), "SoftwareName", "", name);
    char suffix[64];
    OrrisdeckVersionSuffix(executableName, suffix, sizeof suffix);
    char title[TEXT_SIZE + sizeof suffix];
    std::snprintf(title, sizeof title, "%s%s", name, suffix);
    SetPanelAttribute(panel, ATTR_TITLE, title);
}

// The first control that asks for a port selection gets it; the walk stops there.
void attachPortSelection(int panel) {
    for (int control = ctrlaccess::firstControl(panel); control > 0;
         control = ctrlaccess::nextControl(panel, control)) {
        char name[MAINWORKING_NAME_SIZE];
        ctrlaccess::constantName(panel, control, name);
        if (std::strstr(name, "PORTCOMBOUI") != nullptr) {
            PortCombo_InitPanelUI(&PortComboWork, panel, control);
            return;
        }
        if (ctrlaccess::beginsWith(name, "PORTCOMBO")) {
            InstallCtrlCallback(panel, control, Main_COMSELECT, nullptr);
            MoveCOmboSmall(panel, control);
            InputComboValues(panel, control);
            return;
        }
    }
}

// The end of a run once the main panel's loop has ended (or did not run): the "SAVE" section when the
// loop ended well, the panel discarded.
constexpr int NO_LOOP = -1;
void endMainPanel(int panel, int loopResult) {
    if (loopResult >= 0) {
        MainWorking_SaveToIni();
    }
    cvi::setTerminationPanel(0);
    if (panel >= 1) {
        DiscardPanel(panel);
    }
}

// The shutdown sequence (nothing if it has already run) and the run-time's end; the exit code.
int endProgram() {
    PortCombo_CloseAll();
    CloseCVIRTE();
    return 0;
}

// The main panel from loading to discarding: menu bar, title, expose time and callbacks, then shown
// with its port selection and run until the user ends it, and its values saved. A panel that does
// not load ends the program with one line on standard error; one that cannot be shown is
// discarded without a loop or a "SAVE" write.
void runMainPanel(const char* key, const char* file, const char* executableName) {
    const int panel = LoadPanelGlobalM(file, 0, 1);
    if (panel < 0) {
        reportMissingPanel(key, file);
        return;
    }
    attachMenuBar(panel);
    setTitle(panel, executableName);
    MainWork.exposeTime.store(readInt(orrispath::configFile(), "ExposeTime", 5));
    InstallPanelCallback(panel, MainWorking_panelCB, nullptr);
    // A termination request from the system ends the program as the close box does.
    cvi::setTerminationPanel(panel);
    if (DisplayPanel(panel) < 0) {
        endMainPanel(panel, NO_LOOP);
        return;
    }
    attachPortSelection(panel);
    // When the X server goes away under the loop, the loop never returns here: the run-time ends it
    // as a termination request and runs the rest of the program from where it stands.
    cvi::setLoopEpilogue([panel](int loopResult) {
        endMainPanel(panel, loopResult);
        return endProgram();
    });
    const int loopResult = RunUserInterface();
    cvi::setLoopEpilogue(nullptr);
    endMainPanel(panel, loopResult);
}

} // namespace

void OrrisdeckPrepareRecords() {
    MainWorking_INIT_POINTERS();
    CYCLICK_BUF_INIT_POINTERS();
    PortWork_INIT_POINTERS();
    GraphWorking_INIT_POINTERS();
    LogFile_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    PortCombo_INIT_POINTERS(nullptr);
    DinamicControl_INIT_POINTERS(nullptr);
    // A run begins with its shutdown still to do, also when main runs again in the same process.
    PortComboWork.shutdownDone.store(0);
    cvi::registerNamedCallback("ExitCallBak", ExitCallBak);
}

void OrrisdeckVersionSuffix(const char* fileName, char* suffix, unsigned size) {
    if (suffix == nullptr || size == 0) {
        return;
    }
    suffix[0] = '\0';
    const std::string folder = orrispath::folder();
    if (fileName == nullptr || folder.empty()) {
        return;
    }
    const std::string file = folder + "/" + fileName;
    DWORD handle = 0;
    const DWORD blockSize = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (blockSize == 0) {
        return;
    }
    std::vector<unsigned char> block(blockSize);
    if (!GetFileVersionInfoA(file.c_str(), handle, blockSize, block.data())) {
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length == 0 || value == nullptr) {
        return;
    }
    VS_FIXEDFILEINFO info;
    if (length < sizeof info) {
        return;
    }
    std::memcpy(&info, value, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE) {
        return;
    }
    std::snprintf(suffix, size, " - %d.%d.%d.%d", HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
                  HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
}

int OrrisdeckMain(int /*argc*/, char* argv[]) {
    OrrisdeckPrepareRecords();
    char file[TEXT_SIZE];
    const char* key = nullptr;
    mainPanelFile(file, &key);
    if (InitCVIRTEEx(0, argv, nullptr) != 0) {
        runMainPanel(key, file, argv != nullptr ? argv[0] : nullptr);
    }
    return endProgram();
}

// The same end as the port-selection panel's Exit button, for a panel loaded without its re-binding.
int CVICALLBACK ExitCallBak(int panel, int control, int event, void* callbackData, int eventData1,
                            int eventData2) {
    return PortCombo_ExitCallBak(panel, control, event, callbackData, eventData1, eventData2);
}

int CVICALLBACK MainWorking_panelCB(int /*panel*/, int event, void* /*callbackData*/, int /*eventData1*/,
                                    int /*eventData2*/) {
    if (event == EVENT_CLOSE) {
        QuitUserInterface(0);
    }
    return 0;
}
