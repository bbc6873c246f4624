// Control attributes: what a set of each one stores, refuses and tells the front ends, and what a get
// of each one writes, over the controls of Kinds.uir.
#include "uitest.h"

#include "cvi/controlattrs.h"
#include "cvi/frontend.h"
#include "cvi/panelfile.h"
#include "cvi/panelstore.h"

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace {

// One argument of SetCtrlAttribute, passed in the type the attribute takes.
using AttrArg = std::variant<int, double, const char*>;

// A change record the front ends see: ControlAttribute records by attribute, a value record as 0.
struct Recorded {
    int attribute;
    cvi::Value value;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of records.
    bool operator==(const Recorded&) const = default;
};

// Lets gtest print a failing record readably: "value" for a value record, a number or quoted text
// for its value, and "none" when the value holds neither.
std::ostream& operator<<(std::ostream& os, const Recorded& s) {
    os << (s.attribute ? std::to_string(s.attribute) : std::string("value")) << '=';
    if (const auto* n = std::get_if<double>(&s.value)) {
        return os << *n;
    }
    if (const auto* t = std::get_if<std::string>(&s.value)) {
        return os << '"' << *t << '"';
    }
    return os << "none";
}

// One set case: the control's constant name, the attribute, the argument, the expected return, and
// the records expected in order. An empty list means the set must tell the front ends nothing.
struct AttrSetCase {
    const char* control;
    int attribute;
    AttrArg arg;
    int result;
    std::vector<Recorded> records;
};

// How a get writes its value out.
enum class AttrOut { Int, UShort, Float, Double, Text };

// One get case: the expected return, plus the value read back in the type given by out.
struct AttrGetCase {
    const char* control;
    int attribute;
    AttrOut out;
    int result;
    cvi::Value value; // a number as double, a text as string; none when the get fails
};

class ControlAttributes : public UiTest {
protected:
    // The observer is added after the base setup because records() and the tests drain changes
    // through its id. TearDown removes it before the base teardown runs, in reverse order.
    void SetUp() override {
        UiTest::SetUp();
        observer = cvi::addModelObserver([] {});
    }
    void TearDown() override {
        cvi::removeModelObserver(observer);
        UiTest::TearDown();
    }

    // Dispatches on the type the variant holds, so SetCtrlAttribute receives an int, a double or a
    // char pointer exactly as the case wrote it.
    int set(int panel, int control, int attribute, const AttrArg& arg) {
        if (const int* i = std::get_if<int>(&arg)) {
            return SetCtrlAttribute(panel, control, attribute, *i);
        }
        if (const double* d = std::get_if<double>(&arg)) {
            return SetCtrlAttribute(panel, control, attribute, *d);
        }
        return SetCtrlAttribute(panel, control, attribute, std::get<const char*>(arg));
    }

    // Drains every pending change but keeps only this control's attribute and value changes.
    // Calling it just to drain discards the changes made while the panel loaded.
    std::vector<Recorded> records(int control) {
        std::vector<Recorded> out;
        for (auto& c : cvi::takeModelChanges(observer)) {
            if (c.control != control) {
                continue;
            }
            if (c.kind == cvi::ChangeKind::ControlAttribute) {
                out.push_back({c.attribute, c.value});
            } else if (c.kind == cvi::ChangeKind::ControlValue) {
                out.push_back({0, c.value});
            }
        }
        return out;
    }

    // The union is large enough for any output type. It is zeroed so that narrow writes leave the
    // rest at zero and text of up to 63 bytes ends in a null character.
    static std::pair<int, cvi::Value> get(int panel, int control, int attribute, AttrOut out) {
        union {
            int i;
            unsigned short us;
            float f;
            double d;
            char text[64];
        } buffer;
        std::memset(&buffer, 0, sizeof buffer);
        int result = GetCtrlAttribute(panel, control, attribute, &buffer);
        // A failed get returns an empty value, which matches the cases that leave value unset.
        if (result < 0) {
            return {result, {}};
        }
        switch (out) {
        case AttrOut::Int:
            return {result, static_cast<double>(buffer.i)};
        case AttrOut::UShort:
            return {result, static_cast<double>(buffer.us)};
        case AttrOut::Float:
            return {result, static_cast<double>(buffer.f)};
        case AttrOut::Double:
            return {result, buffer.d};
        case AttrOut::Text:
            return {result, std::string(buffer.text)};
        }
        // Reached only for an AttrOut outside the listed ones.
        return {result, {}};
    }

    int observer = 0;
};

} // namespace

