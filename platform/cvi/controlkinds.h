#pragma once
// The control kinds, one row each: the kind's word in a panel file, a new control's size and data
// type, and what its value is. The model takes a new control's defaults from it and the panel-file
// parser the kind's word and which properties apply; one table keeps the two in step.
// Threads: pure functions.

#include "cvi/userint.h"

#include <string_view>

namespace cvi::detail {

// What a kind's value is.
enum class ValueKind {
    Number, // numeric, slide: a number within the control's range
    OnOff,  // toggle, check box, binary switch, LED: the on or the off value
    Text,   // text message, string, text box
    Choice, // ring: the value of its selected item, a number or a text
    None,   // command button, graph, placeholder, frame
};

struct ControlKind {
    int style;            // CTRL_*
    const char* fileName; // the kind's word in a panel file
    int height, width;    // a new control's size
    int dataType;         // a new control's data type (a panel file may give another)
    ValueKind value;
};

inline constexpr ControlKind kControlKinds[] = {
    {CTRL_TEXT_MSG, "text-message", 16, 80, VAL_STRING, ValueKind::Text},
    {CTRL_STRING, "string", 20, 120, VAL_STRING, ValueKind::Text},
    {CTRL_TEXT_BOX, "text-box", 100, 200, VAL_STRING, ValueKind::Text},
    {CTRL_NUMERIC, "numeric", 20, 80, VAL_DOUBLE, ValueKind::Number},
    {CTRL_NUMERIC_SLIDE, "numeric-slide", 150, 20, VAL_DOUBLE, ValueKind::Number},
    {CTRL_COMMAND_BUTTON, "command-button", 25, 80, VAL_INTEGER, ValueKind::None},
    {CTRL_TOGGLE_BUTTON, "toggle-button", 25, 80, VAL_INTEGER, ValueKind::OnOff},
    {CTRL_CHECK_BOX, "check-box", 16, 16, VAL_INTEGER, ValueKind::OnOff},
    {CTRL_BINARY_SWITCH, "binary-switch", 30, 40, VAL_INTEGER, ValueKind::OnOff},
    {CTRL_RING, "ring", 20, 120, VAL_INTEGER, ValueKind::Choice},
    {CTRL_GRAPH, "graph", 200, 300, VAL_DOUBLE, ValueKind::None},
    {CTRL_LED, "led", 16, 16, VAL_INTEGER, ValueKind::OnOff},
    {CTRL_PLACEHOLDER, "placeholder", 50, 50, VAL_INTEGER, ValueKind::None},
    {CTRL_FRAME, "frame", 50, 50, VAL_INTEGER, ValueKind::None},
};

// The row of style; nullptr for a number that is no kind.
constexpr const ControlKind* controlKind(int style) {
    for (const ControlKind& k : kControlKinds) {
        if (k.style == style) {
            return &k;
        }
    }
    return nullptr;
}

// The row whose panel-file word is word; nullptr for none.
constexpr const ControlKind* controlKindNamed(std::string_view word) {
    for (const ControlKind& k : kControlKinds) {
        if (word == k.fileName) {
            return &k;
        }
    }
    return nullptr;
}

// Whether style is a kind whose value is value.
constexpr bool valueIs(int style, ValueKind value) {
    const ControlKind* k = controlKind(style);
    return k != nullptr && k->value == value;
}

} // namespace cvi::detail
