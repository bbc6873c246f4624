// Controls: creating and discarding, values, and the control attributes (graph attributes in
// model_graphs.cpp).
#include "model.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace cvi::detail {

namespace {
const std::string emptyText;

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

void writeText(void* out, const std::string& s) {
    std::memcpy(out, s.c_str(), s.size() + 1);
}

bool isValueAttribute(int attribute) {
    switch (attribute) {
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
    case ATTR_INCR_VALUE:
    case ATTR_DFLT_VALUE:
    case ATTR_ON_VALUE:
    case ATTR_OFF_VALUE:
        return true;
    default:
        return false;
    }
}

bool isTextAttribute(int attribute) {
    return attribute == ATTR_LABEL_TEXT || attribute == ATTR_ON_TEXT || attribute == ATTR_OFF_TEXT ||
           attribute == ATTR_CONSTANT_NAME;
}

bool isGraphAttribute(int attribute) {
    return attribute == ATTR_XFORMAT || attribute == ATTR_XAXIS_OFFSET ||
           attribute == ATTR_ENABLE_ZOOM_AND_PAN || attribute == ATTR_LEGEND_NUM_VISIBLE_ITEMS ||
           attribute == ATTR_NUM_CURSORS;
}

void recordNumberAttr(Transaction& t, int panel, int control, int attribute, double v) {
    recordAttribute(t, panel, control, attribute, v);
}

// After a range or type change the value may lie outside: pull it back in.
void recoerce(Transaction& t, int panel, Control& c) {
    if (c.s.dataType == VAL_STRING || c.s.style == CTRL_RING || !holdsValue(c.s))
        return;
    double v = coerceNumber(c.s, c.s.number);
    if (v != c.s.number) {
        c.s.number = v;
        recordValue(t, panel, c.s);
    }
}

int setValueAttribute(Transaction& t, int panel, Control& c, int attribute, double v) {
    ControlState& s = c.s;
    v = coerceToType(s.dataType == VAL_STRING ? VAL_DOUBLE : s.dataType, v);
    switch (attribute) {
    case ATTR_MIN_VALUE:
        s.minValue = v;
        break;
    case ATTR_MAX_VALUE:
        s.maxValue = v;
        break;
    case ATTR_INCR_VALUE:
        s.increment = v;
        break;
    case ATTR_DFLT_VALUE:
        s.defaultValue = s.style == CTRL_RING ? v : coerceNumber(s, v);
        break;
    case ATTR_ON_VALUE:
        s.onValue = v;
        break;
    case ATTR_OFF_VALUE:
        s.offValue = v;
        break;
    }
    recordNumberAttr(t, panel, s.id, attribute, v);
    recoerce(t, panel, c);
    return 0;
}

int setIntAttribute(Transaction& t, int panel, Control& c, int attribute, int v) {
    ControlState& s = c.s;
    switch (attribute) {
    case ATTR_TOP:
        moveControl(c, v, s.left);
        break;
    case ATTR_LEFT:
        moveControl(c, s.top, v);
        break;
    case ATTR_HEIGHT:
        if (v < 0)
            return UIEValueInvalid;
        s.height = v;
        c.exactHeight = v;
        break;
    case ATTR_WIDTH:
        if (v < 0)
            return UIEValueInvalid;
        s.width = v;
        c.exactWidth = v;
        break;
    case ATTR_VISIBLE:
        s.visible = v != 0;
        v = s.visible;
        break;
    case ATTR_DIMMED:
        s.dimmed = v != 0;
        v = s.dimmed;
        break;
    case ATTR_LABEL_VISIBLE:
        s.labelVisible = v != 0;
        v = s.labelVisible;
        break;
    case ATTR_LABEL_TOP:
        s.labelTop = v;
        break;
    case ATTR_LABEL_LEFT:
        s.labelLeft = v;
        break;
    case ATTR_LABEL_COLOR:
        s.labelColor = v;
        break;
    case ATTR_LABEL_POINT_SIZE:
        s.labelPointSize = v;
        break;
    case ATTR_TEXT_COLOR:
        s.textColor = v;
        break;
    case ATTR_TEXT_POINT_SIZE:
        s.textPointSize = v;
        break;
    case ATTR_FILL_COLOR:
        s.fillColor = v;
        break;
    case ATTR_ON_COLOR:
        s.onColor = v;
        break;
    case ATTR_OFF_COLOR:
        s.offColor = v;
        break;
    case ATTR_ON_TEXT_POINT_SIZE:
        s.onTextPointSize = v;
        break;
    case ATTR_OFF_TEXT_POINT_SIZE:
        s.offTextPointSize = v;
        break;
    case ATTR_PRECISION:
        if (v < 0 || v > 15)
            return UIEValueInvalid;
        s.precision = v;
        break;
    case ATTR_SHORTCUT_KEY:
        if (s.style != CTRL_COMMAND_BUTTON)
            return UIEAttributeInvalid;
        s.shortcutKey = v;
        break;
    case ATTR_FIRST_VISIBLE_LINE:
        if (s.style != CTRL_TEXT_BOX)
            return UIEAttributeInvalid;
        s.firstVisibleLine = std::clamp(v, 0, totalLines(s) - 1);
        v = s.firstVisibleLine;
        break;
    case ATTR_DATA_TYPE: {
        if (v < VAL_INTEGER || v > VAL_STRING)
            return UIEValueInvalid;
        bool wantsText = v == VAL_STRING;
        if (!holdsValue(s) || (s.style != CTRL_RING && wantsText != isTextKind(s.style)) ||
            (s.style == CTRL_RING && !s.items.empty() && wantsText != (s.dataType == VAL_STRING)))
            return UIEValueInvalid;
        ControlState before = s;
        setDataType(s, v);
        recordNumberAttr(t, panel, s.id, ATTR_DATA_TYPE, v);
        const std::pair<int, double> fields[] = {{ATTR_MIN_VALUE, s.minValue - before.minValue},
                                                 {ATTR_MAX_VALUE, s.maxValue - before.maxValue},
                                                 {ATTR_INCR_VALUE, s.increment - before.increment},
                                                 {ATTR_DFLT_VALUE, s.defaultValue - before.defaultValue}};
        for (auto [attr, delta] : fields) {
            if (delta != 0)
                recordNumberAttr(t, panel, s.id, attr,
                                 attr == ATTR_MIN_VALUE    ? s.minValue
                                 : attr == ATTR_MAX_VALUE  ? s.maxValue
                                 : attr == ATTR_INCR_VALUE ? s.increment
                                                           : s.defaultValue);
        }
        if (s.number != before.number)
            recordValue(t, panel, s);
        return 0;
    }
    default:
        return UIEAttributeInvalid;
    }
    recordNumberAttr(t, panel, s.id, attribute, v);
    if (attribute == ATTR_TOP || attribute == ATTR_LEFT) {
        recordNumberAttr(t, panel, s.id, ATTR_LABEL_TOP, s.labelTop);
        recordNumberAttr(t, panel, s.id, ATTR_LABEL_LEFT, s.labelLeft);
    }
    return 0;
}

int setTextAttribute(Transaction& t, int panel, Control& c, int attribute, const char* text) {
    if (!text)
        return UIENullPointer;
    ControlState& s = c.s;
    switch (attribute) {
    case ATTR_LABEL_TEXT:
        s.label = text;
        break;
    case ATTR_ON_TEXT:
        s.onText = text;
        break;
    case ATTR_OFF_TEXT:
        s.offText = text;
        break;
    case ATTR_CONSTANT_NAME:
        s.constantName = text;
        break;
    }
    recordAttribute(t, panel, s.id, attribute, std::string(text));
    return 0;
}

int nextControl(const Panel& p, int id) {
    auto& order = p.s.controlOrder;
    auto it = std::find(order.begin(), order.end(), id);
    if (it == order.end() || ++it == order.end())
        return 0;
    return *it;
}

} // namespace

