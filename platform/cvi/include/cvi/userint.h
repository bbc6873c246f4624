#pragma once
// The user-interface library: panels, controls, menu bars, graphs, popups and the event loop.
//
// Panel handles, control ids, menu-bar handles, menu and item ids and plot handles are ints of 1 or
// more; 0 means "none". Every call returns 0 (or a handle, count or answer where it says so) on
// success and one of the negative UIE* codes below on failure.
//
// Threads: the model behind these calls has its own lock. Value, attribute, list, graph and plot
// calls and the popups may be called from any thread and never wait for the window system.
// Callbacks run only on the user-interface thread (the thread that called InitCVIRTEEx), inside
// RunUserInterface, ProcessSystemEvents or while a popup waits; no model lock is held while a
// callback runs, so a callback may call anything here. A value or attribute set by the program
// never runs a callback. RunUserInterface, ProcessSystemEvents, QuitUserInterface and the loading,
// displaying and discarding of panels and menu bars belong to the user-interface thread
// (ProcessSystemEvents called elsewhere does nothing).
//
// Variadic calls (SetCtrlVal, SetCtrlAttribute, SetPanelAttribute, SetPlotAttribute,
// SetCursorAttribute, InsertListItem) take the value in its own type after the usual argument
// promotions: int for VAL_INTEGER and VAL_UNSIGNED_SHORT_INTEGER, unsigned int for
// VAL_UNSIGNED_INTEGER, double for VAL_FLOAT and VAL_DOUBLE, const char* for VAL_STRING.
// A value attribute (minimum, maximum, increment, default, on and off value) and a control's value
// take the control's data type; every other attribute has the fixed type given below.
// The Get* calls write that same type through the pointer (a float for VAL_FLOAT, an unsigned
// short for VAL_UNSIGNED_SHORT_INTEGER, a NUL-terminated text for VAL_STRING and string
// attributes: the caller's buffer must hold it; the *_LENGTH attributes give the length first).

#include <cstddef>

#define CVICALLBACK

// ---- error codes (all negative) --------------------------------------------------------------
enum {
    UIEPanelInvalid = -2,         // no panel with that handle
    UIEControlInvalid = -3,       // no control with that id on the panel
    UIEAttributeInvalid = -4,     // attribute unknown, or not one of this panel's, control's or menu's
    UIEValueInvalid = -5,         // value of the wrong kind, or a control that holds no value
    UIEFileNotFound = -6,         // no stored panel file has that name
    UIEResourceNotFound = -7,     // the file has no panel or menu bar of that number
    UIEMenuBarInvalid = -8,       // no menu bar with that handle
    UIEMenuItemInvalid = -9,      // no menu or item with that id in the menu bar
    UIEIndexOutOfRange = -10,     // list index outside the list, or an empty list
    UIEPlotInvalid = -11,         // no plot with that handle on the graph, or not a graph control
    UIENullPointer = -12,         // a required pointer argument is null
    UIENotInitialised = -13,      // InitCVIRTEEx has not run
    UIEItemNotFound = -14,        // a ring holds no item of the value given
    UIEPathTooLong = -15,         // the chosen path does not fit MAX_PATHNAME_LEN
    UIEWrongThread = -16,         // a user-interface-thread call made from another thread
    UIEControlNotAvailable = -17, // user input to a dimmed or hidden control, which a user cannot reach
};

// ---- events ------------------------------------------------------------------------------------
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,     // the user completed a change of value, or pressed a button
    EVENT_KEYPRESS = 7,   // eventData1 = key code; a callback result other than 0 swallows the key
    EVENT_GOT_FOCUS = 8,  // a control (or, to a panel callback, the panel) got the input focus
    EVENT_LOST_FOCUS = 9, // a control (or, to a panel callback, the panel) lost the input focus
    EVENT_CLOSE = 11,     // the panel's close box, or a termination request from the system
};

// ---- callbacks -----------------------------------------------------------------------------------
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, void* callbackData, int eventData1,
                               int eventData2);
