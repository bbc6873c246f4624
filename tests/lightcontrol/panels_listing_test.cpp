// The panel files the program carries, checked control by control against the listing the engine
// relies on: constant names in panel order, kinds, labels, values, data types, ranges, steps,
// visibility, on/off texts, ring items, titles and sizes, the rectangles that other modules lay
// child panels or run-time controls over, and the menu bars.

#include "panels_runtime.h"

#include "cvi/frontend.h"
#include "cvi/panelstore.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int TXT = CTRL_TEXT_MSG, STR = CTRL_STRING, BOX = CTRL_TEXT_BOX, NUM = CTRL_NUMERIC,
              SLD = CTRL_NUMERIC_SLIDE, BTN = CTRL_COMMAND_BUTTON, TGL = CTRL_TOGGLE_BUTTON,
              CHK = CTRL_CHECK_BOX, SW = CTRL_BINARY_SWITCH, RNG = CTRL_RING, GRF = CTRL_GRAPH,
              LED = CTRL_LED, PH = CTRL_PLACEHOLDER;
constexpr int I = VAL_INTEGER, U = VAL_UNSIGNED_INTEGER, US = VAL_UNSIGNED_SHORT_INTEGER, F = VAL_FLOAT,
              D = VAL_DOUBLE, S = VAL_STRING;

// Holds a minimum and maximum that are compared with EXPECT_EQ against a control's minValue and
// maxValue, or against a graph axis. Every bound listed here is a whole number or FLT_MAX, which a
// double holds exactly.
struct Range {
    double min, max;
};
// INT_MIN and INT_MAX convert to double without rounding, so an integer control whose range was
// left at its type's full span compares equal to this.
constexpr Range INT_RANGE{INT_MIN, INT_MAX};
constexpr Range TO_INT_MAX{0, INT_MAX};
// The data type's whole range: no range was set.
constexpr Range UNBOUNDED{-FLT_MAX, FLT_MAX};

// The fields are in the same order as ControlState's top, left, height and width. Rows set a Rect
// only for controls whose place matters elsewhere: the placeholders that child panels are laid
// over, and LED_LEFTPIX, where run-time controls are created.
struct Rect {
    int top, left, height, width;
};

// One control as listed. A null label means none is shown; a null value means the kind's empty
// start (empty text, or no item of a ring selected).
struct Row {
    // Must equal the control's constantName. The rows are also lined up against the panel's
    // controls by these names, in order.
    const char* name;
    // Compared with the control's style. A ring (RNG) additionally gets its items and selection
    // checked, and a binary switch (SW) gets its Off and On texts checked.
    int kind;
    // When set, it must match c.label exactly, including the two-underscore shortcut mark, and the
    // label must be visible. When null, only the label's visibility is checked, so a hidden label
    // may still carry text.
    const char* label = nullptr;
    // For kinds that hold a number this text goes through std::stod, so it must be numeric there:
    // "5" on a ring means the selected item's number is 5. For text kinds it is compared as is, so
    // " " means a single space.
    const char* value = nullptr;
    // For example, G_D_INQ_1 is a ring listed with I, where defaultType would also give
    // VAL_INTEGER, while PORTCOMBO is listed with S, which makes it a ring of text items.
    int type = 0; // numeric kinds and rings; 0 for the kinds whose type is fixed
    // Left empty, the control's minimum and maximum are not checked at all.
    std::optional<Range> range{};
    // Compared with EXPECT_FLOAT_EQ, so a step such as 0.1 matches the stored increment within a
    // few units in the last place rather than exactly.
    double step = 0; // 0: not listed
    // Checked as c.visible == !hidden, so every row without this flag requires a visible control.
    bool hidden = false;
    // Split at '|' into the off text and then the on text. "OFF All|ON All" expects off "OFF All"
    // and on "ON All".
    const char* offOn = nullptr; // "OFF|ON"
    // Each entry is label=value. For a ring of text items the value is the item's text; otherwise
    // it is the item's number truncated to an int. A null here means the ring must have no items.
    const char* items = nullptr; // "X1=1|X2=2"
    std::optional<Rect> rect{};
    // Defaults to the empty string rather than null, so every row that names no callback requires
    // the control to have an empty callback name.
    const char* callback = "";
    // Each axis is checked only when set: graph X against VAL_XAXIS and graph Y against
    // VAL_LEFT_YAXIS.
    std::optional<Range> xAxis{}, yAxis{}; // graphs
};

// Describes one panel of one file: its panel-level properties and the expected sequence of its
// non-frame controls.
struct PanelListing {
    // The file is loaded under this spelling and also fully upper-cased and lower-cased.
    const char* file;
    // Panel index within the file, passed to the loader. It starts at 1, and GraphUI.uir is listed
    // with both 1 and 2.
    int number;
    // Compared with the panel's own constantName, for example PANELCOMBO or PANELGRAPH.
    const char* name;
    const char* title;
    // Height comes first and width second, matching the panel snapshot's fields. The checks use
    // exact equality.
    int height, width;
    std::vector<Row> rows; // every control but frames, in panel order
    int frames = -1;       // how many frames; -1 when any number will do
};