double currentNumber(const ControlState& c) {
    if (c.style == CTRL_RING) {
        if (c.selectedIndex < 0 || c.selectedIndex >= static_cast<int>(c.items.size()))
            return 0;
        return c.items[c.selectedIndex].number;
    }
    return c.number;
}

const std::string& currentText(const ControlState& c) {
    if (c.style == CTRL_RING) {
        if (c.selectedIndex < 0 || c.selectedIndex >= static_cast<int>(c.items.size()))
            return emptyText;
        return c.items[c.selectedIndex].text;
    }
    return c.text;
}

void recordValue(Transaction& t, int panel, const ControlState& c) {
    ModelChange ch = change(ChangeKind::ControlValue, panel, c.id);
    if (c.dataType == VAL_STRING)
        ch.value = currentText(c);
    else
        ch.value = currentNumber(c);
    ch.index = c.selectedIndex;
    t.record(std::move(ch));
}

void recordAttribute(Transaction& t, int panel, int control, int attribute, Value value) {
    ModelChange ch = change(ChangeKind::ControlAttribute, panel, control);
    ch.attribute = attribute;
    ch.value = std::move(value);
    t.record(std::move(ch));
}

int setNumberLocked(Transaction& t, int panel, Control& c, double v) {
    ControlState& s = c.s;
    if (!holdsValue(s) || s.dataType == VAL_STRING)
        return UIEValueInvalid;
    if (s.style == CTRL_RING) {
        v = coerceToType(s.dataType, v);
        for (size_t i = 0; i < s.items.size(); ++i) {
            if (s.items[i].number == v)
                return selectIndexLocked(t, panel, c, static_cast<int>(i));
        }
        return UIEItemNotFound;
    }
    s.number = coerceNumber(s, v);
    recordValue(t, panel, s);
    return 0;
}

