#pragma once
// CQuillotrenApp: the test tool's application object. It runs the main dialog once and ends the
// program when the dialog ends.

#include "dlg/dlgapp.h"

class CQuillotrenApp : public CWinApp {
public:
    CQuillotrenApp() = default;
    BOOL InitInstance() override;
};