typedef int (*PanelCallbackPtr)(int panel, int event, void* callbackData, int eventData1, int eventData2);
typedef void (*MenuCallbackPtr)(int menuBar, int menuItem, void* callbackData, int panel);

// ---- control kinds (ATTR_CTRL_STYLE, NewCtrl) ----------------------------------------------------
enum {
    CTRL_TEXT_MSG = 1,       // text, no label
    CTRL_STRING = 2,         // single-line text
    CTRL_TEXT_BOX = 3,       // multi-line text; SetCtrlVal appends
    CTRL_NUMERIC = 4,        // number with increment arrows
    CTRL_NUMERIC_SLIDE = 5,  // vertical slide
    CTRL_COMMAND_BUTTON = 6, // no value; commit only
    CTRL_TOGGLE_BUTTON = 7,  // 0 or 1, on text and off text
    CTRL_CHECK_BOX = 8,      // 0 or 1
    CTRL_BINARY_SWITCH = 9,  // off value or on value, texts "Off" and "On"
    CTRL_RING = 10,          // value of the selected (label, value) item
    CTRL_GRAPH = 11,         // plots
    CTRL_LED = 12,           // 0 or 1, round indicator
    CTRL_PLACEHOLDER = 13,   // decoration that only marks a rectangle
    CTRL_FRAME = 14,         // plain decoration
};

// ---- data types (ATTR_DATA_TYPE) -----------------------------------------------------------------
enum {
    VAL_INTEGER = 1,                // int
    VAL_UNSIGNED_INTEGER = 2,       // unsigned int
    VAL_UNSIGNED_SHORT_INTEGER = 3, // unsigned short
    VAL_FLOAT = 4,                  // float
    VAL_DOUBLE = 5,                 // double
    VAL_STRING = 6,                 // NUL-terminated text
};

