/*
 * Drives the port-selection panel and the main panel's own port ring through the headless
 * run-time: loading a panel, attaching the port panel, committing ring indexes and pressing keys,
 * then checking panel sizes, the open port, the engine's flags and the status text. In the port
 * panel's list, index 0 is the refresh and the following indexes are the listed pseudo-terminals,
 * COM7, COM8 and, in the missing-device fixture, an unopenable COM9. Several tests write lines
 * into the receive ring and wait for the receive thread, relying on its completion being posted to
 * the test's thread and served only while that thread runs pending work.
 */
#include "portcombo_fixture.h"

#include "cyclic.h"
#include "portcombo_shutdown.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace hl = cvi::headless;

namespace {

// The snapshot is used without a check, so the panel and the ring must both exist.
std::vector<std::string> items(int panel, int ring) {
    std::vector<std::string> out;
    const auto state = cvi::controlSnapshot(panel, ring);
    for (const auto& item : state->items) {
        out.push_back(item.label);
    }
    return out;
}

class PortPanel : public PortPanelTest {};

class PortPanelWithMissingDevice : public PortPanelTest {
protected:
    // A path that cannot be opened; COM9 is the fourth list entry, after the heading, COM7 and
    // COM8.
    std::string extraPorts() const override { return ",COM9=/nonexistent/orris-no-device"; }
};

} // namespace

// Morrowick.uir: 509 x 1035, its placeholder at left 99, top 354, 180 wide and 130 high.
TEST_F(PortPanel, AttachingShrinksTheWindowAndTheRestoreLaysThePanelOverThePlaceholder) {
    attach("Morrowick.uir");
    EXPECT_EQ(panelAttr(portPanel, ATTR_PANEL_PARENT), mainPanel);
    // The shrunk window is the placeholder's 130 plus the port panel's top of 20, giving 150 high,
    // and the placeholder's 180 wide.
    EXPECT_EQ(panelAttr(mainPanel, ATTR_HEIGHT), 150);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 180);
    EXPECT_EQ(panelAttr(portPanel, ATTR_LEFT), 0);
    EXPECT_EQ(panelAttr(portPanel, ATTR_TOP), 20);
    EXPECT_EQ(panelAttr(portPanel, ATTR_HEIGHT), 130);
    EXPECT_EQ(panelAttr(portPanel, ATTR_WIDTH), 180);
    // The full size is kept for the restore.
    EXPECT_EQ(PortComboWork.mainHeight, 509);
    EXPECT_EQ(PortComboWork.mainWidth, 1035);

    // Index 0 is the heading, which also serves as the refresh; the ports follow in the order of
    // ORRISDECK_PORTS.
    EXPECT_EQ(items(portPanel, list), (std::vector<std::string>{"Select Port / Refresh", "COM7", "COM8"}));
    EXPECT_EQ(listIndex(), 0);
    EXPECT_EQ(statusText(), " ");
    EXPECT_EQ(callbackOf(portPanel, "PORTCOMBO"), &PortCombo__COMSELECT);
    EXPECT_EQ(callbackOf(portPanel, "EXIT_BUTTON"), &PortCombo_ExitCallBak);
    EXPECT_EQ(PortWork.port.load(), -1) << "no Power stored, no port opened";

    PortComboWork.RestoreAll(&PortComboWork);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_HEIGHT), 509);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 1035);
    // Restored, the port panel sits 2 inside the placeholder on each side: 99+2=101, 354+2=356,
    // 180-4=176 and 130-4=126.
    EXPECT_EQ(panelAttr(portPanel, ATTR_LEFT), 101);
    EXPECT_EQ(panelAttr(portPanel, ATTR_TOP), 356);
    EXPECT_EQ(panelAttr(portPanel, ATTR_WIDTH), 176);
    EXPECT_EQ(panelAttr(portPanel, ATTR_HEIGHT), 126);
}

TEST_F(PortPanel, ChoosingAPortOpensItAndConnectsTheMainPanel) {
    attach("Morrowick.uir");
    // Index 1 is COM7. The port opens and the main panel is connected, yet the status stays red
    // "Fail connect" until an identification turns it green.
    hl::commitIndex(portPanel, list, 1);
    EXPECT_EQ(PortWork.port.load(), 7);
    EXPECT_EQ(MainWork.mainRecord.panel.load(), mainPanel);
    EXPECT_EQ(MainWork.stop.load(), 0);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(statusColour(), PORTCOMBO_RED);

    // As after the identification: then choosing the open port again changes nothing.
    MainWork.identified.store(1);
    PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_GREEN);
    hl::commitIndex(portPanel, list, 1);
    EXPECT_EQ(MainWork.identified.load(), 1);
    EXPECT_EQ(statusText(), "Connected");
    EXPECT_EQ(PortWork.port.load(), 7);

    // A different port is reopened and identified is cleared, so the status falls back to red.
    hl::commitIndex(portPanel, list, 2);
    EXPECT_EQ(PortWork.port.load(), 8) << "the new port replaces the open one";
    EXPECT_EQ(MainWork.identified.load(), 0);
    EXPECT_EQ(statusText(), "Fail connect");
}

