#pragma once
// Dialog templates and the program's resources (templates and icons by id), without Qt.
//
// A template lists its controls in tab order, each with an id, a kind, a text, a rectangle in
// dialog units and its styles, with the style values below. Dialog units scale with the dialog's
// font: a horizontal unit is a quarter of the font's average character width, a vertical unit an
// eighth of its height. Threads: resources are registered at start-up and read afterwards from the
// user-interface thread.

#include "win/wintypes.h"

#include <string>
#include <vector>

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u; // without it the window has no close box
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
// Extended styles.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100u;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
// Buttons: a BS_DEFPUSHBUTTON names the dialog's default command; without one it is IDOK.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
// Edit boxes.
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080; // in a multi-line box: no word wrap
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000; // a multi-line box takes Enter as a line break
// Static texts.
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_CENTERIMAGE = 0x0200; // centred vertically
// Combo boxes.
constexpr DWORD CBS_DROPDOWN = 0x0002;     // a text field that can be typed into
constexpr DWORD CBS_DROPDOWNLIST = 0x0003; // a list only
constexpr DWORD CBS_SORT = 0x0100;

constexpr int IDC_STATIC = -1;

namespace dlg {

enum class ControlKind { PushButton, Static, GroupBox, Edit, ComboBox };

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::u16string text;
    int x, y, cx, cy; // dialog units
    DWORD style;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    std::u16string caption;
    int cx, cy; // dialog units
    std::u16string fontName;
    int pointSize;
    DWORD style;
    DWORD exStyle;
    std::vector<ControlTemplate> controls;
};

// Resources. An icon is one or more images in XPM form (smallest first or in any order).
void registerDialogTemplate(UINT id, DialogTemplate dialog);
const DialogTemplate* findDialogTemplate(UINT id);
void registerIcon(UINT id, std::vector<const char* const*> images);
const std::vector<const char* const*>* findIcon(UINT id);

} // namespace dlg
