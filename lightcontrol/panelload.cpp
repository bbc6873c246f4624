/*
 * Forwards to the run-time's LoadPanel and LoadMenuBar, with the file name moved first.
 */
#include "panelload.h"

#include "cvi/userint.h"

int LoadPanelGlobalM(const char* fileName, int parentPanel, int panelNumber) {
    return LoadPanel(parentPanel, fileName, panelNumber);
}

int LoadMenuGlobal(int panel, const char* fileName, int menuBarNumber) {
    return LoadMenuBar(panel, fileName, menuBarNumber);
}
