// The product selection: storing the chosen main panel and port, and restarting the program.
#include "mainworking_product.h"

#include "ctrlaccess.h"
#include "mainworking.h"
#include "orrispath.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"

#include "cvi/utility.h"
#include "win/module.h"

#include <string>

namespace {

// Saves the choice, frees the port and starts a new instance, which then loads the stored panel
// and opens the stored port. A choice that did not reach the file would bring the new instance
// back to the same panel with the port closed: then this instance says why and goes on as it was.
int saveAndRestart(unsigned mode, void* callbackData) {
    std::string reason;
    if (!mainworking::saveChoice(mode, static_cast<PanelWork*>(callbackData), &reason)) {
        const std::string text = "The configuration could not be saved in\n" + orrispath::configFile() +
                                 ":\n" + reason + "\n\nThe program has not been restarted.";
        MessagePopup("Configuration not saved", text.c_str());
        return 0;
    }
    char program[600] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    Delay(0.4);
    PortCombo_CloseAll();
    // The saved values are written now as well as when the loop has ended, so that the new instance
    // restores this instance's last values whichever it reads. Each write replaces the whole file
    // at once, so the new instance never reads a half-written one.
    MainWorking_SaveToIni();
    QuitUserInterface(0);
    // A path of the full length may have been cut: no start is better than one of another file.
    if (length > 0 && length < sizeof program) {
        // A command line that does not begin with a quote is one path, blanks included.
        LaunchExecutable(program);
    }
    return 0;
}

} // namespace

int CVICALLBACK MainWorking_COMSELECT_ONLY(int panel, int control, int event, void* /*callbackData*/,
                                           int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    std::string text;
    ctrlaccess::readText(panel, control, &text);
    if (text.find("COM") == std::string::npos && text.find("Refresh") != std::string::npos) {
        PortCombo_InputComboValues(panel, control);
    }
    return 0;
}

int CVICALLBACK MainWorking_SaveAndReload(int /*panel*/, int /*control*/, int event, void* callbackData,
                                          int /*eventData1*/, int /*eventData2*/) {
    return event == EVENT_COMMIT ? saveAndRestart(1, callbackData) : 0;
}

int CVICALLBACK MainWorking_SaveAndReload2(int /*panel*/, int /*control*/, int event, void* callbackData,
                                           int /*eventData1*/, int /*eventData2*/) {
    return event == EVENT_COMMIT ? saveAndRestart(2, callbackData) : 0;
}
