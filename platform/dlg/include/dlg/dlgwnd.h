#pragma once
// The dialog framework the test tool is written against: windows and controls (CWnd, CEdit,
// CComboBox), modal and modeless dialogs built from a template (CDialog), message maps and data
// exchange. No Qt in this header; the windows are Qt widgets behind it.
//
// The dialog manager's keys: Enter clicks a focused push button, is taken by a multi-line edit box
// (a read-only one does nothing with it) and anywhere else sends the default command (the
// BS_DEFPUSHBUTTON's id, IDOK without one) when that button is enabled or absent; Escape and the
// window's close request send IDCANCEL; Tab moves along the tab stops in template order. Commands
// without an entry in the message map: IDOK runs OnOK, IDCANCEL OnCancel (both end the dialog).
//
// Threads: everything runs on the user-interface thread except PostMessage, which any thread may
// call: the message is delivered to the dialog's map on the user-interface thread, in order.

#include "dlg/dlgcore.h"
#include "dlg/dlgtemplate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
struct HICON__;
using HICON = HICON__*;

constexpr UINT WM_APP = 0x8000;

struct RECT {
    LONG left, top, right, bottom;
};
using LPRECT = RECT*;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int index);

constexpr int CB_ERR = -1;

class CDialog;
namespace dlg {
class DialogWindow;
}

// A window: the dialog itself or one of its controls, found by id.
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    int GetDlgCtrlID() const { return m_id; }

    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    // Copies at most maxCount - 1 characters and a terminator; returns the characters copied.
    int GetWindowText(WCHAR* buffer, int maxCount) const;
    int GetWindowTextLength() const;

    void EnableWindow(BOOL enable);
    // Gives the keyboard focus to this window; returns the window that had it (or nullptr).
    CWnd* SetFocus();

    // In pixels: the client area, and moving or sizing within the dialog.
    void GetClientRect(LPRECT rect) const;
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);

protected:
    friend class CDialog;
    friend void DDX_Control(struct CDataExchange*, int, CWnd&);
    CDialog* m_dialog = nullptr; // the dialog the control belongs to; the dialog itself for a dialog
    int m_id = 0;                // 0 for the dialog itself
};

// An edit box. In a multi-line box appends at the end (SetSel to the end, then ReplaceSel) are
// collected and drawn together on a short timer, so that a box receiving a stream stays fast.
class CEdit : public CWnd {
public:
    // Character positions; -1 as the end means the end of the text.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void ReplaceSel(const std::u16string& text, BOOL canUndo = FALSE);
    // A multi-line box keeps at most maxChars characters (0: no bound, the default): once its
    // text grows beyond that, the oldest part goes, up to the start of a line where the text has
    // line breaks, so the box shows the most recent text in bounded memory. The bound holds for
    // the text as drawn (a CR LF counts as one character).
    void SetScrollback(int maxChars);
};

// A combo box: a list and, for CBS_DROPDOWN, a text field the user can type into.
class CComboBox : public CWnd {
public:
    // Adds an item (in order for CBS_SORT, case ignored; else at the end); returns its index.
    int AddString(const std::u16string& text);
    int SetCurSel(int index);
    // -1: the selection field; otherwise a list item.
    int GetItemHeight(int index) const;
};

