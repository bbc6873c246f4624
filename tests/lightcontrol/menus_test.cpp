// The menu bar's items, the secondary dialog, and the commands the menus start.

#include "menusfixture.h"

#include "debugwork.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each case gets a fresh TestSave.uir main panel, stored as MainWork's main panel, with
// TestMenu.uir loaded onto it as its menu bar. The LOAD_ case below expects dialogs to be parented
// to this panel.
class MenuTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        mainPanel = LoadPanel(0, "TestSave.uir", 1);
        ASSERT_GT(mainPanel, 0);
        MainWork.mainRecord.panel.store(mainPanel);
        ASSERT_EQ(MenuStruct_Init(&MenuWorking, mainPanel, "TestMenu.uir", 1), 1);
        ASSERT_GT(MenuWorking.menuBar, 0);
    }

    // ASSERT_GT only returns from this helper, so a test whose item is missing keeps running after
    // the failure, which names the item.
    void choose(const char* itemName) {
        const int item = cvi::headless::findMenuItem(MenuWorking.menuBar, itemName);
        ASSERT_GT(item, 0) << itemName;
        cvi::headless::chooseMenuItem(MenuWorking.menuBar, item);
    }

    // The open secondary dialog's panel, or 0 when none is open; the tests treat this record as a
    // single slot.
    static int dialog() { return MainWork.dialogRecord.panel.load(); }

    // If nothing is written, the zeroed 256-byte buffer gives an empty string.
    static std::string dialogTitle() {
        char title[256] = {};
        GetPanelAttribute(dialog(), ATTR_TITLE, title);
        return title;
    }

    int mainPanel = 0;
};

TEST_F(MenuTest, MenuBarIsLoadedOntoTheMainPanel) {
    int bar = 0;
    GetPanelAttribute(mainPanel, ATTR_PANEL_MENU_BAR, &bar);
    EXPECT_EQ(bar, MenuWorking.menuBar);
    EXPECT_EQ(MenuWorking.mainPanel, mainPanel);
}

// An empty menu file name still returns 1 but leaves menuBar at 0 and the panel without a bar. bar
// starts at -1, so a read that leaves it untouched cannot pass.
TEST_F(MenuTest, WithoutMenuFileThereIsNoMenuBar) {
    const int other = LoadPanel(0, "TestSave.uir", 1);
    EXPECT_EQ(MenuStruct_Init(&MenuWorking, other, "", 1), 1);
    EXPECT_EQ(MenuWorking.menuBar, 0);
    int bar = -1;
    GetPanelAttribute(other, ATTR_PANEL_MENU_BAR, &bar);
    EXPECT_EQ(bar, 0);
}

// While the configuration dialog is open, a second LOAD0_ item is ignored. Closing the panel also
// clears the record's groups and send flag, after which the same item opens a different panel.
TEST_F(MenuTest, OneDialogAtATime) {
    choose("LOAD0_GetProductIn");
    const int configuration = dialog();
    ASSERT_GT(configuration, 0);
    EXPECT_EQ(dialogTitle(), "Configuration");
    int parent = -1;
    GetPanelAttribute(configuration, ATTR_PANEL_PARENT, &parent);
    EXPECT_EQ(parent, 0);
    // Decoded as the dialog and marked for one send cycle: the question V:2.
    EXPECT_EQ(MainWork.dialogRecord.sendAll.load(), 1);
    ASSERT_EQ(MainWork.dialogRecord.groupCount, 1);
    EXPECT_EQ(MainWork.dialogRecord.groups[0].letter, 'V');

    choose("LOAD0_DebugFile");
    EXPECT_EQ(dialog(), configuration);
    cvi::headless::closePanel(configuration);
    EXPECT_EQ(dialog(), 0);
    EXPECT_EQ(MainWork.dialogRecord.groupCount, 0);
    EXPECT_EQ(MainWork.dialogRecord.sendAll.load(), 0);

    choose("LOAD0_DebugFile");
    ASSERT_GT(dialog(), 0);
    EXPECT_NE(dialog(), configuration);
}

// Unlike the LOAD0_ items, which give a top-level dialog (parent 0), this item parents the dialog
// to the main panel.
TEST_F(MenuTest, LoadItemOpensTheDialogInsideTheMainWindow) {
    choose("LOAD_AboutSoft");
    ASSERT_GT(dialog(), 0);
    int parent = 0;
    GetPanelAttribute(dialog(), ATTR_PANEL_PARENT, &parent);
    EXPECT_EQ(parent, mainPanel);
    EXPECT_EQ(dialogTitle(), "About software");
}

// The failed load must leave the slot at 0; otherwise the next item would be refused as a second
// dialog.
TEST_F(MenuTest, PanelThatDoesNotLoadLeavesNoDialogOpen) {
    choose("LOAD0_NoSuchPanel");
    EXPECT_EQ(dialog(), 0);
    choose("LOAD0_GetProductIn");
    EXPECT_GT(dialog(), 0);
}

