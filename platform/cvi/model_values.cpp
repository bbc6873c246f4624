// Data types, value coercion, the defaults of each control kind, and geometry helpers.
#include "model.h"

#include <algorithm>
#include <cmath>

namespace cvi::detail {

bool isTextKind(int style) {
    return style == CTRL_STRING || style == CTRL_TEXT_BOX || style == CTRL_TEXT_MSG;
}

bool isOnOffKind(int style) {
    return style == CTRL_TOGGLE_BUTTON || style == CTRL_CHECK_BOX || style == CTRL_BINARY_SWITCH ||
           style == CTRL_LED;
}

bool holdsValue(const ControlState& c) {
    switch (c.style) {
    case CTRL_COMMAND_BUTTON:
    case CTRL_GRAPH:
    case CTRL_PLACEHOLDER:
    case CTRL_FRAME:
        return false;
    default:
        return true;
    }
}

bool isStringValued(const ControlState& c) {
    return c.dataType == VAL_STRING;
}

double coerceToType(int dataType, double v) {
    if (std::isnan(v)) {
        v = 0;
    }
    v = std::clamp(v, typeMin(dataType), typeMax(dataType));
    switch (dataType) {
    case VAL_INTEGER:
    case VAL_UNSIGNED_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return std::round(v);
    case VAL_FLOAT:
        return static_cast<double>(static_cast<float>(v));
    default:
        return v;
    }
}

double coerceNumber(const ControlState& c, double v) {
    if (isOnOffKind(c.style)) {
        return v == c.offValue ? c.offValue : c.onValue;
    }
    v = coerceToType(c.dataType, v);
    if (c.style == CTRL_NUMERIC || c.style == CTRL_NUMERIC_SLIDE) {
        v = std::clamp(v, std::min(c.minValue, c.maxValue), c.maxValue);
    }
    return v;
}

void setDataType(ControlState& c, int dataType) {
    c.dataType = dataType;
    if (dataType == VAL_STRING) {
        return;
    }
    c.minValue = coerceToType(dataType, c.minValue);
    c.maxValue = coerceToType(dataType, c.maxValue);
    c.increment = coerceToType(dataType, c.increment);
    c.onValue = coerceToType(dataType, c.onValue);
    c.offValue = coerceToType(dataType, c.offValue);
    c.defaultValue = coerceNumber(c, c.defaultValue);
    c.number = coerceNumber(c, c.number);
    for (auto& item : c.items) {
        item.number = coerceToType(dataType, item.number);
    }
}

int totalLines(const ControlState& c) {
    return 1 + static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
}

int visibleLines(const ControlState& c) {
    int lineHeight = std::max(1, c.textPointSize + 3);
    return std::max(1, (c.height - 4) / lineHeight);
}

void initControlDefaults(ControlState& c, int style) {
    c.style = style;
    struct Size {
        int h, w;
    };
    Size size{20, 80};
    c.dataType = VAL_DOUBLE;
    switch (style) {
    case CTRL_TEXT_MSG:
        size = {16, 80};
        c.dataType = VAL_STRING;
        break;
    case CTRL_STRING:
        size = {20, 120};
        c.dataType = VAL_STRING;
        break;
    case CTRL_TEXT_BOX:
        size = {100, 200};
        c.dataType = VAL_STRING;
        break;
    case CTRL_NUMERIC:
        size = {20, 80};
        break;
    case CTRL_NUMERIC_SLIDE:
        size = {150, 20};
        break;
    case CTRL_COMMAND_BUTTON:
        size = {25, 80};
        c.dataType = VAL_INTEGER;
        break;
    case CTRL_TOGGLE_BUTTON:
        size = {25, 80};
        c.dataType = VAL_INTEGER;
        c.onText = "ON";
        c.offText = "OFF";
        break;
    case CTRL_CHECK_BOX:
        size = {16, 16};
        c.dataType = VAL_INTEGER;
        break;
    case CTRL_BINARY_SWITCH:
        size = {30, 40};
        c.dataType = VAL_INTEGER;
        c.onText = "On";
        c.offText = "Off";
        break;
    case CTRL_RING:
        size = {20, 120};
        c.dataType = VAL_INTEGER;
        break;
    case CTRL_GRAPH:
        size = {200, 300};
        c.dataType = VAL_DOUBLE;
        break;
    case CTRL_LED:
        size = {16, 16};
        c.dataType = VAL_INTEGER;
        c.onColor = VAL_RED;
        c.offColor = VAL_DK_RED;
        break;
    default:
        size = {50, 50};
        c.dataType = VAL_INTEGER;
        break;
    }
    c.height = size.h;
    c.width = size.w;
    c.minValue = typeMin(c.dataType == VAL_STRING ? VAL_DOUBLE : c.dataType);
    c.maxValue = typeMax(c.dataType == VAL_STRING ? VAL_DOUBLE : c.dataType);
    if (style == CTRL_NUMERIC_SLIDE) {
        c.minValue = 0;
        c.maxValue = 10;
    }
    if (isOnOffKind(style) || style == CTRL_COMMAND_BUTTON || style == CTRL_RING) {
        c.minValue = typeMin(VAL_INTEGER);
        c.maxValue = typeMax(VAL_INTEGER);
    }
    c.precision = c.dataType == VAL_DOUBLE || c.dataType == VAL_FLOAT ? 2 : 0;
    c.increment = 1;
    c.onValue = 1;
    c.offValue = 0;
    c.number = 0;
    c.defaultValue = 0;
}

void placeDefaultLabel(ControlState& c) {
    // Labels sit above the control, beside a check box, and on a button's face.
    if (c.style == CTRL_CHECK_BOX) {
        c.labelTop = c.top;
        c.labelLeft = c.left + c.width + 4;
    } else if (c.style == CTRL_COMMAND_BUTTON || c.style == CTRL_TOGGLE_BUTTON) {
        c.labelTop = c.top;
        c.labelLeft = c.left;
    } else {
        c.labelTop = c.top - (c.labelPointSize + 5);
        c.labelLeft = c.left;
    }
}

void moveControl(Control& c, int top, int left) {
    c.s.labelTop += top - c.s.top;
    c.s.labelLeft += left - c.s.left;
    c.s.top = top;
    c.s.left = left;
    c.exactTop = top;
    c.exactLeft = left;
}

void resizePanelContents(Panel& p, int newHeight, int newWidth) {
    if (!p.s.scaleContentsOnResize || p.s.height <= 0 || p.s.width <= 0) {
        return;
    }
    double fy = static_cast<double>(newHeight) / p.s.height;
    double fx = static_cast<double>(newWidth) / p.s.width;
    for (auto& [id, c] : p.controls) {
        int labelDy = c.s.labelTop - c.s.top;
        int labelDx = c.s.labelLeft - c.s.left;
        c.exactTop *= fy;
        c.exactLeft *= fx;
        c.exactHeight *= fy;
        c.exactWidth *= fx;
        c.s.top = static_cast<int>(std::lround(c.exactTop));
        c.s.left = static_cast<int>(std::lround(c.exactLeft));
        c.s.height = std::max(1, static_cast<int>(std::lround(c.exactHeight)));
        c.s.width = std::max(1, static_cast<int>(std::lround(c.exactWidth)));
        c.s.labelTop = c.s.top + labelDy;
        c.s.labelLeft = c.s.left + labelDx;
    }
}

int centredTop(const Model& m, const Panel& p) {
    int outer = m.screenHeight;
    if (p.s.parent) {
        auto it = m.panels.find(p.s.parent);
        if (it != m.panels.end()) {
            outer = it->second.s.height;
        }
    }
    return (outer - p.s.height) / 2;
}

int centredLeft(const Model& m, const Panel& p) {
    int outer = m.screenWidth;
    if (p.s.parent) {
        auto it = m.panels.find(p.s.parent);
        if (it != m.panels.end()) {
            outer = it->second.s.width;
        }
    }
    return (outer - p.s.width) / 2;
}

} // namespace cvi::detail
