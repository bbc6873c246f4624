#pragma once
// The application object: exactly one per program, constructed during static initialisation.
// AfxWinMain (called by main) starts the user interface, names the application after the
// executable unless the object gives a name, and runs InitInstance; a FALSE result ends the
// program at once (a dialog program runs its dialog inside InitInstance).
//
// A termination request from the system (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends the program as its
// main window's close request does: the message boxes open then end with their cancel answers,
// later ones are answered at once without being shown, and the main dialog gets IDCANCEL (without a
// main dialog the message loop ends). Only the first request counts. When the X server goes away
// under the program, the same happens from inside Qt, without touching a window, and the process
// then exits with ExitInstance's result: the code after the dialog's loop never runs.
// Threads: everything here runs on the program's main thread, the user-interface thread.

#include "dlg/dlgwnd.h"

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
