#pragma once
// The control attributes as a front end mirrors them. The model describes every control attribute
// once, in its table (model_attributes.cpp): the field of ControlState that holds it, what a set and
// a get of it do, and which part of a control's picture it changes. A front end keeps its own copy of
// a control's state; storeControlAttribute applies a ControlAttribute change record to that copy from
// the same table, and the front end redraws the part it is told.

#include "cvi/uistate.h"

namespace cvi {

// The part of a control's picture that an attribute changes.
enum class AttributeShows {
    Nothing,    // not drawn (the default value; attributes that are never recorded)
    Position,   // top or left: the control moves, and its label by as much
    Size,       // height or width
    Visibility, // visible or dimmed: the control with its label and its other parts
    Label,      // the label's text, place, visibility, colour or size
    Look,       // the control's own texts, colours, sizes, range, data type and value format
    Name,       // the constant name
};

// Stores the value of a ControlAttribute change record (an int attribute as double, a text as
// string) into state and says what the change shows in. An attribute the model never records (read
// only, graph, callback) leaves state alone and shows Nothing. Touches state alone: any thread.
AttributeShows storeControlAttribute(ControlState& state, int attribute, const Value& value);

} // namespace cvi
