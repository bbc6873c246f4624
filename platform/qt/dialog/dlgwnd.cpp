/*
 * Implements the window classes over the Qt widgets of a dialog. A CWnd holds only a dialog
 * pointer and a control id, and each call looks up the widget through that dialog's DialogWindow
 * at call time. A handle whose dialog has no window therefore does nothing and reads as empty.
 * CDialog owns its DialogWindow through Impl: Build makes it from a template, DoModal or Create
 * runs OnInitDialog and then shows it, and DestroyWindow deletes it along with the cached item
 * wrappers. Message-map entries run through Dispatch, and unhandled OK and Cancel commands fall
 * back to OnOK and OnCancel.
 */
#include "dlg/dlgwnd.h"

#include "dialogwindow.h"
#include "qt/dialog/dlg_qt.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <map>
#include <mutex>

using dlg::ControlKind;
using dlg::DialogWindow;
using dlg::fromQString;
using dlg::toQString;

// Fixed answers: 32 for the icon sizes, 2 for the edge, and 0 for any other index.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CYEDGE:
        return 2;
    default:
        return 0;
    }
}

// The result stays -1 until EndDialog sets it. ended lets an EndDialog from OnInitDialog keep the
// window from showing. items owns the wrappers that GetDlgItem hands out, keyed by id.
struct CDialog::Impl {
    UINT templateId;
    std::mutex postLock;            // guards window for PostMessage from other threads
    DialogWindow* window = nullptr; // written on the user-interface thread only
    std::map<int, std::unique_ptr<CWnd>> items;
    int result = -1;
    bool modal = false;
    bool ended = false;
};

namespace {

const dlg::Control* controlOf(CDialog* dialog, int id) {
    // Id 0 is the dialog itself, which has no entry among its controls.
    if (dialog == nullptr || dialog->Window() == nullptr || id == 0) {
        return nullptr;
    }
    return dialog->Window()->find(id);
}

QWidget* widgetOf(CDialog* dialog, int id) {
    if (dialog == nullptr || dialog->Window() == nullptr) {
        return nullptr;
    }
    // CDialog sets its own id to 0, so CWnd calls made on a dialog act on its window.
    if (id == 0) {
        return dialog->Window();
    }
    const dlg::Control* c = dialog->Window()->find(id);
    return c ? c->widget : nullptr;
}

// Returns an empty string for a missing widget or one of an unlisted kind. For a TextBox, text()
// first flushes any appends still pending, so the result includes them.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        return c->currentText();
    }
    if (auto* t = dynamic_cast<dlg::TextBox*>(w)) {
        return t->text();
    }
    if (auto* d = qobject_cast<QDialog*>(w)) {
        return d->windowTitle();
    }
    return {};
}

} // namespace

// CWnd -----------------------------------------------------------------------------------------

void CWnd::SetWindowText(const std::u16string& text) {
    // Covers the same widget kinds as textOf; a missing or unlisted widget is left unchanged.
    QWidget* w = widgetOf(m_dialog, m_id);
    const QString s = toQString(text);
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        b->setText(s);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(s);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(s);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(s);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        c->setEditText(s);
    } else if (auto* t = dynamic_cast<dlg::TextBox*>(w)) {
        t->setText(s);
    } else if (auto* d = qobject_cast<QDialog*>(w)) {
        d->setWindowTitle(s);
    }
}

std::u16string CWnd::GetWindowText() const {
    return fromQString(textOf(widgetOf(m_dialog, m_id)));
}

