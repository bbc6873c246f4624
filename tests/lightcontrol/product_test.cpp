// The product selection: the port list of the configuration dialog, saving and the restart.

#include "filesizelimit.h"
#include "menusfixture.h"

#include "mainworking_product.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "cvi/mainqueue.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

class ProductTest : public MenusTest {
protected:
    // The base setup runs first, and the main panel is stored on MenuWorking before the dialog is
    // loaded; the dialog handle is read from MainWork.dialogRecord.panel only after the load, and
    // a handle of zero stops the test here.
    void SetUp() override {
        MenusTest::SetUp();
        mainPanel = decodeMain("TestSave.uir");
        MenuWorking.mainPanel = mainPanel;
        MenuStruct_LoadUIDialog(&MenuWorking, "GetProductIn.uir", 0);
        dialog = MainWork.dialogRecord.panel.load();
        ASSERT_GT(dialog, 0);
        // The port list the tests fill and commit is the dialog's COM_POWER ring.
        ring = id(dialog, "COM_POWER");
    }

    // Appends label as the last item, with the label as its value, then commits that item's index
    // the way a user choice would: with 3 items listed, the insert makes 4 and index 3 is
    // committed.
    void choosePort(const char* label) {
        InsertListItem(dialog, ring, -1, label, label);
        int count = 0;
        GetNumListItems(dialog, ring, &count);
        cvi::headless::commitIndex(dialog, ring, count - 1);
    }

    int items() const {
        // The count stays 0 if GetNumListItems leaves it unset.
        int count = 0;
        GetNumListItems(dialog, ring, &count);
        return count;
    }

    int mainPanel = 0;
    int dialog = 0;
    int ring = 0;
};

// Choosing the appended COM98 leaves it selected with the list one longer; committing index 0
// brings the list back to its first length with index 0 selected.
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

// The file says Power=5 and G_D_INQ_1=5; the panel value 2, check box 1 and COM4 must replace them
// in what the new instance reads.
TEST_F(ProductTest, SaveStoresTheChoiceAndStartsANewInstanceThatReadsIt) {
    writeConfig("[Section]\nKey=\nPower=5\n[SAVE]\nG_D_INQ_1=5\n");
    SetCtrlVal(mainPanel, id(mainPanel, "G_D_INQ_1"), 2);
    SetCtrlVal(dialog, id(dialog, "V_D_OUO_2"), 1);
    choosePort("COM4");

    // The name carries the process id, and any old probe is removed so a stale file is never read
    // as this run's.
    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::commit(dialog, id(dialog, "SAVE2_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    // A shutdownDone of 1 shows the save took the shutdown path.
    EXPECT_EQ(PortComboWork.shutdownDone.load(), 1);
    // The loop was asked to end: it returns at once.
    EXPECT_EQ(RunUserInterface(), 0);
    // The six lines are the argc line plus the five configuration lines.
    const std::string seen = waitForLines(probe.string(), 6);
    // Check box 1 gives Key=Morrowick.uir and COM4 gives Power=4.
    EXPECT_EQ(seen, "argc=1\n[Section]\nKey=Morrowick.uir\nPower=4\n[SAVE]\nG_D_INQ_1=2\n");
    fs::remove(probe);
}

TEST_F(ProductTest, SaveButtonActsOnCommitOnly) {
    writeConfig("[Section]\nKey=\n");
    const int save = id(dialog, "SAVE2_LOAD");
    // Both save handlers return 0 on focus events, and the file stays as written.
    EXPECT_EQ(MainWorking_SaveAndReload2(dialog, save, EVENT_GOT_FOCUS, &MainWork.dialogRecord, 0, 0), 0);
    EXPECT_EQ(MainWorking_SaveAndReload(dialog, save, EVENT_LOST_FOCUS, &MainWork.dialogRecord, 0, 0), 0);
    EXPECT_EQ(readConfig(), "[Section]\nKey=\n");
}

// A choice that does not reach the configuration file: the user is told which file and why, and
// this instance goes on as it was, without shutting down or restarting. Both ways hold for root.
TEST_F(ProductTest, ASaveThatCannotBeWrittenSaysWhyAndKeepsThisInstance) {
    const std::string config = "[Section]\nKey=\nPower=5\n";
    struct Case {
        const char* what;
        bool folder; // a folder in the file's place; otherwise a file that may not grow
        int reason;
    };
    // A folder at the configuration path gives EISDIR; a size limit gives EFBIG.
    const Case cases[] = {{"a folder in the file's place", true, EISDIR},
                          {"a file that cannot grow", false, EFBIG}};
    SetCtrlVal(dialog, id(dialog, "V_D_OUO_2"), 1);
    choosePort("COM4");
    // Were a new instance started all the same, it would only leave this file behind.
    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe2_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit lives only across the commit, so readConfig and the removal run without it.
        std::optional<FileSizeLimit> limit;
        if (c.folder) {
            ASSERT_TRUE(fs::create_directory(configPath()));
        } else {
            writeConfig(config);
            // The limit is exactly the current size: the unchanged file fits, but any longer save
            // fails.
            limit.emplace(config.size());
        }
        // Popups are counted before the commit so that only the one this save raises is checked.
        const std::size_t shown = cvi::headless::popupHistory().size();
        // The acknowledgement for the expected message popup is queued before the commit raises
        // it.
        cvi::headless::queueMessageAck();
        cvi::headless::commit(dialog, id(dialog, "SAVE2_LOAD"));
        limit.reset();

        const auto popups = cvi::headless::popupHistory();
        ASSERT_EQ(popups.size(), shown + 1);
        EXPECT_EQ(popups.back().kind, cvi::PopupKind::Message);
        EXPECT_EQ(popups.back().title, "Configuration not saved");
        EXPECT_NE(popups.back().message.find(configPath()), std::string::npos) << popups.back().message;
        EXPECT_NE(popups.back().message.find(std::strerror(c.reason)), std::string::npos)
            << popups.back().message;
        // shutdownDone stays 0, so this instance carries on.
        EXPECT_EQ(PortComboWork.shutdownDone.load(), 0);
        if (!c.folder) {
            EXPECT_EQ(readConfig(), config);
        }
        // The file or folder is removed so the next case starts from an empty path.
        fs::remove(configPath());
    }
    ::unsetenv("ORRIS_RESTART_PROBE");
    // Nothing has asked the loop to end: it runs until this test ends it.
    cvi::postToMainThread([] { QuitUserInterface(7); });
    EXPECT_EQ(RunUserInterface(), 7);
    // No probe file means no new instance was started.
    EXPECT_FALSE(fs::exists(probe));
}

} // namespace

