#pragma once
// The state of the user-interface model as plain data: what a panel, a control, a menu bar and a
// graph hold. The model keeps its records in these types; a front end receives copies of them
// (snapshots, cvi/frontend.h) and builds its widgets from them alone.
//
// Numbers follow cvi/userint.h: kinds CTRL_*, data types VAL_*, colours 0xRRGGBB, pixels.
// A numeric value (any data type but VAL_STRING) is held as a double, which represents every int,
// unsigned int, unsigned short and float exactly; a text value as a std::string.

#include "cvi/userint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace cvi {

// One value as a front end commits it or as a change record carries it.
using Value = std::variant<std::monostate, double, std::string>;

struct ListItem {
    std::string label;
    double number = 0; // value of a numeric ring
    std::string text;  // value of a ring of VAL_STRING
};

struct AxisState {
    int mode = VAL_MANUAL;
    double min = 0, max = 100; // manual range (kept while autoscaling, restored by nothing)
};

// The points of one plot; immutable once plotted, shared with the front ends.
struct PlotData {
    std::vector<double> x, y;
};

struct PlotState {
    int handle = 0;
    std::shared_ptr<const PlotData> points;
    int plotStyle = VAL_THIN_LINE;
    int pointStyle = VAL_NO_POINT;
    int lineStyle = VAL_SOLID;
    int pointFrequency = 1;
    int color = VAL_RED;    // ATTR_TRACE_COLOR
    std::string legendText; // ATTR_PLOT_LG_TEXT
};

struct CursorState {
    int mode = VAL_FREE_FORM; // ATTR_CURSOR_MODE
};

struct GraphState {
    AxisState axes[3];                // VAL_XAXIS, VAL_LEFT_YAXIS, VAL_RIGHT_YAXIS
    std::vector<PlotState> plots;     // in plotting order
    int xFormat = VAL_DECIMAL_FORMAT; // ATTR_XFORMAT
    double xAxisOffset = 0;           // ATTR_XAXIS_OFFSET
    int enableZoomAndPan = 0;         // ATTR_ENABLE_ZOOM_AND_PAN
    int legendVisibleItems = 0;       // ATTR_LEGEND_NUM_VISIBLE_ITEMS; 0 = no legend
    int numCursors = 0;               // ATTR_NUM_CURSORS
    std::vector<CursorState> cursors; // numCursors entries
    int nextPlotHandle = 1;
};

struct ControlState {
    int id = 0;
    std::string constantName;
    int style = CTRL_NUMERIC;
    int top = 0, left = 0, height = 0, width = 0;
    bool dimmed = false;
    bool visible = true;

    std::string label;
    bool labelVisible = false;
    int labelTop = 0, labelLeft = 0;
    int labelColor = VAL_BLACK;
    int labelPointSize = 13;

    int textColor = VAL_BLACK;
    int textPointSize = 13;
    int fillColor = VAL_LT_GRAY;
    int onColor = VAL_GREEN, offColor = VAL_GRAY;
    std::string onText, offText;
    int onTextPointSize = 13, offTextPointSize = 13;

    int dataType = VAL_DOUBLE;
    double minValue = 0, maxValue = 0, increment = 1, defaultValue = 0;
    double onValue = 1, offValue = 0;
    int precision = 2;
    std::string defaultText; // default of a VAL_STRING control

    double number = 0; // value of a numeric control (and of toggles, check boxes, switches, LEDs)
    std::string text;  // value of a VAL_STRING control, text message or text box

    std::vector<ListItem> items; // rings
    int selectedIndex = -1;      // rings; -1 = no item

    int firstVisibleLine = 0; // text boxes

    CtrlCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
    std::string callbackName; // the name a panel file bound, resolved when the event comes
    int shortcutKey = 0;      // ATTR_SHORTCUT_KEY

    GraphState graph; // graphs
};

struct PanelState {
    int handle = 0;
    int parent = 0;
    std::string constantName;
    std::string title;
    int top = 0, left = 0, height = 0, width = 0;
    bool visible = false;
    int scaleContentsOnResize = 0;
    int closeControl = 0; // ATTR_CLOSE_CTRL
    int menuBar = 0;
    PanelCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
    std::vector<int> controlOrder; // control ids in panel order
    std::vector<int> children;     // child panels from bottom to top: loading order, a displayed one on top
};

struct MenuItemState {
    int id = 0;
    std::string constantName;
    std::string text;
    MenuCallbackPtr callback = nullptr;
    void* callbackData = nullptr;
};

struct MenuState {
    int id = 0;
    std::string constantName;
    std::string text;
    std::vector<MenuItemState> items;
};

struct MenuBarState {
    int handle = 0;
    int panel = 0;
    std::string constantName;
    std::vector<MenuState> menus;
};

} // namespace cvi