// Copies at most maxCount - 1 characters and always terminates the buffer. For example, "Hello"
// with maxCount 4 gives "Hel" and returns 3. A null buffer or a count of 0 or less writes nothing
// and returns 0.
int CWnd::GetWindowText(WCHAR* buffer, int maxCount) const {
    if (buffer == nullptr || maxCount <= 0) {
        return 0;
    }
    const std::u16string text = GetWindowText();
    const int n = std::min(static_cast<int>(text.size()), maxCount - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = u'\0';
    return n;
}

int CWnd::GetWindowTextLength() const {
    QWidget* w = widgetOf(m_dialog, m_id);
    // A TextBox counts its pending appends without flushing them, unlike textOf.
    if (auto* t = dynamic_cast<dlg::TextBox*>(w)) {
        return t->length();
    }
    return static_cast<int>(textOf(w).size());
}

void CWnd::EnableWindow(BOOL enable) {
    if (QWidget* w = widgetOf(m_dialog, m_id)) {
        w->setEnabled(enable != FALSE);
    }
}

CWnd* CWnd::SetFocus() {
    // The returned wrapper is the one GetDlgItem caches for the focused control, or null when no
    // control has focus.
    CWnd* previous = m_dialog != nullptr ? m_dialog->GetFocus() : nullptr;
    if (QWidget* w = widgetOf(m_dialog, m_id)) {
        w->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

void CWnd::GetClientRect(LPRECT rect) const {
    // rect must not be null. A missing widget gives an all-zero rectangle.
    QWidget* w = widgetOf(m_dialog, m_id);
    *rect = RECT{0, 0, w ? w->width() : 0, w ? w->height() : 0};
}

// The z-order window is ignored, and SWP_NOMOVE and SWP_NOSIZE are the only flags read.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
    QWidget* w = widgetOf(m_dialog, m_id);
    if (w == nullptr) {
        return FALSE;
    }
    QRect r = w->geometry();
    if (!(flags & SWP_NOMOVE)) {
        r.moveTo(x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        int height = cy;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A combo box's height is its field and its dropped list: the list shows the rows that fit.
            DialogWindow* dw = m_dialog->Window();
            height = dw->comboFieldHeight(combo);
            // For example, with cy 200, a field height of 24 and an item height of 20: (200 - 24 -
            // 8) / 20 = 8 visible rows. Any result of 0 or less shows 1 row.
            const int rows = (cy - height - 4 * GetSystemMetrics(SM_CYEDGE)) / dw->comboItemHeight(combo);
            combo->setMaxVisibleItems(rows > 0 ? rows : 1);
        }
        r.setSize(QSize(cx, height));
    }
    w->setGeometry(r);
    return TRUE;
}

// CEdit ----------------------------------------------------------------------------------------

void CEdit::SetSel(int start, int end, BOOL) {
    QWidget* w = widgetOf(m_dialog, m_id);
    if (auto* t = dynamic_cast<dlg::TextBox*>(w)) {
        t->setSelection(start, end);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // QLineEdit takes a start and a length, and a negative end means the end of the text. For
        // example, start 2 and end -1 on 10 characters selects 8.
        e->setSelection(start, (end < 0 ? static_cast<int>(e->text().size()) : end) - start);
    }
}

void CEdit::SetScrollback(int maxChars) {
    if (auto* t = dynamic_cast<dlg::TextBox*>(widgetOf(m_dialog, m_id))) {
        t->setScrollback(maxChars);
    }
}

// When the selection is at the end, a TextBox may buffer the text and draw it later.
void CEdit::ReplaceSel(const std::u16string& text, BOOL) {
    QWidget* w = widgetOf(m_dialog, m_id);
    if (auto* t = dynamic_cast<dlg::TextBox*>(w)) {
        t->replaceSelection(toQString(text));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->insert(toQString(text));
    }
}

// CComboBox ------------------------------------------------------------------------------------

namespace {
QComboBox* comboOf(CDialog* dialog, int id) {
    return qobject_cast<QComboBox*>(widgetOf(dialog, id));
}
} // namespace

int CComboBox::AddString(const std::u16string& text) {
    QComboBox* c = comboOf(m_dialog, m_id);
    const dlg::Control* ctl = controlOf(m_dialog, m_id);
    if (c == nullptr || ctl == nullptr) {
        return CB_ERR;
    }
    const QString s = toQString(text);
    int index = c->count();
    // The new item goes after every item that compares less than or equal to it, ignoring case.
    // Equal strings therefore keep their order of addition, and adding "B" to "a","c" gives index
    // 1.
    if (ctl->style & CBS_SORT) {
        index = 0;
        while (index < c->count() && QString::compare(c->itemText(index), s, Qt::CaseInsensitive) <= 0) {
            ++index;
        }
    }
    const QString typed = c->currentText();
    c->insertItem(index, s);
    // Adding an item does not change what the text field shows.
    if (c->isEditable()) {
        c->setEditText(typed);
    }
    return index;
}

int CComboBox::SetCurSel(int index) {
    QComboBox* c = comboOf(m_dialog, m_id);
    if (c == nullptr) {
        return CB_ERR;
    }
    // Any out-of-range index, -1 included, clears both the selection and an editable field, and
    // then returns CB_ERR.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable()) {
            c->setEditText(QString());
        }
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::GetItemHeight(int index) const {
    QComboBox* c = comboOf(m_dialog, m_id);
    if (c == nullptr || m_dialog->Window() == nullptr) {
        return CB_ERR;
    }
    // A negative index asks for the field's height; any other index gets the one shared item
    // height.
    return index < 0 ? m_dialog->Window()->comboFieldHeight(c) : m_dialog->Window()->comboItemHeight(c);
}

// Only binds the wrapper to the dialog and id, without checking that the control exists. Later
// calls find the widget at call time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (dx == nullptr || dx->m_pDlgWnd == nullptr) {
        return;
    }
    control.m_dialog = dx->m_pDlgWnd;
    control.m_id = id;
}

