#pragma once
// How the engine reads and writes controls through the user-interface library.
//
// GetCtrlVal and SetCtrlVal work in the control's own data type, so the engine never hands them a
// variable of a type it assumed: values are read in the control's type and converted, and written
// converted to it. A text control read as a number gives the number its text begins with.
// Threads: any (the user-interface model has its own lock).

#include "cvi/userint.h"

#include <cstddef>
#include <string>

namespace ctrlaccess {

// Constant names are read into this many bytes (99 characters and the terminator).
constexpr int kNameSize = 100;

// The control's constant name, cut to 99 characters; "" when it cannot be read.
void constantName(int panel, int control, char (&name)[kNameSize]);
// The menu bar item's constant name, cut to 99 characters; "" when it cannot be read.
std::string menuItemName(int menuBar, int item);
// Gives the control the constant name (null: "").
int setConstantName(int panel, int control, const char* name);
// The control's label text ("" when it has none or cannot be read).
std::string labelText(int panel, int control);
// The panel's title, cut to 99 characters ("" when it cannot be read).
std::string panelTitle(int panel);

// The first control of the panel in panel order, and the one after control; 0 ends.
int firstControl(int panel);
int nextControl(int panel, int control);

// The control's value (or a value attribute such as ATTR_ON_VALUE) as a number. Returns 0 or the
// library's negative result; value is 0 on failure.
int readNumber(int panel, int control, double* value);
int readValueAttribute(int panel, int control, int attribute, double* value);
// The control's value truncated to an int (0 when it cannot be read).
int intValue(int panel, int control);
// The control's text (a numeric control: its value printed with %g).
int readText(int panel, int control, std::string* text);

// Tests on constant names and item texts: text begins with prefix, text holds word anywhere. A
// null text passes neither.
bool beginsWith(const char* text, const char* prefix);
bool contains(const char* text, const char* word);

// Sets the control to value, converted to its data type (a text control gets "%d").
int setInt(int panel, int control, int value);
// Sets the control to text (a numeric control gets the number the text begins with).
int setText(int panel, int control, const char* text);

// Truncates toward zero, saturating at the int range; NaN gives 0.
int truncToInt(double value);
// The decimal number in the first length characters of text, as atoi reads it: optional blanks
// and sign, then digits up to the first other character; 0 when there is no digit. Saturates at
// the int range. Bounded by length, a field of a line never runs on into its separator (one that
// is a digit, a sign or a blank).
int decimalIn(const char* text, std::size_t length);
// The same over the whole of a NUL-terminated text; 0 for null.
int decimalAt(const char* text);

} // namespace ctrlaccess
