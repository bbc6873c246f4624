// The menus beside the port-selection panel: the debug window from F10 in the port list, and the
// shipped menu bar's firmware update turning the status red.

#include "menusfixture.h"
#include "portcombo_fixture.h"

#include "debugwork.h"

#include <cstdio>

namespace {

// Builds on the port-panel fixture instead of MenusTest, so it repeats the two resets
// MenusTest::SetUp makes: the shutdown flag goes back to zero and the configuration file is
// deleted, so each case starts without one.
class MenusOnPortPanel : public PortPanelTest {
protected:
    void SetUp() override {
        PortPanelTest::SetUp();
        PortComboWork.shutdownDone.store(0);
        std::remove(orrispath::configFile().c_str());
    }
};

TEST_F(MenusOnPortPanel, F10OpensTheDebugWindowOnceAndSetsTheTimeOrigin) {
    attach("Morrowick.uir");
    cvi::headless::pressKey(portPanel, list, VAL_F10_VKEY);
    const int window = MainWork.dialogRecord.panel.load();
    ASSERT_GT(window, 0);
    EXPECT_GT(cvi::headless::findControl(window, "3_ALL_OUT"), 0);
    int parent = -1;
    GetPanelAttribute(window, ATTR_PANEL_PARENT, &parent);
    EXPECT_EQ(parent, 0);
    const double first = MainWork.debugTimeOrigin.load();
    EXPECT_GT(first, 0);

    // A second F10 opens nothing more but starts the stamps again.
    MainWork.debugTimeOrigin.store(1.0);
    cvi::headless::pressKey(portPanel, list, VAL_F10_VKEY);
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), window);
    EXPECT_GT(MainWork.debugTimeOrigin.load(), 1.0);
}

// While the debug window holds the dialog slot, the configuration item must leave that same panel
// in place. Only after EXIT_PAGE empties the slot (panel 0) does the same item open the dialog
// with SAVE2_LOAD.
TEST_F(MenusOnPortPanel, ConfigurationFromTheShippedMenuWaitsForTheDebugWindowToClose) {
    const int main = attach("Morrowick.uir");
    ASSERT_EQ(MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1), 1);
    const int configuration = cvi::headless::findMenuItem(MenuWorking.menuBar, "LOAD0_GetProductIn");
    ASSERT_GT(configuration, 0);

    cvi::headless::pressKey(portPanel, list, VAL_F10_VKEY);
    const int window = MainWork.dialogRecord.panel.load();
    ASSERT_GT(window, 0);
    cvi::headless::chooseMenuItem(MenuWorking.menuBar, configuration);
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), window);

    cvi::headless::commit(window, cvi::headless::findControl(window, "EXIT_PAGE"));
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0);
    cvi::headless::chooseMenuItem(MenuWorking.menuBar, configuration);
    const int dialog = MainWork.dialogRecord.panel.load();
    ASSERT_GT(dialog, 0);
    EXPECT_GT(cvi::headless::findControl(dialog, "SAVE2_LOAD"), 0);
}

// installUpdater runs before anything can start the updater, so its log starts absent. With port 7
// open and the status green, EXEC_2 must close the port (-1), turn the status red with Fail
// connect, send I: to com7 and log one start with no arguments.
TEST_F(MenusOnPortPanel, FirmwareUpdateClosesTheChosenPortAndShowsTheFailure) {
    const std::string log = installUpdater();
    const int main = attach("Morrowick.uir");
    ASSERT_EQ(MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1), 1);
    ASSERT_EQ(PortWork.Init(&PortWork, 7), 1);
    PortComboWork.SetColorPort(&PortComboWork, PORTCOMBO_GREEN);

    cvi::headless::chooseMenuItem(MenuWorking.menuBar,
                                  cvi::headless::findMenuItem(MenuWorking.menuBar, "EXEC_2"));

    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(statusText(), "Fail connect");
    EXPECT_EQ(statusColour(), PORTCOMBO_RED);
    EXPECT_EQ(com7->receive(3, 2000), "I:\n");
    EXPECT_NE(waitForFileLines(log, 1).find("args=0"), std::string::npos);
}

} // namespace
