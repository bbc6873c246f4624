// Controls: creating and discarding, values, and the control attributes (graph attributes in
// model_graphs.cpp).
#include "model.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace cvi::detail {

namespace {
// currentText returns this by reference when a ring has no valid selection, so it has to outlive
// every call.
const std::string emptyText;
} // namespace

// The integer casts truncate toward zero, so 3.7 with VAL_INTEGER writes 3. VAL_DOUBLE and every
// unlisted type write a double.
void writeNumber(void* out, int dataType, double v) {
    switch (dataType) {
    case VAL_INTEGER:
        *static_cast<int*>(out) = static_cast<int>(v);
        break;
    case VAL_UNSIGNED_INTEGER:
        *static_cast<unsigned*>(out) = static_cast<unsigned>(v);
        break;
    case VAL_UNSIGNED_SHORT_INTEGER:
        *static_cast<unsigned short*>(out) = static_cast<unsigned short>(v);
        break;
    case VAL_FLOAT:
        *static_cast<float*>(out) = static_cast<float>(v);
        break;
    default:
        *static_cast<double*>(out) = v;
        break;
    }
}

// Varargs promote unsigned short to int and float to double, so a VAL_FLOAT control's value is
// read as a double.
double readNumber(va_list& ap, int dataType) {
    switch (dataType) {
    case VAL_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return va_arg(ap, int);
    case VAL_UNSIGNED_INTEGER:
        return va_arg(ap, unsigned);
    default:
        return va_arg(ap, double);
    }
}

// Copies size() + 1 bytes, the terminator included, so out must have room for the text plus one
// byte.
void writeText(void* out, const std::string& s) {
    std::memcpy(out, s.c_str(), s.size() + 1);
}

// A ring gives its selected item's number, or 0 when the selection lies outside the items, such as
// -1 when nothing is selected.
double currentNumber(const ControlState& c) {
    if (c.style == CTRL_RING) {
        if (c.selectedIndex < 0 || c.selectedIndex >= static_cast<int>(c.items.size())) {
            return 0;
        }
        return c.items[c.selectedIndex].number;
    }
    return c.number;
}

const std::string& currentText(const ControlState& c) {
    if (c.style == CTRL_RING) {
        if (c.selectedIndex < 0 || c.selectedIndex >= static_cast<int>(c.items.size())) {
            return emptyText;
        }
        return c.items[c.selectedIndex].text;
    }
    return c.text;
}

// One change carries the text or the number, chosen by data type, along with selectedIndex, which
// is sent for rings and other controls alike.
void recordValue(Transaction& t, int panel, const ControlState& c) {
    ModelChange ch = change(ChangeKind::ControlValue, panel, c.id);
    if (c.dataType == VAL_STRING) {
        ch.value = currentText(c);
    } else {
        ch.value = currentNumber(c);
    }
    ch.index = c.selectedIndex;
    t.record(std::move(ch));
}

void recordAttribute(Transaction& t, int panel, int control, int attribute, Value value) {
    ModelChange ch = change(ChangeKind::ControlAttribute, panel, control);
    ch.attribute = attribute;
    ch.value = std::move(value);
    t.record(std::move(ch));
}

int setNumberLocked(Transaction& t, int panel, Control& c, double v, Unchanged unchanged) {
    ControlState& s = c.s;
    if (!holdsValue(s) || s.dataType == VAL_STRING) {
        return UIEValueInvalid;
    }
    if (s.style == CTRL_RING) {
        // Converted to the ring's type before comparing, so an exact match is possible. Among
        // items with equal numbers the first one is selected.
        v = coerceToType(s.dataType, v);
        for (size_t i = 0; i < s.items.size(); ++i) {
            if (s.items[i].number == v) {
                return selectIndexLocked(t, panel, c, static_cast<int>(i), unchanged);
            }
        }
        return UIEItemNotFound;
    }
    const double coerced = coerceNumber(s, v);
    // Compared after coercion. With a maximum of 10 and a value of 10, setting 15 coerces to 10,
    // and with Skip nothing is recorded.
    if (unchanged == Unchanged::Skip && coerced == s.number) {
        return 0;
    }
    s.number = coerced;
    recordValue(t, panel, s);
    return 0;
}

int setTextLocked(Transaction& t, int panel, Control& c, const std::string& text, bool append,
                  Unchanged unchanged) {
    ControlState& s = c.s;
    if (!holdsValue(s) || s.dataType != VAL_STRING) {
        return UIEValueInvalid;
    }
    if (s.style == CTRL_RING) {
        // The first item with the same text is selected; a text that matches no item fails with
        // UIEItemNotFound.
        for (size_t i = 0; i < s.items.size(); ++i) {
            if (s.items[i].text == text) {
                return selectIndexLocked(t, panel, c, static_cast<int>(i), unchanged);
            }
        }
        return UIEItemNotFound;
    }
    // Appending applies only to a text box; for any other text control the flag is ignored and the
    // text is replaced.
    if (append && s.style == CTRL_TEXT_BOX) {
        s.text += text;
        // A text box follows what is appended: its last line comes into view.
        s.firstVisibleLine = std::max(0, totalLines(s) - visibleLines(s));
        // This is recorded as a TextAppended change carrying only the added text and the new first
        // line, not as a full value change.
        ModelChange ch = change(ChangeKind::TextAppended, panel, s.id);
        ch.text = text;
        ch.value = static_cast<double>(s.firstVisibleLine);
        t.record(std::move(ch));
        return 0;
    }
    if (unchanged == Unchanged::Skip && s.text == text) {
        return 0;
    }
    s.text = text;
    if (s.style == CTRL_TEXT_BOX) {
        // Keeps the first visible line within the new line count once the text has been replaced.
        s.firstVisibleLine = std::min(s.firstVisibleLine, totalLines(s) - 1);
    }
    recordValue(t, panel, s);
    return 0;
}