// The dialog closes in two ways: by committing EXIT_PAGE, or by moving focus onto it and then away
// to another control. Focus arriving on the button alone must keep the dialog open.
TEST_F(MenuTest, DialogClosesOnItsButtonAndWhenTheButtonLosesTheFocus) {
    MenuStruct_LoadUIDialog(&MenuWorking, "AboutFile.uir", 0);
    int about = dialog();
    ASSERT_GT(about, 0);
    cvi::headless::commit(about, id(about, "EXIT_PAGE"));
    EXPECT_EQ(dialog(), 0);

    MenuStruct_LoadUIDialog(&MenuWorking, "AboutFile.uir", 0);
    about = dialog();
    ASSERT_GT(about, 0);
    const int ok = id(about, "EXIT_PAGE");
    cvi::headless::moveFocus(about, ok);
    EXPECT_EQ(dialog(), about);
    cvi::headless::moveFocus(about, id(about, "V_S_IN1"));
    EXPECT_EQ(dialog(), 0);
}

// The about boxes close on Enter, their OK button being the default button, and on Esc, as dialogs
// do; other keys leave them open.
TEST_F(MenuTest, AboutBoxesCloseOnEnterAndEscape) {
    // Four runs, each file with each key, each on a freshly loaded box; the trace names the pair
    // in any failure.
    for (const char* file : {"AboutFile.uir", "AboutSoft.uir"}) {
        for (const int key : {VAL_ENTER_VKEY, VAL_ESC_VKEY}) {
            SCOPED_TRACE(std::string(file) + (key == VAL_ENTER_VKEY ? " Enter" : " Esc"));
            MenuStruct_LoadUIDialog(&MenuWorking, file, 0);
            const int about = dialog();
            ASSERT_GT(about, 0);
            const int ok = id(about, "EXIT_PAGE");
            int shortcut = 0, closeControl = 0;
            GetCtrlAttribute(about, ok, ATTR_SHORTCUT_KEY, &shortcut);
            GetPanelAttribute(about, ATTR_CLOSE_CTRL, &closeControl);
            EXPECT_EQ(shortcut, VAL_ENTER_VKEY);
            EXPECT_EQ(closeControl, ok);
            // Shift+Enter, a plain letter and Tab must each return 0, unlike the 1 the closing key
            // returns, and must leave the box open.
            const int others[] = {VAL_ENTER_VKEY | VAL_SHIFT_MODIFIER, 'o', VAL_TAB_VKEY};
            for (const int other : others) {
                EXPECT_EQ(cvi::headless::pressKey(about, ok, other), 0) << other;
            }
            EXPECT_EQ(dialog(), about);
            EXPECT_EQ(cvi::headless::pressKey(about, ok, key), 1);
            EXPECT_EQ(dialog(), 0);
            // The old handle is checked as well as the record, so a panel that was only forgotten,
            // not closed, fails here.
            EXPECT_FALSE(cvi::panelSnapshot(about));
        }
    }
    // A dialog without a default button or a close control takes neither key.
    choose("LOAD0_GetProductIn");
    const int configuration = dialog();
    ASSERT_GT(configuration, 0);
    // Any control of the configuration dialog works as the target; V_D_OUO_2 is the one used here.
    const int box = id(configuration, "V_D_OUO_2");
    EXPECT_EQ(cvi::headless::pressKey(configuration, box, VAL_ENTER_VKEY), 0);
    EXPECT_EQ(cvi::headless::pressKey(configuration, box, VAL_ESC_VKEY), 0);
    EXPECT_EQ(dialog(), configuration);
}

// Activating the main panel while the dialog is open must leave the dialog as the active panel.
TEST_F(MenuTest, DialogKeepsTheFocusWhileOpen) {
    choose("LOAD0_GetProductIn");
    const int configuration = dialog();
    ASSERT_GT(configuration, 0);
    cvi::headless::activatePanel(configuration);
    cvi::headless::activatePanel(mainPanel);
    EXPECT_EQ(GetActivePanel(), configuration);
}

// After EXIT_ALL, the next RunUserInterface call must return 0.
TEST_F(MenuTest, ExitEndsTheEventLoop) {
    choose("EXIT_ALL");
    EXPECT_EQ(RunUserInterface(), 0);
}

// An item name that no command handles must open no dialog.
TEST_F(MenuTest, ItemsOfOtherNamesDoNothing) {
    choose("OTHER_ITEM");
    EXPECT_EQ(dialog(), 0);
}