// Both COMCombo.uir panel 1 and GraphUI.uir panel 1 list exactly these three rows, so one table
// serves both. PORTCOMBO has neither items nor a value, so the ring must be empty with
// selectedIndex -1.
const Row portRows[] = {
    {.name = "EXIT_BUTTON", .kind = BTN, .label = "__Exit", .callback = "ExitCallBak"},
    {.name = "PORTCOMBO", .kind = RNG, .label = "Select COM port", .type = S},
    {.name = "CONNECT_STATUS", .kind = TXT, .value = " "},
};

// The six sensor gain items. The rings that list them start with value "5", which must be the item
// whose number is 5, that is the one labelled X48.
const char* const gains = "X1=1|X2=2|X4=3|X8=4|X48=5|X96=6";

// clang-format off
const std::vector<PanelListing>& listings() {
    // Built once on first call as a function-local static and handed out by reference. Tests only
    // read it.
    static const std::vector<PanelListing> all = {
        {"GetProduct.uir", 1, "PANEL", "Untitled Panel", 383, 329,
         {
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{201, 37, 162, 256}},
             {.name = "SAVE_LOAD", .kind = BTN, .label = "Save Configuration and Reload"},
             {.name = "V_D_OUO_2", .kind = CHK, .label = "Include PhotoSensor", .value = "0"},
             {.name = "V_S_IN2", .kind = STR, .value = "2", .hidden = true},
             {.name = "TEXTMSG", .kind = TXT, .value = "Configration Hardware"},
         }},
        {"GetProductIn.uir", 1, "PANEL", "Configuration", 283, 322,
         {
             {.name = "SAVE2_LOAD", .kind = BTN, .label = "Save Configuration and Reload"},
             {.name = "V_D_OUO_2", .kind = CHK, .label = "Include PhotoSensor", .value = "0"},
             {.name = "COM_POWER", .kind = RNG, .label = "Select COM port", .type = S},
             {.name = "V_S_IN2", .kind = STR, .value = "2", .hidden = true},
             {.name = "TEXTMSG", .kind = TXT, .value = "Configration Hardware"},
         }},
        {"Morrowick.uir", 1, "PANEL", "Untitled Panel", 509, 1035,
         {
             {.name = "TIME", .kind = NUM, .value = "1000", .type = I, .range = TO_INT_MAX, .hidden = true},
             {.name = "LED_LEFTPIX", .kind = TXT, .value = "Led Left", .hidden = true, .rect = Rect{75, 10, 32, 64}},
             {.name = "RESIZE_V_920", .kind = SW, .value = "1", .hidden = true},
             {.name = "D_S_OUT_0", .kind = STR, .label = "DAC"},
             {.name = "Z_D_INQ", .kind = SW, .value = "0", .hidden = true},
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{354, 99, 130, 180}},
             {.name = "D_S_OUT", .kind = STR, .hidden = true},
             {.name = "G_D_INQ_1", .kind = RNG, .label = "Sensor Gain", .value = "5", .type = I, .items = gains},
             {.name = "G_D_INQ_0", .kind = NUM, .value = "1", .type = I, .range = INT_RANGE, .hidden = true},
             {.name = "LGFILD_1_2_0", .kind = SW, .label = "Data Log", .value = "0"},
             {.name = "Y_S_INL", .kind = STR, .label = "Y SEND", .value = "0", .hidden = true},
             {.name = "GRAPHUI_0_1", .kind = PH, .rect = Rect{37, 288, 460, 744}},
             {.name = "Y_D_OUT_0", .kind = LED, .label = "PC Control", .value = "1"},
             {.name = "D_D_OUT_1", .kind = NUM, .label = "Light Sensor", .value = "0", .type = US, .range = Range{0, 65534}},
         }},
        {"Morrowick-QELD.UIR", 1, "PANEL", "Untitled Panel", 509, 1035,
         {
             {.name = "TIME", .kind = NUM, .value = "1000", .type = I, .range = TO_INT_MAX, .hidden = true},
             {.name = "LED_LEFTPIX", .kind = TXT, .value = "Led Left", .hidden = true, .rect = Rect{31, 7, 32, 64}},
             {.name = "RESIZE_V_920", .kind = SW, .value = "1", .hidden = true},
             {.name = "D_S_OUT_0", .kind = STR, .label = "DAC"},
             {.name = "D_S_OUT_1", .kind = STR, .label = "Light Sensor"},
             {.name = "Z_D_INQ", .kind = SW, .value = "0", .hidden = true},
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{345, 99, 154, 184}},
             {.name = "D_S_OUT", .kind = STR, .hidden = true},
             {.name = "G_D_INQ_1", .kind = RNG, .label = "Sensor Gain", .value = "5", .type = I, .items = gains},
             {.name = "G_D_INQ_0", .kind = NUM, .value = "1", .type = I, .range = INT_RANGE, .hidden = true},
             {.name = "LGFILD_1_2_0", .kind = SW, .label = "Data Log", .value = "0"},
             {.name = "Y_S_INR", .kind = STR, .value = "0", .hidden = true},
             {.name = "GRAPHUI_0_1", .kind = PH, .rect = Rect{43, 288, 460, 744}},
             {.name = "Y_D_OUT_0", .kind = LED, .label = "PC Control", .value = "1"},
         }},
        {"DINAMIC_LEDS.uir", 1, "PANEL", "Untitled Panel", 583, 206,
         {
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{435, 14, 130, 180}},
             {.name = "LED_LEFTPIX", .kind = TXT, .value = "Text Message", .hidden = true, .rect = Rect{55, 14, 37, 180}},
         }},
        {"Sindervale.UIR", 1, "PANEL", "SINDERVALE", 656, 1066,
         {
             {.name = "I_D_INR_2", .kind = SLD, .label = "LED 1", .value = "0", .type = U, .range = Range{0, 100}},
             {.name = "I_D_INR_1", .kind = SLD, .value = "0", .type = U, .range = Range{0, 100}},
             {.name = "I_D_INR_0", .kind = SLD, .label = "LED 0", .value = "0", .type = F, .range = Range{0, 100}},
             {.name = "TIME", .kind = NUM, .value = "0", .type = I, .range = TO_INT_MAX, .hidden = true},
             {.name = "LG_FILD_1_2_0", .kind = SW, .label = "Log file", .value = "0", .hidden = true},
             {.name = "1_I_D_INR_2", .kind = TGL, .value = "0", .offOn = "OFF|ON"},
             {.name = "1_I_D_INR_1", .kind = TGL, .value = "0", .offOn = "OFF|ON"},
             {.name = "2_ALL", .kind = TGL, .value = "0", .offOn = "OFF All|ON All"},
             {.name = "1_I_D_INR_0", .kind = TGL, .value = "0", .offOn = "OFF|ON"},
             {.name = "COMMANDBUTTON", .kind = BTN, .label = "__OK", .hidden = true},
             {.name = "TOGGLEBUTTON", .kind = TGL, .value = "0", .offOn = "OFF|ON"},
             {.name = "COMMANDBUTTON_2", .kind = BTN, .label = "__OK", .hidden = true},
             {.name = "NUMERICSLIDE", .kind = SLD, .value = "0", .type = D, .range = Range{-10, 10}},
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{499, 112, 100, 200}},
         }},
        {"DOLMARIN.UIR", 1, "PANEL", "Untitled Panel", 564, 247,
         {
             {.name = "TIME", .kind = NUM, .value = "0", .type = I, .range = TO_INT_MAX, .hidden = true},
             {.name = "O_F_IN0_5", .kind = NUM, .label = "Sync. Delay", .value = "0", .type = F, .range = Range{0, 6}, .step = 0.1},
             {.name = "O_F_IN0_0", .kind = NUM, .label = "Pulse Durration (uS)", .value = "4", .type = F, .range = Range{1, 30000}, .step = 0.5},
             {.name = "O_D_IN0_1", .kind = NUM, .label = "Pulse Interval (uS)", .value = "996", .type = I, .range = Range{10, 100000}, .step = 10},
             {.name = "9_STOPCOMAND", .kind = BTN, .label = "Stop"},
             {.name = "4_O", .kind = BTN, .label = "Start"},
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{399, 33, 154, 184}},
             {.name = "O_D_IN0_2", .kind = NUM, .label = "Number of Pulses", .value = "-1", .type = I, .range = Range{-1, INT_MAX}},
             {.name = "5_O_F_IN0_5", .kind = NUM, .label = "maping IN", .value = "10", .type = F, .range = UNBOUNDED, .hidden = true},
             {.name = "5_O_F_IN0_0", .kind = NUM, .label = "maping IN", .value = "10", .type = F, .range = UNBOUNDED, .hidden = true},
             {.name = "5_O_F_IN0_1", .kind = NUM, .label = "OffMaping", .value = "1", .type = F, .range = UNBOUNDED, .hidden = true},
             {.name = "STOPCOMAND", .kind = STR, .label = "StopCommand", .value = "O:0", .hidden = true},
             {.name = "O_D_IN0_6", .kind = CHK, .label = "Sync. Invert", .value = "0"},
             {.name = "O_D_IN0_3", .kind = CHK, .label = "Trigger", .value = "0"},
             {.name = "O_D_IN0_4", .kind = CHK, .label = "Pulse Invert", .value = "0"},
             {.name = "B_OUD_0", .kind = STR, .label = "_B_OUD_0", .value = "ON=4_O;OFF=9_STOPCOMAND;", .hidden = true},
             {.name = "J_D_ONE", .kind = STR, .label = "J ON LOAD", .value = ";4;O_D_IN0_6;5;O_D_IN0_4;", .hidden = true},
             {.name = "TEXTMSG", .kind = TXT, .value = " Sync Out "},
         }},
        {"MAINUISPECTRA.UIR", 1, "PANEL", "Untitled Panel", 984, 1752,
         {
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{803, 1250, 130, 180}},
             {.name = "GRAPH_SPC", .kind = PH, .rect = Rect{20, 38, 607, 1707}},
             {.name = "D_S_OUT_0", .kind = STR, .label = "FOR_ANME", .hidden = true},
             {.name = "SPC_2", .kind = BTN, .label = "Take BackGround"},
             {.name = "SPC_1", .kind = BTN, .label = "Take Graph"},
             {.name = "SPC_DRK1", .kind = CHK, .label = "DarkCorrect", .value = "1"},
             {.name = "SPC_DTCT1", .kind = CHK, .label = "DetectorNonlinearity", .value = "1"},
             {.name = "SPC_INT_TIM1", .kind = NUM, .label = "IntegrationTime(msec)", .value = "0", .type = I, .range = TO_INT_MAX, .step = 100},
             {.name = "SPC_BXWDITH1", .kind = NUM, .label = "BoxWidth", .value = "1", .type = I, .range = Range{1, 20}},
             {.name = "SPC_SCN_AVRG1", .kind = NUM, .label = " ScanToAvarage", .value = "1", .type = I, .range = Range{1, 20}},
             {.name = "SPC_DRK0", .kind = CHK, .label = "DarkCorrect", .value = "1"},
             {.name = "SPC_DTCT0", .kind = CHK, .label = "DetectorNonlinearity", .value = "1"},
             {.name = "SPC_INT_TIM0", .kind = NUM, .label = "IntegrationTime(msec)", .value = "0", .type = I, .range = TO_INT_MAX, .step = 100},
             {.name = "SPC_BXWDITH0", .kind = NUM, .label = "BoxWidth", .value = "1", .type = I, .range = Range{1, 20}},
             {.name = "SPC_SCN_AVRG0", .kind = NUM, .label = " ScanToAvarage", .value = "1", .type = I, .range = Range{1, 20}},
             {.name = "6_P_D_INQ_0", .kind = NUM, .label = "LED Power", .value = "0", .type = I, .range = Range{0, 100}},
             {.name = "SPC_SYCL", .kind = NUM, .label = "Sycle number", .value = "1", .type = I, .range = Range{1, 1000}},
             {.name = "6_P_D_INQ_1", .kind = NUM, .label = "LED Power", .value = "0", .type = I, .range = Range{0, 100}},
             {.name = "P_D_INQ_0", .kind = NUM, .label = "HIDE LED0", .value = "0", .type = I, .range = Range{0, 4095}, .hidden = true},
             {.name = "P_D_INQ_1", .kind = NUM, .label = "HIDE LED1", .value = "0", .type = I, .range = Range{0, 4095}, .hidden = true},
             {.name = "SPC_PREF", .kind = STR, .label = "PrefixFileName"},
             {.name = "SPC_1SAVE_FILE", .kind = CHK, .label = "Save to File", .value = "0", .hidden = true},
             {.name = "SPC_TIMEBT", .kind = NUM, .label = "TImeBetween(ms)", .value = "10", .type = I, .range = Range{1, 10000}, .step = 10},
             {.name = "SPC_WORKON_1", .kind = CHK, .label = "Last Group/Selected Files", .value = "1"},
             {.name = "SPC_WAVELENGTH_1", .kind = NUM, .label = "Wavelength", .value = "500", .type = I, .range = Range{200, 1000}},
             {.name = "SPC_WIDTHW_1", .kind = NUM, .label = "FWHM", .value = "10", .type = I, .range = Range{5, 500}},
             {.name = "SPC_CALCULATE_1", .kind = BTN, .label = "Calculate"},
             {.name = "B_OUD_0", .kind = STR, .value = "ON=SPC_1;SPC_2;6_P_D_INQ_1;6_P_D_INQ_0;OFF=;", .hidden = true},
             {.name = "SPC_WORKON_0", .kind = CHK, .label = "Last Group/Selected Files", .value = "0"},
             {.name = "SPC_WAVELENGTH_0", .kind = NUM, .label = "Wavelength", .value = "500", .type = I, .range = Range{200, 1000}},
             {.name = "SPC_WIDTHW_0", .kind = NUM, .label = "FWHM", .value = "10", .type = I, .range = Range{5, 500}},
             {.name = "SPC_CALCULATE_0", .kind = BTN, .label = "Calculate"},
             {.name = "TEXTMSG_2", .kind = TXT, .value = "  LED   0  "},
             {.name = "TEXTMSG_3", .kind = TXT, .value = "  LED  1  "},
             {.name = "TEXTMSG_4", .kind = TXT, .value = "Aritmetic  LED   0  "},
             {.name = "TEXTMSG_5", .kind = TXT, .value = "Aritmetic  LED   1"},
             {.name = "TEXTMSG_6", .kind = TXT, .value = "Work Options"},
         },
         5},
        {"TESTOPTIONS.UIR", 1, "PANEL", "Untitled Panel", 500, 406,
         {
             {.name = "PORTCOMBOUI", .kind = PH, .rect = Rect{337, 48, 130, 180}},
             {.name = "LED_LEFTPIX", .kind = TXT, .value = "Text Message", .hidden = true, .rect = Rect{30, 62, 37, 180}},
             {.name = "W_D_AL0_0", .kind = NUM, .label = "TImeSend  ( ms)", .value = "100", .type = I, .range = TO_INT_MAX},
             {.name = "1_W_D_AL0_0", .kind = TGL, .label = "Send W", .value = "0", .offOn = "STOP|SEND"},
         }},
        {"COMCombo.uir", 1, "PANEL", " ", 130, 180, {portRows[0], portRows[1], portRows[2]}},
        {"GraphUI.uir", 1, "PANELCOMBO", " ", 130, 180, {portRows[0], portRows[1], portRows[2]}},
        {"GraphUI.uir", 2, "PANELGRAPH", "Untitled Panel", 456, 740,
         {
             {.name = "GRAPH1", .kind = GRF, .label = "AAA", .xAxis = Range{0, 100}, .yAxis = Range{0, 100}},
             {.name = "TIME_GRAPH", .kind = NUM, .label = "X Scale Min.", .value = "10", .type = I, .range = Range{1, 120}},
             {.name = "CLEAR_GRAPH", .kind = BTN, .label = "Clear Chart"},
             {.name = "RUN_STOP_GRAPH", .kind = TGL, .value = "0", .offOn = "Graph OFF|Graph ON"},
             {.name = "AUTO_SCAL", .kind = CHK, .label = "Y Axis Auto", .value = "1"},
         }},
        {"GraphSpectrum.uir", 1, "PANEL", "Untitled Panel", 583, 1698,
         {
             {.name = "GRAPH1", .kind = GRF, .label = "AAA", .xAxis = Range{300, 700}, .yAxis = Range{0, 100}},
             {.name = "CLEAR_GRAPH", .kind = BTN, .label = "Clear Chart"},
             {.name = "AUTO_SCAL", .kind = CHK, .label = "Axis Auto", .value = "1"},
             {.name = "4_P", .kind = STR, .hidden = true},
             {.name = "GRAPH_ADD_FILE", .kind = BTN, .label = "Add File"},
         }},
        {"DebugFile.uir", 1, "PANEL", "Untitled Panel", 500, 616,
         {
             {.name = "3_ALL_OUT", .kind = BOX, .label = "Output"},
             {.name = "EXIT_PAGE", .kind = BTN, .label = "Close"},
             {.name = "DEBUG_OPT", .kind = NUM, .label = "OptDebug", .value = "0", .type = I, .range = Range{INT_MIN, 20}},
             {.name = "COMMANDSEND", .kind = STR, .label = "Command:"},
             {.name = "9_COMMANDSEND", .kind = BTN, .label = "Send"},
             {.name = "5O_3_ALL_OUT", .kind = CHK, .label = "Stop Autoscroll", .value = "0"},
         }},
        {"AboutFile.uir", 1, "PANEL", "About Hardware", 145, 278,
         {
             {.name = "V_S_IN1", .kind = STR, .value = "1", .hidden = true},
             {.name = "V_S_OUO_1", .kind = TXT, .value = " "},
             {.name = "V_S_IN0", .kind = STR, .value = "0", .hidden = true},
             {.name = "EXIT_PAGE", .kind = BTN, .label = "__OK"},
             {.name = "QQQQ", .kind = TXT, .value = "Firmware Version"},
             {.name = "TEXTMSG", .kind = TXT, .value = "Product Name"},
             {.name = "V_S_OUO_0", .kind = TXT, .value = " "},
             {.name = "TEXTMSG_3", .kind = TXT, .value = "Tavenholt Ltd."},
         }},
        {"AboutSoft.uir", 1, "PANEL", "About software", 176, 246,
         {
             {.name = "EXIT_PAGE", .kind = BTN, .label = "__OK"},
             {.name = "TEXTMSG", .kind = TXT}, // the maker's line: checked on its own below
             {.name = "TEXTMSG_3", .kind = TXT, .value = "Tavenholt Ltd."},
             {.name = "SET_SOFTNAME", .kind = TXT, .value = "Text Message"},
         }},
    };
    // Panels of the same file appear in index order, and FilesHoldNoFurtherPanels counts these
    // entries per file.
    return all;
}
// clang-format on