int selectIndexLocked(Transaction& t, int panel, Control& c, int index, Unchanged unchanged) {
    ControlState& s = c.s;
    if (s.style != CTRL_RING) {
        return UIEValueInvalid;
    }
    // Takes indexes from 0 to the number of items minus 1; an empty ring fails for every index.
    if (index < 0 || index >= static_cast<int>(s.items.size())) {
        return UIEIndexOutOfRange;
    }
    if (unchanged == Unchanged::Skip && s.selectedIndex == index) {
        return 0;
    }
    s.selectedIndex = index;
    recordValue(t, panel, s);
    return 0;
}

} // namespace cvi::detail

using namespace cvi;
using cvi::detail::Control;
using cvi::detail::Panel;
using cvi::detail::Transaction;

int NewCtrl(int panel, int style, const char* label, int top, int left) {
    // Takes only style codes from CTRL_TEXT_MSG to CTRL_FRAME.
    if (style < CTRL_TEXT_MSG || style > CTRL_FRAME) {
        return UIEValueInvalid;
    }
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    ControlState s;
    detail::initControlDefaults(s, style);
    s.top = top;
    s.left = left;
    // A non-empty label also makes the label visible; a null or empty label keeps the defaults.
    if (label && *label) {
        s.label = label;
        s.labelVisible = true;
    }
    // This runs after top, left and the label have been set.
    detail::placeDefaultLabel(s);
    return detail::addControlLocked(t, *p, std::move(s));
}

int DiscardCtrl(int panel, int control) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p) {
        return UIEPanelInvalid;
    }
    // erase returns how many controls it removed, so 0 means no such control.
    if (!p->controls.erase(control)) {
        return UIEControlInvalid;
    }
    // The discarded id also leaves the panel's order, its focus and its close control, so no panel
    // field still names it.
    auto& order = p->s.controlOrder;
    order.erase(std::remove(order.begin(), order.end(), control), order.end());
    if (p->focusControl == control) {
        p->focusControl = 0;
    }
    if (p->s.closeControl == control) {
        p->s.closeControl = 0;
    }
    t.record(detail::change(ChangeKind::ControlDiscarded, panel, control));
    return 0;
}

int DefaultCtrl(int panel, int control) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    ControlState& s = c->s;
    // A control without a value succeeds without any change.
    if (!detail::holdsValue(s)) {
        return 0;
    }
    if (s.style == CTRL_RING) {
        if (!s.items.empty()) {
            // The default is read as an index and clamped. A default of 7 with 3 items selects
            // index 2.
            s.selectedIndex =
                std::clamp(static_cast<int>(s.defaultValue), 0, static_cast<int>(s.items.size()) - 1);
        }
    } else if (s.dataType == VAL_STRING) {
        s.text = s.defaultText;
        // The text box also scrolls back to its first line.
        s.firstVisibleLine = 0;
    } else {
        s.number = detail::coerceNumber(s, s.defaultValue);
    }
    // Recorded even when nothing changed, including for an empty ring.
    detail::recordValue(t, panel, s);
    return 0;
}

int SetCtrlVal(int panel, int control, ...) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    if (!detail::holdsValue(c->s)) {
        return UIEValueInvalid;
    }
    va_list ap;
    va_start(ap, control);
    int result;
    if (c->s.dataType == VAL_STRING) {
        const char* text = va_arg(ap, const char*);
        // Text is passed with append set, so on a text box SetCtrlVal adds to the end, while any
        // other text control is replaced.
        result =
            text ? detail::setTextLocked(t, panel, *c, text, true, detail::Unchanged::Skip) : UIENullPointer;
    } else {
        result = detail::setNumberLocked(t, panel, *c, detail::readNumber(ap, c->s.dataType),
                                         detail::Unchanged::Skip);
    }
    va_end(ap);
    return result;
}

int GetCtrlVal(int panel, int control, void* value) {
    Transaction t;
    int error = 0;
    Control* c = t.controlToRead(panel, control, value, error);
    if (!c) {
        return error;
    }
    const ControlState& s = c->s;
    if (!detail::holdsValue(s)) {
        return UIEValueInvalid;
    }
    // An empty ring still writes 0 or an empty text but reports UIEIndexOutOfRange.
    bool emptyRing = s.style == CTRL_RING && s.selectedIndex < 0;
    if (s.dataType == VAL_STRING) {
        detail::writeText(value, detail::currentText(s));
    } else {
        detail::writeNumber(value, s.dataType, detail::currentNumber(s));
    }
    return emptyRing ? UIEIndexOutOfRange : 0;
}

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void* callbackData) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    c->s.callback = callback;
    c->s.callbackData = callbackData;
    // Clears callbackName, so ATTR_CALLBACK_NAME reads empty once a pointer is installed. Nothing
    // is recorded.
    c->s.callbackName.clear();
    return 0;
}

int ResetTextBox(int panel, int control, const char* text) {
    // A null text fails before the transaction starts.
    if (!text) {
        return UIENullPointer;
    }
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    if (c->s.style != CTRL_TEXT_BOX) {
        return UIEValueInvalid;
    }
    // Resetting to 0 first means setTextLocked's clamp starts from the top; append is off, so the
    // text is replaced.
    c->s.firstVisibleLine = 0;
    return detail::setTextLocked(t, panel, *c, text, false);
}
