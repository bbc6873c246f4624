// The debug window on a connected port: the test plays the device on COM7.

#include "menusfixture.h"
#include "portcombo_fixture.h"

#include "debugwork.h"

#include "cvi/frontend.h"

#include <regex>

using namespace std::chrono_literals;

namespace {

// Morrowick.uir connected on COM7 and identified, the test answering as the device.
class ConnectedDevice : public PortPanelTest {
protected:
    // Connects the main panel through the port list and answers the identity query, so every test
    // starts with an identified device on COM7.
    void SetUp() override {
        PortPanelTest::SetUp();
        PortComboWork.shutdownDone.store(0);
        // Any stored configuration is removed before the panel attaches, and again in TearDown.
        std::remove(orrispath::configFile().c_str());
        attach("Morrowick.uir");
        // Choosing entry 1 of the list connects COM7, as the next assertion checks.
        cvi::headless::commitIndex(portPanel, list, 1);
        ASSERT_EQ(PortWork.port.load(), 7);
        ASSERT_TRUE(waitSent("V:0\n", 5s));
        // The device's reply ends in "\n\r", which is how the tests below send every line.
        com7->send("V03.1_0_4\n\r");
        ASSERT_TRUE(cvi::headless::runUntil([] { return MainWork.identified.load() == 1; }, 10s));
    }

    void TearDown() override {
        PortPanelTest::TearDown();
        std::remove(orrispath::configFile().c_str());
    }

    // Serves the loop until the device has received text (or the time is up).
    bool waitSent(const std::string& text, std::chrono::milliseconds timeout) {
        return cvi::headless::runUntil(
            [&] {
                sent += com7->receive(1u << 16, 10);
                return sent.find(text) != std::string::npos;
            },
            timeout);
    }

    std::string sent;
};

class DebugWindowOnDevice : public ConnectedDevice {
protected:
    void SetUp() override {
        ConnectedDevice::SetUp();
        // Stops if the connection in the base SetUp failed, so no key goes to a panel that is not
        // set up.
        if (HasFatalFailure()) {
            return;
        }
        // F10 on the port list opens the debug window, whose panel is then read from dialogRecord.
        cvi::headless::pressKey(portPanel, list, VAL_F10_VKEY);
        window = MainWork.dialogRecord.panel.load();
        ASSERT_GT(window, 0);
        box = cvi::headless::findControl(window, "3_ALL_OUT");
    }

    std::string boxText() const { return textIn(window, box); }

    bool boxShows(const std::string& text) {
        return cvi::headless::runUntil([&] { return boxText().find(text) != std::string::npos; }, 10s);
    }

    int firstVisibleLine() const { return firstVisibleLineIn(window, box); }

    int window = 0;
    int box = 0;
};

TEST_F(DebugWindowOnDevice, EveryLineAppearsWithItsTimeStamp) {
    com7->send("HELLO 1\n\r");
    ASSERT_TRUE(boxShows("HELLO 1"));
    com7->send("D00012,00034,\n\r");
    ASSERT_TRUE(boxShows("D00012,00034,"));
    // Expects a new line, a time stamp with six decimals, two blanks, a comma and four blanks, and
    // then the received text.
    const std::regex stamped(R"(\n\d+\.\d{6}  ,    HELLO 1)");
    EXPECT_TRUE(std::regex_search(boxText(), stamped)) << boxText();
    const std::regex second(R"(\n\d+\.\d{6}  ,    D00012,00034,)");
    EXPECT_TRUE(std::regex_search(boxText(), second)) << boxText();
}

TEST_F(DebugWindowOnDevice, StopAutoscrollKeepsTheViewWhileLinesArrive) {
    // One at a time: the serial callback discards what arrives while it reads a burst.
    for (int i = 0; i < 40; ++i) {
        const std::string line = "FILL " + std::to_string(i) + ";";
        com7->send(line + "\n\r");
        ASSERT_TRUE(boxShows(line));
    }
    cvi::headless::commitValue(window, cvi::headless::findControl(window, "5O_3_ALL_OUT"), 1.0);
    SetCtrlAttribute(window, box, ATTR_FIRST_VISIBLE_LINE, 2);
    com7->send("LATER\n\r");
    // The line is appended (which shows the end) and the view put back after it, so the view is
    // looked at until the line has gone through.
    int first = -1;
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] {
            first = firstVisibleLine();
            return boxText().find("LATER") != std::string::npos && first == 2;
        },
        10s))
        << "first visible line " << first
        << (boxText().find("LATER") == std::string::npos ? ", LATER not shown" : "");
}

