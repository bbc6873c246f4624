// The layout of the shipped panels, designed for a 1920 x 1080 screen: every visible control and
// its label lies inside its panel, no two of them overlap, texts fit their controls, frames only
// surround controls, nothing visible lies under a rectangle that a child panel covers, and the
// room the program needs at run time stays free.
//
// Labels stand where the run-time puts them (above most kinds, beside a check box, on a button's
// face); text is measured with the label font's average advance, 7 pixels a character at 13 points,
// and a label takes the font size plus 5 pixels of height.

#include "panels_runtime.h"

#include "cvi/frontend.h"
#include "cvi/panelstore.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int charWidth = 7;
constexpr int lineHeight = 16; // one line of a control's own text
// While the device has not identified itself the main window shrinks to the port panel, which is
// laid 20 pixels below the window's top: that band of the main panel stays visible.
constexpr int portBandHeight = 20, portPanelWidth = 180;

struct Box {
    int top, left, height, width;
    std::string what;
    int owner = 0; // control id
    int bottom() const { return top + height; }
    int right() const { return left + width; }
};

bool overlap(const Box& a, const Box& b) {
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

bool inside(const Box& inner, const Box& outer) {
    return inner.left >= outer.left && inner.right() <= outer.right() && inner.top >= outer.top &&
           inner.bottom() <= outer.bottom();
}

std::string describe(const Box& b) {
    std::ostringstream out;
    out << b.what << " [top " << b.top << ", left " << b.left << ", height " << b.height << ", width "
        << b.width << "]";
    return out.str();
}

Box rectOf(const cvi::ControlState& c) {
    return {c.top, c.left, c.height, c.width, c.constantName, c.id};
}

// The label as shown: the two-underscore shortcut mark takes no room.
std::string shownText(const std::string& label) {
    std::string text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label.compare(i, 2, "__") == 0) {
            ++i;
            continue;
        }
        text += label[i];
    }
    return text;
}

int textWidth(const std::string& text) {
    int widest = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        widest = std::max(widest, int(line.size()) * charWidth);
    }
    return widest;
}

int lineCount(const std::string& text) {
    return 1 + int(std::count(text.begin(), text.end(), '\n'));
}

// Buttons show their label on their face; the other kinds show it as text of its own.
bool labelApart(int style) {
    return style != CTRL_COMMAND_BUTTON && style != CTRL_TOGGLE_BUTTON;
}

bool shown(const cvi::ControlState& c) {
    return c.visible && c.style != CTRL_PLACEHOLDER && c.style != CTRL_FRAME;
}

// The rectangles a visible control takes: its own and its label's.
std::vector<Box> boxesOf(const cvi::ControlState& c) {
    std::vector<Box> boxes{rectOf(c)};
    if (c.labelVisible && labelApart(c.style)) {
        boxes.push_back({c.labelTop, c.labelLeft, c.labelPointSize + 5, textWidth(shownText(c.label)) + 4,
                         c.constantName + " (label)", c.id});
    }
    return boxes;
}

std::string numberText(double value, const cvi::ControlState& c) {
    char text[64];
    const bool whole = c.dataType != VAL_FLOAT && c.dataType != VAL_DOUBLE;
    std::snprintf(text, sizeof text, "%.*f", whole ? 0 : c.precision, value);
    return text;
}

