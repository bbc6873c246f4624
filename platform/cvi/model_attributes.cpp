// The control attributes: one table row per attribute says where the model holds it, what a set
// and a get of it do and what of the control's picture it changes. SetCtrlAttribute,
// GetCtrlAttribute and the front ends' storeControlAttribute all work from this table.
#include "cvi/controlattrs.h"
#include "model.h"

#include <algorithm>
#include <cstdarg>
#include <variant>

namespace cvi::detail {

namespace {

// Declared ahead because SetRule and GetRule take a rule by reference before the row type is
// complete.
struct AttributeRule;

// The member of ControlState that holds an attribute; none for one that is worked out when read.
using Field =
    std::variant<std::monostate, int ControlState::*, bool ControlState::*, double ControlState::*,
                 std::string ControlState::*, CtrlCallbackPtr ControlState::*, void * ControlState::*>;
// A set reads its own argument from ap: its type depends on the attribute and on the control.
using SetRule = int (*)(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap);
using GetRule = int (*)(const Panel& p, const ControlState& s, const AttributeRule& r, void* out);

// One row of the table. findRule returns the first row whose attribute matches, so a second row
// for the same attribute would never be reached. GetCtrlAttribute calls get without checking it
// for null, so each row needs a get even when set is null.
struct AttributeRule {
    int attribute;
    // A row with no member (monostate) makes setField and getField fail with UIEAttributeInvalid,
    // and storeControlAttribute ignores it, so such a row needs its own set and get.
    Field field;
    SetRule set; // null: read only
    GetRule get;
    // Handed back by storeControlAttribute as the part of the control's picture this attribute
    // changes.
    AttributeShows shows;
};

// Merges the lambdas into one visitor, so std::visit picks a lambda by the type of member pointer
// that the row's field holds.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Spelt out for compilers without deduction for aggregates.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// The type a value attribute is read and written in: the control's own, double for a text control.
int valueType(const ControlState& s) {
    // Only getField's double branch uses this. A VAL_FLOAT control writes its minimum as a float,
    // while a VAL_STRING control writes it as a double.
    return s.dataType == VAL_STRING ? VAL_DOUBLE : s.dataType;
}

// Taking a double means an int or bool is recorded in the Value's number form, so true is recorded
// as 1.0 and a width of 40 as 40.0.
void recordNumber(Transaction& t, int panel, const ControlState& s, int attribute, double v) {
    recordAttribute(t, panel, s.id, attribute, v);
}

// After a range or type change the value may lie outside: pull it back in.
void recoerce(Transaction& t, int panel, Control& c) {
    // Text controls, rings and controls without a value have no numeric range to pull back into,
    // so they are left as they are.
    if (c.s.dataType == VAL_STRING || c.s.style == CTRL_RING || !holdsValue(c.s)) {
        return;
    }
    // A change is recorded only when coercion moves the value. With a range of 0..10 and a value
    // of 12, the value becomes 10 and one value change is recorded.
    double v = coerceNumber(c.s, c.s.number);
    if (v != c.s.number) {
        c.s.number = v;
        recordValue(t, panel, c.s);
    }
}

// std::get throws unless the row's field is an int member; fieldsFitTheirRules checks this at
// compile time for the int set rules that call storeInt.
int storeInt(Transaction& t, int panel, ControlState& s, const AttributeRule& r, int v) {
    s.*std::get<int ControlState::*>(r.field) = v;
    recordNumber(t, panel, s, r.attribute, v);
    return 0;
}

int storeText(Transaction& t, int panel, ControlState& s, int attribute, std::string ControlState::*f,
              va_list& ap) {
    // A null pointer fails with UIENullPointer and leaves the stored text unchanged.
    const char* text = va_arg(ap, const char*);
    if (!text) {
        return UIENullPointer;
    }
    s.*f = text;
    // The model and the recorded change each get their own copy of the text.
    recordAttribute(t, panel, s.id, attribute, std::string(text));
    return 0;
}

// A value attribute of a numeric control takes the control's data type; a text control has none.
int storeValue(Transaction& t, int panel, Control& c, int attribute, double ControlState::*f, va_list& ap) {
    ControlState& s = c.s;
    // A text control has no numeric value attributes, but the caller passes a pointer, so it is
    // read as one: null gives UIENullPointer and any other pointer gives UIEAttributeInvalid.
    if (s.dataType == VAL_STRING) {
        const char* text = va_arg(ap, const char*);
        return text ? UIEAttributeInvalid : UIENullPointer;
    }
    // readNumber reads the argument type the caller passes for this data type, and coerceToType
    // then fits it to that type.
    double v = coerceToType(s.dataType, readNumber(ap, s.dataType));
    s.*f = v;
    recordNumber(t, panel, s, attribute, v);
    // The attribute is recorded before any value change. Setting the maximum to 5 while the value
    // is 8 records ATTR_MAX_VALUE, then a value change to whatever coerceNumber gives.
    recoerce(t, panel, c);
    return 0;
}

// ---- sets -----------------------------------------------------------------------------------------

int setField(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    // Chooses how to read and store the argument from the kind of member the row names.
    ControlState& s = c.s;
    return std::visit<int>(
        Overloaded{
            [&](std::monostate) { return UIEAttributeInvalid; },
            [&](int ControlState::*) { return storeInt(t, panel, s, r, va_arg(ap, int)); },
            [&](bool ControlState::*f) {
                // A bool travels through varargs as an int, and any nonzero int becomes true.
                s.*f = va_arg(ap, int) != 0;
                // Recorded as 1 or 0.
                recordNumber(t, panel, s, r.attribute, s.*f);
                return 0;
            },
            [&](double ControlState::*f) { return storeValue(t, panel, c, r.attribute, f, ap); },
            [&](std::string ControlState::*f) { return storeText(t, panel, s, r.attribute, f, ap); },
            // The program's own pointers: no front end shows them.
            [&](CtrlCallbackPtr ControlState::*f) {
                s.*f = va_arg(ap, CtrlCallbackPtr);
                return 0;
            },
            [&](void* ControlState::*f) {
                // Like the callback pointer, the callback data is only kept in the model and is
                // not recorded.
                s.*f = va_arg(ap, void*);
                return 0;
            },
        },
        r.field);
}

// The label moves with its control.
int setPosition(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    // Each call records three changes: the attribute itself, then the label's top and left as
    // moveControl left them.
    ControlState& s = c.s;
    int v = va_arg(ap, int);
    // ATTR_TOP keeps the current left and ATTR_LEFT keeps the current top, so moving in one
    // direction leaves the other direction alone.
    if (r.attribute == ATTR_TOP) {
        moveControl(c, v, s.left);
    } else {
        moveControl(c, s.top, v);
    }
    recordNumber(t, panel, s, r.attribute, v);
    recordNumber(t, panel, s, ATTR_LABEL_TOP, s.labelTop);
    recordNumber(t, panel, s, ATTR_LABEL_LEFT, s.labelLeft);
    return 0;
}

// Zero is accepted and any negative size fails before anything is stored.
int setSize(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    // The same number goes both to the Control's exact size and, through storeInt, to the state
    // field that is recorded.
    int v = va_arg(ap, int);
    if (v < 0) {
        return UIEValueInvalid;
    }
    (r.attribute == ATTR_HEIGHT ? c.exactHeight : c.exactWidth) = v;
    return storeInt(t, panel, c.s, r, v);
}

int setPrecision(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    int v = va_arg(ap, int);
    // Takes 0 to 15 inclusive. A precision of 16 fails with UIEValueInvalid and nothing is stored.
    if (v < 0 || v > 15) {
        return UIEValueInvalid;
    }
    return storeInt(t, panel, c.s, r, v);
}

int setShortcutKey(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    // The argument is read before the style check; only a command button takes a shortcut key.
    int v = va_arg(ap, int);
    if (c.s.style != CTRL_COMMAND_BUTTON) {
        return UIEAttributeInvalid;
    }
    return storeInt(t, panel, c.s, r, v);
}

// With 5 lines, 9 is stored as 4 and -2 as 0, and the clamped number is also what gets recorded.
int setFirstVisibleLine(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    int v = va_arg(ap, int);
    if (c.s.style != CTRL_TEXT_BOX) {
        return UIEAttributeInvalid;
    }
    return storeInt(t, panel, c.s, r, std::clamp(v, 0, totalLines(c.s) - 1));
}

// A new data type converts the value, the range and the default; each one that changes is recorded.
int setDataTypeRule(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    ControlState& s = c.s;
    int v = va_arg(ap, int);
    // Takes only codes from VAL_INTEGER to VAL_STRING inclusive.
    if (v < VAL_INTEGER || v > VAL_STRING) {
        return UIEValueInvalid;
    }
    bool wantsText = v == VAL_STRING;
    // The control must hold a value. A control other than a ring cannot switch between text and
    // number. A ring that has items cannot switch either, while an empty ring can take either
    // kind.
    if (!holdsValue(s) || (s.style != CTRL_RING && wantsText != isTextKind(s.style)) ||
        (s.style == CTRL_RING && !s.items.empty() && wantsText != (s.dataType == VAL_STRING))) {
        return UIEValueInvalid;
    }
    // A copy taken before setDataType converts the fields, so that each changed field can be found
    // afterwards.
    ControlState before = s;
    setDataType(s, v);
    recordNumber(t, panel, s, r.attribute, v);
    const std::pair<int, double ControlState::*> converted[] = {
        {ATTR_MIN_VALUE, &ControlState::minValue},
        {ATTR_MAX_VALUE, &ControlState::maxValue},
        {ATTR_INCR_VALUE, &ControlState::increment},
        {ATTR_DFLT_VALUE, &ControlState::defaultValue}};
    // Only the fields that the conversion moved are recorded. If setDataType changes maxValue,
    // ATTR_MAX_VALUE is recorded with its new number, and an unchanged minimum produces no change.
    for (auto [attribute, f] : converted) {
        if (s.*f - before.*f != 0) {
            recordNumber(t, panel, s, attribute, s.*f);
        }
    }
    // At most one value change is recorded, and it comes after all the attribute changes.
    if (s.number != before.number) {
        recordValue(t, panel, s);
    }
    return 0;
}

// A ring's default is an item index; a text control's default is a text; any other's lies in the
// range, though it is recorded as given.
int setDefault(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    ControlState& s = c.s;
    // A ring's default goes through setField to storeValue in the ring's data type, and recoerce
    // returns early for rings, so the index is stored without being clamped.
    if (s.style == CTRL_RING) {
        return setField(t, panel, c, r, ap);
    }
    // A text control reads a string into defaultText and leaves defaultValue alone.
    if (s.dataType == VAL_STRING) {
        return storeText(t, panel, s, r.attribute, &ControlState::defaultText, ap);
    }
    int result = setField(t, panel, c, r, ap);
    // The clamp happens after recording, so the model may hold a different default from the one
    // the front ends were sent.
    s.defaultValue = coerceNumber(s, s.defaultValue);
    return result;
}

int setGraph(Transaction& t, int panel, Control& c, const AttributeRule& r, va_list& ap) {
    // Any control other than a graph fails before its argument is read; a graph hands the
    // attribute to setGraphAttribute, which looks it up in its own table.
    return c.s.style == CTRL_GRAPH ? setGraphAttribute(t, panel, c, r.attribute, ap) : UIEAttributeInvalid;
}

// ---- gets -----------------------------------------------------------------------------------------

int putInt(void* out, int v) {
    *static_cast<int*>(out) = v;
    // Returns 0 so that a get can return its result directly.
    return 0;
}

int getField(const Panel&, const ControlState& s, const AttributeRule& r, void* out) {
    // A bool reads out as 0 or 1, a text is copied with its terminating zero, and a number is
    // written in valueType's type, so the caller's buffer must match that type.
    return std::visit<int>(Overloaded{
                               [&](std::monostate) { return UIEAttributeInvalid; },
                               [&](int ControlState::*f) { return putInt(out, s.*f); },
                               [&](bool ControlState::*f) { return putInt(out, s.*f); },
                               [&](double ControlState::*f) {
                                   writeNumber(out, valueType(s), s.*f);
                                   return 0;
                               },
                               [&](std::string ControlState::*f) {
                                   writeText(out, s.*f);
                                   return 0;
                               },
                               [&](CtrlCallbackPtr ControlState::*f) {
                                   *static_cast<CtrlCallbackPtr*>(out) = s.*f;
                                   return 0;
                               },
                               [&](void* ControlState::*f) {
                                   *static_cast<void**>(out) = s.*f;
                                   return 0;
                               },
                           },
                           r.field);
}

int getLength(const Panel&, const ControlState& s, const AttributeRule& r, void* out) {
    // The length leaves out the terminator. For "abc" the length is 3, while getField copies 4
    // bytes.
    return putInt(out, static_cast<int>((s.*std::get<std::string ControlState::*>(r.field)).size()));
}

int getNextControl(const Panel& p, const ControlState& s, const AttributeRule&, void* out) {
    auto& order = p.s.controlOrder;
    auto it = std::find(order.begin(), order.end(), s.id);
    // Gives the control after this one in the panel's order. Given the order {3, 7, 9}, control 7
    // gives 9, and control 9, or a control missing from the order, gives 0.
    return putInt(out, it == order.end() || ++it == order.end() ? 0 : *it);
}

int getStringTextLength(const Panel&, const ControlState& s, const AttributeRule&, void* out) {
    // Only text controls have this length. A text ring measures its selected item's text, and a
    // ring with no valid selection measures an empty text, giving 0.
    if (s.dataType != VAL_STRING) {
        return UIEAttributeInvalid;
    }
    return putInt(out, static_cast<int>(currentText(s).size()));
}

int getTextBoxField(const Panel& p, const ControlState& s, const AttributeRule& r, void* out) {
    // Only a text box has a first visible line to read.
    return s.style == CTRL_TEXT_BOX ? getField(p, s, r, out) : UIEAttributeInvalid;
}

int getTotalLines(const Panel&, const ControlState& s, const AttributeRule&, void* out) {
    return s.style == CTRL_TEXT_BOX ? putInt(out, totalLines(s)) : UIEAttributeInvalid;
}

int getVisibleLines(const Panel&, const ControlState& s, const AttributeRule&, void* out) {
    return s.style == CTRL_TEXT_BOX ? putInt(out, visibleLines(s)) : UIEAttributeInvalid;
}

int getDefault(const Panel& p, const ControlState& s, const AttributeRule& r, void* out) {
    // A text ring is excluded: its default is an item index read through getField, and valueType
    // makes that a double.
    if (s.dataType == VAL_STRING && s.style != CTRL_RING) {
        writeText(out, s.defaultText);
        return 0;
    }
    return getField(p, s, r, out);
}

int getGraph(const Panel&, const ControlState& s, const AttributeRule& r, void* out) {
    // Like setGraph, any control other than a graph fails, and a graph looks the attribute up in
    // its own table.
    return s.style == CTRL_GRAPH ? getGraphAttribute(s, r.attribute, out) : UIEAttributeInvalid;
}

// ---- the table ------------------------------------------------------------------------------------

// The table's own short names stay in its namespace: the file may share a unity build's unit.
namespace table {
using enum AttributeShows;
using S = ControlState;

// clang-format off
constexpr AttributeRule rules[] = {
    // attribute                        field                 set                  get                  shows
    {ATTR_CONSTANT_NAME,                &S::constantName,     setField,            getField,            Name},
    {ATTR_CONSTANT_NAME_LENGTH,         &S::constantName,     nullptr,             getLength,           Nothing},
    {ATTR_CALLBACK_FUNCTION_POINTER,    &S::callback,         setField,            getField,            Nothing},
    {ATTR_CALLBACK_DATA,                &S::callbackData,     setField,            getField,            Nothing},
    {ATTR_CALLBACK_NAME,                &S::callbackName,     nullptr,             getField,            Nothing},
    {ATTR_CALLBACK_NAME_LENGTH,         &S::callbackName,     nullptr,             getLength,           Nothing},
    {ATTR_NEXT_CTRL,                    {},                   nullptr,             getNextControl,      Nothing},
    {ATTR_CTRL_STYLE,                   &S::style,            nullptr,             getField,            Nothing},
    {ATTR_TOP,                          &S::top,              setPosition,         getField,            Position},
    {ATTR_LEFT,                         &S::left,             setPosition,         getField,            Position},
    {ATTR_HEIGHT,                       &S::height,           setSize,             getField,            Size},
    {ATTR_WIDTH,                        &S::width,            setSize,             getField,            Size},
    {ATTR_VISIBLE,                      &S::visible,          setField,            getField,            Visibility},
    {ATTR_DIMMED,                       &S::dimmed,           setField,            getField,            Visibility},
    {ATTR_LABEL_TEXT,                   &S::label,            setField,            getField,            Label},
    {ATTR_LABEL_TEXT_LENGTH,            &S::label,            nullptr,             getLength,           Nothing},
    {ATTR_LABEL_VISIBLE,                &S::labelVisible,     setField,            getField,            Label},
    {ATTR_LABEL_TOP,                    &S::labelTop,         setField,            getField,            Label},
    {ATTR_LABEL_LEFT,                   &S::labelLeft,        setField,            getField,            Label},
    {ATTR_LABEL_COLOR,                  &S::labelColor,       setField,            getField,            Label},
    {ATTR_LABEL_POINT_SIZE,             &S::labelPointSize,   setField,            getField,            Label},
    {ATTR_TEXT_COLOR,                   &S::textColor,        setField,            getField,            Look},
    {ATTR_TEXT_POINT_SIZE,              &S::textPointSize,    setField,            getField,            Look},
    {ATTR_FILL_COLOR,                   &S::fillColor,        setField,            getField,            Look},
    {ATTR_ON_COLOR,                     &S::onColor,          setField,            getField,            Look},
    {ATTR_OFF_COLOR,                    &S::offColor,         setField,            getField,            Look},
    {ATTR_ON_TEXT,                      &S::onText,           setField,            getField,            Look},
    {ATTR_OFF_TEXT,                     &S::offText,          setField,            getField,            Look},
    {ATTR_ON_TEXT_POINT_SIZE,           &S::onTextPointSize,  setField,            getField,            Look},
    {ATTR_OFF_TEXT_POINT_SIZE,          &S::offTextPointSize, setField,            getField,            Look},
    {ATTR_ON_VALUE,                     &S::onValue,          setField,            getField,            Look},
    {ATTR_OFF_VALUE,                    &S::offValue,         setField,            getField,            Look},
    {ATTR_DATA_TYPE,                    &S::dataType,         setDataTypeRule,     getField,            Look},
    {ATTR_MIN_VALUE,                    &S::minValue,         setField,            getField,            Look},
    {ATTR_MAX_VALUE,                    &S::maxValue,         setField,            getField,            Look},
    {ATTR_INCR_VALUE,                   &S::increment,        setField,            getField,            Look},
    {ATTR_DFLT_VALUE,                   &S::defaultValue,     setDefault,          getDefault,          Nothing},
    {ATTR_PRECISION,                    &S::precision,        setPrecision,        getField,            Look},
    {ATTR_SHORTCUT_KEY,                 &S::shortcutKey,      setShortcutKey,      getField,            Look},
    {ATTR_STRING_TEXT_LENGTH,           {},                   nullptr,             getStringTextLength, Nothing},
    {ATTR_FIRST_VISIBLE_LINE,           &S::firstVisibleLine, setFirstVisibleLine, getTextBoxField,     Look},
    {ATTR_TOTAL_LINES,                  {},                   nullptr,             getTotalLines,       Nothing},
    {ATTR_VISIBLE_LINES,                {},                   nullptr,             getVisibleLines,     Nothing},
    // A graph's own attributes, recorded as graph changes (model_graphs.cpp).
    {ATTR_XFORMAT,                      {},                   setGraph,            getGraph,            Nothing},
    {ATTR_XAXIS_OFFSET,                 {},                   setGraph,            getGraph,            Nothing},
    {ATTR_ENABLE_ZOOM_AND_PAN,          {},                   setGraph,            getGraph,            Nothing},
    {ATTR_LEGEND_NUM_VISIBLE_ITEMS,     {},                   setGraph,            getGraph,            Nothing},
    {ATTR_NUM_CURSORS,                  {},                   setGraph,            getGraph,            Nothing},
};
// clang-format on
} // namespace table

// The rules that store through the row's field need a field of the type they store.
constexpr bool fieldsFitTheirRules() {
    // Checks at compile time that the std::get calls in storeInt, getLength and setDefault's path
    // cannot throw, so a table row with a mismatched field stops the build.
    for (const AttributeRule& r : table::rules) {
        bool intRule = r.set == setPosition || r.set == setSize || r.set == setPrecision ||
                       r.set == setShortcutKey || r.set == setFirstVisibleLine || r.set == setDataTypeRule;
        if (intRule && !std::holds_alternative<int ControlState::*>(r.field)) {
            return false;
        }
        if (r.get == getLength && !std::holds_alternative<std::string ControlState::*>(r.field)) {
            return false;
        }
        // setDefault and getDefault must share their rows, and each of those rows must name a
        // double member.
        if ((r.set == setDefault) != (r.get == getDefault) ||
            (r.set == setDefault && !std::holds_alternative<double ControlState::*>(r.field))) {
            return false;
        }
    }
    return true;
}
static_assert(fieldsFitTheirRules());

// A linear scan where the first match wins; an attribute that is not in the table gives null.
const AttributeRule* findRule(int attribute) {
    for (const AttributeRule& r : table::rules) {
        if (r.attribute == attribute) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

} // namespace cvi::detail

using namespace cvi;
using cvi::detail::Control;
using cvi::detail::Transaction;

// Writes a value straight into a ControlState, with no checks, coercion or recording. Read-only
// rows and unknown attributes are skipped and report Nothing.
AttributeShows cvi::storeControlAttribute(ControlState& s, int attribute, const Value& value) {
    const detail::AttributeRule* r = detail::findRule(attribute);
    if (!r || !r->set) {
        return AttributeShows::Nothing;
    }
    const double* number = std::get_if<double>(&value);
    const std::string* text = std::get_if<std::string>(&value);
    // A Value that holds no number counts as 0, so a text sent to an int field stores 0.
    const double n = number ? *number : 0;
    std::visit(detail::Overloaded{
                   [&](int ControlState::*f) { s.*f = static_cast<int>(n); },
                   [&](bool ControlState::*f) { s.*f = static_cast<int>(n) != 0; },
                   [&](double ControlState::*f) { s.*f = n; },
                   [&](std::string ControlState::*f) {
                       // A number sent to a text field leaves that field as it was.
                       if (text) {
                           s.*f = *text;
                       }
                   },
                   // Never recorded: the program's pointers and the attributes of a graph.
                   [](auto) {},
               },
               r->field);
    // The row's shows value is returned even when the visit stored nothing.
    return r->shows;
}

// The control lookup's error comes first, then an unknown or read-only attribute fails before any
// argument is read. The rule reads the argument itself, because its type depends on the attribute
// and the control.
int SetCtrlAttribute(int panel, int control, int attribute, ...) {
    Transaction t;
    int error = 0;
    Control* c = t.control(panel, control, error);
    if (!c) {
        return error;
    }
    const detail::AttributeRule* r = detail::findRule(attribute);
    if (!r || !r->set) {
        return UIEAttributeInvalid;
    }
    va_list ap;
    va_start(ap, attribute);
    int result = r->set(t, panel, *c, *r, ap);
    va_end(ap);
    return result;
}

// Read-only rows are readable here; only an unknown attribute fails after the control lookup.
int GetCtrlAttribute(int panel, int control, int attribute, void* value) {
    Transaction t;
    int error = 0;
    Control* c = t.controlToRead(panel, control, value, error);
    if (!c) {
        return error;
    }
    const detail::AttributeRule* r = detail::findRule(attribute);
    if (!r) {
        return UIEAttributeInvalid;
    }
    return r->get(*t.panel(panel), c->s, *r, value);
}