int setTextLocked(Transaction& t, int panel, Control& c, const std::string& text, bool append) {
    ControlState& s = c.s;
    if (!holdsValue(s) || s.dataType != VAL_STRING)
        return UIEValueInvalid;
    if (s.style == CTRL_RING) {
        for (size_t i = 0; i < s.items.size(); ++i) {
            if (s.items[i].text == text)
                return selectIndexLocked(t, panel, c, static_cast<int>(i));
        }
        return UIEItemNotFound;
    }
    if (append && s.style == CTRL_TEXT_BOX) {
        s.text += text;
        // A text box follows what is appended: its last line comes into view.
        s.firstVisibleLine = std::max(0, totalLines(s) - visibleLines(s));
        ModelChange ch = change(ChangeKind::TextAppended, panel, s.id);
        ch.text = text;
        ch.value = static_cast<double>(s.firstVisibleLine);
        t.record(std::move(ch));
        return 0;
    }
    s.text = text;
    if (s.style == CTRL_TEXT_BOX)
        s.firstVisibleLine = std::min(s.firstVisibleLine, totalLines(s) - 1);
    recordValue(t, panel, s);
    return 0;
}

int selectIndexLocked(Transaction& t, int panel, Control& c, int index) {
    ControlState& s = c.s;
    if (s.style != CTRL_RING)
        return UIEValueInvalid;
    if (index < 0 || index >= static_cast<int>(s.items.size()))
        return UIEIndexOutOfRange;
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
    if (style < CTRL_TEXT_MSG || style > CTRL_FRAME)
        return UIEValueInvalid;
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p)
        return UIEPanelInvalid;
    ControlState s;
    detail::initControlDefaults(s, style);
    s.top = top;
    s.left = left;
    if (label && *label) {
        s.label = label;
        s.labelVisible = true;
    }
    detail::placeDefaultLabel(s);
    return detail::addControlLocked(t, *p, std::move(s));
}

int DiscardCtrl(int panel, int control) {
    Transaction t;
    Panel* p = t.panel(panel);
    if (!p)
        return UIEPanelInvalid;
    if (!p->controls.erase(control))
        return UIEControlInvalid;
    auto& order = p->s.controlOrder;
    order.erase(std::remove(order.begin(), order.end(), control), order.end());
    if (p->focusControl == control)
        p->focusControl = 0;
    if (p->s.closeControl == control)
        p->s.closeControl = 0;
    t.record(detail::change(ChangeKind::ControlDiscarded, panel, control));
    return 0;
}