TEST_F(ControlAttributes, ASetStoresWhatItMayAndRecordsWhatTheFrontEndsShow) {
    using S = std::string;
    // A refused set expects no records. PRECISION accepts 15 but refuses 16. The LOG case expects
    // a first visible line of 5 to be recorded as 0. FLOAT_SLIDE's new data type expects four
    // records, the last being the value record.
    const AttrSetCase cases[] = {
        // The label moves with its control.
        {"INT_NUM", ATTR_TOP, 50, 0, {{ATTR_TOP, 50.0}, {ATTR_LABEL_TOP, 32.0}, {ATTR_LABEL_LEFT, 10.0}}},
        {"NAME", ATTR_LEFT, 230, 0, {{ATTR_LEFT, 230.0}, {ATTR_LABEL_TOP, -8.0}, {ATTR_LABEL_LEFT, 230.0}}},
        {"INT_NUM", ATTR_HEIGHT, -1, UIEValueInvalid, {}},
        {"INT_NUM", ATTR_WIDTH, 30, 0, {{ATTR_WIDTH, 30.0}}},
        // Flags are held as 0 or 1.
        {"INT_NUM", ATTR_VISIBLE, 5, 0, {{ATTR_VISIBLE, 1.0}}},
        {"INT_NUM", ATTR_DIMMED, 2, 0, {{ATTR_DIMMED, 1.0}}},
        {"NAME", ATTR_LABEL_VISIBLE, 0, 0, {{ATTR_LABEL_VISIBLE, 0.0}}},
        {"INT_NUM", ATTR_LABEL_COLOR, 0xFF0000, 0, {{ATTR_LABEL_COLOR, double(0xFF0000)}}},
        {"INT_NUM", ATTR_PRECISION, 16, UIEValueInvalid, {}},
        {"INT_NUM", ATTR_PRECISION, 15, 0, {{ATTR_PRECISION, 15.0}}},
        {"INT_NUM", ATTR_SHORTCUT_KEY, VAL_ENTER_VKEY, UIEAttributeInvalid, {}},
        {"NAME", ATTR_FIRST_VISIBLE_LINE, 0, UIEAttributeInvalid, {}},
        {"LOG", ATTR_FIRST_VISIBLE_LINE, 5, 0, {{ATTR_FIRST_VISIBLE_LINE, 0.0}}},
        // A new data type converts the value, the range and the default with it.
        {"FLOAT_SLIDE",
         ATTR_DATA_TYPE,
         VAL_INTEGER,
         0,
         {{ATTR_DATA_TYPE, double(VAL_INTEGER)}, {ATTR_INCR_VALUE, 1.0}, {ATTR_DFLT_VALUE, 1.0}, {0, 1.0}}},
        {"INT_NUM", ATTR_DATA_TYPE, VAL_STRING, UIEValueInvalid, {}},
        {"INT_NUM", ATTR_DATA_TYPE, 99, UIEValueInvalid, {}},
        // A range that leaves the value out pulls it in.
        {"INT_NUM", ATTR_MIN_VALUE, 0, 0, {{ATTR_MIN_VALUE, 0.0}, {0, 0.0}}},
        {"FLOAT_SLIDE", ATTR_MAX_VALUE, 0.25, 0, {{ATTR_MAX_VALUE, 0.25}, {0, 0.25}}},
        // A default outside the range is held in it and recorded as given.
        {"INT_NUM", ATTR_DFLT_VALUE, 20, 0, {{ATTR_DFLT_VALUE, 20.0}}},
        {"GAIN", ATTR_DFLT_VALUE, 7, 0, {{ATTR_DFLT_VALUE, 7.0}}},
        {"NAME", ATTR_DFLT_VALUE, "xyz", 0, {{ATTR_DFLT_VALUE, S("xyz")}}},
        {"NAME", ATTR_DFLT_VALUE, static_cast<const char*>(nullptr), UIENullPointer, {}},
        {"NAME", ATTR_MIN_VALUE, "x", UIEAttributeInvalid, {}},
        {"PORTS", ATTR_DFLT_VALUE, "COM1", UIEAttributeInvalid, {}},
        {"TOGGLE", ATTR_ON_VALUE, 4, 0, {{ATTR_ON_VALUE, 4.0}}},
        {"NAME", ATTR_LABEL_TEXT, static_cast<const char*>(nullptr), UIENullPointer, {}},
        {"NAME", ATTR_LABEL_TEXT, "Speed", 0, {{ATTR_LABEL_TEXT, S("Speed")}}},
        {"TOGGLE", ATTR_OFF_TEXT, "AUS", 0, {{ATTR_OFF_TEXT, S("AUS")}}},
        {"INT_NUM", ATTR_CONSTANT_NAME, "NEW_NAME", 0, {{ATTR_CONSTANT_NAME, S("NEW_NAME")}}},
        // Read only, of another kind of control, or no attribute of a control at all.
        {"GAIN", ATTR_CTRL_STYLE, CTRL_NUMERIC, UIEAttributeInvalid, {}},
        {"NAME", ATTR_STRING_TEXT_LENGTH, 1, UIEAttributeInvalid, {}},
        {"INT_NUM", ATTR_XFORMAT, VAL_RELATIVE_TIME_FORMAT, UIEAttributeInvalid, {}},
        {"INT_NUM", ATTR_TITLE, "Title", UIEAttributeInvalid, {}},
        {"INT_NUM", 99999, 1, UIEAttributeInvalid, {}},
    };
    // Each case loads a fresh panel, so no set depends on an earlier one. The panel is discarded
    // at the end of each pass.
    for (const AttrSetCase& k : cases) {
        SCOPED_TRACE(std::string(k.control) + " attribute " + std::to_string(k.attribute));
        int panel = LoadPanel(0, "Kinds.uir", 1);
        // ASSERT_GT stops the whole test, not just this case, if the panel fails to load.
        ASSERT_GT(panel, 0);
        int control = ctrl(panel, k.control);
        // Clears the changes the load produced, so only those of this set are compared.
        records(control);
        EXPECT_EQ(set(panel, control, k.attribute, k.arg), k.result);
        EXPECT_EQ(records(control), k.records);
        DiscardPanel(panel);
    }
}