struct MenuListing {
    // Like panel files, each menu file is loaded under this spelling and also upper-cased and
    // lower-cased.
    const char* file;
    // Compared with the constantName of the loaded menu bar.
    const char* name;
    // one entry per menu: "MENU1 File" then its items "NAME Text"
    std::vector<std::vector<std::pair<const char*, const char*>>> menus;
};

// Each inner vector describes one menu: its first pair is the menu's constant name and text, and
// the pairs after it are the items in order. A menu with one pair, such as MENU2 "Menu 2", must
// have no items.
const std::vector<MenuListing>& menuListings() {
    static const std::vector<MenuListing> all = {
        {"Morrowick-QELD.UIR",
         "MENUBAR",
         {
             {{"MENU1", "File"}, {"EXIT_ALL", "Exit"}},
             {{"MENU2", "Options"}, {"EXEC_2", "Firmware Update"}},
             {{"MENU3", "About"},
              {"EXEC_1", "Tavenholt WebSite"},
              {"EXEC_3", "Software User Manul"},
              {"EXEC_4", "Hardware User Manul"},
              {"LOAD0_AboutFile", "About Hardware..."},
              {"LOAD0_AboutSoft", "About Software..."}},
         }},
        {"Sindervale.UIR",
         "MENUBAR",
         {
             {{"MENU1", "Menu 1"}, {"ITEM1", "Item 1"}},
             {{"MENU2", "Menu 2"}},
             {{"MENU3", "Menu 3"}, {"ITEM3", "Item 3"}, {"ITEM2", "Item 2"}},
         }},
        {"DOLMARIN.UIR",
         "MENUBAR",
         {
             {{"MENU1", "File"}, {"EXIT_ALL", "Exit"}},
             {{"MENU2", "About"},
              {"EXEC_1", "Tavenholt WebSite"},
              {"EXEC_5", "User Manual"},
              {"LOAD0_AboutFile", "About Hardware..."},
              {"LOAD0_AboutSoft", "About Software..."}},
         }},
        {"AboutFile.uir",
         "MENUBAR",
         {
             {{"File", "File"}, {"EXIT", "Exit"}},
             {{"MENU1", "Help"}, {"ABOUT", "About"}},
         }},
        {"DEFAULTMENU.UIR",
         "MENUBAR",
         {
             {{"MENU1", "File"}, {"EXIT_ALL", "Exit"}},
             {{"MENU2", "Options"}, {"EXEC_2", "Firmware Update"}, {"LOAD0_GetProductIn", "Configuration"}},
             {{"MENU3", "About"},
              {"EXEC_1", "Tavenholt WebSite"},
              {"EXEC_3", "Software User Manual"},
              {"EXEC_4", "Hardware User Manual"},
              {"LOAD0_AboutFile", "About Hardware..."},
              {"LOAD0_AboutSoft", "About Software..."}},
         }},
        {"MENUSINDERVALE.UIR",
         "MENUBAR",
         {
             {{"MENU1", "File"}, {"EXIT_ALL", "Exit"}},
             {{"MENU1_2", "Options"}, {"EXEC_2", "Firmware Update"}},
             {{"MENU2", "About"},
              {"EXEC_1", "Tavenholt WebSite"},
              {"EXEC_3", "Software User Manual"},
              {"EXEC_4", "Hardware User Manual"},
              {"LOAD0_AboutFile", "About Hardware..."},
              {"LOAD0_AboutSoft", "About Software..."}},
         }},
    };
    return all;
}

