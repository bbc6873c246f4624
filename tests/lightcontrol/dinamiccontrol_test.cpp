/*
 * Tests DinamicUI.AddGroupLeds, which adds a numeric slide and a toggle button for each LED
 * relative to the panel's reference control and records how many controls it made. Each test
 * decodes the main panel through the fixture, calls AddGroupLeds, then reads the controls back by
 * constant name through the headless front end. A later InitAllControls on the same panel binds
 * the added controls into command group P. The cases cover the layout for one and four LEDs,
 * counts of zero or less, a panel lacking the reference, rebuilding on reconnect, and counts
 * beyond the table.
 */
#include "enginefixture.h"

#include "dinamiccontrol.h"
#include "portcombo.h"

#include "cvi/headless.h"

#include <string>
#include <vector>

namespace hl = cvi::headless;

namespace {

class LedControls : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PortCombo_INIT_POINTERS(nullptr);
        PortComboWork.portPanel = 0; // no port panel: the window's size is only remembered
        DinamicControl_INIT_POINTERS(nullptr);
    }

    // The main panel as the identification's completion finds it: decoded once at connect.
    int connectMain(const char* file) {
        // Stores panel, which every helper below reads, so a test must connect before it queries
        // any control.
        panel = decodeMain(file);
        return panel;
    }

    int attribute(const std::string& name, int which) {
        int value = 0;
        GetCtrlAttribute(panel, id(panel, name), which, &value);
        return value;
    }

    std::string textAttribute(const std::string& name, int which) {
        char text[100] = {};
        GetCtrlAttribute(panel, id(panel, name), which, text);
        return text;
    }

    // Counts the controls with this constant name in one snapshot. More than one means an earlier
    // set stayed on the panel.
    int countNamed(const std::string& name) {
        int n = 0;
        const auto snapshot = cvi::panelSnapshot(panel);
        for (const auto& control : snapshot->controls) {
            n += control.constantName == name;
        }
        return n;
    }

    int panel = 0;
};

} // namespace

// DINAMIC_LEDS.uir: LED_LEFTPIX at left 14, top 55, 180 wide.
TEST_F(LedControls, RowsFollowTheReferenceControl) {
    // One LED gets unsuffixed names, while several get _0 up to _n-1. Each slide sits 33 to the
    // right of its toggle, and neighbouring LEDs are 113 apart. The remembered width is the last
    // toggle's right edge plus 5: 60+78+5=143 and 359+78+5=442.
    const struct {
        int n;
        std::vector<std::string> slides, toggles, labels;
        std::vector<int> slideLefts, toggleLefts;
        int rememberedWidth;
    } cases[] = {
        {1, {"P_F_INW"}, {"1_P_F_INW"}, {"Power"}, {93}, {60}, 143},
        {4,
         {"P_F_INW_0", "P_F_INW_1", "P_F_INW_2", "P_F_INW_3"},
         {"1_P_F_INW_0", "1_P_F_INW_1", "1_P_F_INW_2", "1_P_F_INW_3"},
         {"Power_0", "Power_1", "Power_2", "Power_3"},
         {53, 166, 279, 392},
         {20, 133, 246, 359},
         442},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        connectMain("DINAMIC_LEDS.uir");
        // Cleared so the check after the loop sees only what this call stored.
        PortComboWork.mainWidth = 0;
        DinamicUI.AddGroupLeds(&DinamicUI, panel, c.n);
        EXPECT_EQ(DinamicUI.count, 2 * c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(attribute(c.slides[i], ATTR_LEFT), c.slideLefts[i]);
            EXPECT_EQ(attribute(c.slides[i], ATTR_TOP), 55);
            EXPECT_EQ(attribute(c.slides[i], ATTR_WIDTH), 13);
            EXPECT_EQ(attribute(c.slides[i], ATTR_HEIGHT), 300);
            EXPECT_EQ(attribute(c.slides[i], ATTR_CTRL_STYLE), CTRL_NUMERIC_SLIDE);
            EXPECT_EQ(attribute(c.slides[i], ATTR_DATA_TYPE), VAL_FLOAT);
            EXPECT_EQ(attribute(c.slides[i], ATTR_FILL_COLOR), 0xFF0000);
            EXPECT_EQ(attribute(c.slides[i], ATTR_LABEL_VISIBLE), 1);
            EXPECT_EQ(textAttribute(c.slides[i], ATTR_LABEL_TEXT), c.labels[i]);
            float value = -1;
            GetCtrlVal(panel, id(panel, c.slides[i]), &value);
            EXPECT_EQ(value, 0.0F);

            EXPECT_EQ(attribute(c.toggles[i], ATTR_LEFT), c.toggleLefts[i]);
            // The toggles sit at 400, below the slides' bottom edge at 55+300=355.
            EXPECT_EQ(attribute(c.toggles[i], ATTR_TOP), 400);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_WIDTH), 78);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_HEIGHT), 28);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_CTRL_STYLE), CTRL_TOGGLE_BUTTON);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_LABEL_VISIBLE), 0);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_ON_COLOR), 0x64FF00);
            EXPECT_EQ(attribute(c.toggles[i], ATTR_OFF_COLOR), 0xBFBFBF);
            EXPECT_EQ(textAttribute(c.toggles[i], ATTR_ON_TEXT), "OFF/ON");
            EXPECT_EQ(textAttribute(c.toggles[i], ATTR_OFF_TEXT), "OFF/ON");
        }
        EXPECT_EQ(PortComboWork.mainWidth, c.rememberedWidth);
        // Each case loads a fresh panel, so the previous one is discarded here.
        DiscardPanel(panel);
    }
}