// The default viewer is a recording script, so each test sees what would have been opened.
class ExecTest : public MenuTest {
protected:
    // Each process gets its own work folder under the gtest temp dir, named by pid, holding an
    // opener script that ORRIS_OPENER points at. The three manuals are created beside the program
    // with a minimal PDF header, so those files exist when their commands run.
    void SetUp() override {
        MenuTest::SetUp();
        work = fs::path(::testing::TempDir()) / ("menus_exec_" + std::to_string(::getpid()));
        fs::create_directories(work);
        log = (work / "opened.log").string();
        const fs::path opener = work / "opener";
        // The log path is single-quoted into the script, and printf writes the first argument as
        // exactly one line, which opened() then counts.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
        // owner_all includes the execute bit; without it the script could not be run.
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("ORRIS_OPENER", opener.c_str(), 1);
        for (const char* manual :
             {"Software-User-Manual.pdf", "Hardware-User-Manual.pdf", "User-Manual.pdf"}) {
            std::ofstream(fs::path(folder()) / manual) << "%PDF-1.4\n";
        }
    }

    // Steps run in the reverse order of SetUp: the variable is unset, the folder is removed, then
    // the base teardown runs.
    void TearDown() override {
        ::unsetenv("ORRIS_OPENER");
        fs::remove_all(work);
        MenuTest::TearDown();
    }

    // Returns the whole log once it has count lines, so callers compare the accumulated text, not
    // just the last line.
    std::string opened(int count) { return waitForLines(log, count); }

    fs::path work;
    std::string log;
};

// EXEC_3 to EXEC_5 open the three manuals by full path, and EXEC_, EXEC_X and EXEC_9 open the
// folder itself. For example, after two cases the log must equal the software manual's path, then
// the hardware manual's path.
TEST_F(ExecTest, CommandsOpenTheManualsAndTheFolder) {
    const std::string f = folder();
    const struct {
        const char* item;
        std::string path;
    } cases[] = {
        {"EXEC_3", f + "/Software-User-Manual.pdf"},
        {"EXEC_4", f + "/Hardware-User-Manual.pdf"},
        {"EXEC_5", f + "/User-Manual.pdf"},
        {"EXEC_", f},
        {"EXEC_X", f},
        {"EXEC_9", f},
    };
    std::string expected;
    int count = 0;
    for (const auto& c : cases) {
        choose(c.item);
        expected += c.path + "\n";
        // One at a time, so the log keeps the order of the commands.
        EXPECT_EQ(opened(++count), expected) << c.item;
    }
}

// The WebPage value under [Section] must reach the opener unchanged.
TEST_F(ExecTest, WebSiteComesFromTheConfiguration) {
    writeConfig("[Section]\nWebPage=https://example.org/lights\n");
    choose("EXEC_1");
    EXPECT_EQ(opened(1), "https://example.org/lights\n");
}

// An empty value, a plain program path and a file: URL are each written and chosen in turn.
TEST_F(ExecTest, WebSiteThatIsNoWebAddressIsNotOpened) {
    for (const char* value : {"", "/bin/true", "file:///etc/passwd"}) {
        writeConfig(std::string("[Section]\nWebPage=") + value + "\n");
        choose("EXEC_1");
    }
    // A folder command afterwards is the first line the viewer sees.
    choose("EXEC_");
    // If any of the three had been opened, the first logged line would be that value instead of
    // the folder.
    EXPECT_EQ(opened(1), folder() + "\n");
}

// The firmware updater stand-in, beside the test binary as the program's folder holds it.
class FirmwareTest : public MenuTest {
protected:
    // installUpdater deletes the log an earlier case left, so waitForLines counts only this case's
    // starts.
    void SetUp() override {
        MenuTest::SetUp();
        log = installUpdater();
    }

    std::string log;
};

// With no port open, the port stays at -1 and the updater gets no arguments.
TEST_F(FirmwareTest, UpdateWithoutPortStartsTheUpdaterWithoutArguments) {
    choose("EXEC_2");
    const std::string started = waitForLines(log, 1);
    EXPECT_NE(started.find("args=0"), std::string::npos) << started;
    EXPECT_EQ(PortWork.port, -1);
}

} // namespace

namespace {

// A pty pair stands in for the device; map() gives the port number that PortWork_Init opens.
TEST_F(FirmwareTest, UpdateWithOpenPortSendsIClosesThePortAndStartsTheUpdater) {
    testsupport::PtyPair device{testsupport::PtyPair::Line::AsOpened};
    ASSERT_TRUE(device.ok());
    const int devicePort = device.map();
    ASSERT_EQ(PortWork_Init(&PortWork, devicePort), 1);
    choose("EXEC_2");
    EXPECT_EQ(PortWork.port.load(), -1);
    // Checks that the device read I: within two seconds and that the port was already closed
    // before the updater's start is checked.
    EXPECT_EQ(device.receiveFor(std::chrono::seconds(2), 1), "I:\n");
    const std::string started = waitForLines(log, 1);
    EXPECT_NE(started.find("args=0"), std::string::npos) << started;
}

} // namespace
