// Controls: values in each data type, callbacks, text boxes, rings, controls made at run time.
#include "uitest.h"

#include "cvi/namedcallbacks.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One record per callback call, with the fields in the order the callbacks receive them;
// eventData2 is not kept.
struct Seen {
    int panel = 0, control = 0, event = 0, data1 = 0;
    void* callbackData = nullptr;
};
// Global, so SetUp must clear it; tests check its size and back() to see which events reached
// recordEvent and in what order.
std::vector<Seen> seen;
// Kept apart from seen so that, after a callback is replaced, a test can tell which of the two
// functions actually ran.
std::vector<Seen> seenOther;

// Returns 0, so the event is not swallowed; compare swallowKeys below, whose 1 makes pressKey
// report the key as taken.
int CVICALLBACK recordEvent(int panel, int control, int event, void* callbackData, int eventData1, int) {
    seen.push_back({panel, control, event, eventData1, callbackData});
    return 0;
}

int CVICALLBACK recordOther(int panel, int control, int event, void* callbackData, int eventData1, int) {
    seenOther.push_back({panel, control, event, eventData1, callbackData});
    return 0;
}

class Controls : public UiTest {
protected:
    // The recorders are globals shared by every test, so both lists are emptied before each test;
    // a failed LoadPanel gives a value that is not positive, and ASSERT_GT then stops the test
    // before it uses a bad handle.
    void SetUp() override {
        UiTest::SetUp();
        seen.clear();
        seenOther.clear();
        panel = LoadPanel(0, "Kinds.uir", 1);
        ASSERT_GT(panel, 0);
    }
    int panel = 0;
};

} // namespace

// Each GetCtrlVal writes into a variable of the control's own data type, so the pointer passed
// must match that type.
TEST_F(Controls, GetCtrlValWritesTheControlsOwnDataType) {
    int i = 0;
    unsigned u = 0;
    unsigned short us = 0;
    float f = 0;
    double d = 0;
    char text[32] = {};
    int ringValue = 0;
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "INT_NUM"), &i), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "UINT_NUM"), &u), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "USHORT_NUM"), &us), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "FLOAT_SLIDE"), &f), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "DOUBLE_NUM"), &d), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "NAME"), text), 0);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "GAIN"), &ringValue), 0);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(us, 65534);
    // Exact comparison is sound because 0.5 is exactly representable as a float.
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(d, 2.25);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(ringValue, 5);

    // An unsigned short is written as two bytes and no more.
    unsigned char guard[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Only the first two bytes may change; guard[2] still holding 0xAA shows nothing was written
    // past the unsigned short.
    GetCtrlVal(panel, ctrl(panel, "USHORT_NUM"), guard);
    EXPECT_EQ(guard[2], 0xAA);

    // Values set in their own types come back the same; numbers are coerced into the range.
    SetCtrlVal(panel, ctrl(panel, "INT_NUM"), 99);
    // The value is passed as a double and comes back as the float 3.5f.
    SetCtrlVal(panel, ctrl(panel, "FLOAT_SLIDE"), 3.5);
    SetCtrlVal(panel, ctrl(panel, "UINT_NUM"), 4294967295u);
    GetCtrlVal(panel, ctrl(panel, "INT_NUM"), &i);
    GetCtrlVal(panel, ctrl(panel, "FLOAT_SLIDE"), &f);
    GetCtrlVal(panel, ctrl(panel, "UINT_NUM"), &u);
    // 99 reads back as 10, so INT_NUM's upper bound from Kinds.uir is 10; the other two values lie
    // inside their ranges and come back unchanged.
    EXPECT_EQ(i, 10);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(u, 4294967295u);

    // 999 is no control id on this panel; SPOT does exist, but has no value to read, so the error
    // differs.
    EXPECT_EQ(GetCtrlVal(panel, 999, &i), UIEControlInvalid);
    EXPECT_EQ(GetCtrlVal(panel, ctrl(panel, "SPOT"), &i), UIEValueInvalid);
}