TEST_F(ControlAttributes, AGetWritesTheValueInTheTypeTheAttributeHas) {
    using S = std::string;
    // Value attributes are read in the control's data type, so USHORT_NUM needs UShort and
    // FLOAT_SLIDE needs Float. A text control gives numbers as double and its default as text.
    const AttrGetCase cases[] = {
        {"GAIN", ATTR_CTRL_STYLE, AttrOut::Int, 0, double(CTRL_RING)},
        {"INT_NUM", ATTR_NEXT_CTRL, AttrOut::Int, 0, 2.0},
        {"HIDDEN", ATTR_NEXT_CTRL, AttrOut::Int, 0, 0.0},
        {"INT_NUM", ATTR_CONSTANT_NAME, AttrOut::Text, 0, S("INT_NUM")},
        {"INT_NUM", ATTR_CONSTANT_NAME_LENGTH, AttrOut::Int, 0, 7.0},
        {"GAIN", ATTR_LABEL_TEXT_LENGTH, AttrOut::Int, 0, 11.0},
        {"GAIN", ATTR_CALLBACK_NAME, AttrOut::Text, 0, S("")},
        {"HIDDEN", ATTR_VISIBLE, AttrOut::Int, 0, 0.0},
        {"CHECK", ATTR_LABEL_VISIBLE, AttrOut::Int, 0, 1.0},
        {"TOGGLE", ATTR_ON_TEXT, AttrOut::Text, 0, S("ON")},
        // Value attributes come in the control's data type; a text control's as double.
        {"USHORT_NUM", ATTR_MAX_VALUE, AttrOut::UShort, 0, 65534.0},
        {"FLOAT_SLIDE", ATTR_INCR_VALUE, AttrOut::Float, 0, 0.5},
        {"INT_NUM", ATTR_MIN_VALUE, AttrOut::Int, 0, -10.0},
        {"NAME", ATTR_MIN_VALUE, AttrOut::Double, 0, std::numeric_limits<double>::lowest()},
        {"NAME", ATTR_DFLT_VALUE, AttrOut::Text, 0, S("abc")},
        {"INT_NUM", ATTR_DATA_TYPE, AttrOut::Int, 0, double(VAL_INTEGER)},
        {"NAME", ATTR_STRING_TEXT_LENGTH, AttrOut::Int, 0, 3.0},
        {"GAIN", ATTR_STRING_TEXT_LENGTH, AttrOut::Int, UIEAttributeInvalid, {}},
        {"LOG", ATTR_VISIBLE_LINES, AttrOut::Int, 0, 3.0},
        {"LOG", ATTR_TOTAL_LINES, AttrOut::Int, 0, 1.0},
        {"NAME", ATTR_TOTAL_LINES, AttrOut::Int, UIEAttributeInvalid, {}},
        {"NAME", ATTR_FIRST_VISIBLE_LINE, AttrOut::Int, UIEAttributeInvalid, {}},
        {"INT_NUM", ATTR_XFORMAT, AttrOut::Int, UIEAttributeInvalid, {}},
        {"INT_NUM", ATTR_TITLE, AttrOut::Int, UIEAttributeInvalid, {}},
        {"INT_NUM", 99999, AttrOut::Int, UIEAttributeInvalid, {}},
    };
    // One panel serves every case, since the cases are gets only and change nothing.
    int panel = LoadPanel(0, "Kinds.uir", 1);
    ASSERT_GT(panel, 0);
    for (const AttrGetCase& k : cases) {
        SCOPED_TRACE(std::string(k.control) + " attribute " + std::to_string(k.attribute));
        auto [result, value] = get(panel, ctrl(panel, k.control), k.attribute, k.out);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(value, k.value);
    }
    // A target that must never be written, because both gets below are expected to fail.
    int none = 0;
    EXPECT_EQ(GetCtrlAttribute(panel, ctrl(panel, "INT_NUM"), ATTR_DIMMED, nullptr), UIENullPointer);
    // Control id 999 is expected to name no control on the panel.
    EXPECT_EQ(GetCtrlAttribute(panel, 999, ATTR_DIMMED, &none), UIEControlInvalid);
    // panel + 1 is expected to name no loaded panel.
    EXPECT_EQ(SetCtrlAttribute(panel + 1, 1, ATTR_DIMMED, 1), UIEPanelInvalid);
}