// CDialog --------------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd*) : d(std::make_unique<Impl>()) {
    d->templateId = templateId;
    m_dialog = this;
    m_id = 0;
}

CDialog::~CDialog() {
    DestroyWindow();
}

dlg::DialogWindow* CDialog::Window() const {
    return d->window;
}

// Any earlier window is destroyed first. The new pointer is published under the lock that
// PostMessage takes, and the result and ended flag are reset for the new run.
bool CDialog::Build(CWnd* parent) {
    DestroyWindow();
    const dlg::DialogTemplate* t = dlg::findDialogTemplate(d->templateId);
    if (t == nullptr) {
        return false;
    }
    QWidget* parentWidget = nullptr;
    if (parent != nullptr && parent->m_dialog != nullptr) {
        parentWidget = parent->m_dialog->Window();
    }
    auto* window = new DialogWindow(*this, *t, parentWidget);
    {
        std::lock_guard<std::mutex> g(d->postLock);
        d->window = window;
    }
    d->result = -1;
    d->ended = false;
    return true;
}

// OnInitDialog runs before the window shows. If it ends the dialog, exec never runs and the result
// is the one EndDialog stored. A missing template returns -1, and the window is destroyed after
// every run.
INT_PTR CDialog::DoModal() {
    if (!Build(nullptr)) {
        return -1;
    }
    d->modal = true;
    const BOOL focusFirst = OnInitDialog();
    if (!d->ended) {
        d->window->show();
        if (focusFirst) {
            d->window->focusFirstTabStop();
        }
        d->window->activateWindow();
        d->window->exec();
    }
    const int result = d->result;
    DestroyWindow();
    d->modal = false;
    return result;
}

// Returns once the window is shown, which is modeless. The window stays until DestroyWindow or the
// destructor.
BOOL CDialog::Create(CWnd* parent) {
    if (!Build(parent)) {
        return FALSE;
    }
    d->modal = false;
    const BOOL focusFirst = OnInitDialog();
    if (!d->ended) {
        d->window->show();
        if (focusFirst) {
            d->window->focusFirstTabStop();
        }
        d->window->activateWindow();
    }
    return TRUE;
}

void CDialog::DestroyWindow() {
    DialogWindow* window;
    {
        // The pointer is cleared under the lock before the delete. Because of this, PostMessage on
        // another thread sees either the live window or null. Wrapper pointers from GetDlgItem are
        // invalid after this.
        std::lock_guard<std::mutex> g(d->postLock);
        window = d->window;
        d->window = nullptr;
    }
    d->items.clear();
    // Messages still queued for the window go with it.
    delete window;
}

// The result is kept even without a window. A modal dialog ends its exec loop, while a modeless
// one only hides. Once the window system is gone, no window is touched.
void CDialog::EndDialog(int result) {
    d->result = result;
    d->ended = true;
    if (d->window == nullptr || dlg::windowSystemGone()) {
        return;
    }
    if (d->modal) {
        d->window->done(result);
    } else {
        d->window->hide();
    }
}

int CDialog::GetResult() const {
    return d->result;
}

// Pushes the member data into the controls. TRUE asks the caller to focus the first tab stop.
BOOL CDialog::OnInitDialog() {
    return UpdateData(FALSE);
}

void CDialog::DoDataExchange(CDataExchange*) {}

const dlg::MessageMap& CDialog::GetMessageMap() const {
    static const dlg::MessageMap none;
    return none;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Always returns TRUE, since no exchange can fail here.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx{this, saveAndValidate};
    DoDataExchange(&dx);
    return TRUE;
}

