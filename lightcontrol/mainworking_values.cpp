// Value texts of command parameters and reply texts shown in bound controls.
#include "mainworking.h"

#include "ctrlaccess.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A factor other than 0 and 1 multiplies; otherwise the letters P and I map 0..100 onto the
// device's 12-bit and 10-bit ranges.
int scaleValue(double value, float factor, char letter) {
    // A factor of 0 or 1 means no multiplier, so the letter picks the scale: for P, a value of 50
    // gives 50 * 4095 / 100 = 2047.5 before truncToInt.
    if (factor != 0.0f && factor != 1.0f) {
        return ctrlaccess::truncToInt(static_cast<double>(factor) * value);
    }
    if (letter == 'P') {
        return ctrlaccess::truncToInt(static_cast<float>(value * 4095.0 / 100.0));
    }
    if (letter == 'I') {
        return ctrlaccess::truncToInt(static_cast<float>(value * 1023.0 / 100.0));
    }
    return ctrlaccess::truncToInt(value);
}

int readIntValue(int panel, int control, int* value) {
    // number starts at 0, so a read that leaves it unset yields truncToInt(0); the read's result
    // is passed back unchanged.
    double number = 0;
    const int result = ctrlaccess::readNumber(panel, control, &number);
    *value = ctrlaccess::truncToInt(number);
    return result;
}

} // namespace

int MainWorking_GetCtrlValAsInt(int panel, int index, CommandGroup* group) {
    if (group == nullptr || !mainworking::validParamIndex(index)) {
        return 0;
    }
    int value = 0;
    // The read result is dropped here, so a failed read and a real value cannot be told apart.
    readIntValue(panel, group->ctrl[index], &value);
    return scaleValue(value, group->factor[index], group->letter);
}

int MainWorking_GetCtrlValAsChar(int panel, int index, CommandGroup* group, char* dst) {
    if (group == nullptr || dst == nullptr || !mainworking::validParamIndex(index)) {
        return UIENullPointer;
    }
    const int control = group->ctrl[index];
    int result = 0;
    // D and F both print a scaled integer. F narrows the reading to float first, so its fraction
    // is still there when the factor multiplies it; D truncates before scaling. For '0' the text
    // is emptied; any other type leaves dst untouched and returns 0.
    switch (group->type[index]) {
    case 'D': {
        int value = 0;
        result = readIntValue(panel, control, &value);
        std::snprintf(dst, MAINWORKING_VALUE_TEXT_SIZE, "%d",
                      scaleValue(value, group->factor[index], group->letter));
        break;
    }
    case 'F': {
        double number = 0;
        result = ctrlaccess::readNumber(panel, control, &number);
        const float value = static_cast<float>(number);
        std::snprintf(dst, MAINWORKING_VALUE_TEXT_SIZE, "%d",
                      scaleValue(value, group->factor[index], group->letter));
        break;
    }
    case 'S': {
        std::string text;
        result = ctrlaccess::readText(panel, control, &text);
        // snprintf cuts a longer text to MAINWORKING_VALUE_TEXT_SIZE - 1 characters.
        std::snprintf(dst, MAINWORKING_VALUE_TEXT_SIZE, "%s", text.c_str());
        break;
    }
    case '0':
        dst[0] = '\0';
        break;
    default:
        break;
    }
    return result;
}

int MainWorking_SetCtrlValAsChar(int panel, ReplyBinding* binding, const char* text) {
    if (binding == nullptr || text == nullptr) {
        return 0;
    }
    // Only D and S replies reach a control; D takes the decimal number that decimalAt reads from
    // the text. Any other type returns 0 and writes nothing.
    switch (binding->type) {
    case 'D':
        return ctrlaccess::setInt(panel, binding->ctrl, ctrlaccess::decimalAt(text));
    case 'S':
        return ctrlaccess::setText(panel, binding->ctrl, text);
    default:
        return 0;
    }
}