// A front end's copy of a control, kept from its snapshot and the change records alone, holds what
// the model holds.
TEST_F(ControlAttributes, ACopyKeptFromTheRecordsHoldsWhatTheModelHolds) {
    int panel = LoadPanel(0, "Kinds.uir", 1);
    ASSERT_GT(panel, 0);
    int slide = ctrl(panel, "FLOAT_SLIDE"), toggle = ctrl(panel, "TOGGLE"), log = ctrl(panel, "LOG");
    // Each copy starts from a snapshot, and the drain below discards earlier changes. That leaves
    // only the changes from the sets that follow to be replayed.
    std::map<int, cvi::ControlState> copies;
    for (int id : {slide, toggle, log}) {
        copies[id] = *cvi::controlSnapshot(panel, id);
    }
    cvi::takeModelChanges(observer);

    // Return values are not checked here: only what the replayed records rebuild is compared
    // below. The sets cover position, flags, label, colours, range, default, data type and
    // precision.
    SetCtrlAttribute(panel, slide, ATTR_TOP, 120);
    SetCtrlAttribute(panel, slide, ATTR_WIDTH, 30);
    SetCtrlAttribute(panel, slide, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, slide, ATTR_LABEL_TEXT, "Power");
    SetCtrlAttribute(panel, slide, ATTR_LABEL_VISIBLE, 1);
    SetCtrlAttribute(panel, slide, ATTR_FILL_COLOR, 0xFF0000);
    SetCtrlAttribute(panel, slide, ATTR_MAX_VALUE, 5.0f);
    SetCtrlAttribute(panel, slide, ATTR_DFLT_VALUE, 2.0f);
    // The data type changes after the max and the default are set, so the records must carry the
    // converted values too.
    SetCtrlAttribute(panel, slide, ATTR_DATA_TYPE, VAL_DOUBLE);
    SetCtrlAttribute(panel, slide, ATTR_PRECISION, 0);
    SetCtrlAttribute(panel, toggle, ATTR_ON_TEXT, "OFF/ON");
    SetCtrlAttribute(panel, toggle, ATTR_ON_COLOR, 0x64FF00);
    SetCtrlAttribute(panel, toggle, ATTR_OFF_VALUE, -1);
    SetCtrlAttribute(panel, toggle, ATTR_CONSTANT_NAME, "LED_0");
    SetCtrlAttribute(panel, toggle, ATTR_LEFT, 20);
    SetCtrlAttribute(panel, toggle, ATTR_VISIBLE, 0);
    // SetCtrlVal gives a value record, which the replay loop skips. It gives the log enough lines
    // for the first-visible-line set below.
    SetCtrlVal(panel, log, "1\n2\n3\n4\n5\n6\n");
    SetCtrlAttribute(panel, log, ATTR_FIRST_VISIBLE_LINE, 1);
    SetCtrlAttribute(panel, log, ATTR_TEXT_POINT_SIZE, 10);

    for (auto& c : cvi::takeModelChanges(observer)) {
        if (c.kind != cvi::ChangeKind::ControlAttribute) {
            continue;
        }
        // Every attribute record must belong to one of the three copied controls.
        ASSERT_TRUE(copies.count(c.control));
        // Every recorded attribute shows, but for the default value.
        auto shows = cvi::storeControlAttribute(copies[c.control], c.attribute, c.value);
        EXPECT_EQ(shows == cvi::AttributeShows::Nothing, c.attribute == ATTR_DFLT_VALUE) << c.attribute;
    }
    // Each copy is compared field by field with a fresh snapshot of the model.
    for (auto& [id, copy] : copies) {
        SCOPED_TRACE(copy.constantName);
        cvi::ControlState model = *cvi::controlSnapshot(panel, id);
        EXPECT_EQ(copy.top, model.top);
        EXPECT_EQ(copy.left, model.left);
        EXPECT_EQ(copy.width, model.width);
        EXPECT_EQ(copy.labelTop, model.labelTop);
        EXPECT_EQ(copy.labelLeft, model.labelLeft);
        EXPECT_EQ(copy.dimmed, model.dimmed);
        EXPECT_EQ(copy.visible, model.visible);
        EXPECT_EQ(copy.label, model.label);
        EXPECT_EQ(copy.labelVisible, model.labelVisible);
        EXPECT_EQ(copy.constantName, model.constantName);
        EXPECT_EQ(copy.fillColor, model.fillColor);
        EXPECT_EQ(copy.onColor, model.onColor);
        EXPECT_EQ(copy.onText, model.onText);
        EXPECT_EQ(copy.offValue, model.offValue);
        EXPECT_EQ(copy.dataType, model.dataType);
        EXPECT_EQ(copy.maxValue, model.maxValue);
        EXPECT_EQ(copy.increment, model.increment);
        EXPECT_EQ(copy.precision, model.precision);
        EXPECT_EQ(copy.firstVisibleLine, model.firstVisibleLine);
        EXPECT_EQ(copy.textPointSize, model.textPointSize);
    }
    // What the model never records leaves a copy alone.
    cvi::ControlState copy = copies[slide];
    EXPECT_EQ(cvi::storeControlAttribute(copy, ATTR_CTRL_STYLE, 0.0), cvi::AttributeShows::Nothing);
    EXPECT_EQ(cvi::storeControlAttribute(copy, ATTR_LABEL_TEXT_LENGTH, 0.0), cvi::AttributeShows::Nothing);
    EXPECT_EQ(copy.style, CTRL_NUMERIC_SLIDE);
    EXPECT_EQ(copy.label, "Power");
}

