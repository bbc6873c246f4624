/*
 * Drives the engine's control callbacks through the headless CVI layer and checks what they leave
 * in the shared `MainWork` record and on the panels. The `Callbacks` fixture decodes
 * `TestCallbacks.uir` as the main panel before each test, and its helpers read control and panel
 * attributes back. Each test commits a value or press, then inspects the dim state, the letter
 * queue, the `sendAll` flag, the raw-text slots, factor and option slots, or the dialog record.
 * Dialog tests load panel 2 of the same file and hand it to `InitOtherPanel`; its exit button then
 * clears `dialogRecord` and discards the panel.
 */
#include "enginefixture.h"

#include "envelop.h"

#include "cvi/headless.h"

#include <string>

namespace hl = cvi::headless;

namespace {

// The base `SetUp` runs before the decode, and `panel` stays 0 until the decode returns, so the
// helpers read from the decoded main panel only.
class Callbacks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        panel = decodeMain("TestCallbacks.uir");
    }

    // Starts at -1, so a failed lookup that leaves `value` unwritten is told apart from a real 0
    // or 1.
    int dimmed(const char* name) {
        int value = -1;
        GetCtrlAttribute(panel, id(panel, name), ATTR_DIMMED, &value);
        return value;
    }

    int panelSize(int attribute) {
        int value = 0;
        GetPanelAttribute(panel, attribute, &value);
        return value;
    }

    int panel = 0;
};

} // namespace

TEST_F(Callbacks, MasterSwitchDimsAndUndimsTheMainPanel) {
    EXPECT_EQ(MainWork.sendEnabled.load(), 0) << "decoding a master switch disables sending";
    // The hidden control is undimmed by hand first, so the check at 47 shows the switch left it
    // alone rather than never dimming it.
    SetCtrlAttribute(panel, id(panel, "HIDDEN_D_IN0"), ATTR_DIMMED, 0);

    // Switching off dims every visible control except the switch itself, and it neither enables
    // sending nor asks for a send cycle.
    hl::commitValue(panel, id(panel, "ALL_2_ALL"), 0.0);
    EXPECT_EQ(MainWork.sendEnabled.load(), 0);
    EXPECT_EQ(dimmed("A_D_IN0_0"), 1);
    EXPECT_EQ(dimmed("9_STOPCOMAND"), 1);
    EXPECT_EQ(dimmed("ALL_2_ALL"), 0);
    EXPECT_EQ(dimmed("HIDDEN_D_IN0"), 0) << "hidden controls keep their dimmed state";
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 0) << "the master switch requests no send cycle";

    hl::commitValue(panel, id(panel, "ALL_2_ALL"), 1.0);
    EXPECT_EQ(MainWork.sendEnabled.load(), 1);
    EXPECT_EQ(dimmed("A_D_IN0_0"), 0);
    EXPECT_EQ(dimmed("9_STOPCOMAND"), 0);

    // Only after the switch is on: a plain parameter sets `sendAll` but puts no letter in the
    // queue.
    hl::commitValue(panel, id(panel, "A_D_IN0_0"), 7.0);
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 1) << "a plain parameter requests a send cycle";
    EXPECT_EQ(queued(MainWork.mainRecord), 0);
}

// `MAINWORKING_QUEUE_SLOTS` commits fill every slot with 'B'. The next commit finds no free slot
// and is dropped.
TEST_F(Callbacks, SixthQueuedLetterIsLost) {
    const int control = id(panel, "B_D_INQ_0");
    for (int i = 0; i < MAINWORKING_QUEUE_SLOTS; ++i) {
        hl::commitValue(panel, control, static_cast<double>(i));
    }
    for (const auto& slot : MainWork.mainRecord.queue) {
        EXPECT_EQ(slot.load(), 'B');
    }
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 1);

    // `sendAll` is cleared so that the check at 73 sees only the effect of the extra commit.
    MainWork.mainRecord.sendAll.store(0);
    hl::commitValue(panel, control, 9.0);
    EXPECT_EQ(queued(MainWork.mainRecord), MAINWORKING_QUEUE_SLOTS);
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 0) << "a dropped request sets nothing";
    // A direct call on the full queue is refused too and returns 0.
    EXPECT_EQ(MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_SPC"), 0);
}