struct CDataExchange {
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Binds a control object of the dialog class to the dialog's control with that id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

namespace dlg {

enum class MessageKind { Command, EditChange, SelChange, Char, Message, Timer };

struct MessageEntry {
    MessageKind kind;
    UINT id; // control or command id; the message number for Message; unused for Char
    std::function<LRESULT(CDialog&, WPARAM, LPARAM)> call;
};
using MessageMap = std::vector<MessageEntry>;

// A command: a button clicked, IDOK, IDCANCEL.
template <class T> MessageEntry onCommand(UINT id, void (T::*handler)()) {
    return {MessageKind::Command, id, [handler](CDialog& d, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T&>(d).*handler)();
                return 0;
            }};
}
template <class T> MessageEntry onClicked(UINT id, void (T::*handler)()) {
    return onCommand(id, handler);
}
// The user changed an edit box's text.
template <class T> MessageEntry onEditChange(UINT id, void (T::*handler)()) {
    return {MessageKind::EditChange, id, [handler](CDialog& d, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T&>(d).*handler)();
                return 0;
            }};
}
// The user picked another item of a combo box.
template <class T> MessageEntry onSelChange(UINT id, void (T::*handler)()) {
    return {MessageKind::SelChange, id, [handler](CDialog& d, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T&>(d).*handler)();
                return 0;
            }};
}
// A character that reaches the dialog window itself (no control took it): code, repeat, flags.
template <class T> MessageEntry onChar(void (T::*handler)(UINT, UINT, UINT)) {
    return {MessageKind::Char, 0, [handler](CDialog& d, WPARAM ch, LPARAM) -> LRESULT {
                (static_cast<T&>(d).*handler)(static_cast<UINT>(ch), 1, 0);
                return 0;
            }};
}
// A timer of the dialog (SetTimer) has elapsed: its id.
template <class T> MessageEntry onTimer(void (T::*handler)(UINT_PTR)) {
    return {MessageKind::Timer, 0, [handler](CDialog& d, WPARAM id, LPARAM) -> LRESULT {
                (static_cast<T&>(d).*handler)(static_cast<UINT_PTR>(id));
                return 0;
            }};
}
// A message posted with PostMessage.
template <class T> MessageEntry onMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM)) {
    return {MessageKind::Message, message, [handler](CDialog& d, WPARAM w, LPARAM l) -> LRESULT {
                return (static_cast<T&>(d).*handler)(w, l);
            }};
}

} // namespace dlg

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Builds the window, runs OnInitDialog, shows it and runs until EndDialog; returns its result
    // (-1 when the template does not exist).
    virtual INT_PTR DoModal();
    // The same without waiting: the window stays until EndDialog or DestroyWindow.
    BOOL Create(CWnd* parent = nullptr);
    void DestroyWindow();
    // Ends the dialog with the result; a modeless dialog is hidden.
    void EndDialog(int result);
    // The result EndDialog gave, -1 before.
    int GetResult() const;

    virtual BOOL OnInitDialog(); // data exchange; TRUE: the first tab stop gets the focus
    virtual void DoDataExchange(CDataExchange* dx);
    virtual const dlg::MessageMap& GetMessageMap() const;
    virtual void OnOK();     // IDOK without an entry: ends the dialog with IDOK
    virtual void OnCancel(); // IDCANCEL without an entry: ends the dialog with IDCANCEL
    // WM_CHAR without an entry, and what a Char handler passes on: nothing happens.
    void DefaultChar(UINT, UINT, UINT) {}
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // nullptr when there is no such control.
    CWnd* GetDlgItem(int id);
    // The control with the keyboard focus in this dialog, nullptr when none has it.
    CWnd* GetFocus();
    void SetDlgItemText(int id, const std::u16string& text);
    UINT GetDlgItemText(int id, WCHAR* buffer, int maxCount) const;

    // Any thread. FALSE when the dialog has no window (before Create/DoModal or after its end).
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // A timer that elapses every elapseMs milliseconds, on the user-interface thread, until
    // KillTimer (or the window's end); setting an id that runs restarts it. Returns the id, 0
    // without a window.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);
    HICON SetIcon(HICON icon, BOOL bigIcon);

    // The framework's side (dlg_qt.h).
    dlg::DialogWindow* Window() const;
    void Dispatch(dlg::MessageKind kind, UINT id, WPARAM wParam = 0, LPARAM lParam = 0);

private:
    bool Build(CWnd* parent);
    struct Impl;
    std::unique_ptr<Impl> d;
};