// On the first request, builds a wrapper whose class follows the control's kind. Later requests
// get the same pointer until the window is destroyed.
CWnd* CDialog::GetDlgItem(int id) {
    if (id == 0 || id == IDC_STATIC || d->window == nullptr) {
        return nullptr;
    }
    auto it = d->items.find(id);
    if (it != d->items.end()) {
        return it->second.get();
    }
    const dlg::Control* c = d->window->find(id);
    if (c == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CWnd> item;
    if (c->kind == ControlKind::Edit) {
        item = std::make_unique<CEdit>();
    } else if (c->kind == ControlKind::ComboBox) {
        item = std::make_unique<CComboBox>();
    } else {
        item = std::make_unique<CWnd>();
    }
    item->m_dialog = this;
    item->m_id = id;
    return d->items.emplace(id, std::move(item)).first->second.get();
}

CWnd* CDialog::GetFocus() {
    if (d->window == nullptr) {
        return nullptr;
    }
    const dlg::Control* c = d->window->controlOf(d->window->focusWidget());
    return c != nullptr ? GetDlgItem(c->id) : nullptr;
}

void CDialog::SetDlgItemText(int id, const std::u16string& text) {
    if (CWnd* w = GetDlgItem(id)) {
        w->SetWindowText(text);
    }
}

UINT CDialog::GetDlgItemText(int id, WCHAR* buffer, int maxCount) const {
    // GetDlgItem may fill its cache, hence the const_cast. A missing control leaves an empty
    // string in the buffer.
    CWnd* w = const_cast<CDialog*>(this)->GetDlgItem(id);
    if (w == nullptr) {
        if (buffer != nullptr && maxCount > 0) {
            buffer[0] = u'\0';
        }
        return 0;
    }
    return static_cast<UINT>(w->GetWindowText(buffer, maxCount));
}

BOOL CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The lock is held while posting so that DestroyWindow cannot delete the window in between.
    std::lock_guard<std::mutex> g(d->postLock);
    if (d->window == nullptr) {
        return FALSE;
    }
    QCoreApplication::postEvent(d->window, new dlg::PostedMessage(message, wParam, lParam));
    return TRUE;
}

// The id itself serves as the timer handle, and 0 is returned when there is no window.
UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    if (d->window == nullptr) {
        return 0;
    }
    d->window->startDialogTimer(id, static_cast<int>(elapseMs));
    return id;
}

BOOL CDialog::KillTimer(UINT_PTR id) {
    return d->window != nullptr && d->window->stopDialogTimer(id) ? TRUE : FALSE;
}

HICON CDialog::SetIcon(HICON icon, BOOL) {
    // The handle carries the resource id, as LoadIcon makes it. Each image of that icon becomes
    // one size of the window icon.
    const auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(icon));
    const auto* images = dlg::findIcon(id);
    if (d->window == nullptr || images == nullptr) {
        return nullptr;
    }
    QIcon qicon;
    for (const char* const* xpm : *images) {
        qicon.addPixmap(QPixmap(xpm));
    }
    d->window->setWindowIcon(qicon);
    return icon;
}

void CDialog::Dispatch(dlg::MessageKind kind, UINT id, WPARAM wParam, LPARAM lParam) {
    // The first matching entry wins. Char and Timer entries match any id, while other kinds must
    // match the id. An unhandled OK or Cancel command reaches OnOK or OnCancel, which is how a
    // close request ends a dialog with no map entry for it.
    for (const auto& e : GetMessageMap()) {
        if (e.kind == kind &&
            (kind == dlg::MessageKind::Char || kind == dlg::MessageKind::Timer || e.id == id)) {
            e.call(*this, wParam, lParam);
            return;
        }
    }
    if (kind == dlg::MessageKind::Command && id == IDOK) {
        OnOK();
    } else if (kind == dlg::MessageKind::Command && id == IDCANCEL) {
        OnCancel();
    }
}

// Qt access ------------------------------------------------------------------------------------

namespace dlg {

QDialog* windowOf(const CDialog& dialog) {
    return dialog.Window();
}

QWidget* controlWidget(const CDialog& dialog, int id) {
    const Control* c = dialog.Window() ? dialog.Window()->find(id) : nullptr;
    return c ? c->widget : nullptr;
}

// Draws each text box's pending appends now instead of waiting for its batch timer.
void flushTextBoxes(const CDialog& dialog) {
    if (dialog.Window() == nullptr) {
        return;
    }
    for (const auto& c : dialog.Window()->controls()) {
        if (auto* t = dynamic_cast<TextBox*>(c.widget)) {
            t->flush();
        }
    }
}

} // namespace dlg