int DefaultCtrl(int panel, int control) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    ControlState& s = c->s;
    if (!detail::holdsValue(s))
        return 0;
    if (s.style == CTRL_RING) {
        if (!s.items.empty())
            s.selectedIndex =
                std::clamp(static_cast<int>(s.defaultValue), 0, static_cast<int>(s.items.size()) - 1);
    } else if (s.dataType == VAL_STRING) {
        s.text = s.defaultText;
        s.firstVisibleLine = 0;
    } else {
        s.number = detail::coerceNumber(s, s.defaultValue);
    }
    detail::recordValue(t, panel, s);
    return 0;
}

int SetCtrlVal(int panel, int control, ...) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    if (!detail::holdsValue(c->s))
        return UIEValueInvalid;
    va_list ap;
    va_start(ap, control);
    int result;
    if (c->s.dataType == VAL_STRING) {
        const char* text = va_arg(ap, const char*);
        result = text ? detail::setTextLocked(t, panel, *c, text, true) : UIENullPointer;
    } else {
        result = detail::setNumberLocked(t, panel, *c, detail::readNumber(ap, c->s.dataType));
    }
    va_end(ap);
    return result;
}

int GetCtrlVal(int panel, int control, void* value) {
    if (!value)
        return UIENullPointer;
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    const ControlState& s = c->s;
    if (!detail::holdsValue(s))
        return UIEValueInvalid;
    bool emptyRing = s.style == CTRL_RING && s.selectedIndex < 0;
    if (s.dataType == VAL_STRING)
        detail::writeText(value, detail::currentText(s));
    else
        detail::writeNumber(value, s.dataType, detail::currentNumber(s));
    return emptyRing ? UIEIndexOutOfRange : 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, ...) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    va_list ap;
    va_start(ap, attribute);
    int result;
    if (attribute == ATTR_CALLBACK_FUNCTION_POINTER) {
        c->s.callback = va_arg(ap, CtrlCallbackPtr);
        result = 0;
    } else if (attribute == ATTR_CALLBACK_DATA) {
        c->s.callbackData = va_arg(ap, void*);
        result = 0;
    } else if (detail::isTextAttribute(attribute)) {
        result = detail::setTextAttribute(t, panel, *c, attribute, va_arg(ap, const char*));
    } else if (detail::isValueAttribute(attribute)) {
        if (c->s.dataType == VAL_STRING) {
            const char* text = va_arg(ap, const char*);
            if (attribute == ATTR_DFLT_VALUE && text && c->s.style != CTRL_RING) {
                c->s.defaultText = text;
                detail::recordAttribute(t, panel, control, attribute, std::string(text));
                result = 0;
            } else {
                result = text ? UIEAttributeInvalid : UIENullPointer;
            }
        } else {
            result =
                detail::setValueAttribute(t, panel, *c, attribute, detail::readNumber(ap, c->s.dataType));
        }
    } else if (detail::isGraphAttribute(attribute)) {
        result = c->s.style == CTRL_GRAPH ? detail::setGraphAttribute(t, panel, *c, attribute, ap)
                                          : UIEAttributeInvalid;
    } else {
        result = detail::setIntAttribute(t, panel, *c, attribute, va_arg(ap, int));
    }
    va_end(ap);
    return result;
}

