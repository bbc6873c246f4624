// What every control view shares: its label, place, visibility, the model's changes and the
// user's key presses and focus moves.
#include "cvi/controlattrs.h"
#include "qt/front/keycodes.h"
#include "qt/front/look.h"
#include "views.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>

namespace cviqt {

ControlView::ControlView(PanelView& panel, const cvi::ControlState& state, std::uint64_t seq)
    : syncedSeq(seq), panel_(panel), s_(state) {}

ControlView::~ControlView() {
    // The destructor relies on retire being callable more than once: a view that is already
    // retired does nothing here.
    retire();
}

void ControlView::retire() {
    if (retired_) {
        return;
    }
    // Set before anything else, so a second call returns at once, and commitValue, commitIndex and
    // commitButton stop committing from this point on.
    retired_ = true;
    // The widgets outlive the view until they are deleted: nothing of theirs may reach it.
    for (QWidget* w : parts()) {
        // Children are cut off as well, because watch installs this filter on the children of a
        // widget and not only on the widget itself.
        for (QObject* o : w->findChildren<QObject*>()) {
            o->removeEventFilter(this);
            QObject::disconnect(o, nullptr, this, nullptr);
        }
        w->removeEventFilter(this);
        QObject::disconnect(w, nullptr, this, nullptr);
    }
    // Parts are handed to bury only after every one of them has been cut off from the view, so
    // none can reach the view in between.
    for (QWidget* w : parts()) {
        bury(w);
    }
}

// Order is main widget, then label, then extras; null entries are skipped, so the list may be
// shorter than the number of slots.
std::vector<QWidget*> ControlView::parts() const {
    std::vector<QWidget*> out;
    if (main_) {
        out.push_back(main_);
    }
    if (label_) {
        out.push_back(label_);
    }
    for (const auto& e : extras_) {
        if (e) {
            out.push_back(e);
        }
    }
    return out;
}

void ControlView::init() {
    // build comes first: the label's buddy, watch and every show step below need main_.
    main_ = build(panel_.canvas());
    main_->setObjectName(QString::fromStdString(s_.constantName));
    if (!drawsOwnLabel()) {
        label_ = new QLabel(panel_.canvas());
        label_->setTextFormat(Qt::PlainText);
        label_->setBuddy(main_);
        // Clicks on the label pass through to whatever lies under it.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Only the children that exist at this moment get the filter; widgets added to main_ later are
    // not watched.
    watch(main_);
    refresh();
    showLabel();
    place();
    showVisibility();
}

void ControlView::refresh() {
    // The blockers live until the end of this method, so showLook and showValue can set widget
    // values without emitting signals that would commit them back to the model.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // Only the widgets' own signals: their inner parts keep talking to them.
    for (QWidget* w : parts()) {
        blockers.push_back(std::make_unique<QSignalBlocker>(w));
    }
    showLook();
    showValue();
}

void ControlView::addExtra(QWidget* w) {
    extras_.emplace_back(w);
}

void ControlView::place() {
    // A zero or negative size becomes one pixel: width 0 gives 1, width -5 gives 1.
    main_->setGeometry(s_.left, s_.top, std::max(1, s_.width), std::max(1, s_.height));
}

QPoint ControlView::labelPosition() const {
    return {s_.labelLeft, s_.labelTop};
}

void ControlView::showLabel() {
    // A control without a separate label draws its label itself, so the whole control is refreshed
    // instead.
    if (!label_) {
        refresh();
        return;
    }
    label_->setText(mnemonicText(s_.label));
    label_->setFont(panelFont(s_.labelPointSize));
    QPalette pal = label_->palette();
    setEnabledColor(pal, QPalette::WindowText, toColor(s_.labelColor));
    label_->setPalette(pal);
    label_->adjustSize();
    label_->move(labelPosition());
    // Shown only when the control is visible, its label is visible and the label text is not
    // empty.
    label_->setVisible(s_.visible && s_.labelVisible && !s_.label.empty());
}

void ControlView::showVisibility() {
    main_->setVisible(s_.visible);
    main_->setEnabled(!s_.dimmed);
    for (const auto& e : extras_) {
        if (e) {
            e->setVisible(s_.visible);
            e->setEnabled(!s_.dimmed);
        }
    }
    if (label_) {
        label_->setVisible(s_.visible && s_.labelVisible && !s_.label.empty());
        label_->setEnabled(!s_.dimmed);
    }
}

void ControlView::apply(const cvi::ModelChange& c) {
    using cvi::ChangeKind;
    switch (c.kind) {
    case ChangeKind::ControlValue:
        // A string value sets the text and a double sets the number; any other kind of value
        // leaves both as they were.
        if (const auto* t = std::get_if<std::string>(&c.value)) {
            s_.text = *t;
        } else if (const auto* n = std::get_if<double>(&c.value)) {
            s_.number = *n;
        }
        // Only a ring takes the change's index as its selection.
        if (s_.style == CTRL_RING) {
            s_.selectedIndex = c.index;
        }
        textReplaced();
        refresh();
        return;
    case ChangeKind::ControlAttribute:
        applyAttribute(c.attribute, c.value);
        return;
    case ChangeKind::TextAppended: {
        s_.text += c.text;
        // A double value that comes with appended text becomes the first visible line.
        if (const auto* n = std::get_if<double>(&c.value)) {
            s_.firstVisibleLine = static_cast<int>(*n);
        }
        appendText(c.text);
        return;
    }
    case ChangeKind::ListChanged:
        s_.items = c.items;
        s_.selectedIndex = c.index;
        refresh();
        return;
    case ChangeKind::PlotAdded:
    case ChangeKind::PlotDeleted:
    case ChangeKind::PlotAttribute:
    case ChangeKind::GraphRefreshed:
    case ChangeKind::AxisChanged:
    case ChangeKind::GraphAttribute:
    case ChangeKind::CursorAttribute:
        graphChange(c);
        return;
    // Any other kind of change has no effect on this view.
    default:
        return;
    }
}

void ControlView::applyAttribute(int attribute, const cvi::Value& value) {
    using cvi::AttributeShows;
    // The old position is kept so that the label can be moved by the same amount: top 10 becoming
    // 30 moves labelTop by 20.
    const int top = s_.top, left = s_.left;
    switch (cvi::storeControlAttribute(s_, attribute, value)) {
    case AttributeShows::Position:
        // The label moves with its control, as the model keeps it.
        s_.labelTop += s_.top - top;
        s_.labelLeft += s_.left - left;
        place();
        if (label_) {
            label_->move(labelPosition());
        }
        return;
    case AttributeShows::Size:
        place();
        return;
    case AttributeShows::Visibility:
        showVisibility();
        return;
    case AttributeShows::Label:
        showLabel();
        return;
    case AttributeShows::Look:
        refresh();
        return;
    case AttributeShows::Name:
        main_->setObjectName(QString::fromStdString(s_.constantName));
        return;
    case AttributeShows::Nothing:
        return;
    }
}

bool ControlView::mirroring() const {
    return panel_.mirror().applying();
}

void ControlView::commitValue(const cvi::Value& value) {
    // While the mirror is applying model changes, the widgets' own signals must not be committed
    // back to the model.
    if (mirroring() || retired_) {
        return;
    }
    InputScope scope;
    // A negative result means the model rejected the value; refresh puts the model's value back in
    // the widget. retired_ is checked again because the commit can end with this view retired.
    if (cvi::input::commitValue(panel_.handle(), s_.id, value) < 0 && !retired_) {
        refresh();
        return;
    }
    // The model's own change record follows; until then the view knows the value it committed.
    if (const auto* n = std::get_if<double>(&value)) {
        s_.number = *n;
    } else if (const auto* t = std::get_if<std::string>(&value)) {
        s_.text = *t;
    }
}

void ControlView::commitIndex(int index) {
    if (mirroring() || retired_) {
        return;
    }
    InputScope scope;
    if (cvi::input::commitIndex(panel_.handle(), s_.id, index) < 0 && !retired_) {
        refresh();
    } else {
        // On success the index is kept until the model's own change record arrives.
        s_.selectedIndex = index;
    }
}

void ControlView::commitButton() {
    if (mirroring() || retired_) {
        return;
    }
    InputScope scope;
    // The result is not checked, so a failed button commit leaves the view unchanged.
    cvi::input::commit(panel_.handle(), s_.id);
}

void ControlView::watch(QWidget* w) {
    w->installEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool ControlView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key goes to the focus widget first; its parents see it again only when it is ignored.
        if (watched != QApplication::focusWidget() || mirroring()) {
            return false;
        }
        auto* k = static_cast<QKeyEvent*>(event);
        const int code = cviKeyCode(k->key(), k->modifiers(), k->text());
        // Code 0 means there is no model key code for this press; Qt handles it as usual.
        if (code == 0) {
            return false;
        }
        // 1: a callback swallowed the key, which then has no effect of its own.
        InputScope scope;
        return cvi::input::pressKey(panel_.handle(), s_.id, code) == 1;
    }
    case QEvent::FocusIn: {
        auto* f = static_cast<QFocusEvent*>(event);
        // Focus that returns from a popup is not reported, and neither is focus seen by a watched
        // widget that is not the focus widget.
        if (f->reason() != Qt::PopupFocusReason && watched == QApplication::focusWidget()) {
            panel_.mirror().focusMoved(panel_.handle(), s_.id);
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace cviqt