// The seventeen names the store must hold. DEFAULTMENU.UIR and MENUSINDERVALE.UIR appear only in
// menuListings and have no panel listing, so FilesHoldNoFurtherPanels expects even their panel 1
// to fail to load.
const char* const shippedFiles[] = {
    "GetProduct.uir",  "GetProductIn.uir",   "Morrowick.uir",     "Morrowick-QELD.UIR", "DINAMIC_LEDS.uir",
    "Sindervale.UIR",  "DOLMARIN.UIR",       "MAINUISPECTRA.UIR", "TESTOPTIONS.UIR",    "COMCombo.uir",
    "GraphUI.uir",     "GraphSpectrum.uir",  "DebugFile.uir",     "AboutFile.uir",      "AboutSoft.uir",
    "DEFAULTMENU.UIR", "MENUSINDERVALE.UIR",
};

// A separator at the very end adds no empty part, and an empty text gives no parts at all. An
// empty items field therefore means zero ring items, and "a\nb\n" splits into two lines.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// The lambda takes unsigned char so that bytes above 127 reach toupper as non-negative values,
// which toupper requires.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Same conversion as upper, lowering each character instead; the unsigned char parameter keeps
// bytes above 127 valid for tolower.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The kinds whose value is a number; the others hold a text or nothing.
bool holdsNumber(const cvi::ControlState& c) {
    // The result decides whether expectControl reads the row's value as a number compared with
    // c.number, or as text compared with c.text.
    switch (c.style) {
    case CTRL_NUMERIC:
    case CTRL_NUMERIC_SLIDE:
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX:
    case CTRL_BINARY_SWITCH:
    case CTRL_LED:
        return true;
    case CTRL_RING:
        // A ring of VAL_STRING items, such as PORTCOMBO, is treated as holding no number, so its
        // number and default value go unchecked.
        return c.dataType != VAL_STRING;
    default:
        return false;
    }
}

