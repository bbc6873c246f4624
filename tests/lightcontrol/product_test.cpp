// The product selection: the port list of the configuration dialog, saving and the restart.

#include "menusfixture.h"

#include "mainworking_product.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProductTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        mainPanel = decodeMain("TestSave.uir");
        MenuWorking.mainPanel = mainPanel;
        MenuStruct_LoadUIDialog(&MenuWorking, "GetProductIn.uir", 0);
        dialog = MainWork.dialogRecord.panel.load();
        ASSERT_GT(dialog, 0);
        ring = id(dialog, "COM_POWER");
    }

    void choosePort(const char* label) {
        InsertListItem(dialog, ring, -1, label, label);
        int count = 0;
        GetNumListItems(dialog, ring, &count);
        cvi::headless::commitIndex(dialog, ring, count - 1);
    }

    int items() const {
        int count = 0;
        GetNumListItems(dialog, ring, &count);
        return count;
    }

    int mainPanel = 0;
    int dialog = 0;
    int ring = 0;
};

TEST_F(ProductTest, ChoosingAPortDoesNothingAndRefreshRefillsTheList) {
    const int listed = items();
    choosePort("COM98");
    EXPECT_EQ(items(), listed + 1);
    int index = -1;
    GetCtrlIndex(dialog, ring, &index);
    EXPECT_EQ(index, listed);

    cvi::headless::commitIndex(dialog, ring, 0);
    EXPECT_EQ(items(), listed);
    GetCtrlIndex(dialog, ring, &index);
    EXPECT_EQ(index, 0);
}

TEST_F(ProductTest, SaveStoresTheChoiceAndStartsANewInstanceThatReadsIt) {
    writeConfig("[Section]\nKey=\nPower=5\n[SAVE]\nG_D_INQ_1=5\n");
    SetCtrlVal(mainPanel, id(mainPanel, "G_D_INQ_1"), 2);
    SetCtrlVal(dialog, id(dialog, "V_D_OUO_2"), 1);
    choosePort("COM4");

    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::commit(dialog, id(dialog, "SAVE2_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    EXPECT_EQ(PortComboWork.shutdownDone.load(), 1);
    // The loop was asked to end: it returns at once.
    EXPECT_EQ(RunUserInterface(), 0);
    const std::string seen = waitForLines(probe.string(), 6);
    EXPECT_EQ(seen, "argc=1\n[Section]\nKey=Morrowick.uir\nPower=4\n[SAVE]\nG_D_INQ_1=2\n");
    fs::remove(probe);
}

TEST_F(ProductTest, SaveButtonActsOnCommitOnly) {
    writeConfig("[Section]\nKey=\n");
    const int save = id(dialog, "SAVE2_LOAD");
    EXPECT_EQ(MainWorking_SaveAndReload2(dialog, save, EVENT_GOT_FOCUS, &MainWork.dialogRecord, 0, 0), 0);
    EXPECT_EQ(MainWorking_SaveAndReload(dialog, save, EVENT_LOST_FOCUS, &MainWork.dialogRecord, 0, 0), 0);
    EXPECT_EQ(readConfig(), "[Section]\nKey=\n");
}

} // namespace

namespace {

class FirstRunTest : public MenusTest {};

TEST_F(FirstRunTest, SaveSendsTheEndCommandsClosesThePortAndRestartsOnIt) {
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    const int panel = decodeMain("GetProduct.uir");
    MainWork.mainRecord.owner = &MainWork;
    ASSERT_EQ(PortWork_Init(&PortWork, PtyDevice::kPort), 1);
    SetCtrlVal(panel, id(panel, "V_D_OUO_2"), 0);

    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe1_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::commit(panel, id(panel, "SAVE_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(device.received(std::chrono::seconds(2), 2), "O:0\nI:\n");
    EXPECT_EQ(waitForLines(probe.string(), 4), "argc=1\n[Section]\nKey=DINAMIC_LEDS.uir\nPower=43\n");
    fs::remove(probe);
}

} // namespace

// The restart's shutdown serves pending events while it talks to the device; a port chosen then
// must not start the threads again, or the ending instance would never stop.
TEST_F(ProductTest, NothingConnectsOnceTheShutdownHasBegun) {
    writeConfig("[Section]\nKey=\n");
    PortCombo_CloseAll();
    MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, mainPanel);
    EXPECT_EQ(MainWork.stop.load(), 1);
    EXPECT_EQ(MainWork.sendThreadRunning.load(), 0);
    EXPECT_EQ(MainWork.receiveThreadRunning.load(), 0);
    EXPECT_EQ(PortWork_Init(&PortWork, 4), 0);
}