// ---- attributes ------------------------------------------------------------------------------
// Type after each: int unless noted; "value" = the control's data type.
enum {
    // panels and controls
    ATTR_TITLE = 2001,                     // panel: const char*
    ATTR_TOP = 2002,                       // panel or control, pixels; a panel also takes VAL_AUTO_CENTER
    ATTR_LEFT = 2003,                      // panel or control, pixels; a panel also takes VAL_AUTO_CENTER
    ATTR_HEIGHT = 2004,                    // panel (client area) or control, pixels
    ATTR_WIDTH = 2005,                     // panel (client area) or control, pixels
    ATTR_VISIBLE = 2006,                   // panel (setting it displays or hides) or control, 0/1
    ATTR_DIMMED = 2007,                    // control, 0/1
    ATTR_CONSTANT_NAME = 2008,             // panel, control, menu or item: const char*
    ATTR_CONSTANT_NAME_LENGTH = 2009,      // read only: length of the constant name
    ATTR_CALLBACK_FUNCTION_POINTER = 2010, // panel: PanelCallbackPtr; control: CtrlCallbackPtr
    ATTR_CALLBACK_DATA = 2011,             // panel or control: void*
    // panels
    ATTR_PANEL_FIRST_CTRL = 2020,        // read only: first control in panel order, 0 = none
    ATTR_PANEL_PARENT = 2021,            // read only: parent panel, 0 = top level
    ATTR_PANEL_MENU_BAR = 2022,          // read only: menu bar loaded onto the panel, 0 = none
    ATTR_TITLE_LENGTH = 2023,            // read only: length of the title
    ATTR_SCALE_CONTENTS_ON_RESIZE = 618, // 0/1: a new panel size scales the controls with it (default 0)
    ATTR_CLOSE_CTRL = 2024,              // control id, 0 = none: the Esc key on the panel commits it
    // controls
    ATTR_NEXT_CTRL = 2030,         // read only: next control in panel order, 0 = last
    ATTR_CTRL_STYLE = 2031,        // read only: CTRL_* kind
    ATTR_LABEL_TEXT = 2032,        // const char*
    ATTR_LABEL_TEXT_LENGTH = 2033, // read only
    ATTR_LABEL_VISIBLE = 2034,     // 0/1
    ATTR_LABEL_TOP = 2035,         // pixels in the panel; moves with the control
    ATTR_LABEL_LEFT = 2036,        // pixels in the panel; moves with the control
    ATTR_LABEL_COLOR = 674,        // 0xRRGGBB; the port ring turns red through it
    ATTR_LABEL_POINT_SIZE = 2037,  // label text size
    ATTR_TEXT_COLOR = 690,         // 0xRRGGBB, colour of the control's text
    ATTR_TEXT_POINT_SIZE = 2038,   // size of the control's text
    ATTR_FILL_COLOR = 2039,        // 0xRRGGBB, slide fill
    ATTR_ON_COLOR = 2040,          // 0xRRGGBB, toggle button or LED when on
    ATTR_OFF_COLOR = 2041,         // 0xRRGGBB, toggle button or LED when off
    ATTR_ON_TEXT = 2042,           // const char*
    ATTR_OFF_TEXT = 2043,          // const char*
    ATTR_ON_TEXT_POINT_SIZE = 2044,
    ATTR_OFF_TEXT_POINT_SIZE = 2045,
    ATTR_ON_VALUE = 2046,          // value: binary switch, toggle, check box, LED
    ATTR_OFF_VALUE = 2047,         // value
    ATTR_DATA_TYPE = 2050,         // VAL_*; changing it converts value, range and default
    ATTR_MIN_VALUE = 2051,         // value
    ATTR_MAX_VALUE = 2052,         // value
    ATTR_INCR_VALUE = 2053,        // value, the step of the increment arrows
    ATTR_DFLT_VALUE = 2054,        // value, what DefaultCtrl restores (a ring: the item index, int)
    ATTR_PRECISION = 2055,         // digits shown after the point
    ATTR_STRING_TEXT_LENGTH = 770, // read only: length of the control's text (a ring: of the selected value)
    ATTR_FIRST_VISIBLE_LINE = 790, // text box: index of the top line shown
    ATTR_TOTAL_LINES = 2060,       // read only, text box
    ATTR_VISIBLE_LINES = 2061,     // read only, text box: lines its height shows
    ATTR_CALLBACK_NAME_LENGTH = 2062, // read only: length of the callback name a panel file gave
    ATTR_CALLBACK_NAME = 2063,        // read only: const char*, that name ("" = none)
    ATTR_SHORTCUT_KEY = 2064,         // command button: key code (VAL_ENTER_VKEY ...), 0 = none; the key
                                      // pressed anywhere on its panel commits it
    // graphs (SetCtrlAttribute on a graph control)
    ATTR_XFORMAT = 1089,                  // VAL_DECIMAL_FORMAT or VAL_RELATIVE_TIME_FORMAT
    ATTR_XAXIS_OFFSET = 1126,             // double, added to x values for the axis labels
    ATTR_ENABLE_ZOOM_AND_PAN = 1140,      // 0/1
    ATTR_LEGEND_NUM_VISIBLE_ITEMS = 1167, // legend rows shown; 0 = no legend
    ATTR_NUM_CURSORS = 1169,              // cursors on the graph, 0..10
    // graph cursors (SetCursorAttribute)
    ATTR_CURSOR_MODE = 1200, // VAL_FREE_FORM or VAL_SNAP_TO_POINT
    // plots (SetPlotAttribute)
    ATTR_PLOT_LG_TEXT = 1276,        // const char*, legend text
    ATTR_PLOT_LG_TEXT_LENGTH = 2081, // read only
    ATTR_TRACE_COLOR = 1278,         // 0xRRGGBB
    ATTR_PLOT_STYLE = 2082,          // VAL_THIN_LINE ...
    ATTR_TRACE_POINT_STYLE = 2083,   // VAL_NO_POINT ...
    ATTR_LINE_STYLE = 2084,          // VAL_SOLID ...
    // menu bars (GetMenuBarAttribute)
    ATTR_FIRST_MENU_ID = 2100,    // with id 0: first menu, 0 = none
    ATTR_NEXT_MENU_ID = 2101,     // with a menu: next menu, 0 = last
    ATTR_FIRST_ITEM_ID = 2102,    // with a menu: its first item, 0 = none
    ATTR_NEXT_ITEM_ID = 2103,     // with an item: next item of its menu, 0 = last
    ATTR_MENU_NAME = 2104,        // with a menu: const char*, its text
    ATTR_ITEM_NAME = 2105,        // with an item: const char*, its text
    ATTR_NUM_MENUS = 2106,        // with id 0: number of menus
    ATTR_MENU_NAME_LENGTH = 2107, // read only
    ATTR_ITEM_NAME_LENGTH = 2108, // read only
};