// With the `created` flag set, queueing goes through the critical section. The flag is cleared
// before the section is deleted, so no caller uses a deleted section.
TEST_F(Callbacks, SpectrumThreadQueuesThroughTheLockOnceItExists) {
    InitializeCriticalSection(&UsingCritical.section);
    UsingCritical.created.store(1);
    EXPECT_EQ(MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_SPC"), 1);
    EXPECT_EQ(MainWork.mainRecord.queue[0].load(), 'P');
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 1);
    hl::commitValue(panel, id(panel, "B_D_INQ_0"), 1.0);
    EXPECT_EQ(MainWork.mainRecord.queue[1].load(), 'B');
    UsingCritical.created.store(0);
    DeleteCriticalSection(&UsingCritical.section);
}

// Width is 1035 at load. Off narrows the panel to 115 and turns content scaling off, and on
// restores 1035. `RESIZE_H_50` changes only the height. A value of 3 on a control with the same
// callback returns 0 and changes nothing.
TEST_F(Callbacks, ResizeSwitchNarrowsAndWidensThePanel) {
    EXPECT_EQ(panelSize(ATTR_WIDTH), 1035) << "the switch's state at load time is not applied";
    EXPECT_EQ(hl::commitValue(panel, id(panel, "RESIZE_V_920"), 0.0), 1);
    EXPECT_EQ(panelSize(ATTR_WIDTH), 115);
    EXPECT_EQ(panelSize(ATTR_SCALE_CONTENTS_ON_RESIZE), 0);
    EXPECT_EQ(hl::commitValue(panel, id(panel, "RESIZE_V_920"), 1.0), 1);
    EXPECT_EQ(panelSize(ATTR_WIDTH), 1035);

    hl::commitValue(panel, id(panel, "RESIZE_H_50"), 0.0);
    EXPECT_EQ(panelSize(ATTR_HEIGHT), 459);
    EXPECT_EQ(panelSize(ATTR_WIDTH), 1035);

    EXPECT_EQ(callbackOf(panel, "RESIZE_X_10"), &MainWorking_Resize);
    EXPECT_EQ(hl::commitValue(panel, id(panel, "RESIZE_X_10"), 3.0), 0) << "only a binary switch resizes";
    EXPECT_EQ(panelSize(ATTR_HEIGHT), 459);
}

// A control prefixed `6_` copies its value into the control named without the prefix, with no send
// cycle, no queued letter and no raw text.
TEST_F(Callbacks, CopyControlSetsItsTargetWithoutSending) {
    hl::commitValue(panel, id(panel, "6_P_D_INQ_0"), 40.0);
    int value = 0;
    GetCtrlVal(panel, id(panel, "P_D_INQ_0"), &value);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 0);
    EXPECT_EQ(queued(MainWork.mainRecord), 0);
    EXPECT_EQ(MainWork.mainRecord.rawSend[0].load(), 0);
}

// The `5_` prefix writes one factor slot of its command group (10 becomes 2.5), and `5O_` writes
// the option of its reply binding.
TEST_F(Callbacks, FactorAndOptionControlsUpdateTheirSlots) {
    const CommandGroup& a = MainWork.mainRecord.groups[0];
    ASSERT_EQ(a.letter, 'A');
    EXPECT_EQ(a.factor[0], 10.0f);
    hl::commitValue(panel, id(panel, "5_A_D_IN0_0"), 2.5);
    EXPECT_EQ(a.factor[0], 2.5f);
    EXPECT_EQ(a.factor[1], 0.0f) << "the neighbouring slot is untouched";

    const ReplyBinding& debug = MainWork.mainRecord.replies[0];
    ASSERT_EQ(debug.letter, '3');
    EXPECT_EQ(debug.option, 1);
    hl::commitValue(panel, id(panel, "5O_3_ALL_OUT"), 0.0);
    EXPECT_EQ(debug.option, 0);
}

// There is one press more than there are slots. Every slot ends up holding the id of the button's
// target control, and the extra press changes none of them.
TEST_F(Callbacks, RawTextButtonFillsFiveSlots) {
    const int button = id(panel, "9_STOPCOMAND");
    for (int i = 0; i < MAINWORKING_RAW_SLOTS + 1; ++i) {
        hl::commit(panel, button);
    }
    for (const auto& slot : MainWork.mainRecord.rawSend) {
        EXPECT_EQ(slot.load(), id(panel, "STOPCOMAND"));
    }
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 1);
}