// Gives the data type a row expects when it lists none. A result of 0 stands for kinds with no
// value, such as buttons, placeholders and graphs, and makes expectControl skip the data type
// check.
int defaultType(int kind) {
    switch (kind) {
    case CTRL_TEXT_MSG:
    case CTRL_STRING:
    case CTRL_TEXT_BOX:
        return VAL_STRING;
    case CTRL_NUMERIC:
    case CTRL_NUMERIC_SLIDE:
        return VAL_DOUBLE;
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX:
    case CTRL_BINARY_SWITCH:
    case CTRL_RING:
    case CTRL_LED:
        return VAL_INTEGER;
    default:
        return 0; // no value
    }
}

// Expects the control already paired with its row by expectPanel. The name check here catches a
// mismatch only if that pairing went wrong.
void expectControl(const Row& row, const cvi::ControlState& c) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(c.constantName, row.name);
    EXPECT_EQ(c.style, row.kind);
    EXPECT_EQ(c.visible, !row.hidden);
    if (row.label != nullptr) {
        EXPECT_EQ(c.label, row.label);
        EXPECT_TRUE(c.labelVisible);
    } else {
        // A control without a listed label may still store label text; it just must not show it.
        EXPECT_FALSE(c.labelVisible) << "label \"" << c.label << "\" shown";
    }
    EXPECT_EQ(c.callbackName, row.callback);

    // A nonzero type in the row wins. Otherwise the kind's default applies: a numeric row without
    // a type expects VAL_DOUBLE.
    const int type = row.type != 0 ? row.type : defaultType(row.kind);
    if (type != 0) {
        EXPECT_EQ(c.dataType, type);
    }
    if (holdsNumber(c)) {
        // A missing value counts as 0, so a toggle or check box listed without a value must start
        // at 0.
        const double value = row.value != nullptr ? std::stod(row.value) : 0.0;
        EXPECT_EQ(c.number, value);
        // Rings are exempt from the default-value check; their starting item is checked through
        // selectedIndex below.
        if (row.kind != RNG) {
            EXPECT_EQ(c.defaultValue, value);
        }
    } else if (row.kind == TXT || row.kind == STR || row.kind == BOX) {
        if (row.value != nullptr) {
            EXPECT_EQ(c.text, row.value);
        } else if (row.kind != TXT) {
            EXPECT_EQ(c.text, "");
        }
    }
    if (row.range) {
        EXPECT_EQ(c.minValue, row.range->min);
        EXPECT_EQ(c.maxValue, row.range->max);
    }
    // A step of 0 means the increment is not listed and is left unchecked.
    if (row.step != 0) {
        EXPECT_FLOAT_EQ(c.increment, row.step);
    }
    // Every binary switch listed here is expected to keep the texts Off and On.
    if (row.kind == SW) {
        EXPECT_EQ(c.offText, "Off");
        EXPECT_EQ(c.onText, "On");
    }
    if (row.offOn != nullptr) {
        const auto texts = split(row.offOn, '|');
        // at() throws std::out_of_range when the text lacks a '|'. GoogleTest then reports a
        // failure instead of reading past the end.
        EXPECT_EQ(c.offText, texts.at(0));
        EXPECT_EQ(c.onText, texts.at(1));
    }
    if (row.kind == RNG) {
        std::vector<std::string> items;
        for (const auto& item : c.items) {
            // Each item is rebuilt as label=value to compare with the listing: a numeric item with
            // number 3.0 becomes, for example, "X4=3", matching the gains entry.
            items.push_back(item.label + "=" +
                            (c.dataType == VAL_STRING ? item.text : std::to_string(int(item.number))));
        }
        EXPECT_EQ(items, split(row.items != nullptr ? row.items : "", '|'));
        // With no listed value, a ring must select its first item, or -1 when it has none.
        if (row.value == nullptr) {
            EXPECT_EQ(c.selectedIndex, c.items.empty() ? -1 : 0);
        } else {
            // This ASSERT returns only from expectControl, so a bad index cannot reach items.at().
            // The remaining rows are still checked.
            ASSERT_GE(c.selectedIndex, 0);
            // The listed value is the selected item's number, not its position: with gains, value
            // "5" selects the item at index 4.
            EXPECT_EQ(c.items.at(c.selectedIndex).number, std::stod(row.value));
        }
    }
    if (row.rect) {
        EXPECT_EQ(c.top, row.rect->top);
        EXPECT_EQ(c.left, row.rect->left);
        EXPECT_EQ(c.height, row.rect->height);
        EXPECT_EQ(c.width, row.rect->width);
    }
    if (row.xAxis) {
        EXPECT_EQ(c.graph.axes[VAL_XAXIS].min, row.xAxis->min);
        EXPECT_EQ(c.graph.axes[VAL_XAXIS].max, row.xAxis->max);
    }
    if (row.yAxis) {
        EXPECT_EQ(c.graph.axes[VAL_LEFT_YAXIS].min, row.yAxis->min);
        EXPECT_EQ(c.graph.axes[VAL_LEFT_YAXIS].max, row.yAxis->max);
    }
}