// ---- values of attributes and arguments ------------------------------------------------------------
enum {
    VAL_AUTO_CENTER = -2147483647 - 1, // SetPanelPos / ATTR_TOP / ATTR_LEFT: centre on the screen or parent

    VAL_XAXIS = 0, // axes
    VAL_LEFT_YAXIS = 1,
    VAL_RIGHT_YAXIS = 2,

    VAL_MANUAL = 0, // axis scaling modes
    VAL_AUTOSCALE = 1,

    VAL_NO_DRAW = 0, // DeleteGraphPlot: redraw now, at the next RefreshGraph, or not at all
    VAL_IMMEDIATE_DRAW = 1,
    VAL_DELAYED_DRAW = 2,

    VAL_THIN_LINE = 0, // plot styles
    VAL_FAT_LINE = 1,
    VAL_SCATTER = 2,
    VAL_CONNECTED_POINTS = 5,

    VAL_EMPTY_SQUARE = 0, // point styles
    VAL_SOLID_SQUARE = 1,
    VAL_SIMPLE_DOT = 2,
    VAL_SOLID_CIRCLE = 3,
    VAL_NO_POINT = 18,

    VAL_SOLID = 0, // line styles
    VAL_DASH = 1,
    VAL_DOT = 2,

    VAL_DECIMAL_FORMAT = 0, // ATTR_XFORMAT
    VAL_RELATIVE_TIME_FORMAT = 65524,

    VAL_FREE_FORM = 0, // ATTR_CURSOR_MODE
    VAL_SNAP_TO_POINT = 1,

    VAL_OK_BUTTON = 0, // FileSelectPopupEx button label
    VAL_SAVE_BUTTON = 1,
    VAL_SELECT_BUTTON = 2,
    VAL_LOAD_BUTTON = 3,

    VAL_NO_FILE_SELECTED = 0, // FileSelectPopupEx and MultiFileSelectPopupEx results
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,

    MAX_PATHNAME_LEN = 260, // the path buffer FileSelectPopupEx fills, terminating NUL included
};

// ---- colours (0xRRGGBB) ------------------------------------------------------------------------------
enum {
    VAL_BLACK = 0x000000,
    VAL_WHITE = 0xFFFFFF,
    VAL_RED = 0xFF0000,
    VAL_GREEN = 0x00FF00,
    VAL_BLUE = 0x0000FF,
    VAL_YELLOW = 0xFFFF00,
    VAL_CYAN = 0x00FFFF,
    VAL_MAGENTA = 0xFF00FF,
    VAL_DK_RED = 0x800000,
    VAL_DK_GREEN = 0x008000,
    VAL_DK_BLUE = 0x000080,
    VAL_GRAY = 0x808080,
    VAL_LT_GRAY = 0xC0C0C0,
    VAL_PANEL_GRAY = 0xD4D0C8,
    VAL_TRANSPARENT = 0x1000000,
};

// ---- key codes (EVENT_KEYPRESS eventData1) -------------------------------------------------------
// A printable key is its character code (bits 0-7); a virtual key sits in bits 8-15; modifiers are
// or-ed in above bit 15. Enter is 0x0500 whatever the low byte and the modifiers; F1..F12 are
// 0x0F00..0x1A00 (F10 = 0x1800).
enum {
    VAL_ASCII_KEY_MASK = 0x00FF,
    VAL_VKEY_MASK = 0xFF00,
    VAL_MODIFIER_MASK = 0x00FF0000,
    VAL_SHIFT_MODIFIER = 0x00010000,
    VAL_MENUKEY_MODIFIER = 0x00020000,   // Ctrl
    VAL_UNDERLINE_MODIFIER = 0x00040000, // Alt