int GetCtrlAttribute(int panel, int control, int attribute, void* value) {
    if (!value)
        return UIENullPointer;
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    Panel* p = t.panel(panel);
    const ControlState& s = c->s;
    int* out = static_cast<int*>(value);
    auto number = [&](double v) {
        detail::writeNumber(value, s.dataType == VAL_STRING ? VAL_DOUBLE : s.dataType, v);
        return 0;
    };
    auto integer = [&](int v) {
        *out = v;
        return 0;
    };
    auto text = [&](const std::string& v) {
        detail::writeText(value, v);
        return 0;
    };
    switch (attribute) {
    case ATTR_CONSTANT_NAME:
        return text(s.constantName);
    case ATTR_CONSTANT_NAME_LENGTH:
        return integer(static_cast<int>(s.constantName.size()));
    case ATTR_CALLBACK_FUNCTION_POINTER:
        *static_cast<CtrlCallbackPtr*>(value) = s.callback;
        return 0;
    case ATTR_CALLBACK_DATA:
        *static_cast<void**>(value) = s.callbackData;
        return 0;
    case ATTR_CALLBACK_NAME:
        return text(s.callbackName);
    case ATTR_CALLBACK_NAME_LENGTH:
        return integer(static_cast<int>(s.callbackName.size()));
    case ATTR_SHORTCUT_KEY:
        return integer(s.shortcutKey);
    case ATTR_NEXT_CTRL:
        return integer(detail::nextControl(*p, control));
    case ATTR_CTRL_STYLE:
        return integer(s.style);
    case ATTR_TOP:
        return integer(s.top);
    case ATTR_LEFT:
        return integer(s.left);
    case ATTR_HEIGHT:
        return integer(s.height);
    case ATTR_WIDTH:
        return integer(s.width);
    case ATTR_VISIBLE:
        return integer(s.visible);
    case ATTR_DIMMED:
        return integer(s.dimmed);
    case ATTR_LABEL_TEXT:
        return text(s.label);
    case ATTR_LABEL_TEXT_LENGTH:
        return integer(static_cast<int>(s.label.size()));
    case ATTR_LABEL_VISIBLE:
        return integer(s.labelVisible);
    case ATTR_LABEL_TOP:
        return integer(s.labelTop);
    case ATTR_LABEL_LEFT:
        return integer(s.labelLeft);
    case ATTR_LABEL_COLOR:
        return integer(s.labelColor);
    case ATTR_LABEL_POINT_SIZE:
        return integer(s.labelPointSize);
    case ATTR_TEXT_COLOR:
        return integer(s.textColor);
    case ATTR_TEXT_POINT_SIZE:
        return integer(s.textPointSize);
    case ATTR_FILL_COLOR:
        return integer(s.fillColor);
    case ATTR_ON_COLOR:
        return integer(s.onColor);
    case ATTR_OFF_COLOR:
        return integer(s.offColor);
    case ATTR_ON_TEXT:
        return text(s.onText);
    case ATTR_OFF_TEXT:
        return text(s.offText);
    case ATTR_ON_TEXT_POINT_SIZE:
        return integer(s.onTextPointSize);
    case ATTR_OFF_TEXT_POINT_SIZE:
        return integer(s.offTextPointSize);
    case ATTR_ON_VALUE:
        return number(s.onValue);
    case ATTR_OFF_VALUE:
        return number(s.offValue);
    case ATTR_DATA_TYPE:
        return integer(s.dataType);
    case ATTR_MIN_VALUE:
        return number(s.minValue);
    case ATTR_MAX_VALUE:
        return number(s.maxValue);
    case ATTR_INCR_VALUE:
        return number(s.increment);
    case ATTR_DFLT_VALUE:
        if (s.dataType == VAL_STRING && s.style != CTRL_RING)
            return text(s.defaultText);
        return number(s.defaultValue);
    case ATTR_PRECISION:
        return integer(s.precision);
    case ATTR_STRING_TEXT_LENGTH:
        if (s.dataType != VAL_STRING)
            return UIEAttributeInvalid;
        return integer(static_cast<int>(detail::currentText(s).size()));
    case ATTR_FIRST_VISIBLE_LINE:
        return s.style == CTRL_TEXT_BOX ? integer(s.firstVisibleLine) : UIEAttributeInvalid;
    case ATTR_TOTAL_LINES:
        return s.style == CTRL_TEXT_BOX ? integer(detail::totalLines(s)) : UIEAttributeInvalid;
    case ATTR_VISIBLE_LINES:
        return s.style == CTRL_TEXT_BOX ? integer(detail::visibleLines(s)) : UIEAttributeInvalid;
    default:
        if (detail::isGraphAttribute(attribute) && s.style == CTRL_GRAPH)
            return detail::getGraphAttribute(s, attribute, value);
        return UIEAttributeInvalid;
    }
}

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void* callbackData) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    c->s.callback = callback;
    c->s.callbackData = callbackData;
    c->s.callbackName.clear();
    return 0;
}

int ResetTextBox(int panel, int control, const char* text) {
    if (!text)
        return UIENullPointer;
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c)
        return error;
    if (c->s.style != CTRL_TEXT_BOX)
        return UIEValueInvalid;
    c->s.firstVisibleLine = 0;
    return detail::setTextLocked(t, panel, *c, text, false);
}