// What the control itself must show inside its rectangle, and the room that needs.
void expectTextFits(const cvi::ControlState& c) {
    SCOPED_TRACE(c.constantName);
    switch (c.style) {
    case CTRL_TEXT_MSG:
        EXPECT_LE(textWidth(c.text), c.width) << c.text;
        EXPECT_LE(lineCount(c.text) * lineHeight, c.height + 2) << c.text;
        break;
    case CTRL_COMMAND_BUTTON:
        EXPECT_LE(textWidth(shownText(c.label)) + 16, c.width) << c.label;
        EXPECT_GE(c.height, 24);
        break;
    case CTRL_TOGGLE_BUTTON:
        EXPECT_LE(std::max(textWidth(c.onText), textWidth(c.offText)) + 16, c.width);
        EXPECT_GE(c.height, 24);
        break;
    case CTRL_CHECK_BOX:
    case CTRL_LED:
        EXPECT_GE(c.height, 16);
        EXPECT_GE(c.width, 16);
        break;
    case CTRL_BINARY_SWITCH:
        EXPECT_LE(std::max(textWidth(c.onText), textWidth(c.offText)) + 30, c.width);
        break;
    case CTRL_NUMERIC: {
        // The widest value of the range, with room for the increment arrows.
        const int digits =
            std::max(textWidth(numberText(c.minValue, c)), textWidth(numberText(c.maxValue, c)));
        EXPECT_LE(digits + 20, c.width);
        EXPECT_GE(c.height, lineHeight + 2);
        break;
    }
    case CTRL_RING: {
        int widest = 0;
        for (const auto& item : c.items) {
            widest = std::max(widest, textWidth(item.label));
        }
        EXPECT_LE(widest + 24, c.width);
        EXPECT_GE(c.height, lineHeight + 2);
        break;
    }
    case CTRL_STRING:
        EXPECT_GE(c.height, lineHeight + 2);
        EXPECT_GE(c.width, 60);
        break;
    default:
        break;
    }
}

struct LoadedPanel {
    std::string file;
    int number;
    cvi::PanelSnapshot snapshot;
};

std::vector<LoadedPanel> allShippedPanels() {
    std::vector<LoadedPanel> panels;
    for (const auto& file : cvi::storedPanelFileNames()) {
        for (int number = 1;; ++number) {
            auto snapshot = panels_test::loadPanelSnapshot(file, number);
            if (!snapshot) {
                break;
            }
            panels.push_back({file, number, std::move(*snapshot)});
        }
    }
    return panels;
}

const cvi::ControlState* findControl(const cvi::PanelSnapshot& s, const std::string& name) {
    for (const auto& c : s.controls) {
        if (c.constantName == name) {
            return &c;
        }
    }
    return nullptr;
}

class ShippedLayout : public ::testing::Test {
protected:
    void SetUp() override {
        panels = allShippedPanels();
        ASSERT_FALSE(panels.empty());
    }
    std::vector<LoadedPanel> panels;
};

TEST_F(ShippedLayout, ControlsAndLabelsStayInsideTheirPanel) {
    for (const auto& p : panels) {
        SCOPED_TRACE(p.file + " panel " + std::to_string(p.number));
        const Box area{0, 0, p.snapshot.panel.height, p.snapshot.panel.width, "panel"};
        for (const auto& c : p.snapshot.controls) {
            EXPECT_TRUE(inside(rectOf(c), area)) << describe(rectOf(c));
            if (shown(c)) {
                for (const auto& b : boxesOf(c)) {
                    EXPECT_TRUE(inside(b, area)) << describe(b);
                }
            }
        }
    }
}

TEST_F(ShippedLayout, VisibleControlsNeitherOverlapNorHideUnderChildPanels) {
    for (const auto& p : panels) {
        SCOPED_TRACE(p.file + " panel " + std::to_string(p.number));
        std::vector<Box> boxes, covered;
        for (const auto& c : p.snapshot.controls) {
            if (shown(c)) {
                const auto own = boxesOf(c);
                boxes.insert(boxes.end(), own.begin(), own.end());
            } else if (c.style == CTRL_PLACEHOLDER) {
                covered.push_back(rectOf(c));
            }
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                if (boxes[i].owner != boxes[j].owner) {
                    EXPECT_FALSE(overlap(boxes[i], boxes[j]))
                        << describe(boxes[i]) << " and " << describe(boxes[j]);
                }
            }
            for (const auto& place : covered) {
                EXPECT_FALSE(overlap(boxes[i], place)) << describe(boxes[i]) << " under " << describe(place);
            }
        }
    }
}

TEST_F(ShippedLayout, FramesSurroundWholeControlsOnly) {
    for (const auto& p : panels) {
        SCOPED_TRACE(p.file + " panel " + std::to_string(p.number));
        for (const auto& frame : p.snapshot.controls) {
            if (frame.style != CTRL_FRAME) {
                continue;
            }
            const Box f = rectOf(frame);
            int surrounded = 0;
            for (const auto& c : p.snapshot.controls) {
                if (!shown(c)) {
                    continue;
                }
                for (const auto& b : boxesOf(c)) {
                    const bool in = inside(b, f);
                    surrounded += in ? 1 : 0;
                    EXPECT_TRUE(in || !overlap(b, f)) << describe(b) << " cut by " << describe(f);
                }
            }
            EXPECT_GT(surrounded, 0) << describe(f) << " surrounds nothing";
        }
    }
}

