/*
 * Wraps the user-interface library's control, panel and menu-bar calls so that the engine reads
 * and writes values in each control's own data type. dataType asks for ATTR_DATA_TYPE, and
 * readTyped reads into a variable of exactly that type and widens it to double. readNumber,
 * readText, setInt and setText convert between text and numbers around these two. Text attributes
 * are read in two steps, length then text, into a zeroed buffer one byte larger. truncToInt and
 * decimalIn keep converted and parsed numbers inside the int range.
 */
#include "ctrlaccess.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ctrlaccess {

namespace {

// Reads a text attribute whose length attribute tells the room it needs, through get (the
// control's, the panel's or the menu bar's GetAttribute).
template <class Get> std::string textAttributeBy(Get get, int lengthAttribute, int attribute) {
    int length = 0;
    // A failing length query or a negative length gives "" instead of sizing a buffer from a bad
    // number.
    if (get(lengthAttribute, &length) < 0 || length < 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (get(attribute, buffer.data()) < 0) {
        return std::string();
    }
    // The last byte is forced to zero so the string constructor always stops inside the buffer.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string textAttribute(int panel, int control, int lengthAttribute, int attribute) {
    return textAttributeBy([&](int a, void* v) { return GetCtrlAttribute(panel, control, a, v); },
                           lengthAttribute, attribute);
}

// Cuts a constant name or title to the room the engine reads them into.
std::string cutToNameSize(std::string text) {
    // Keeping kNameSize - 1 characters leaves room for constantName's terminator: a 150-character
    // name becomes 99.
    if (text.size() > kNameSize - 1) {
        text.resize(kNameSize - 1);
    }
    return text;
}

int dataType(int panel, int control) {
    int type = 0;
    if (GetCtrlAttribute(panel, control, ATTR_DATA_TYPE, &type) < 0) {
        return 0;
    }
    return type;
}

// Reads through get (GetCtrlVal or a value attribute) into a variable of the control's type.
template <class Get> int readTyped(int type, double* value, Get get) {
    int result = 0;
    // Each case hands the library a variable of the exact type it writes for that data type, then
    // widens it to double, so no smaller variable is overrun.
    switch (type) {
    case VAL_INTEGER: {
        int v = 0;
        result = get(&v);
        *value = v;
        break;
    }
    case VAL_UNSIGNED_INTEGER: {
        unsigned int v = 0;
        result = get(&v);
        *value = v;
        break;
    }
    case VAL_UNSIGNED_SHORT_INTEGER: {
        unsigned short v = 0;
        result = get(&v);
        *value = v;
        break;
    }
    case VAL_FLOAT: {
        float v = 0;
        result = get(&v);
        *value = v;
        break;
    }
    case VAL_DOUBLE: {
        double v = 0;
        result = get(&v);
        *value = v;
        break;
    }
    // Text and any other type are not read here; the caller gets UIEValueInvalid and a value of 0.
    default:
        result = UIEValueInvalid;
        break;
    }
    // On any negative result the value is set back to 0, so callers can use it without checking
    // the result.
    if (result < 0) {
        *value = 0;
    }
    return result;
}

} // namespace

void constantName(int panel, int control, char (&name)[kNameSize]) {
    const std::string cut =
        cutToNameSize(textAttribute(panel, control, ATTR_CONSTANT_NAME_LENGTH, ATTR_CONSTANT_NAME));
    // cut holds at most 99 characters, so with the terminator it fits the 100-byte array; an
    // unreadable name gives "".
    std::memcpy(name, cut.data(), cut.size());
    name[cut.size()] = '\0';
}

std::string menuItemName(int menuBar, int item) {
    return cutToNameSize(
        textAttributeBy([&](int a, void* v) { return GetMenuBarAttribute(menuBar, item, a, v); },
                        ATTR_CONSTANT_NAME_LENGTH, ATTR_CONSTANT_NAME));
}

int setConstantName(int panel, int control, const char* name) {
    return SetCtrlAttribute(panel, control, ATTR_CONSTANT_NAME, name != nullptr ? name : "");
}

std::string labelText(int panel, int control) {
    return textAttribute(panel, control, ATTR_LABEL_TEXT_LENGTH, ATTR_LABEL_TEXT);
}

std::string panelTitle(int panel) {
    return cutToNameSize(textAttributeBy([&](int a, void* v) { return GetPanelAttribute(panel, a, v); },
                                         ATTR_TITLE_LENGTH, ATTR_TITLE));
}

int firstControl(int panel) {
    int control = 0;
    if (GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &control) < 0) {
        return 0;
    }
    return control > 0 ? control : 0;
}