TEST_F(DebugWindowOnDevice, SendWritesTheTypedTextUnchanged) {
    SetCtrlVal(window, cvi::headless::findControl(window, "COMMANDSEND"), "M:512");
    cvi::headless::commit(window, cvi::headless::findControl(window, "9_COMMANDSEND"));
    EXPECT_TRUE(waitSent("M:512\n", 5s)) << sent;
}

TEST_F(DebugWindowOnDevice, SweepReachesTheDevice) {
    sent.clear();
    // Choosing option 3 starts the sweep; sent was cleared first so that only the sweep's commands
    // are counted.
    cvi::headless::commitValue(window, cvi::headless::findControl(window, "DEBUG_OPT"), 3.0);
    std::vector<std::string> sweep;
    cvi::headless::runUntil(
        [&] {
            sent += com7->receive(1u << 16, 10);
            sweep.clear();
            const std::regex command(R"(M:(\d+)\n)");
            for (auto it = std::sregex_iterator(sent.begin(), sent.end(), command);
                 it != std::sregex_iterator(); ++it) {
                sweep.push_back((*it)[1]);
            }
            return sweep.size() >= 103;
        },
        10s);
    // 103 commands, starting at 0, reaching 1020 at index 51 and ending at 0, match 52 values up
    // to the top and 51 back down.
    ASSERT_EQ(sweep.size(), 103u) << sent;
    EXPECT_EQ(sweep.front(), "0");
    EXPECT_EQ(sweep[51], "1020");
    EXPECT_EQ(sweep.back(), "0");
}

TEST_F(ConnectedDevice, ConfigurationDialogAsksTheDeviceAndStoresTheChosenPort) {
    // Builds the menu bar on the main panel so that the configuration item can be chosen.
    ASSERT_EQ(MenuStruct_Init(&MenuWorking, mainPanel, "DEFAULTMENU.UIR", 1), 1);
    sent.clear();
    cvi::headless::chooseMenuItem(MenuWorking.menuBar,
                                  cvi::headless::findMenuItem(MenuWorking.menuBar, "LOAD0_GetProductIn"));
    const int dialog = MainWork.dialogRecord.panel.load();
    ASSERT_GT(dialog, 0);
    // The dialog queries the device when it opens, and the box below turns to 1 once the "V21"
    // reply has been handled.
    ASSERT_TRUE(waitSent("V:2\n", 5s)) << sent;
    com7->send("V21\n\r");
    const int box = cvi::headless::findControl(dialog, "V_D_OUO_2");
    ASSERT_TRUE(cvi::headless::runUntil(
        [&] {
            int value = 0;
            GetCtrlVal(dialog, box, &value);
            return value == 1;
        },
        10s));

    const int ring = cvi::headless::findControl(dialog, "COM_POWER");
    cvi::headless::commitValue(dialog, ring, std::string("COM8"));
    const std::string probe = orrispath::folder() + "/dialog_probe.txt";
    std::remove(probe.c_str());
    ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
    cvi::headless::commit(dialog, cvi::headless::findControl(dialog, "SAVE2_LOAD"));
    ::unsetenv("ORRIS_RESTART_PROBE");

    // Saving closes the connection, so no port is open afterwards.
    EXPECT_EQ(PortWork.port.load(), -1);
    // The end of the run: O:0, then I:. A poll of the send thread's last cycle may come between.
    EXPECT_TRUE(waitSent("O:0\n", 5s)) << sent;
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] {
            sent += com7->receive(1u << 16, 10);
            // "I:" is searched for only after the position of "O:0", so the order is checked; if
            // "O:0" is missing, the search starts at npos and fails.
            return sent.find("I:\n", sent.find("O:0\n")) != std::string::npos;
        },
        5s))
        << sent;
    // The probe holds one argument and the configuration stored from the dialog, with Power=8
    // coming from the COM8 choice.
    EXPECT_EQ(waitForFileLines(probe, 4), "argc=1\n[Section]\nKey=Morrowick.uir\nPower=8\n");
    std::remove(probe.c_str());
}

} // namespace
