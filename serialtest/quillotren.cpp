#include "quillotren.h"

#include "serialtest/quillotrendlg.h"

BOOL CQuillotrenApp::InitInstance() {
    CQuillotrenDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has ended: no message loop follows.
    return FALSE;
}
