// The test tool's resource script: the main dialog's template and the application icon.
#include "serialtest/quillotrenres.h"

#include "dlg/dlgtemplate.h"
#include "dlg/dlgwnd.h"

#include <mutex>

namespace {

using dlg::ControlKind;

// Builds the template as a value for RegisterQuillotrenResources. The font name and point size
// apply because DS_SETFONT is in the style.
dlg::DialogTemplate MainDialog() {
    constexpr DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    // This style omits WS_VISIBLE and adds WS_DISABLED. The five controls that use it (Cancel,
    // ReadAvailable, Read 1, Read 10 and z) exist with their ids but can be neither seen nor
    // clicked.
    constexpr DWORD hiddenButton = WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD text = WS_VISIBLE;
    dlg::DialogTemplate d;
    d.caption = u"Quillotren connection test";
    d.cx = 507;
    d.cy = 356;
    d.fontName = u"MS Sans Serif";
    d.pointSize = 8;
    d.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    d.exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // Each entry gives an id, a kind, a text, four numbers that place and size the control, its
    // style and, for the two edit boxes, an extended style. All group boxes and labels share
    // IDC_STATIC, so none of them can be found by id alone.
    d.controls = {
        {IDOK, ControlKind::PushButton, u"Exit", 406, 320, 74, 26, button},
        {IDCANCEL, ControlKind::PushButton, u"Cancel", 268, 323, 74, 26, hiddenButton},
        {IDC_SEND, ControlKind::PushButton, u"Send", 35, 58, 74, 21, button},
        {IDC_READAVAILABLE, ControlKind::PushButton, u"ReadAvailable", 337, 243, 104, 18, hiddenButton},
        {IDC_READ1, ControlKind::PushButton, u"Read 1", 7, 243, 104, 18, hiddenButton},
        {IDC_READ10, ControlKind::PushButton, u"Read 10", 117, 243, 104, 18, hiddenButton},
        {IDC_STATIC, ControlKind::Static, u"Select port:", 35, 11, 45, 19, text | SS_CENTERIMAGE},
        {IDC_SENDTEXT, ControlKind::Edit, u"", 120, 60, 264, 17,
         WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_WANTRETURN, WS_EX_STATICEDGE},
        {IDC_CLOSEPORT, ControlKind::PushButton, u"Close port", 283, 9, 74, 26, button},
        {IDC_CLEARTEXT, ControlKind::PushButton, u"CLEAR_TEXT", 12, 320, 74, 26, button},
        {IDC_PORTS, ControlKind::ComboBox, u"", 89, 15, 74, 30,
         WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT},
        {IDC_OPENPORT, ControlKind::PushButton, u"Open port", 189, 9, 74, 26, button},
        {IDC_RECEIVED, ControlKind::Edit, u"", 14, 140, 467, 173,
         WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY |
             ES_WANTRETURN,
         WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE},
        {IDC_STATIC, ControlKind::Static, u"Sent text:", 45, 94, 65, 20, text},
        {IDC_STATIC, ControlKind::GroupBox, u"Port", 14, 0, 375, 41, text},
        {IDC_STATIC, ControlKind::GroupBox, u"Send", 14, 50, 377, 65, text},
        {IDC_STATIC, ControlKind::Static, u"Recieved", 25, 116, 45, 19, text | SS_CENTERIMAGE},
        {IDC_SENTTEXT, ControlKind::Static, u"", 120, 86, 264, 16, text | SS_LEFTNOWORDWRAP | WS_BORDER},
        {IDC_STATIC, ControlKind::Static, u"Bits Per Second: 57600", 404, 30, 81, 9, text},
        {IDC_STATIC, ControlKind::Static, u"Data Bits: 8", 404, 62, 81, 9, text},
        {IDC_STATIC, ControlKind::Static, u"Parity: None", 404, 78, 81, 9, text},
        {IDC_STATIC, ControlKind::Static, u"Stop Bit: 1", 404, 46, 81, 9, text},
        {IDC_STATIC, ControlKind::Static, u"Flow Control: None", 404, 94, 81, 9, text},
        {IDC_STATIC, ControlKind::GroupBox, u"COM Port Setting", 398, 7, 102, 108, text},
        {IDC_Z, ControlKind::PushButton, u"z", 227, 243, 104, 18, hiddenButton},
    };
    return d;
}

} // namespace

// std::call_once makes repeated or concurrent calls register only once. A lookup of
// IDD_QUILLOTREN_DIALOG or IDR_MAINFRAME finds something only after the first call has returned.
void RegisterQuillotrenResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        dlg::registerDialogTemplate(IDD_QUILLOTREN_DIALOG, MainDialog());
        // The icon is registered with the 16 x 16 image first and the 32 x 32 image second.
        dlg::registerIcon(IDR_MAINFRAME, {QuillotrenIcon16(), QuillotrenIcon32()});
    });
}
