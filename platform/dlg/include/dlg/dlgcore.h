#pragma once
// The dialog framework's core, without Qt: message boxes, the application's name and the
// command ids. The dialogs and the application object (dlg/dlgwnd.h, dlg/dlgapp.h, whose
// windows are Qt widgets in platform/qt/dialog) install the presenter that shows message boxes
// as windows; without one (a program or test without a GUI) a message box is written to
// standard error and answered with its first button.
//
// Threads: AfxMessageBox may be called from any thread; the presenter decides where the box is
// shown and the caller waits for the answer. The application's name is set once at start-up.

#include "win/wintypes.h"

#include <functional>
#include <string>

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Shows text in a message box captioned with the application's name; returns the button pressed
// (IDOK or IDCANCEL). helpId is accepted for its callers and unused: there is no help system.
int AfxMessageBox(const std::u16string& text, UINT type = MB_OK, UINT helpId = 0);

namespace dlg {

struct MessageBoxRequest {
    std::u16string caption;
    std::u16string text;
    UINT type = MB_OK;
};

// Returns IDOK or IDCANCEL.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Installs the presenter (empty: back to standard error); returns the one it replaces.
MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter);

// The program is ending (a termination request, the display gone): from now on every message box
// is answered at once without being shown, IDCANCEL where it offers Cancel, else IDOK. Any thread.
void answerMessageBoxesAtOnce();

// The caption of every message box: the executable's file name without its extension, unless
// the application gives a name of its own.
void setAppName(const std::u16string& name);
std::u16string appName();

// UTF-16 to UTF-8 and back, for texts that leave the program (terminal, file names).
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

} // namespace dlg