int nextControl(int panel, int control) {
    int next = 0;
    if (GetCtrlAttribute(panel, control, ATTR_NEXT_CTRL, &next) < 0) {
        return 0;
    }
    return next > 0 ? next : 0;
}

int readNumber(int panel, int control, double* value) {
    *value = 0;
    const int type = dataType(panel, control);
    // A text control's leading number is taken by strtod: "12.5 V" gives 12.5, and text with no
    // number gives 0.
    if (type == VAL_STRING) {
        std::string text;
        const int result = readText(panel, control, &text);
        if (result >= 0) {
            *value = std::strtod(text.c_str(), nullptr);
        }
        return result;
    }
    return readTyped(type, value, [&](void* v) { return GetCtrlVal(panel, control, v); });
}

int intValue(int panel, int control) {
    double value = 0;
    readNumber(panel, control, &value);
    // A failed read leaves value at 0, so the result is 0; 3.9 gives 3 and -3.9 gives -3.
    return truncToInt(value);
}

int readValueAttribute(int panel, int control, int attribute, double* value) {
    *value = 0;
    return readTyped(dataType(panel, control), value,
                     [&](void* v) { return GetCtrlAttribute(panel, control, attribute, v); });
}

int readText(int panel, int control, std::string* text) {
    text->clear();
    const int type = dataType(panel, control);
    // A numeric control is read in its own type and printed with %g, so 2.5 gives "2.5" and 1e7
    // gives "1e+07".
    if (type != VAL_STRING) {
        double number = 0;
        const int result = readTyped(type, &number, [&](void* v) { return GetCtrlVal(panel, control, v); });
        if (result >= 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%g", number);
            *text = buffer;
        }
        return result;
    }
    int length = 0;
    int result = GetCtrlAttribute(panel, control, ATTR_STRING_TEXT_LENGTH, &length);
    // A negative length from a successful call still counts as a failure and returns
    // UIEValueInvalid.
    if (result < 0 || length < 0) {
        return result < 0 ? result : UIEValueInvalid;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    result = GetCtrlVal(panel, control, buffer.data());
    if (result < 0) {
        return result;
    }
    buffer.back() = '\0';
    *text = buffer.data();
    return result;
}

bool beginsWith(const char* text, const char* prefix) {
    // Only the prefix's length is compared: "LED_3" begins with "LED".
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool contains(const char* text, const char* word) {
    return text != nullptr && std::strstr(text, word) != nullptr;
}

int setInt(int panel, int control, int value) {
    switch (dataType(panel, control)) {
    case VAL_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        // An unsigned short value passes as int, because the variadic call promotes it to int
        // anyway.
        return SetCtrlVal(panel, control, value);
    case VAL_UNSIGNED_INTEGER:
        return SetCtrlVal(panel, control, static_cast<unsigned int>(value));
    case VAL_FLOAT:
    case VAL_DOUBLE:
        return SetCtrlVal(panel, control, static_cast<double>(value));
    case VAL_STRING: {
        // 16 bytes hold any int printed with %d, sign included, which needs at most 11 characters.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d", value);
        return SetCtrlVal(panel, control, static_cast<const char*>(buffer));
    }
    default:
        return UIEValueInvalid;
    }
}

int setText(int panel, int control, const char* text) {
    if (text == nullptr) {
        return UIENullPointer;
    }
    const int type = dataType(panel, control);
    if (type == VAL_STRING) {
        return SetCtrlVal(panel, control, text);
    }
    // strtod takes the leading number. Integer controls get it truncated and saturated through
    // truncToInt, so "3.7" sets 3 and "abc" sets 0.
    const double number = std::strtod(text, nullptr);
    switch (type) {
    case VAL_FLOAT:
    case VAL_DOUBLE:
        return SetCtrlVal(panel, control, number);
    case VAL_INTEGER:
    case VAL_UNSIGNED_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return setInt(panel, control, truncToInt(number));
    default:
        return UIEValueInvalid;
    }
}

int truncToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Values at or beyond the int range are clamped before the cast, which would be undefined for
    // them: 1e12 gives INT_MAX.
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int decimalIn(const char* text, std::size_t length) {
    if (text == nullptr) {
        return 0;
    }
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::size_t i = 0;
    while (i < length && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value passes INT_MAX + 1 it stops growing, though digits are still consumed.
        // The long long therefore never overflows, and "-2147483648" still negates exactly to
        // INT_MIN.
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    // decimalIn("  -42,7", 7) skips the blanks, reads the sign, stops at the comma and returns
    // -42.
    return static_cast<int>(value);
}

int decimalAt(const char* text) {
    return text != nullptr ? decimalIn(text, std::strlen(text)) : 0;
}

} // namespace ctrlaccess
