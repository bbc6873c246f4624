// The debug window on a connected port: the test plays the device on COM7.

#include "menusfixture.h"
#include "portcombo_fixture.h"

#include "debugwork.h"

#include <regex>

using namespace std::chrono_literals;

namespace {

class DebugWindowOnDevice : public PortPanelTest {
protected:
    void SetUp() override {
        PortPanelTest::SetUp();
        PortComboWork.shutdownDone.store(0);
        std::remove(orrispath::configFile().c_str());
        attach("Morrowick.uir");
        cvi::headless::commitIndex(portPanel, list, 1);
        ASSERT_EQ(PortWork.port.load(), 7);
        ASSERT_TRUE(waitSent("V:0\n", 5s));
        com7->send("V03.1_0_4\n\r");
        ASSERT_TRUE(cvi::headless::runUntil([] { return MainWork.identified.load() == 1; }, 10s));
        cvi::headless::pressKey(portPanel, list, VAL_F10_VKEY);
        window = MainWork.dialogRecord.panel.load();
        ASSERT_GT(window, 0);
        box = cvi::headless::findControl(window, "3_ALL_OUT");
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

    std::string boxText() const {
        int length = 0;
        GetCtrlAttribute(window, box, ATTR_STRING_TEXT_LENGTH, &length);
        std::string out(static_cast<size_t>(length) + 1, '\0');
        GetCtrlVal(window, box, out.data());
        out.resize(static_cast<size_t>(length));
        return out;
    }

    bool boxShows(const std::string& text) {
        return cvi::headless::runUntil([&] { return boxText().find(text) != std::string::npos; }, 10s);
    }

    int firstVisibleLine() const {
        int line = -1;
        GetCtrlAttribute(window, box, ATTR_FIRST_VISIBLE_LINE, &line);
        return line;
    }

    std::string sent;
    int window = 0;
    int box = 0;
};

TEST_F(DebugWindowOnDevice, EveryLineAppearsWithItsTimeStamp) {
    com7->send("HELLO 1\n\r");
    com7->send("D00012,00034,\n\r");
    ASSERT_TRUE(boxShows("D00012,00034,"));
    const std::regex stamped(R"(\n\d+\.\d{6}  ,    HELLO 1)");
    EXPECT_TRUE(std::regex_search(boxText(), stamped)) << boxText();
    const std::regex second(R"(\n\d+\.\d{6}  ,    D00012,00034,)");
    EXPECT_TRUE(std::regex_search(boxText(), second)) << boxText();
}

TEST_F(DebugWindowOnDevice, StopAutoscrollKeepsTheViewWhileLinesArrive) {
    for (int i = 0; i < 40; ++i) {
        com7->send("FILL " + std::to_string(i) + "\n\r");
    }
    ASSERT_TRUE(boxShows("FILL 39"));
    cvi::headless::commitValue(window, cvi::headless::findControl(window, "5O_3_ALL_OUT"), 1.0);
    SetCtrlAttribute(window, box, ATTR_FIRST_VISIBLE_LINE, 2);
    com7->send("LATER\n\r");
    ASSERT_TRUE(boxShows("LATER"));
    EXPECT_EQ(firstVisibleLine(), 2);
}

TEST_F(DebugWindowOnDevice, SendWritesTheTypedTextUnchanged) {
    SetCtrlVal(window, cvi::headless::findControl(window, "COMMANDSEND"), "M:512");
    cvi::headless::commit(window, cvi::headless::findControl(window, "9_COMMANDSEND"));
    EXPECT_TRUE(waitSent("M:512\n", 5s)) << sent;
}

TEST_F(DebugWindowOnDevice, SweepReachesTheDevice) {
    sent.clear();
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
    ASSERT_EQ(sweep.size(), 103u) << sent;
    EXPECT_EQ(sweep.front(), "0");
    EXPECT_EQ(sweep[51], "1020");
    EXPECT_EQ(sweep.back(), "0");
}

} // namespace
