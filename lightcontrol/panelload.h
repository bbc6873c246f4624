#pragma once
// The program's loading wrappers: every panel and menu bar the modules load goes through these.
// Threads: user-interface thread.

// LoadPanel(parent, file, number): the panel handle or a negative error.
int LoadPanelGlobalM(const char* fileName, int parentPanel, int panelNumber);
// LoadMenuBar(panel, file, number): the menu-bar handle or a negative error.
int LoadMenuGlobal(int panel, const char* fileName, int menuBarNumber);