// A control a panel file declares with no more than its rectangle starts as a new control of its
// kind does: the same data type, precision and on/off values, texts and colours. (The range differs
// on purpose: a file's numeric control without `range` takes its data type's whole range.)
TEST_F(ControlAttributes, AControlFromAPanelFileStartsAsANewControlOfItsKind) {
    // Declares one bare control of each style from CTRL_TEXT_MSG to CTRL_FRAME, each with only a
    // name and a rectangle.
    std::string text = "panel P\ntitle \"t\"\nsize 400 400\n";
    for (int style = CTRL_TEXT_MSG; style <= CTRL_FRAME; ++style) {
        text +=
            "control C" + std::to_string(style) + " " + cvi::panelFileKindName(style) + "\nrect 1 1 20 20\n";
    }
    cvi::registerPanelFile("EveryKindBare.uir", text.data(), text.size());
    const int loaded = LoadPanel(0, "EveryKindBare.uir", 1);
    ASSERT_GT(loaded, 0);
    const int made = LoadPanel(0, "EveryKindBare.uir", 1); // a second copy, for the new controls
    ASSERT_GT(made, 0);
    for (int style = CTRL_TEXT_MSG; style <= CTRL_FRAME; ++style) {
        SCOPED_TRACE(cvi::panelFileKindName(style));
        const std::string name = "C" + std::to_string(style);
        const cvi::ControlState file = *cvi::controlSnapshot(loaded, ctrl(loaded, name.c_str()));
        // Each new control gets an empty label at 1,1. Geometry is not compared, only each kind's
        // starting values.
        const cvi::ControlState fresh = *cvi::controlSnapshot(made, NewCtrl(made, style, "", 1, 1));
        EXPECT_EQ(file.style, style);
        EXPECT_EQ(file.dataType, fresh.dataType);
        EXPECT_EQ(file.precision, fresh.precision);
        EXPECT_EQ(file.increment, fresh.increment);
        EXPECT_EQ(file.onValue, fresh.onValue);
        EXPECT_EQ(file.offValue, fresh.offValue);
        EXPECT_EQ(file.onText, fresh.onText);
        EXPECT_EQ(file.offText, fresh.offText);
        EXPECT_EQ(file.onColor, fresh.onColor);
        EXPECT_EQ(file.offColor, fresh.offColor);
    }
    // Both copies of the panel are discarded.
    DiscardPanel(loaded);
    DiscardPanel(made);
}
