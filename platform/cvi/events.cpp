// The user's actions reported by a front end, turned into the program's events.
#include "cvi/mainqueue.h"
#include "cvi/namedcallbacks.h"
#include "model.h"

namespace cvi::detail {

int sendCtrlEvent(int panel, int control, int event, int eventData1, int eventData2) {
    CtrlCallbackPtr callback = nullptr;
    void* data = nullptr;
    {
        Transaction t;
        Control* c = t.control(panel, control);
        if (!c) {
            return 0;
        }
        callback = c->s.callback;
        data = c->s.callbackData;
        if (!callback && !c->s.callbackName.empty()) {
            callback = findNamedCallback(c->s.callbackName);
        }
    }
    return callback ? callback(panel, control, event, data, eventData1, eventData2) : 0;
}

int sendPanelEvent(int panel, int event, int eventData1, int eventData2) {
    PanelCallbackPtr callback = nullptr;
    void* data = nullptr;
    {
        Transaction t;
        Panel* p = t.panel(panel);
        if (!p) {
            return 0;
        }
        callback = p->s.callback;
        data = p->s.callbackData;
    }
    return callback ? callback(panel, event, data, eventData1, eventData2) : 0;
}

} // namespace cvi::detail

namespace cvi::input {

namespace {

using detail::Control;
using detail::Transaction;

// The control that has the input focus; touched only on the user-interface thread.
int focusPanel = 0;
int focusControl = 0;

// The preamble of a user's action on a control: on the user-interface thread only, and only on a
// control the user can reach (it exists, is visible and not dimmed). Runs change(t, control) under
// the model's lock, which is released again before the caller sends the action's event.
template <class Change> int onReachable(int panel, int control, Change change) {
    if (!onMainThread()) {
        return UIEWrongThread;
    }
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    if (c->s.dimmed || !c->s.visible) {
        return UIEControlNotAvailable;
    }
    return change(t, *c);
}

// The same for an action on a panel: change(t, panel) runs when the panel exists.
template <class Change> int onPanel(int panel, Change change) {
    if (!onMainThread()) {
        return UIEWrongThread;
    }
    Transaction t;
    detail::Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    return change(t, *p);
}

// The control a key commits on its panel when no callback took the key: Esc the panel's close
// control, any key a button whose shortcut key it is (the first in panel order). 0 = none.
int shortcutTarget(int panel, int keyCode) {
    Transaction t;
    detail::Panel* p = t.panel(panel);
    if (!p) {
        return 0;
    }
    auto usable = [&](int id) {
        Control* c = t.control(panel, id);
        return c && c->s.visible && !c->s.dimmed;
    };
    if (keyCode == VAL_ESC_VKEY && p->s.closeControl && usable(p->s.closeControl)) {
        return p->s.closeControl;
    }
    for (int id : p->s.controlOrder) {
        if (Control* c = t.control(panel, id); c && c->s.shortcutKey == keyCode && usable(id)) {
            return id;
        }
    }
    return 0;
}

} // namespace

int commitValue(int panel, int control, const Value& value) {
    const int e = onReachable(panel, control, [&](Transaction& t, Control& c) {
        if (auto* number = std::get_if<double>(&value)) {
            return detail::setNumberLocked(t, panel, c, *number);
        }
        if (auto* text = std::get_if<std::string>(&value)) {
            return detail::setTextLocked(t, panel, c, *text, false);
        }
        return 0;
    });
    if (e) {
        return e;
    }
    return detail::sendCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

int commitIndex(int panel, int control, int index) {
    const int e = onReachable(panel, control, [&](Transaction& t, Control& c) {
        return detail::selectIndexLocked(t, panel, c, index);
    });
    if (e) {
        return e;
    }
    return detail::sendCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

int commit(int panel, int control) {
    return commitValue(panel, control, Value{});
}

int pressKey(int panel, int control, int keyCode) {
    if (int e = onReachable(panel, control, [](Transaction&, Control&) { return 0; })) {
        return e;
    }
    if (detail::sendCtrlEvent(panel, control, EVENT_KEYPRESS, keyCode, 0) != 0) {
        return 1;
    }
    if (detail::sendPanelEvent(panel, EVENT_KEYPRESS, keyCode, 0) != 0) {
        return 1;
    }
    const int target = shortcutTarget(panel, keyCode);
    if (target == 0) {
        return 0;
    }
    commit(panel, target);
    return 1;
}

int moveFocus(int panel, int control) {
    const int e = onPanel(panel, [&](Transaction& t, detail::Panel&) {
        return control != 0 && !t.control(panel, control) ? UIEControlInvalid : 0;
    });
    if (e) {
        return e;
    }
    if (panel == focusPanel && control == focusControl) {
        return 0;
    }
    int oldPanel = focusPanel, oldControl = focusControl;
    focusPanel = panel;
    focusControl = control;
    {
        Transaction t;
        if (detail::Panel* p = t.panel(panel)) {
            p->focusControl = control;
        }
    }
    if (oldControl) {
        detail::sendCtrlEvent(oldPanel, oldControl, EVENT_LOST_FOCUS, 0, 0);
    }
    if (control && focusPanel == panel && focusControl == control) {
        detail::sendCtrlEvent(panel, control, EVENT_GOT_FOCUS, 0, 0);
    }
    return 0;
}

int activatePanel(int panel) {
    int old = 0;
    const int e = onPanel(panel, [&](Transaction& t, detail::Panel&) {
        old = t.m.activePanel;
        if (old != panel) {
            t.m.activePanel = panel;
            t.record(detail::change(ChangeKind::PanelActivated, panel));
        }
        return 0;
    });
    if (e) {
        return e;
    }
    if (old == panel) {
        return 0;
    }
    if (old) {
        detail::sendPanelEvent(old, EVENT_LOST_FOCUS, 0, 0);
    }
    detail::sendPanelEvent(panel, EVENT_GOT_FOCUS, 0, 0);
    return 0;
}

int closePanel(int panel) {
    if (int e = onPanel(panel, [](Transaction&, detail::Panel&) { return 0; })) {
        return e;
    }
    return detail::sendPanelEvent(panel, EVENT_CLOSE, 0, 0);
}

int chooseMenuItem(int menuBar, int item) {
    if (!onMainThread()) {
        return UIEWrongThread;
    }
    MenuCallbackPtr callback = nullptr;
    void* data = nullptr;
    int panel = 0;
    if (!detail::menuItemCallback(menuBar, item, callback, data, panel)) {
        return UIEMenuItemInvalid;
    }
    if (callback) {
        callback(menuBar, item, data, panel);
    }
    return 0;
}

int reportPanelGeometry(int panel, int top, int left, int height, int width) {
    if (height < 0 || width < 0) {
        return UIEValueInvalid;
    }
    if (SetPanelPos(panel, top, left) != 0) {
        return UIEPanelInvalid;
    }
    return SetPanelSize(panel, height, width);
}

int reportFirstVisibleLine(int panel, int control, int line) {
    return SetCtrlAttribute(panel, control, ATTR_FIRST_VISIBLE_LINE, line);
}

} // namespace cvi::input