// SetCtrlVal is the program's own change and raises no event; commitValue acts as a user entry and
// raises EVENT_COMMIT.
TEST_F(Controls, SetCtrlValRunsNoCallbackAndACommitDoes) {
    int num = ctrl(panel, "INT_NUM");
    int data = 0;
    InstallCtrlCallback(panel, num, recordEvent, &data);
    SetCtrlVal(panel, num, 3);
    EXPECT_TRUE(seen.empty());

    // commitValue both stores the value (read back as 4 below) and calls the callback with the
    // data pointer given at install time.
    EXPECT_EQ(cvi::headless::commitValue(panel, num, 4.0), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, EVENT_COMMIT);
    EXPECT_EQ(seen[0].control, num);
    EXPECT_EQ(seen[0].callbackData, &data);
    int v = 0;
    GetCtrlVal(panel, num, &v);
    EXPECT_EQ(v, 4);

    // A key press carries its code; a dimmed control cannot be reached by a user.
    cvi::headless::pressKey(panel, num, VAL_F10_VKEY);
    EXPECT_EQ(seen.back().event, EVENT_KEYPRESS);
    EXPECT_EQ(seen.back().data1, VAL_F10_VKEY);
    // Once the control is dimmed, the simulated user commit is refused and no callback runs, so
    // seen keeps just the commit and the key press.
    SetCtrlAttribute(panel, num, ATTR_DIMMED, 1);
    EXPECT_EQ(cvi::headless::commitValue(panel, num, 5.0), UIEControlNotAvailable);
    EXPECT_EQ(seen.size(), 2u);
}

// A second install replaces both the function and its data pointer; the first pair is never called
// again.
TEST_F(Controls, InstallCtrlCallbackReplacesCallbackAndData) {
    int name = ctrl(panel, "NAME");
    int first = 1, second = 2;
    InstallCtrlCallback(panel, name, recordEvent, &first);
    InstallCtrlCallback(panel, name, recordOther, &second);
    cvi::headless::commitValue(panel, name, std::string("typed"));
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(seenOther.size(), 1u);
    EXPECT_EQ(seenOther[0].callbackData, &second);
    char text[16] = {};
    GetCtrlVal(panel, name, text);
    EXPECT_STREQ(text, "typed"); // a user's text replaces the old one
    CtrlCallbackPtr installed = nullptr;
    // The installed function can be read back as an attribute, and it matches the last one
    // installed.
    GetCtrlAttribute(panel, name, ATTR_CALLBACK_FUNCTION_POINTER, &installed);
    EXPECT_EQ(installed, &recordOther);
}

// The name is registered before LoadPanel, so the callback named in COMCombo.uir is bound when the
// panel is made; a callback bound by name gets nullptr as its data.
TEST_F(Controls, ACallbackNamedInThePanelFileIsFoundByName) {
    cvi::registerNamedCallback("ExitCallBak", recordEvent);
    int p = LoadPanel(0, "COMCombo.uir", 1);
    int exit = ctrl(p, "EXIT_BUTTON");
    cvi::headless::commit(p, exit);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, EVENT_COMMIT);
    EXPECT_EQ(seen[0].callbackData, nullptr);
    // Re-binding replaces the named callback.
    InstallCtrlCallback(p, exit, recordOther, nullptr);
    cvi::headless::commit(p, exit);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(seenOther.size(), 1u);
    // Passing nullptr undoes the registration so that it does not outlive this test.
    cvi::registerNamedCallback("ExitCallBak", nullptr);
}