// Lookup matches the whole name and is case-sensitive: neither a prefix nor the lower-case form
// finds the control.
TEST_F(Callbacks, LookupByNameIsExact) {
    EXPECT_EQ(MainWorking_GetIdCtrlFromName(&MainWork.mainRecord, "TIME"), -1);
    EXPECT_EQ(MainWorking_GetIdCtrlFromName(&MainWork.mainRecord, "TIME_GRAPH"), id(panel, "TIME_GRAPH"));
    EXPECT_EQ(MainWorking_GetIdCtrlFromName(&MainWork.mainRecord, "time_graph"), -1);
}

TEST_F(Callbacks, DialogIsDecodedServedAndForgotten) {
    const int dialog = LoadPanel(0, "TestCallbacks.uir", 2);
    ASSERT_GT(dialog, 0);
    // Returns 0 and records the panel in `dialogRecord`. It binds `EXIT_PAGE` to
    // `MenuStruct_CloseComit` with `MenuWorking` as its data.
    EXPECT_EQ(MainWork.operations.InitOtherPanel(&MainWork, &MenuWorking, dialog), 0);
    PanelWork& d = MainWork.dialogRecord;
    EXPECT_EQ(d.panel.load(), dialog);
    EXPECT_EQ(d.groupCount, 1);
    EXPECT_EQ(callbackOf(dialog, "EXIT_PAGE"), &MenuStruct_CloseComit);
    EXPECT_EQ(dataOf(dialog, "EXIT_PAGE"), &MenuWorking);
    char title[128] = "";
    GetCtrlVal(dialog, id(dialog, "SET_SOFTNAME"), title);
    EXPECT_STREQ(title, "Callbacks");

    hl::commitValue(dialog, id(dialog, "V_S_INQ"), std::string("2"));
    EXPECT_EQ(d.queue[0].load(), 'V');
    hl::commit(dialog, id(dialog, "9_COMMANDSEND"));
    EXPECT_EQ(d.rawSend[0].load(), id(dialog, "COMMANDSEND"));
    EXPECT_EQ(MainWork.mainRecord.rawSend[0].load(), 0);

    // Closing clears the dialog's queue, raw slots, `sendAll` and group count. It also discards
    // its panel, so the later attribute read fails.
    hl::commit(dialog, id(dialog, "EXIT_PAGE"));
    EXPECT_EQ(d.panel.load(), 0);
    EXPECT_EQ(d.groupCount, 0);
    EXPECT_EQ(d.sendAll.load(), 0);
    EXPECT_EQ(d.queue[0].load(), 0);
    EXPECT_EQ(d.rawSend[0].load(), 0);
    int titleLength = 0;
    EXPECT_LT(GetPanelAttribute(dialog, ATTR_TITLE_LENGTH, &titleLength), 0)
        << "the dialog's panel is discarded";

    // A raw-text button of a panel that is neither the main panel nor the dialog does nothing.
    const int stray = LoadPanel(0, "TestCallbacks.uir", 2);
    // Called directly on a third panel, the raw-text callback returns 0 and touches neither
    // record.
    EXPECT_EQ(MainWorking_ControNmPointer(stray, id(stray, "9_COMMANDSEND"), EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(d.rawSend[0].load(), 0);
    EXPECT_EQ(MainWork.mainRecord.rawSend[0].load(), 0);
}

TEST_F(Callbacks, AboutBoxBeforeTheFirstConnectShowsTheTitleTheMenuKnows) {
    // With the main record's panel cleared, the title is taken from the panel that `MenuWorking`
    // holds.
    MainWork.mainRecord.panel.store(0);
    MenuWorking.mainPanel = panel;
    const int dialog = LoadPanel(0, "TestCallbacks.uir", 2);
    MainWork.operations.InitOtherPanel(&MainWork, &MenuWorking, dialog);
    char title[128] = "";
    GetCtrlVal(dialog, id(dialog, "SET_SOFTNAME"), title);
    EXPECT_STREQ(title, "Callbacks");
}

TEST_F(Callbacks, DialogThatFailedToLoadIsNotOpened) {
    // -6 stands for a handle from a failed load: the call still returns 0 but leaves
    // `dialogRecord.panel` at 0.
    EXPECT_EQ(MainWork.operations.InitOtherPanel(&MainWork, &MenuWorking, -6), 0);
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0);
}