TEST_F(LedControls, NextDecodeBindsTheSlidesIntoGroupPWithTheirToggles) {
    connectMain("DINAMIC_LEDS.uir");
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 4);
    // A second decode of the same panel, which now holds the added controls, is what binds them
    // into groups.
    MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);

    const PanelWork& r = MainWork.mainRecord;
    // Exactly one group is expected, P, built from the added controls.
    ASSERT_EQ(r.groupCount, 1);
    const CommandGroup& p = r.groups[0];
    EXPECT_EQ(p.letter, 'P');
    EXPECT_EQ(p.waitAck, 1);
    EXPECT_EQ(p.flags & MAINWORKING_FLAG_ON_DEMAND, MAINWORKING_FLAG_ON_DEMAND);
    for (int i = 0; i < 4; ++i) {
        const std::string suffix = "_" + std::to_string(i);
        EXPECT_EQ(p.ctrl[i], id(panel, "P_F_INW" + suffix));
        EXPECT_EQ(p.type[i], 'F');
        EXPECT_EQ(p.enableCtrl[i], id(panel, "1_P_F_INW" + suffix));
        EXPECT_EQ(callbackOf(panel, "P_F_INW" + suffix), &MainWorking_CallBackSetSend);
        EXPECT_EQ(callbackOf(panel, "1_P_F_INW" + suffix), &MainWorking_CallBackSetSend);
    }
    EXPECT_EQ(p.ctrl[4], 0) << "the parameter list ends after the fourth LED";

    // Committing a value runs the slide's callback, which queues its group's letter in the first
    // queue slot.
    hl::commitValue(panel, id(panel, "P_F_INW_2"), 50.0);
    EXPECT_EQ(r.queue[0].load(), 'P') << "a committed slide queues its group";
}

TEST_F(LedControls, NoLedCountShowsTheMessageAndBuildsNothing) {
    connectMain("DINAMIC_LEDS.uir");
    // Zero and a negative count both mean no LED.
    for (const int n : {0, -1}) {
        hl::install(); // forgets the popup history
        hl::queueMessageAck();
        DinamicUI.AddGroupLeds(&DinamicUI, panel, n);
        const auto popups = hl::popupHistory();
        ASSERT_EQ(popups.size(), 1U) << n;
        EXPECT_EQ(popups[0].title, "Error occured");
        EXPECT_EQ(popups[0].message, "No DAC\nCheck switch power on");
        EXPECT_EQ(DinamicUI.count, 0);
    }
}

TEST_F(LedControls, PanelWithoutReferenceGetsNothingAndNoMessage) {
    connectMain("DOLMARIN.UIR");
    // With no reference control, AddGroupLeds does nothing for either count, so even 0 raises no
    // popup.
    ASSERT_EQ(MainWork.ledLeftPixCtrl, 0);
    const std::size_t before = cvi::panelSnapshot(panel)->controls.size();
    for (const int n : {0, 4}) {
        DinamicUI.AddGroupLeds(&DinamicUI, panel, n);
    }
    EXPECT_TRUE(hl::popupHistory().empty());
    EXPECT_EQ(DinamicUI.count, 0);
    EXPECT_EQ(cvi::panelSnapshot(panel)->controls.size(), before);
}

// Each identification builds the set anew; the earlier set must not stay underneath it.
TEST_F(LedControls, ReconnectingReplacesTheSet) {
    connectMain("DINAMIC_LEDS.uir");
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 8);
    // The second build of 8 replaces the first instead of adding a copy, so each name still
    // appears once.
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 8);
    EXPECT_EQ(DinamicUI.count, 16);
    EXPECT_EQ(countNamed("P_F_INW_0"), 1);
    EXPECT_EQ(countNamed("1_P_F_INW_7"), 1);

    DinamicUI.AddGroupLeds(&DinamicUI, panel, 2);
    EXPECT_EQ(DinamicUI.count, 4);
    EXPECT_EQ(countNamed("P_F_INW_7"), 0);
}

// More LEDs than the table holds: every LED that is built gets both its slide and its toggle.
TEST_F(LedControls, MoreLedsThanTheTableHoldsStopAtWholePairs) {
    connectMain("DINAMIC_LEDS.uir");
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 40);
    // Names 0 to 24 exist and 25 does not, so the table holds 25 whole pairs, which is 50 ids.
    EXPECT_EQ(DinamicUI.count, DINAMICCONTROL_MAX_IDS);
    EXPECT_EQ(countNamed("P_F_INW_24"), 1);
    EXPECT_EQ(countNamed("1_P_F_INW_24"), 1);
    EXPECT_EQ(countNamed("P_F_INW_25"), 0);

    // Twice this count would exceed the int range, yet the count still stops at the table's size.
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 2000000000);
    EXPECT_EQ(DinamicUI.count, DINAMICCONTROL_MAX_IDS);
}