// LOG is a text box: SetCtrlVal appends the string to the existing text instead of replacing it.
TEST_F(Controls, TextBoxAppendsAndItsFirstVisibleLineFollowsUnlessPutBack) {
    int box = ctrl(panel, "LOG");
    int visibleLines = 0;
    GetCtrlAttribute(panel, box, ATTR_VISIBLE_LINES, &visibleLines);
    ASSERT_EQ(visibleLines, 3);
    for (int i = 0; i < 5; ++i) {
        SetCtrlVal(panel, box, ("\nline " + std::to_string(i)).c_str());
    }
    char all[200] = {};
    GetCtrlVal(panel, box, all);
    EXPECT_STREQ(all, "\nline 0\nline 1\nline 2\nline 3\nline 4");
    int length = 0, total = 0, first = 0;
    GetCtrlAttribute(panel, box, ATTR_STRING_TEXT_LENGTH, &length);
    GetCtrlAttribute(panel, box, ATTR_TOTAL_LINES, &total);
    GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &first);
    EXPECT_EQ(length, static_cast<int>(std::strlen(all)));
    // Six lines: the empty line before the first newline, plus the five appended ones.
    EXPECT_EQ(total, 6);
    // Three is total lines minus visible lines (6 - 3), so appending scrolled to show the last
    // three lines.
    EXPECT_EQ(first, 3);

    // "Stop Autoscroll": read the position, append, set it back.
    SetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, 1);
    GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &first);
    SetCtrlVal(panel, box, "\nline 5");
    SetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, first);
    GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &first);
    EXPECT_EQ(first, 1);
    SetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, 500);
    GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &first);
    EXPECT_EQ(first, 6); // clamped to the last line

    // ResetTextBox replaces the whole text; NAME is a plain string control, which has no
    // ATTR_FIRST_VISIBLE_LINE.
    ResetTextBox(panel, box, "");
    GetCtrlVal(panel, box, all);
    EXPECT_STREQ(all, "");
    EXPECT_EQ(GetCtrlAttribute(panel, ctrl(panel, "NAME"), ATTR_FIRST_VISIBLE_LINE, &first),
              UIEAttributeInvalid);
}