TEST_F(PortPanelWithMissingDevice, APortThatDoesNotOpenShowsFailConnectAndStopsTheEngine) {
    attach("Morrowick.uir");
    ASSERT_EQ(items(portPanel, list).back(), "COM9");
    MainWork.identified.store(1);
    // Index 3 is COM9. The failed open leaves the port at -1, clears identified, sets stop, and
    // connects nothing.
    hl::commitIndex(portPanel, list, 3);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(MainWork.identified.load(), 0);
    EXPECT_EQ(MainWork.stop.load(), 1);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(statusColour(), PORTCOMBO_RED);
    EXPECT_EQ(MainWork.mainRecord.panel.load(), 0) << "no connect";
}

TEST_F(PortPanel, RefreshSendsIClosesThePortAndShrinksTheWindow) {
    attach("Morrowick.uir");
    hl::commitIndex(portPanel, list, 1);
    ASSERT_EQ(PortWork.port.load(), 7);
    PortComboWork.RestoreAll(&PortComboWork);
    // Drains what the connect sent to the other end of COM7, so the next read holds only what the
    // refresh writes.
    com7->receive(1u << 20, 300); // whatever the connect sent

    hl::commitIndex(portPanel, list, 0);
    // The refresh writes "I:\n" to the open port before it closes it.
    EXPECT_NE(com7->receive(1u << 20, 500).find("I:\n"), std::string::npos);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(MainWork.stop.load(), 1);
    EXPECT_EQ(MainWork.identified.load(), 0);
    // Even after the restore, the refresh shrinks the window back to 180 by 150, selects the
    // heading again and keeps all three items.
    EXPECT_EQ(panelAttr(mainPanel, ATTR_HEIGHT), 150);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 180);
    EXPECT_EQ(listIndex(), 0);
    EXPECT_EQ(items(portPanel, list).size(), 3U);
    EXPECT_EQ(statusText(), "Fail connect");
}

// A reply line still in the receive ring when "Select Port / Refresh" is chosen belongs to the run
// that ends: it identifies no device, so the status stays red and no completion gives the window
// its full size back while the port is closed.
TEST_F(PortPanel, RefreshLeavesALineStillInTheRingUnanswered) {
    // Called before the attach and before a port is chosen, so the ring the receive thread reads
    // is set up first.
    CYCLICK_BUF_INIT_POINTERS();
    attach("Morrowick.uir");
    hl::commitIndex(portPanel, list, 1);
    ASSERT_EQ(PortWork.port.load(), 7);
    // The receive thread runs its loop once it has taken a line that identifies nothing.
    ASSERT_EQ(CYCLIC_Write(&BufWork, "ERR", 3), 1);
    // An empty ring (readPos equal to writePos) shows that the receive thread has taken "ERR" and
    // is back in its loop.
    ASSERT_TRUE(hl::runUntil([] { return BufWork.readPos.load() == BufWork.writePos.load(); },
                             std::chrono::seconds(10)));
    // The device's identification has just come in (the serial callback's side of the ring).
    const std::string line = "V3.1_0_1";
    // Written from the test thread, as the serial callback would write it. The refresh follows at
    // once, so the line can still be unread.
    ASSERT_EQ(CYCLIC_Write(&BufWork, line.c_str(), static_cast<unsigned>(line.size())), 1);
    hl::commitIndex(portPanel, list, 0);
    // Waits until the refresh has stopped the receive thread.
    ASSERT_TRUE(
        hl::runUntil([] { return MainWork.receiveThreadRunning.load() == 0; }, std::chrono::seconds(10)));
    // Past the 200 ms after which an identification completes.
    hl::runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(MainWork.identified.load(), 0);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(panelAttr(mainPanel, ATTR_HEIGHT), 150);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 180);
}

