/*
 * Builds run-time controls on a panel and records every created id in DinamicUI.ids, so that
 * FreeAll can later discard the whole set. DinamicControl_INIT_POINTERS installs the record's
 * function pointers and empties the table. BuildOne creates one control and appends its id.
 * AddDinamicGroup lays out a row of n controls from left to right, then widens the parent through
 * PortComboWork. AddGroupLeds clears the table and builds a row of power slides and a row of
 * toggles, both positioned from the reference control. Any function given a null record uses the
 * global DinamicUI.
 */
#include "dinamiccontrol.h"

#include "ctrlaccess.h"
#include "mainworking.h"
#include "portcombo.h"

#include <algorithm>
#include <climits>
#include <cstdio>

struct DinamicUI DinamicUI;

namespace {

constexpr int kSlideWidth = 13;
constexpr int kSlideHeight = 300;
constexpr int kSlideGap = 100;
constexpr int kToggleWidth = 78;
constexpr int kToggleHeight = 28;
constexpr int kToggleGap = 35;
constexpr int kToggleLeftShift = -33; // centres each toggle under its slide
// Toggles sit this far below the reference control's top, which clears the 300-pixel-high slides.
constexpr int kToggleTopShift = 345;
// Added for a lone slide, and also used as the start offset when the row is too wide for the
// reference.
constexpr int kSingleLedShift = 39;
// Each slide's label is placed this many pixels to the left of the slide.
constexpr int kLabelLeftOfSlide = 35;

constexpr int kSlideFill = 0xFF0000;
constexpr int kToggleOn = 0x64FF00;
constexpr int kToggleOff = 0xBFBFBF;

struct DinamicUI* orGlobal(struct DinamicUI* record) {
    return record != nullptr ? record : &DinamicUI;
}

// Narrows a 64-bit coordinate to int by saturating at INT_MIN or INT_MAX instead of wrapping.
int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// "%s_%d" of prefix and i, or the prefix alone for a row of one.
void rowName(char (&out)[MAINWORKING_NAME_SIZE], const char* prefix, int i, int n) {
    // For example, prefix "P_F_INW" with n 3 gives P_F_INW_0, P_F_INW_1 and P_F_INW_2; with n 1 it
    // gives P_F_INW.
    if (n == 1) {
        std::snprintf(out, sizeof out, "%s", prefix);
    } else {
        std::snprintf(out, sizeof out, "%s_%d", prefix, i);
    }
}

} // namespace

struct DinamicUI* DinamicControl_INIT_POINTERS(struct DinamicUI* record) {
    record = orGlobal(record);
    record->AddGroupLeds = DinamicControl_AddGroupLeds;
    record->FreeAll = DinamicControl_FreeAll;
    record->BuildOne = DinamicControl_BuildOne;
    record->AddDinamicGroup = DinamicControl_AddDinamicGroup;
    std::fill(std::begin(record->ids), std::end(record->ids), 0);
    record->count = 0;
    return record;
}

int DinamicControl_BuildOne(struct DinamicUI* record, int panel, int style, int left, int top, int height,
                            int width, const char* label, const char* name, CtrlCallbackPtr callback,
                            void* callbackData) {
    record = orGlobal(record);
    // A full table returns 0, which ends AddDinamicGroup's loop. A failed NewCtrl returns 1 so the
    // row continues, and nothing is recorded for that control.
    if (record->count >= DINAMICCONTROL_MAX_IDS) {
        return 0;
    }
    const char* shown = label != nullptr ? label : "";
    const int control = NewCtrl(panel, style, shown, top, left);
    if (control <= 0) {
        return 1;
    }
    record->ids[record->count++] = control;
    ctrlaccess::setConstantName(panel, control, name);
    // A null label becomes "", and an empty label is hidden.
    SetCtrlAttribute(panel, control, ATTR_LABEL_VISIBLE, shown[0] != '\0' ? 1 : 0);
    SetCtrlAttribute(panel, control, ATTR_WIDTH, width);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, height);
    if (callback != nullptr) {
        InstallCtrlCallback(panel, control, callback, callbackData);
    }
    return 1;
}

int DinamicControl_AddDinamicGroup(struct DinamicUI* record, int panel, int style, int width, int height,
                                   const char* namePrefix, const char* labelPrefix, CtrlCallbackPtr callback,
                                   void* callbackData, int gap, int n, int left, int top) {
    record = orGlobal(record);
    // Stays at left when nothing is built. Otherwise it is the right edge of the last slot that
    // was not refused for a full table.
    long long rightEdge = left;
    for (int i = 0; i < n; ++i) {
        // Positions are computed in 64 bits. For example, width 13 with gap 100 from left 50 gives
        // 50, 163 and 276.
        const long long controlLeft = left + static_cast<long long>(width + gap) * i;
        char name[MAINWORKING_NAME_SIZE];
        char label[MAINWORKING_NAME_SIZE];
        rowName(name, namePrefix, i, n);
        if (labelPrefix != nullptr) {
            rowName(label, labelPrefix, i, n);
        }
        if (DinamicControl_BuildOne(record, panel, style, clampToInt(controlLeft), top, height, width,
                                    labelPrefix != nullptr ? label : nullptr, name, callback,
                                    callbackData) == 0) {
            break;
        }
        rightEdge = controlLeft + width;
    }
    // Uses the installed InitParentSize hook when one is set, otherwise the default. The parent is
    // grown to 5 pixels past the row even when nothing was built.
    auto grow =
        PortComboWork.InitParentSize != nullptr ? PortComboWork.InitParentSize : PortCombo_InitParentSize;
    grow(&PortComboWork, clampToInt(rightEdge + 5), 0, 3);
    return 1;
}