// For a ring, SetCtrlVal searches for the item whose value equals the argument and selects it; it
// does not set an index.
TEST_F(Controls, SettingARingsValueSelectsTheItemOfThatValue) {
    int gain = ctrl(panel, "GAIN");
    int index = -1;
    GetCtrlIndex(panel, gain, &index);
    EXPECT_EQ(index, 2); // "X48" = 5, as the file selects it
    // The value 2 belongs to the item at index 1.
    EXPECT_EQ(SetCtrlVal(panel, gain, 2), 0);
    GetCtrlIndex(panel, gain, &index);
    EXPECT_EQ(index, 1);
    // No item has the value 7, so the call fails and the selection stays at index 1.
    EXPECT_EQ(SetCtrlVal(panel, gain, 7), UIEItemNotFound);
    GetCtrlIndex(panel, gain, &index);
    EXPECT_EQ(index, 1);

    // PORTS starts with no items: its index is -1, and reading a value fails with
    // UIEIndexOutOfRange.
    int ports = ctrl(panel, "PORTS");
    char text[32] = "untouched";
    EXPECT_EQ(GetCtrlIndex(panel, ports, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(GetCtrlVal(panel, ports, text), UIEIndexOutOfRange);
    // Index -1 appends each item at the end, so the three items get indices 0, 1 and 2.
    InsertListItem(panel, ports, -1, "Select Port / Refresh", "Select Port / Refresh");
    InsertListItem(panel, ports, -1, "COM3", "COM3");
    InsertListItem(panel, ports, -1, "COM12", "COM12");
    int count = 0;
    GetNumListItems(panel, ports, &count);
    EXPECT_EQ(count, 3);
    GetCtrlIndex(panel, ports, &index);
    EXPECT_EQ(index, 0); // the first item of an empty ring is selected
    // A string ring is matched by its string value; "COM12" is at index 2, and its length of 5 is
    // reported both by index and as ATTR_STRING_TEXT_LENGTH of the selection.
    EXPECT_EQ(SetCtrlVal(panel, ports, "COM12"), 0);
    GetCtrlIndex(panel, ports, &index);
    EXPECT_EQ(index, 2);
    int length = 0;
    GetValueLengthFromIndex(panel, ports, index, &length);
    EXPECT_EQ(length, 5);
    GetCtrlAttribute(panel, ports, ATTR_STRING_TEXT_LENGTH, &length);
    EXPECT_EQ(length, 5);
    GetCtrlVal(panel, ports, text);
    EXPECT_STREQ(text, "COM12");

    // A user's choice selects and commits.
    InstallCtrlCallback(panel, ports, recordEvent, nullptr);
    // commitIndex selects index 1 ("COM3") and raises exactly one event on the installed callback.
    cvi::headless::commitIndex(panel, ports, 1);
    GetCtrlVal(panel, ports, text);
    EXPECT_STREQ(text, "COM3");
    ASSERT_EQ(seen.size(), 1u);
    // With three items the valid indices are 0 to 2, so index 3 is out of range.
    EXPECT_EQ(GetValueLengthFromIndex(panel, ports, 3, &length), UIEIndexOutOfRange);
    ClearListCtrl(panel, ports);
    GetCtrlIndex(panel, ports, &index);
    EXPECT_EQ(index, -1);
}

// The LED controls made at run time: a float slide and a toggle, given their look after creation.
TEST_F(Controls, NewCtrlMakesAControlThatTakesItsAttributesAndDiscardCtrlRemovesIt) {
    // NewCtrl gives a positive id, and a control made later gets a larger one; the non-empty label
    // "Power_0" leaves the label visible, while the empty label of the toggle leaves it hidden.
    int slide = NewCtrl(panel, CTRL_NUMERIC_SLIDE, "Power_0", 55, 93);
    int toggle = NewCtrl(panel, CTRL_TOGGLE_BUTTON, "", 400, 60);
    ASSERT_GT(slide, 0);
    ASSERT_GT(toggle, slide);
    SetCtrlAttribute(panel, slide, ATTR_CONSTANT_NAME, "P_F_INW_0");
    // After the data type is switched to VAL_FLOAT, GetCtrlVal below writes a float.
    SetCtrlAttribute(panel, slide, ATTR_DATA_TYPE, VAL_FLOAT);
    SetCtrlAttribute(panel, slide, ATTR_PRECISION, 0);
    SetCtrlAttribute(panel, slide, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(panel, slide, ATTR_MAX_VALUE, 100.0);
    SetCtrlAttribute(panel, slide, ATTR_DFLT_VALUE, 0.0);
    SetCtrlAttribute(panel, slide, ATTR_FILL_COLOR, 0xFF0000);
    SetCtrlAttribute(panel, slide, ATTR_LABEL_POINT_SIZE, 13);
    SetCtrlAttribute(panel, slide, ATTR_LABEL_LEFT, 93 - 35);
    SetCtrlAttribute(panel, slide, ATTR_WIDTH, 13);
    SetCtrlAttribute(panel, slide, ATTR_HEIGHT, 300);
    // 150 is above the maximum set just before, so it is stored as 100.
    SetCtrlVal(panel, slide, 150.0);
    float v = 0;
    GetCtrlVal(panel, slide, &v);
    EXPECT_EQ(v, 100.0f);
    // DefaultCtrl restores ATTR_DFLT_VALUE, which is 0.
    DefaultCtrl(panel, slide);
    GetCtrlVal(panel, slide, &v);
    EXPECT_EQ(v, 0.0f);
    float max = 0;
    GetCtrlAttribute(panel, slide, ATTR_MAX_VALUE, &max);
    EXPECT_EQ(max, 100.0f);
    int labelVisible = 0, labelLeft = 0;
    GetCtrlAttribute(panel, slide, ATTR_LABEL_VISIBLE, &labelVisible);
    GetCtrlAttribute(panel, slide, ATTR_LABEL_LEFT, &labelLeft);
    EXPECT_EQ(labelVisible, 1);
    // 58 is the value 93 - 35 that was set above, read back unchanged.
    EXPECT_EQ(labelLeft, 58);
    GetCtrlAttribute(panel, toggle, ATTR_LABEL_VISIBLE, &labelVisible);
    EXPECT_EQ(labelVisible, 0);

    SetCtrlAttribute(panel, toggle, ATTR_ON_TEXT, "OFF/ON");
    SetCtrlAttribute(panel, toggle, ATTR_ON_COLOR, 0x64FF00);
    char onText[16] = {};
    int onColor = 0;
    GetCtrlAttribute(panel, toggle, ATTR_ON_TEXT, onText);
    GetCtrlAttribute(panel, toggle, ATTR_ON_COLOR, &onColor);
    EXPECT_STREQ(onText, "OFF/ON");
    EXPECT_EQ(onColor, 0x64FF00);
    // A commit of 1.0 turns the toggle on, and its value reads back as the int 1.
    cvi::headless::commitValue(panel, toggle, 1.0);
    int on = 0;
    GetCtrlVal(panel, toggle, &on);
    EXPECT_EQ(on, 1);

    // After the discard the id is invalid both for reads and for a second DiscardCtrl.
    EXPECT_EQ(DiscardCtrl(panel, slide), 0);
    EXPECT_EQ(GetCtrlVal(panel, slide, &v), UIEControlInvalid);
    EXPECT_EQ(DiscardCtrl(panel, slide), UIEControlInvalid);
    int again = NewCtrl(panel, CTRL_NUMERIC_SLIDE, "Power_0", 55, 93);
    // The new slide gets an id beyond the toggle's, not the freed one; 999 is no control type, so
    // NewCtrl fails.
    EXPECT_GT(again, toggle); // ids are not reused
    EXPECT_EQ(NewCtrl(panel, 999, "", 0, 0), UIEValueInvalid);
}

// The switch loads with a value equal to its ATTR_ON_VALUE of 1, so it starts on; LAMP also starts
// at 1.
TEST_F(Controls, SwitchesHoldTheirOnAndOffValues) {
    int sw = ctrl(panel, "SWITCH");
    int value = -1, onValue = -1;
    GetCtrlVal(panel, sw, &value);
    GetCtrlAttribute(panel, sw, ATTR_ON_VALUE, &onValue);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(onValue, 1);
    char off[8] = {};
    GetCtrlAttribute(panel, sw, ATTR_OFF_TEXT, off);
    EXPECT_STREQ(off, "Off");
    SetCtrlVal(panel, sw, 0);
    GetCtrlVal(panel, sw, &value);
    EXPECT_EQ(value, 0);
    int lamp = ctrl(panel, "LAMP");
    GetCtrlVal(panel, lamp, &value);
    EXPECT_EQ(value, 1);
}

namespace {
// Global list of panel events; the test clears it right before installing the panel callback.
std::vector<int> panelEvents;
int CVICALLBACK recordPanelEvent(int, int event, void*, int, int) {
    panelEvents.push_back(event);
    return 0;
}
// Returns 1 only for key presses, which swallows them; pressKey passes that 1 back to its caller.
int CVICALLBACK swallowKeys(int, int, int event, void*, int, int) {
    return event == EVENT_KEYPRESS ? 1 : 0;
}
} // namespace

// Focus changes, the close box and key presses reach the callbacks the program relies on.
TEST_F(Controls, FocusCloseAndKeyEventsReachTheirCallbacks) {
    int name = ctrl(panel, "NAME");
    int num = ctrl(panel, "INT_NUM");
    InstallCtrlCallback(panel, name, recordEvent, nullptr);
    // Focus to NAME sends it EVENT_GOT_FOCUS; moving on to INT_NUM sends NAME EVENT_LOST_FOCUS,
    // and INT_NUM has no callback yet, so only two events are recorded.
    cvi::headless::moveFocus(panel, name);
    cvi::headless::moveFocus(panel, num);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, EVENT_GOT_FOCUS);
    EXPECT_EQ(seen[1].event, EVENT_LOST_FOCUS);
    EXPECT_EQ(seen[1].control, name);

    int dialog = LoadPanel(0, "COMCombo.uir", 1);
    panelEvents.clear();
    InstallPanelCallback(dialog, recordPanelEvent, nullptr);
    // The dialog is displayed last, so it is the active one; activating panel then takes focus
    // from the dialog before its close box is used, and the order of the two events is checked.
    DisplayPanel(panel);
    DisplayPanel(dialog);
    cvi::headless::activatePanel(panel); // the user clicks the other window
    cvi::headless::closePanel(dialog);
    EXPECT_EQ(panelEvents, (std::vector<int>{EVENT_LOST_FOCUS, EVENT_CLOSE}));

    // A callback that returns 1 swallows the key; without one the key goes on.
    InstallCtrlCallback(panel, num, swallowKeys, nullptr);
    // A key code may carry modifier bits ORed in; the swallowing callback makes pressKey return 1.
    EXPECT_EQ(cvi::headless::pressKey(panel, num, VAL_ENTER_VKEY | VAL_SHIFT_MODIFIER), 1);
    // NAME's recordEvent returns 0, so the key is not swallowed but is still recorded with its
    // code as data1.
    EXPECT_EQ(cvi::headless::pressKey(panel, name, 'a'), 0);
    EXPECT_EQ(seen.back().event, EVENT_KEYPRESS);
    EXPECT_EQ(seen.back().data1, 'a');
}