TEST_F(PortPanel, AnIdentificationThatARefreshClearedCompletesNothing) {
    CYCLICK_BUF_INIT_POINTERS();
    attach("Morrowick.uir");
    hl::commitIndex(portPanel, list, 1);
    ASSERT_EQ(PortWork.port.load(), 7);
    const std::string line = "V3.1_0_1";
    ASSERT_EQ(CYCLIC_Write(&BufWork, line.c_str(), static_cast<unsigned>(line.size())), 1);
    // The receive thread identifies the device; its completion is posted to this thread, which
    // serves nothing until the refresh has been chosen, so the refresh comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps rather than using runUntil, because this thread must serve no posted work here; that
    // keeps the completion queued until after the refresh.
    while (MainWork.identified.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(MainWork.identified.load(), 1);
    // The refresh clears identified, and the completion served afterwards must find nothing to
    // finish.
    hl::commitIndex(portPanel, list, 0);
    // Past the 200 ms after which the completion is served.
    hl::runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(MainWork.identified.load(), 0);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(panelAttr(mainPanel, ATTR_HEIGHT), 150);
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 180);
}

TEST_F(PortPanel, EnterChoosesWhateverItsLowByteAndModifiers) {
    attach("Morrowick.uir");
    for (const int key :
         {int{VAL_ENTER_VKEY}, VAL_ENTER_VKEY | VAL_SHIFT_MODIFIER, 0x050D | VAL_MENUKEY_MODIFIER}) {
        // The port is closed before each press with COM7 selected, so a port of 7 afterwards can
        // only come from that press.
        PortWork_Close(&PortWork);
        SetCtrlIndex(portPanel, list, 1);
        // A return of 0 means the key is not consumed by the handler.
        EXPECT_EQ(hl::pressKey(portPanel, list, key), 0) << "the key goes on to the list";
        EXPECT_EQ(PortWork.port.load(), 7) << std::hex << key;
    }
    SetCtrlIndex(portPanel, list, 2);
    // With COM8 selected, 'a' leaves COM7 open, since only the Enter keys commit.
    hl::pressKey(portPanel, list, 'a');
    EXPECT_EQ(PortWork.port.load(), 7) << "other keys choose nothing";
}

TEST_F(PortPanel, OnlyF10WithoutModifiersOpensTheDebugWindow) {
    attach("Morrowick.uir");
    // Zeroed so it can be seen that the shifted F10 leaves it untouched.
    MainWork.debugTimeOrigin.store(0);
    hl::pressKey(portPanel, list, VAL_F10_VKEY | VAL_SHIFT_MODIFIER);
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0);
    EXPECT_EQ(MainWork.debugTimeOrigin.load(), 0);

    // Opening the debug window opens no port.
    hl::pressKey(portPanel, list, VAL_F10_VKEY);
    const int debugWindow = MainWork.dialogRecord.panel.load();
    ASSERT_GT(debugWindow, 0);
    EXPECT_EQ(panelAttr(debugWindow, ATTR_PANEL_PARENT), 0) << "a top-level window";
    EXPECT_GT(MainWork.debugTimeOrigin.load(), 0);
    EXPECT_EQ(PortWork.port.load(), -1);

    // Another press while a dialog is open opens nothing, but starts the time stamps anew.
    MainWork.debugTimeOrigin.store(1.0);
    hl::pressKey(portPanel, list, VAL_F10_VKEY);
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), debugWindow);
    EXPECT_GT(MainWork.debugTimeOrigin.load(), 1.0);
}

TEST_F(PortPanel, StatusShowsTheConnectionState) {
    // Called before any attach, while the port panel is still 0 from the fixture's reset.
    EXPECT_EQ(PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_GREEN), 1) << "no port panel yet";

    attach("Morrowick.uir");
    // Opens COM8 directly rather than through the list; SetColorPort then shows the open port in
    // the list as index 2.
    ASSERT_EQ(PortWork.Init(&PortWork, 8), 1);
    PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_GREEN);
    EXPECT_EQ(statusText(), "Connected");
    EXPECT_EQ(statusColour(), PORTCOMBO_GREEN);
    EXPECT_EQ(text(portPanel, list), "COM8");
    EXPECT_EQ(listIndex(), 2);

    PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_RED);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(statusColour(), PORTCOMBO_RED);
}

TEST_F(PortPanel, RememberedSizeGrowsOnlyWhenAsked) {
    attach("Morrowick.uir");
    const struct {
        int width, height, flags;
        int rememberedHeight, rememberedWidth;
        bool restored;
    } steps[] = {
        {500, 0, 3, 509, 1035, false}, // below the remembered size: nothing, no restore
        {1100, 0, 3, 509, 1100, true},
        {300, 200, 1, 200, 300, true}, // replaced, and always restored
        {900, 700, 0, 700, 900, false},
    };
    for (const auto& s : steps) {
        // Each step first shrinks the window, so the width read afterwards is 180 unless that step
        // restored it. With flags 3 only a larger width counts (500 is below 1035 and changes
        // nothing; 1100 is taken and restores). Flags 1 replaces both sizes and restores; flags 0
        // replaces them without restoring.
        PortCombo_MoveComboSmall(&PortComboWork);
        PortComboWork.InitParentSize(&PortComboWork, s.width, s.height, s.flags);
        EXPECT_EQ(PortComboWork.mainHeight, s.rememberedHeight) << s.width;
        EXPECT_EQ(PortComboWork.mainWidth, s.rememberedWidth) << s.width;
        EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), s.restored ? s.rememberedWidth : 180) << s.width;
    }
}