    VAL_BACKSPACE_VKEY = 0x0100,
    VAL_TAB_VKEY = 0x0200,
    VAL_ENTER_VKEY = 0x0500,
    VAL_ESC_VKEY = 0x0600,
    VAL_UP_ARROW_VKEY = 0x0700,
    VAL_DOWN_ARROW_VKEY = 0x0800,
    VAL_LEFT_ARROW_VKEY = 0x0900,
    VAL_RIGHT_ARROW_VKEY = 0x0A00,
    VAL_INSERT_VKEY = 0x0B00,
    VAL_HOME_VKEY = 0x0C00,
    VAL_END_VKEY = 0x0D00,
    VAL_DELETE_VKEY = 0x0E00,
    VAL_F1_VKEY = 0x0F00,
    VAL_F2_VKEY = 0x1000,
    VAL_F3_VKEY = 0x1100,
    VAL_F4_VKEY = 0x1200,
    VAL_F5_VKEY = 0x1300,
    VAL_F6_VKEY = 0x1400,
    VAL_F7_VKEY = 0x1500,
    VAL_F8_VKEY = 0x1600,
    VAL_F9_VKEY = 0x1700,
    VAL_F10_VKEY = 0x1800,
    VAL_F11_VKEY = 0x1900,
    VAL_F12_VKEY = 0x1A00,
    VAL_PAGE_UP_VKEY = 0x1B00,
    VAL_PAGE_DOWN_VKEY = 0x1C00,
};

// ---- life ------------------------------------------------------------------------------------------
// Marks the calling thread as the user-interface thread, starts the installed front end (the
// headless one when none is installed, cvi/frontend.h) and the termination-request watcher.
// Returns 1, or 0 when the front end cannot start. hInstance and reserved are not used.
int InitCVIRTEEx(int hInstance, char* argv[], void* reserved);
// Discards every panel and menu bar still loaded, stops the watcher and the front end.
void CloseCVIRTE(void);
// Serves events and posted work until QuitUserInterface; returns the value given to it.
int RunUserInterface(void);
// Ends RunUserInterface once the callback (or posted work item) now running has returned.
// Called while no loop runs, the next RunUserInterface returns at once.
int QuitUserInterface(int returnCode);
// Runs the work and window events pending now, without waiting; nothing off the UI thread.
int ProcessSystemEvents(void);

// ---- panels ----------------------------------------------------------------------------------------
// Loads panel panelNumber (1, 2 in file order) of the stored panel file fileName (bare name, any
// letter case) as a child of parentPanel, or top level for 0. The panel is loaded hidden.
int LoadPanel(int parentPanel, const char* fileName, int panelNumber);
// Shows a panel. A child panel also comes to the front of its sibling panels, even when it already
// shows.
int DisplayPanel(int panel);
int HidePanel(int panel);
// Discards the panel with its child panels, controls and menu bar.
int DiscardPanel(int panel);
int SetActivePanel(int panel);
int GetActivePanel(void);
// top/left in pixels (of the screen, or of the parent's client area for a child); VAL_AUTO_CENTER centres.
int SetPanelPos(int panel, int top, int left);
int SetPanelSize(int panel, int height, int width);
int SetPanelAttribute(int panel, int attribute, ...);
int GetPanelAttribute(int panel, int attribute, void* value);
int InstallPanelCallback(int panel, PanelCallbackPtr callback, void* callbackData);

