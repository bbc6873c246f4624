// Data types, value coercion, the defaults of each control kind, and geometry helpers.
#include "model.h"

#include "controlkinds.h"

#include <algorithm>
#include <cmath>

namespace cvi::detail {

bool isTextKind(int style) {
    return valueIs(style, ValueKind::Text);
}

bool isOnOffKind(int style) {
    return valueIs(style, ValueKind::OnOff);
}

bool holdsValue(const ControlState& c) {
    const ControlKind* kind = controlKind(c.style);
    // A style with no kind entry is treated as holding a value.
    return kind == nullptr || kind->value != ValueKind::None;
}

bool isStringValued(const ControlState& c) {
    return c.dataType == VAL_STRING;
}

double coerceToType(int dataType, double v) {
    // NaN becomes 0, then the value is clamped to the type's range. Integer types are rounded (2.6
    // gives 3), and VAL_FLOAT drops to float precision.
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
        // On/off kinds have two values: anything other than offValue becomes onValue. With off 0
        // and on 1, 5 gives 1.
        return v == c.offValue ? c.offValue : c.onValue;
    }
    v = coerceToType(c.dataType, v);
    if (valueIs(c.style, ValueKind::Number)) {
        // std::clamp needs lo <= hi, so the lower bound is taken as min(min, max). With min 10 and
        // max 5, every value becomes 5.
        v = std::clamp(v, std::min(c.minValue, c.maxValue), c.maxValue);
    }
    return v;
}

void setDataType(ControlState& c, int dataType) {
    c.dataType = dataType;
    // A string type leaves the numeric fields as they are.
    if (dataType == VAL_STRING) {
        return;
    }
    c.minValue = coerceToType(dataType, c.minValue);
    c.maxValue = coerceToType(dataType, c.maxValue);
    c.increment = coerceToType(dataType, c.increment);
    c.onValue = coerceToType(dataType, c.onValue);
    c.offValue = coerceToType(dataType, c.offValue);
    // The range and the on/off values are coerced first, because coerceNumber reads them to coerce
    // the value and its default.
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
    // Each line is point size + 3 tall inside a 4-pixel border, with at least 1 line. Height 64 at
    // size 12 gives 60 / 15 = 4.
    int lineHeight = std::max(1, c.textPointSize + 3);
    return std::max(1, (c.height - 4) / lineHeight);
}

void initControlDefaults(ControlState& c, int style) {
    c.style = style;
    const ControlKind* kind = controlKind(style);
    // A style without a kind entry gets a 50 by 50 integer control.
    c.height = kind != nullptr ? kind->height : 50;
    c.width = kind != nullptr ? kind->width : 50;
    c.dataType = kind != nullptr ? kind->dataType : VAL_INTEGER;
    switch (style) {
    case CTRL_TOGGLE_BUTTON:
        c.onText = "ON";
        c.offText = "OFF";
        break;
    case CTRL_BINARY_SWITCH:
        c.onText = "On";
        c.offText = "Off";
        break;
    case CTRL_LED:
        c.onColor = VAL_RED;
        c.offColor = VAL_DK_RED;
        break;
    default:
        break;
    }
    // String controls get the double range.
    c.minValue = typeMin(c.dataType == VAL_STRING ? VAL_DOUBLE : c.dataType);
    c.maxValue = typeMax(c.dataType == VAL_STRING ? VAL_DOUBLE : c.dataType);
    if (style == CTRL_NUMERIC_SLIDE) {
        c.minValue = 0;
        c.maxValue = 10;
    }
    // On/off kinds, command buttons and rings take the integer range whatever their data type.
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
    // The label moves by the same offset. The exact geometry is reset so that later scaling starts
    // from the new position.
    c.s.labelTop += top - c.s.top;
    c.s.labelLeft += left - c.s.left;
    c.s.top = top;
    c.s.left = left;
    c.exactTop = top;
    c.exactLeft = left;
}

void resizePanelContents(Panel& p, int newHeight, int newWidth) {
    // A zero old size would divide by zero, so nothing is scaled then.
    if (!p.s.scaleContentsOnResize || p.s.height <= 0 || p.s.width <= 0) {
        return;
    }
    double fy = static_cast<double>(newHeight) / p.s.height;
    double fx = static_cast<double>(newWidth) / p.s.width;
    for (auto& [id, c] : p.controls) {
        int labelDy = c.s.labelTop - c.s.top;
        int labelDx = c.s.labelLeft - c.s.left;
        // The unrounded values are scaled, not the rounded ints. Widening 200 to 300 moves
        // exactLeft 15 to 22.5, which shows as 23, and narrowing back returns exactly 15. Sizes
        // stay at least 1, and labels keep their offsets.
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
    // The panel is centred on its parent when that parent exists, else on the screen, with integer
    // division: screen 768 and panel 300 give 234. The result is negative if the panel is taller
    // than the area.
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