// DINAMIC_LEDS.uir is 206 wide: one LED fits it, four LEDs widen it to their toggles' edge.
TEST_F(PortPanel, LedControlsWidenTheAttachedWindow) {
    const int panel = attach("DINAMIC_LEDS.uir");
    MainWork.mainRecord.panel.store(panel);
    MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);

    // One LED fits the remembered width of 206, so the window stays shrunk at 180.
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 1);
    EXPECT_EQ(PortComboWork.mainWidth, 206);
    EXPECT_EQ(panelAttr(panel, ATTR_WIDTH), 180) << "not grown: no restore yet";

    // Four LEDs raise the remembered width to 442, and this time the window is restored to it, 583
    // high.
    DinamicUI.AddGroupLeds(&DinamicUI, panel, 4);
    EXPECT_EQ(PortComboWork.mainWidth, 442);
    EXPECT_EQ(panelAttr(panel, ATTR_WIDTH), 442);
    EXPECT_EQ(panelAttr(panel, ATTR_HEIGHT), 583);
}

// A ring named PORTCOMBO at left 300, top 200, 150 x 30, on a panel 600 high and 800 wide.
TEST_F(PortPanel, MainPanelPortRingShrinksAroundTheRingAndComesBackOnConnect) {
    const int panel = LoadPanel(0, "TestPortRing.uir", 1);
    ASSERT_GT(panel, 0);
    const int ring = id(panel, "PORTCOMBO");
    InstallCtrlCallback(panel, ring, Main_COMSELECT, nullptr);
    // The ring moves to 50,50 and the panel ends at its far edges: 50+30=80 high and 50+150=200
    // wide.
    MoveCOmboSmall(panel, ring);
    // Lists the ports followed by a trailing "Refresh" entry.
    InputComboValues(panel, ring);

    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_LEFT), 50);
    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_TOP), 50);
    EXPECT_EQ(panelAttr(panel, ATTR_HEIGHT), 80);
    EXPECT_EQ(panelAttr(panel, ATTR_WIDTH), 200);
    EXPECT_EQ(items(panel, ring), (std::vector<std::string>{"COM7", "COM8", "Refresh"}));

    // "Refresh" before any port: the full size must survive the second shrink.
    hl::commitIndex(panel, ring, 2);
    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_LABEL_COLOR), PORTCOMBO_RED);

    // COM7 opens and connects, and the panel and ring get back their full 600 by 800 and their
    // place at 300,200.
    hl::commitIndex(panel, ring, 0);
    EXPECT_EQ(PortWork.port.load(), 7);
    EXPECT_EQ(MainWork.mainRecord.panel.load(), panel);
    EXPECT_EQ(panelAttr(panel, ATTR_HEIGHT), 600);
    EXPECT_EQ(panelAttr(panel, ATTR_WIDTH), 800);
    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_LEFT), 300);
    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_TOP), 200);

    // "Refresh", index 2, closes the port and shrinks the panel again.
    hl::commitIndex(panel, ring, 2);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(panelAttr(panel, ATTR_HEIGHT), 80);
    EXPECT_EQ(com7->receive(1u << 20, 300).find("I:"), std::string::npos) << "the ring's refresh sends no I:";
}

TEST_F(PortPanelWithMissingDevice, MainPanelPortRingTurnsRedWhenThePortDoesNotOpen) {
    const int panel = LoadPanel(0, "TestPortRing.uir", 1);
    const int ring = id(panel, "PORTCOMBO");
    InstallCtrlCallback(panel, ring, Main_COMSELECT, nullptr);
    MoveCOmboSmall(panel, ring);
    InputComboValues(panel, ring);
    MainWork.identified.store(1);
    // With COM9 listed, index 2 is COM9, not "Refresh". Its failed open clears identified, sets
    // stop, turns the label red and leaves the panel small.
    hl::commitIndex(panel, ring, 2);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(MainWork.identified.load(), 0);
    EXPECT_EQ(MainWork.stop.load(), 1);
    EXPECT_EQ(ctrlAttr(panel, ring, ATTR_LABEL_COLOR), PORTCOMBO_RED);
    EXPECT_EQ(panelAttr(panel, ATTR_HEIGHT), 80) << "still small";
}