// ---- controls --------------------------------------------------------------------------------------
// Creates a control of kind style (CTRL_*) at the end of the panel order; returns its id.
// label null or "" gives no visible label. Size, data type, range and texts take the kind's defaults.
int NewCtrl(int panel, int style, const char* label, int top, int left);
int DiscardCtrl(int panel, int control);
// Puts the control back to its default value (a text box and a string: to empty and their default text).
int DefaultCtrl(int panel, int control);
// Sets the value in the control's data type; runs no callback. A text box appends the text; a ring
// selects its first item of that value.
int SetCtrlVal(int panel, int control, ...);
// Writes the value in the control's data type (a ring: its selected item's value).
int GetCtrlVal(int panel, int control, void* value);
int SetCtrlAttribute(int panel, int control, int attribute, ...);
int GetCtrlAttribute(int panel, int control, int attribute, void* value);
// Replaces the control's callback and callback data (null callback: none).
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void* callbackData);
// Text box: replaces the whole text.
int ResetTextBox(int panel, int control, const char* text);

// ---- list items (rings) ------------------------------------------------------------------------------
int ClearListCtrl(int panel, int control);
// Inserts (label, value) before index, or at the end for -1; the value in the ring's data type.
// The first item of an empty ring becomes the selected one.
int InsertListItem(int panel, int control, int index, const char* label, ...);
int GetNumListItems(int panel, int control, int* count);
// Index of the selected item; -1 for an empty ring.
int GetCtrlIndex(int panel, int control, int* index);
int SetCtrlIndex(int panel, int control, int index);
// Length of a text value of the item at index (0 for a numeric ring).
int GetValueLengthFromIndex(int panel, int control, int index, int* length);

// ---- menu bars ---------------------------------------------------------------------------------------
// Loads menu bar menuBarNumber (1) of the stored file onto the panel (replacing one it has);
// returns the menu-bar handle.
int LoadMenuBar(int panel, const char* fileName, int menuBarNumber);
int DiscardMenuBar(int menuBar);
int GetMenuBarAttribute(int menuBar, int menuOrItem, int attribute, void* value);
int InstallMenuCallback(int menuBar, int menuItem, MenuCallbackPtr callback, void* callbackData);

// ---- graphs --------------------------------------------------------------------------------------------
// Plots n points; x and y in their data types (VAL_DOUBLE, VAL_FLOAT, VAL_INTEGER ...). The graph
// keeps its own copy: the caller may release its arrays at once. Returns the plot handle.
int PlotXY(int panel, int graph, const void* x, const void* y, std::size_t n, int xDataType, int yDataType,
           int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color);
// Deletes one plot, or every plot for -1; refresh is VAL_IMMEDIATE_DRAW, VAL_DELAYED_DRAW or VAL_NO_DRAW.
int DeleteGraphPlot(int panel, int graph, int plot, int refresh);
int RefreshGraph(int panel, int graph);
int SetPlotAttribute(int panel, int graph, int plot, int attribute, ...);
int GetPlotAttribute(int panel, int graph, int plot, int attribute, void* value);
int SetCursorAttribute(int panel, int graph, int cursor, int attribute, ...);
// mode VAL_MANUAL with the range min..max, or VAL_AUTOSCALE (min and max then unused).
int SetAxisScalingMode(int panel, int graph, int axis, int mode, double min, double max);
// Gives the mode and the range the axis shows (under VAL_AUTOSCALE the range of the plotted data).
int GetAxisScalingMode(int panel, int graph, int axis, int* mode, double* min, double* max);

// ---- popups (any thread; the caller blocks until answered) ---------------------------------------------
int MessagePopup(const char* title, const char* message);
// 1 for yes, 0 for no.
int ConfirmPopup(const char* title, const char* message);
// Above 0 when a path was chosen (VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED), written to
// pathName (MAX_PATHNAME_LEN characters); VAL_NO_FILE_SELECTED when cancelled; negative on error.
int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                      const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                      char pathName[]);
// 1 when files were chosen: *fileList gets a malloc'ed array of *numberOfSelectedFiles malloc'ed paths
// followed by a null pointer; the caller frees each path and the array with free. Cancelled:
// VAL_NO_FILE_SELECTED, count 0, list null.
int MultiFileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec,
                           const char* fileTypeList, const char* title, int restrictDirectory,
                           int restrictExtension, int* numberOfSelectedFiles, char*** fileList);