TEST_F(ShippedLayout, TextsFitTheirControls) {
    for (const auto& p : panels) {
        SCOPED_TRACE(p.file + " panel " + std::to_string(p.number));
        for (const auto& c : p.snapshot.controls) {
            if (shown(c)) {
                expectTextFits(c);
            }
        }
    }
}

// While the window is small only the port panel and the band above it show: no control of the
// main panel peeks into that band.
TEST_F(ShippedLayout, BandAboveTheSmallPortPanelStaysEmpty) {
    const Box band{0, 0, portBandHeight, portPanelWidth, "band above the port panel"};
    for (const auto& p : panels) {
        if (findControl(p.snapshot, "PORTCOMBOUI") == nullptr) {
            continue;
        }
        SCOPED_TRACE(p.file);
        for (const auto& c : p.snapshot.controls) {
            if (shown(c)) {
                for (const auto& b : boxesOf(c)) {
                    EXPECT_FALSE(overlap(b, band)) << describe(b);
                }
            }
        }
    }
}

// The LED power slides (300 high, their labels 18 above them) and their toggles (345 below the slides' top,
// 28 high) are created from LED_LEFTPIX rightwards, up to the chart that stands beside them or the
// panel's edge.
TEST_F(ShippedLayout, RoomForTheRunTimeLedControlsStaysFree) {
    int panelsWithLeds = 0;
    for (const auto& p : panels) {
        const auto* pix = findControl(p.snapshot, "LED_LEFTPIX");
        if (pix == nullptr) {
            continue;
        }
        ++panelsWithLeds;
        SCOPED_TRACE(p.file);
        EXPECT_FALSE(pix->visible);
        const int top = pix->top - 18, bottom = pix->top + 345 + 28;
        int right = p.snapshot.panel.width;
        for (const auto& c : p.snapshot.controls) {
            const int middle = pix->top + 150;
            if (c.style == CTRL_PLACEHOLDER && c.left > pix->left && c.top <= middle &&
                c.top + c.height > middle) {
                right = std::min(right, c.left);
            }
        }
        const Box room{top, pix->left, bottom - top, right - pix->left, "room of the LED controls"};
        for (const auto& c : p.snapshot.controls) {
            if (shown(c)) {
                for (const auto& b : boxesOf(c)) {
                    EXPECT_FALSE(overlap(b, room)) << describe(b) << " in " << describe(room);
                }
            }
        }
    }
    EXPECT_EQ(panelsWithLeds, 4);
}

} // namespace

namespace {

// The device answers V with 0 by its identification line, whose text is the firmware version, and
// V with 1 by its product name: each reply text sits on the row of the caption that names it, or,
// where a long reply needs the whole width, on the line right under it.
TEST_F(ShippedLayout, AboutBoxCaptionsNameTheRepliesBesideOrAboveThem) {
    const auto about = std::find_if(panels.begin(), panels.end(),
                                    [](const LoadedPanel& p) { return p.file == "AboutFile.uir"; });
    ASSERT_NE(about, panels.end());
    const struct {
        const char* reply;
        const char* caption;
    } rows[] = {{"V_S_OUO_0", "Firmware Version"}, {"V_S_OUO_1", "Product Name"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        const auto* reply = findControl(about->snapshot, row.reply);
        ASSERT_NE(reply, nullptr);
        std::string caption;
        for (const auto& c : about->snapshot.controls) {
            const bool beside = c.top == reply->top && c.left < reply->left;
            const bool above = c.top + c.height <= reply->top && reply->top - (c.top + c.height) <= 4 &&
                               std::abs(c.left - reply->left) <= 4;
            if (c.style == CTRL_TEXT_MSG && c.id != reply->id && (beside || above)) {
                caption = c.text;
            }
        }
        EXPECT_EQ(caption, row.caption);
    }
}

} // namespace