// Loads a fresh snapshot for each spelling, so a case-insensitive lookup in the store is tested on
// every load.
void expectPanel(const PanelListing& listing, const std::string& fileName) {
    SCOPED_TRACE(fileName + " panel " + std::to_string(listing.number));
    const auto snapshot = panels_test::loadPanelSnapshot(fileName, listing.number);
    // On failure this returns from expectPanel only, and the caller goes on with the next spelling
    // or listing.
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->panel.constantName, listing.name);
    EXPECT_EQ(snapshot->panel.title, listing.title);
    EXPECT_EQ(snapshot->panel.height, listing.height);
    EXPECT_EQ(snapshot->panel.width, listing.width);

    // Frames are counted apart because the rows omit them. Only panels that give a frame count,
    // such as MAINUISPECTRA.UIR with 5, check that count.
    std::vector<const cvi::ControlState*> controls;
    int frames = 0;
    for (const auto& c : snapshot->controls) {
        if (c.style == CTRL_FRAME) {
            ++frames;
        } else {
            controls.push_back(&c);
        }
    }
    if (listing.frames >= 0) {
        EXPECT_EQ(frames, listing.frames);
    }
    std::vector<std::string> names, expectedNames;
    for (const auto* c : controls) {
        names.push_back(c->constantName);
    }
    for (const auto& row : listing.rows) {
        expectedNames.push_back(row.name);
    }
    // Names are compared as whole lists first, so an extra, missing or moved control shows as one
    // diff. Without this ASSERT, the loop below would index listing.rows past its end when the
    // counts differ.
    ASSERT_EQ(names, expectedNames) << "controls or their order differ";
    for (std::size_t i = 0; i < controls.size(); ++i) {
        expectControl(listing.rows[i], *controls[i]);
    }
}

