#pragma once
// The application object: exactly one per program, constructed during static initialisation.
// AfxWinMain (called by main) starts the user interface, names the application after the
// executable unless the object gives a name, and runs InitInstance; a FALSE result ends the
// program at once (a dialog program runs its dialog inside InitInstance).
// Threads: everything here runs on the program's main thread, the user-interface thread.

#include "qt/dialog/dlgwnd.h"

class CWinApp {
public:
    // appName: the caption of message boxes; nullptr takes the executable's file name without
    // its extension.
    explicit CWinApp(const WCHAR* appName = nullptr);
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    // Runs when the program ends through a message loop; its result is the exit code.
    virtual int ExitInstance();

    // The icon resource of that id, nullptr when there is none.
    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr;
    std::u16string m_pszAppName;
};

CWinApp* AfxGetApp();

// The program's entry: returns the exit code.
int AfxWinMain(int argc, char** argv);