namespace {

class FirstRunTest : public MenusTest {};

TEST_F(FirstRunTest, ASaveThatCannotBeWrittenKeepsThePortOpenAndSendsNothing) {
    testsupport::PtyPair device{testsupport::PtyPair::Line::AsOpened};
    ASSERT_TRUE(device.ok());
    // map gives the device end a COM number the port module can open, so end commands sent to it
    // can be read back.
    const int devicePort = device.map();
    const int panel = decodeMain("GetProduct.uir");
    MainWork.mainRecord.owner = &MainWork;
    ASSERT_EQ(PortWork_Init(&PortWork, devicePort), 1);
    // A folder where the configuration file belongs makes the save fail with EISDIR.
    ASSERT_TRUE(fs::create_directory(configPath()));

    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe3_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::queueMessageAck();
    cvi::headless::commit(panel, id(panel, "SAVE_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    const auto popups = cvi::headless::popupHistory();
    ASSERT_EQ(popups.size(), 1U);
    // The message names the path, then a colon and a line break, then the system's reason.
    EXPECT_NE(popups[0].message.find(configPath() + ":\n" + std::strerror(EISDIR)), std::string::npos)
        << popups[0].message;
    // The port stays open after the failed save.
    EXPECT_EQ(PortWork.port.load(), devicePort);
    EXPECT_EQ(PortComboWork.shutdownDone.load(), 0);
    EXPECT_EQ(device.receiveFor(std::chrono::milliseconds(200)), "") << "no end commands";
    EXPECT_FALSE(fs::exists(probe));
    fs::remove(configPath());
}

TEST_F(FirstRunTest, SaveSendsTheEndCommandsClosesThePortAndRestartsOnIt) {
    testsupport::PtyPair device{testsupport::PtyPair::Line::AsOpened};
    ASSERT_TRUE(device.ok());
    const int devicePort = device.map();
    const int panel = decodeMain("GetProduct.uir");
    MainWork.mainRecord.owner = &MainWork;
    ASSERT_EQ(PortWork_Init(&PortWork, devicePort), 1);
    // With the check box at 0 the save picks DINAMIC_LEDS.uir.
    SetCtrlVal(panel, id(panel, "V_D_OUO_2"), 0);

    const fs::path probe = fs::path(::testing::TempDir()) / ("menus_probe1_" + std::to_string(::getpid()));
    fs::remove(probe);
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::commit(panel, id(panel, "SAVE_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    // After the save the port is closed, so the stored port is -1.
    EXPECT_EQ(PortWork.port.load(), -1);
    // Reading stops once two line ends arrive or two seconds pass; O:0 must come before I:.
    EXPECT_EQ(device.receiveFor(std::chrono::seconds(2), 2), "O:0\nI:\n");
    EXPECT_EQ(waitForLines(probe.string(), 4),
              "argc=1\n[Section]\nKey=DINAMIC_LEDS.uir\nPower=" + std::to_string(devicePort) + "\n");
    fs::remove(probe);
}

} // namespace

// The restart's shutdown serves pending events while it talks to the device; a port chosen then
// must not start the threads again, or the ending instance would never stop.
TEST_F(ProductTest, NothingConnectsOnceTheShutdownHasBegun) {
    writeConfig("[Section]\nKey=\n");
    // Closing all ports begins the shutdown before the controls are initialised.
    PortCombo_CloseAll();
    MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, mainPanel);
    // Once the shutdown has begun, stop is set and neither the send thread nor the receive thread
    // runs.
    EXPECT_EQ(MainWork.stop.load(), 1);
    EXPECT_EQ(MainWork.sendThreadRunning.load(), 0);
    EXPECT_EQ(MainWork.receiveThreadRunning.load(), 0);
    // Opening a port is refused with 0 after the shutdown.
    EXPECT_EQ(PortWork_Init(&PortWork, 4), 0);
}
