/*
 * Builds the Qt widgets of a CDialog from its template and turns Qt's input into the dialog's
 * messages. The constructor derives pixel base units from the template's font, converts each
 * control's dialog-unit rectangle with toPixels, creates the widget, sets its focus policy and tab
 * order and filters its keys. controls_ keeps template order, which find, defaultCommand and
 * focusFirstTabStop rely on. Clicks, edits, selections, keys, close requests, timers and posted
 * messages all end in owner_.Dispatch, so the dialog's message map decides what happens. The
 * window is fitted to its screen once, just before it is first shown.
 */
#include "dialogwindow.h"

#include "qt/screenfit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace dlg {

// The length is passed explicitly, so no terminator is needed and embedded NUL characters are
// kept.
QString toQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text) {
    // size() counts UTF-16 code units, so a surrogate pair is copied as two char16_t values.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

PostedMessage::PostedMessage(UINT m, WPARAM w, LPARAM l)
    : QEvent(eventType()), message(m), wParam(w), lParam(l) {}

QEvent::Type PostedMessage::eventType() {
    // The function-local static registers the type only once, so PostMessage on any thread and
    // event() here compare against the same value.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {

// The font a template names. The classic dialog fonts stand for the system's own sans-serif.
QFont templateFont(const DialogTemplate& t) {
    QFont font = QApplication::font();
    const QString name = toQString(t.fontName);
    // The classic dialog font names keep the application's family; any other non-empty name
    // replaces it.
    if (!name.isEmpty() && name != u"MS Sans Serif" && name != u"MS Shell Dlg" && name != u"MS Shell Dlg 2") {
        font.setFamily(name);
    }
    // A zero or negative point size keeps the application font's size.
    if (t.pointSize > 0) {
        font.setPointSize(t.pointSize);
    }
    return font;
}

} // namespace

DialogWindow::DialogWindow(CDialog& owner, const DialogTemplate& t, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setFont(templateFont(t));
    // Worked example for baseX_ below: if the 52 letters measure 330 px, 330 / 26 = 12 (twice the
    // average width), and (12 + 1) / 2 = 6, which rounds 6.35 to the nearest pixel.
    QFontMetrics fm(font());
    // The dialog base units: the average width of the letters and the font's height.
    baseX_ =
        (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 +
         1) /
        2;
    baseY_ = fm.height();
    setWindowTitle(toQString(t.caption));
    // CustomizeWindowHint with only the title hint gives a window without a close box; WS_SYSMENU
    // adds the system menu and the close button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    const QPoint size = toPixels(t.cx, t.cy);
    // The fixed size is the template's; fitOnScreen may shrink it before the first show.
    setFixedSize(size.x(), size.y());
    // The controls lie on a page of the template's size, which scrolls where the dialog is made
    // smaller than it to fit on the screen.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    content_ = new QWidget;
    // content_ keeps the template's size even when the dialog is shrunk, which is what makes the
    // scroll area scroll.
    content_->setFixedSize(size.x(), size.y());
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);

    QWidget* previousTab = nullptr;
    for (const auto& c : t.controls) {
        QWidget* w = createControl(c);
        // Widgets are parented to content_; controls_ only records them, in template order.
        controls_.push_back({c.id, c.kind, c.style, w});
        const QPoint pos = toPixels(c.x, c.y);
        const QPoint ext = toPixels(c.cx, c.cy);
        int height = ext.y();
        if (c.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped list; the widget is the field alone.
            auto* combo = static_cast<QComboBox*>(w);
            height = comboFieldHeight(combo);
            // Example: a 100-unit tall combo with baseY_ 13 is (1300 + 4) / 8 = 163 px; with a 24
            // px field and 17 px items, (163 - 24) / 17 = 8 visible rows, and at least one is
            // always allowed.
            const int rows = (ext.y() - height) / comboItemHeight(combo);
            combo->setMaxVisibleItems(rows > 0 ? rows : 1);
        }
        w->setGeometry(pos.x(), pos.y(), ext.x(), height);
        if (!(c.style & WS_VISIBLE)) {
            w->hide();
        }
        if (c.style & WS_DISABLED) {
            w->setEnabled(false);
        }
        // Only buttons, edit boxes and combo boxes can take focus; without WS_TABSTOP they get it
        // by click only.
        const bool focusable = c.kind == ControlKind::PushButton || c.kind == ControlKind::Edit ||
                               c.kind == ControlKind::ComboBox;
        if (!focusable) {
            w->setFocusPolicy(Qt::NoFocus);
        } else if (c.style & WS_TABSTOP) {
            w->setFocusPolicy(Qt::StrongFocus);
        } else {
            w->setFocusPolicy(Qt::ClickFocus);
        }
        // Chaining each tab stop after the previous one makes Tab follow template order.
        if (focusable && (c.style & WS_TABSTOP)) {
            if (previousTab != nullptr) {
                QWidget::setTabOrder(previousTab, w);
            }
            previousTab = w;
        }
        // Keys go to the focused widget, not the dialog, so each control and a drop-down combo's
        // inner line edit are filtered here and mapped back through controlOf.
        w->installEventFilter(this);
        if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && combo->lineEdit() != nullptr) {
            combo->lineEdit()->installEventFilter(this);
        }
    }
    // Group boxes frame the controls drawn after them: they stay behind and let clicks through.
    for (const auto& c : controls_) {
        if (c.kind == ControlKind::GroupBox) {
            c.widget->lower();
            c.widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
}

void DialogWindow::setVisible(bool visible) {
    // Fitting happens on the first hidden-to-visible transition only; later hides and shows keep
    // the current geometry.
    if (visible && !isVisible() && !fitted_) {
        fitted_ = true;
        fitOnScreen();
    }
    QDialog::setVisible(visible);
}

void DialogWindow::fitOnScreen() {
    // Centred on the free area of its screen, as a dialog opens; a dialog that lies there with its
    // frame keeps the place Qt gives it.
    QRect want(QPoint(), content_->size());
    // The wanted rectangle starts at the template's pixel size, centred on the free area.
    const QRect free = qtscreen::freeAreaFor(geometry(), windowHandle());
    want.moveCenter(free.center());
    // The scroll bar extent lets the fit leave room for bars that appear once the page no longer
    // fits.
    const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    const QRect shown = qtscreen::fitOnScreen(want, free, qtscreen::frameOf(windowHandle()), bar);
    // Geometry is touched only when the fit changed the size; otherwise Qt's own placement stands.
    if (shown.size() != want.size()) {
        setFixedSize(shown.size());
        setGeometry(shown);
    }
}

QPoint DialogWindow::toPixels(int x, int y) const {
    // Rounds to the nearest pixel: with baseX_ 6, 50 units give (300 + 2) / 4 = 75 px; with baseY_
    // 13, 14 units give (182 + 4) / 8 = 23 px.
    return QPoint((x * baseX_ + 2) / 4, (y * baseY_ + 4) / 8);
}

int DialogWindow::comboFieldHeight(QComboBox* combo) const {
    return combo->sizeHint().height();
}

int DialogWindow::comboItemHeight(QComboBox* combo) const {
    return QFontMetrics(combo->font()).height() + 4;
}

QWidget* DialogWindow::createControl(const ControlTemplate& c) {
    const QString text = toQString(c.text);
    const int id = c.id;
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, content_);
        // A focused button takes Enter itself (see eventFilter); no button is made the default.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, id] { owner_.Dispatch(MessageKind::Command, static_cast<UINT>(id)); });
        return b;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(content_);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        // The low four bits hold the static's type; SS_LEFTNOWORDWRAP and vertical centring both
        // turn wrapping off.
        const bool noWrap = (c.style & 0xF) == SS_LEFTNOWORDWRAP;
        l->setWordWrap(!noWrap && !(c.style & SS_CENTERIMAGE));
        l->setAlignment(Qt::AlignLeft | ((c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        if (c.style & WS_BORDER) {
            l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            l->setIndent(3);
        }
        return l;
    }
    case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, content_);
        // The title sits on the frame's top line and the frame fills the template's rectangle,
        // as the controls placed inside it expect.
        g->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                                        " margin-top: 0.5em; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: 6px;"
                                        " padding: 0 3px; }"));
        return g;
    }
    case ControlKind::Edit: {
        if (c.style & ES_MULTILINE) {
            auto* e = new TextBox(content_);
            e->setPlainText(text);
            e->setReadOnly((c.style & ES_READONLY) != 0);
            e->setLineWrapMode((c.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                          : QPlainTextEdit::WidgetWidth);
            // Scroll bars only where the template asks for them; the box scrolls with its caret.
            e->setVerticalScrollBarPolicy((c.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy((c.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
            // textChanged also fires for text set from code, so EditChange is sent only while the
            // user can be typing: the box has focus and is writable.
            connect(e, &QPlainTextEdit::textChanged, this, [this, e, id] {
                if (e->hasFocus() && !e->isReadOnly()) {
                    owner_.Dispatch(MessageKind::EditChange, static_cast<UINT>(id));
                }
            });
            return e;
        }
        auto* e = new QLineEdit(text, content_);
        e->setReadOnly((c.style & ES_READONLY) != 0);
        // textEdited fires for user edits only, not for setText.
        connect(e, &QLineEdit::textEdited, this,
                [this, id] { owner_.Dispatch(MessageKind::EditChange, static_cast<UINT>(id)); });
        return e;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(content_);
        // The low two bits select the type: only CBS_DROPDOWN gets a typeable field,
        // CBS_DROPDOWNLIST and others a list only.
        const bool editable = (c.style & 0x3) == CBS_DROPDOWN;
        combo->setEditable(editable);
        if (editable) {
            // NoInsert keeps typed text out of the list when Enter is pressed.
            combo->setInsertPolicy(QComboBox::NoInsert);
            // The text field holds exactly what the user typed or chose: a drop-down box does not
            // complete a typed prefix into a listed item.
            combo->setCompleter(nullptr);
        }
        // activated fires only for the user's choice, so SetCurSel from code sends no SelChange.
        connect(combo, &QComboBox::activated, this,
                [this, id] { owner_.Dispatch(MessageKind::SelChange, static_cast<UINT>(id)); });
        return combo;
    }
    }
    // A kind outside the enumeration still gets a plain widget, so controls_ never holds a null
    // pointer.
    return new QWidget(content_);
}

const Control* DialogWindow::find(int id) const {
    for (const auto& c : controls_) {
        // IDC_STATIC is never found, since many statics share that id.
        if (c.id == id && id != IDC_STATIC) {
            return &c;
        }
    }
    return nullptr;
}

const Control* DialogWindow::controlOf(const QObject* object) const {
    // Walking up the parents maps a combo's inner line edit to the combo; the walk stops at the
    // dialog.
    for (const QObject* o = object; o != nullptr && o != this; o = o->parent()) {
        for (const auto& c : controls_) {
            if (c.widget == o) {
                return &c;
            }
        }
    }
    return nullptr;
}

int DialogWindow::defaultCommand() const {
    for (const auto& c : controls_) {
        // The first BS_DEFPUSHBUTTON in template order wins.
        if (c.kind == ControlKind::PushButton && (c.style & 0xF) == BS_DEFPUSHBUTTON) {
            return c.id;
        }
    }
    return IDOK;
}

void DialogWindow::sendDefaultCommand() {
    const int id = defaultCommand();
    const Control* button = find(id);
    // With no such button (IDOK and no OK button) the command is still sent; a disabled default
    // button swallows Enter.
    if (button == nullptr || button->widget->isEnabled()) {
        owner_.Dispatch(MessageKind::Command, static_cast<UINT>(id));
    }
}

void DialogWindow::focusFirstTabStop() {
    for (const auto& c : controls_) {
        // isHidden rather than isVisible, so this works before the dialog itself is shown.
        if ((c.style & WS_TABSTOP) && c.widget->focusPolicy() != Qt::NoFocus && c.widget->isEnabled() &&
            !c.widget->isHidden()) {
            c.widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const Control* c = controlOf(watched);
    if (c == nullptr) {
        // Keys from widgets that belong to no control are left to Qt.
        return false;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (c->kind == ControlKind::PushButton) {
            static_cast<QPushButton*>(c->widget)->click();
            return true;
        }
        if (c->kind == ControlKind::Edit && (c->style & ES_MULTILINE)) {
            auto* box = static_cast<TextBox*>(c->widget);
            if (box->isReadOnly()) {
                return true; // the box takes Enter and does nothing with it
            }
            if (c->style & ES_WANTRETURN) {
                // Returning false lets the box insert the line break itself.
                return false;
            }
        }
        // Reached by single-line edits, combo boxes and multi-line boxes without ES_WANTRETURN.
        sendDefaultCommand();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        owner_.Dispatch(MessageKind::Command, IDCANCEL);
        return true;
    }
    // Tab and every other key go on to the widget.
    return false;
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // Only keys that no control consumed reach here, such as those pressed while no control has
    // focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        sendDefaultCommand();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        owner_.Dispatch(MessageKind::Command, IDCANCEL);
        return;
    }
    // Each character of the key's text is sent as its own Char message; keys without text send
    // none.
    for (QChar ch : event->text()) {
        owner_.Dispatch(MessageKind::Char, 0, ch.unicode());
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The close request is the Cancel command; the handler decides whether the dialog ends.
    event->ignore();
    owner_.Dispatch(MessageKind::Command, IDCANCEL);
}

void DialogWindow::reject() {
    // Routing reject to IDCANCEL keeps QDialog from closing itself; OnCancel or the map's handler
    // decides.
    owner_.Dispatch(MessageKind::Command, IDCANCEL);
}

void DialogWindow::startDialogTimer(UINT_PTR id, int ms) {
    // Stopping first makes re-setting a running id restart its period instead of leaving the old
    // Qt timer running.
    stopDialogTimer(id);
    // A request of 0 ms becomes 1 ms.
    timers_[id] = startTimer(ms < 1 ? 1 : ms);
}

bool DialogWindow::stopDialogTimer(UINT_PTR id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return false;
    }
    killTimer(it->second);
    timers_.erase(it);
    return true;
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    // The map is keyed by the dialog's id, so the Qt id is searched linearly; the dialog's id
    // travels as wParam.
    for (const auto& [id, qtId] : timers_) {
        if (qtId == event->timerId()) {
            owner_.Dispatch(MessageKind::Timer, 0, id);
            return;
        }
    }
    // Timers not started through startDialogTimer go to QDialog.
    QDialog::timerEvent(event);
}

bool DialogWindow::event(QEvent* event) {
    if (event->type() == PostedMessage::eventType()) {
        auto* m = static_cast<PostedMessage*>(event);
        // Qt delivers posted events on the GUI thread in posting order; returning true marks the
        // event handled.
        owner_.Dispatch(MessageKind::Message, m->message, m->wParam, m->lParam);
        return true;
    }
    return QDialog::event(event);
}

} // namespace dlg