// Both lists are sorted before comparing, so the store may report its files in any order, but the
// names must match this exact spelling and no file may be added or missing.
TEST(ShippedPanels, StoreHoldsExactlyTheSeventeenFilesUnderTheirNames) {
    auto stored = cvi::storedPanelFileNames();
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> expected(std::begin(shippedFiles), std::end(shippedFiles));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
}

// For example, Morrowick-QELD.UIR is also loaded as MORROWICK-QELD.UIR and as morrowick-qeld.uir,
// and each load must match the same listing.
TEST(ShippedPanels, EveryPanelMatchesItsListingByAnyLetterCase) {
    for (const auto& listing : listings()) {
        for (const auto& name : {std::string(listing.file), upper(listing.file), lower(listing.file)}) {
            expectPanel(listing, name);
        }
    }
}

// Counts the listed panels of each file and asks for the next index. GraphUI.uir has two, so panel
// 3 must fail; DEFAULTMENU.UIR has none, so panel 1 must fail.
TEST(ShippedPanels, FilesHoldNoFurtherPanels) {
    for (const char* file : shippedFiles) {
        int panels = 0;
        for (const auto& listing : listings()) {
            panels += std::string(listing.file) == file ? 1 : 0;
        }
        SCOPED_TRACE(file);
        // Parent 0 asks for a top-level panel. A negative result means there is no such panel.
        const int extra = LoadPanel(0, file, panels + 1);
        EXPECT_LT(extra, 0);
        // A panel that did load is discarded so it does not stay open after the failed
        // expectation.
        if (extra > 0) {
            DiscardPanel(extra);
        }
    }
}