void DinamicControl_AddGroupLeds(struct DinamicUI* record, int panel, int n) {
    record = orGlobal(record);
    // When the reference control's id is not positive, the function returns before any control is
    // freed.
    const int reference = MainWork.ledLeftPixCtrl;
    if (reference <= 0) {
        return;
    }
    DinamicControl_FreeAll(record, panel);
    if (n < 1) {
        // For n below 1 the popup is shown but the function goes on. The row calls then build
        // nothing, although the parent is still grown.
        MessagePopup("Error occured", "No DAC\nCheck switch power on");
    }
    // Only as many LEDs as the table holds slide and toggle pairs for, so that none is left
    // without its toggle and every control built can be discarded again.
    n = std::min(n, (DINAMICCONTROL_MAX_IDS - record->count) / 2);

    int width = 0;
    int left = 0;
    int top = 0;
    GetCtrlAttribute(panel, reference, ATTR_WIDTH, &width);
    GetCtrlAttribute(panel, reference, ATTR_LEFT, &left);
    GetCtrlAttribute(panel, reference, ATTR_TOP, &top);

    // The slides are centred over the reference while they fit it; a single slide sits right of
    // the centre, where its label leaves it room.
    const long long need = (static_cast<long long>(n) + n / 2) * 100;
    // need estimates the row's width at 150 pixels per two LEDs. For n 3 it is (3+1)*100 = 400;
    // with a reference at left 10 and width 600, x0 = 10 + 100 = 110. When need is not below the
    // width, x0 is left + 39 for any n.
    long long x0 = static_cast<long long>(left) + kSingleLedShift;
    if (need < width) {
        x0 = left + (width - need) / 2 + (n == 1 ? kSingleLedShift : 0);
    }
    const int slideLeft = clampToInt(x0);

    // Only the ids added from this index on are configured. Failed creations left no id in the
    // table.
    const int firstSlide = record->count;
    DinamicControl_AddDinamicGroup(record, panel, CTRL_NUMERIC_SLIDE, kSlideWidth, kSlideHeight, "P_F_INW",
                                   "Power", nullptr, nullptr, kSlideGap, n, slideLeft, top);
    for (int k = firstSlide; k < record->count; ++k) {
        const int slide = record->ids[k];
        int slideAt = 0;
        // Each slide's actual left is read back so its label can be set 35 pixels to the left of
        // it.
        GetCtrlAttribute(panel, slide, ATTR_LEFT, &slideAt);
        SetCtrlAttribute(panel, slide, ATTR_DATA_TYPE, VAL_FLOAT);
        SetCtrlAttribute(panel, slide, ATTR_PRECISION, 0);
        SetCtrlAttribute(panel, slide, ATTR_MIN_VALUE, 0.0);
        SetCtrlAttribute(panel, slide, ATTR_MAX_VALUE, 100.0);
        SetCtrlAttribute(panel, slide, ATTR_DFLT_VALUE, 0.0);
        SetCtrlAttribute(panel, slide, ATTR_FILL_COLOR, kSlideFill);
        SetCtrlAttribute(panel, slide, ATTR_LABEL_POINT_SIZE, 13);
        SetCtrlAttribute(panel, slide, ATTR_LABEL_LEFT, slideAt - kLabelLeftOfSlide);
        // Applies the default value of 0 that was just set.
        DefaultCtrl(panel, slide);
    }

    const int firstToggle = record->count;
    // The toggle pitch is 78 + 35 = 113, the same as the slides' 13 + 100. Starting 33 pixels
    // further left therefore keeps each toggle under its slide.
    DinamicControl_AddDinamicGroup(record, panel, CTRL_TOGGLE_BUTTON, kToggleWidth, kToggleHeight,
                                   "1_P_F_INW", nullptr, nullptr, nullptr, kToggleGap, n,
                                   clampToInt(x0 + kToggleLeftShift),
                                   clampToInt(static_cast<long long>(top) + kToggleTopShift));
    for (int k = firstToggle; k < record->count; ++k) {
        const int toggle = record->ids[k];
        SetCtrlAttribute(panel, toggle, ATTR_OFF_COLOR, kToggleOff);
        SetCtrlAttribute(panel, toggle, ATTR_ON_COLOR, kToggleOn);
        // Both states show the same text, so only the colour tells on from off.
        SetCtrlAttribute(panel, toggle, ATTR_ON_TEXT, "OFF/ON");
        SetCtrlAttribute(panel, toggle, ATTR_OFF_TEXT, "OFF/ON");
        SetCtrlAttribute(panel, toggle, ATTR_ON_TEXT_POINT_SIZE, 12);
        SetCtrlAttribute(panel, toggle, ATTR_OFF_TEXT_POINT_SIZE, 12);
    }
}

void DinamicControl_FreeAll(struct DinamicUI* record, int panel) {
    record = orGlobal(record);
    // Every recorded id is discarded on the given panel, so the ids must belong to that panel. The
    // count is reset afterwards so the table can be refilled.
    for (int k = 0; k < record->count; ++k) {
        DiscardCtrl(panel, record->ids[k]);
        record->ids[k] = 0;
    }
    record->count = 0;
}