TEST(ShippedPanels, AboutSoftwareCarriesATwoLineTextOfItsOwn) {
    const auto snapshot = panels_test::loadPanelSnapshot("AboutSoft.uir", 1);
    ASSERT_TRUE(snapshot.has_value());
    const auto it = std::find_if(snapshot->controls.begin(), snapshot->controls.end(),
                                 [](const cvi::ControlState& c) { return c.constantName == "TEXTMSG"; });
    ASSERT_NE(it, snapshot->controls.end());
    // Splitting at newlines must give exactly two non-empty lines. A single trailing newline still
    // counts as two lines, because split adds no empty part at the end.
    const auto lines = split(it->text, '\n');
    ASSERT_EQ(lines.size(), 2u) << it->text;
    EXPECT_FALSE(lines[0].empty());
    EXPECT_FALSE(lines[1].empty());
    // The maker's web page is a setting, not panel text.
    EXPECT_EQ(it->text.find("http"), std::string::npos);
    EXPECT_EQ(it->text.find("www"), std::string::npos);
}

TEST(ShippedPanels, MenuBarsMatchTheirListingByAnyLetterCase) {
    // LoadMenuBar needs a panel to attach the bar to, so the smallest port panel is loaded as host
    // and discarded at the end.
    const int host = LoadPanel(0, "COMCombo.uir", 1);
    ASSERT_GT(host, 0);
    for (const auto& listing : menuListings()) {
        for (const auto& name : {std::string(listing.file), upper(listing.file), lower(listing.file)}) {
            SCOPED_TRACE(name);
            // Asks for menu bar 1 of the file under the current spelling.
            const int bar = LoadMenuBar(host, name.c_str(), 1);
            ASSERT_GT(bar, 0);
            const auto state = cvi::menuBarSnapshot(bar);
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->constantName, listing.name);
            // Menus and items are flattened into one list of tagged strings, so a single EXPECT_EQ
            // reports any difference in names, texts or order, including an item moved to another
            // menu.
            std::vector<std::string> got, expected;
            for (const auto& menu : state->menus) {
                got.push_back("menu " + menu.constantName + " \"" + menu.text + "\"");
                for (const auto& item : menu.items) {
                    got.push_back("item " + item.constantName + " \"" + item.text + "\"");
                }
            }
            for (const auto& menu : listing.menus) {
                // The first pair of each listed menu is the menu itself; the pairs after it are
                // its items.
                expected.push_back(std::string("menu ") + menu[0].first + " \"" + menu[0].second + "\"");
                for (std::size_t i = 1; i < menu.size(); ++i) {
                    expected.push_back(std::string("item ") + menu[i].first + " \"" + menu[i].second + "\"");
                }
            }
            EXPECT_EQ(got, expected);
            // Each bar is discarded before the next spelling is loaded, so bars do not pile up on
            // the host.
            DiscardMenuBar(bar);
        }
    }
    // The other files carry no menu bar.
    for (const char* file : shippedFiles) {
        // A file counts as having a menu bar if any menu listing names it with this exact
        // spelling.
        const bool listed = std::any_of(menuListings().begin(), menuListings().end(),
                                        [&](const MenuListing& m) { return std::string(m.file) == file; });
        if (!listed) {
            SCOPED_TRACE(file);
            // Loading a menu bar from any other shipped file must fail with a negative result.
            EXPECT_LT(LoadMenuBar(host, file, 1), 0);
        }
    }
    // The host panel is discarded only when every ASSERT above has passed, since a failed ASSERT
    // returns before this line.
    DiscardPanel(host);
}

} // namespace
