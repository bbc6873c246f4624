// The debug window: the sweep and the messages written into its text box.

#include "menusfixture.h"

#include "debugwork.h"

#include "cvi/utility.h"

#include <regex>
#include <thread>
#include <vector>

namespace {

// Opens the debug window over a loaded main panel before each test; the window's panel is read
// from MainWork.dialogRecord.panel after MenuStruct_LoadUIDialog, and box is its 3_ALL_OUT text
// box, where the messages land.
class DebugWindowTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        MenuWorking.mainPanel = LoadPanel(0, "TestSave.uir", 1);
        open();
    }

    // Called again after the window is closed, so window and box are refreshed from the new dialog
    // record.
    void open() {
        MenuStruct_LoadUIDialog(&MenuWorking, "DebugFile.uir", 0);
        window = MainWork.dialogRecord.panel.load();
        ASSERT_GT(window, 0);
        box = id(window, "3_ALL_OUT");
    }

    std::string text() const { return textIn(window, box); }

    int firstVisibleLine() const { return firstVisibleLineIn(window, box); }

    // Writes a message from a thread of its own, as the spectrum thread does.
    static void addFromOtherThread(const char* message, int stamp, int newLine) {
        // The join lets the write finish before the test reads the text box, so no check races the
        // other thread.
        std::thread([=] { DebugWork_AddBuf(&DebugWork, &MainWork, message, stamp, newLine); }).join();
    }

    int window = 0;
    int box = 0;
};

// Committing 7.0 to DEBUG_OPT runs the sweep; the regex takes the number after each stamped M:.
// Steps of 20 from 0 up to 1020 give 52 values and from 1000 down to 0 give 51, so 103 in all,
// with 1020 written once.
TEST_F(DebugWindowTest, SweepWritesItsHundredAndThreeCommandsUpAndDown) {
    cvi::headless::commitValue(window, id(window, "DEBUG_OPT"), 7.0);
    const std::string shown = text();
    const std::regex line(R"((\d+\.\d{6})  , M:(-?\d+) \r\n   )");
    std::vector<int> values;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), line); it != std::sregex_iterator();
         ++it) {
        values.push_back(std::stoi((*it)[2]));
    }
    std::vector<int> expected;
    for (int v = 0; v <= 1020; v += 20) {
        expected.push_back(v);
    }
    for (int v = 1000; v >= 0; v -= 20) {
        expected.push_back(v);
    }
    ASSERT_EQ(expected.size(), 103u);
    EXPECT_EQ(values, expected);
}

// Here the commands go to a pseudo-terminal mapped as the port; each arrives as M: and its value
// ending in a bare newline, unlike the CR LF lines the window shows.
TEST_F(DebugWindowTest, SweepSendsEachCommandThroughThePort) {
    testsupport::PtyPair device{testsupport::PtyPair::Line::AsOpened};
    ASSERT_TRUE(device.ok());
    const int devicePort = device.map();
    ASSERT_EQ(PortWork_Init(&PortWork, devicePort), 1);
    cvi::headless::commitValue(window, id(window, "DEBUG_OPT"), -5.0);
    const std::string sent = device.receiveFor(std::chrono::seconds(10), 103);
    std::string expected;
    for (int v = 0; v <= 1020; v += 20) {
        expected += "M:" + std::to_string(v) + "\n";
    }
    for (int v = 1000; v >= 0; v -= 20) {
        expected += "M:" + std::to_string(v) + "\n";
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(DebugWindowTest, MessagesAreStampedOnTheSameOrANewLine) {
    MainWork.debugTimeOrigin.store(0.0);
    double now = 0;
    GetCurrentDateTime(&now);
    // The origin is set two seconds back, so each stamp begins with 2.; stamp 1 adds the time,
    // newLine 1 starts a new line, and the unstamped third message is appended bare.
    MainWork.debugTimeOrigin.store(now - 2.0);
    addFromOtherThread("*** Begin Loop", 1, 1);
    addFromOtherThread("run_base", 1, 0);
    addFromOtherThread(" plain", 0, 0);
    const std::regex expected(R"(\n2\.\d{6}  ,    \*\*\* Begin Loop2\.\d{6}  ,    run_base plain)");
    EXPECT_TRUE(std::regex_match(text(), expected)) << text();
    EXPECT_EQ(DebugWork.panel.load(), window);
    EXPECT_EQ(DebugWork.ctrl.load(), box);
}

TEST_F(DebugWindowTest, StopAutoscrollKeepsTheView) {
    for (int i = 0; i < 60; ++i) {
        SetCtrlVal(window, box, "filler line\n");
    }
    cvi::headless::commitValue(window, id(window, "5O_3_ALL_OUT"), 1.0);
    SetCtrlAttribute(window, box, ATTR_FIRST_VISIBLE_LINE, 3);
    for (int i = 0; i < 3; ++i) {
        addFromOtherThread("message", 1, 1);
        EXPECT_EQ(firstVisibleLine(), 3) << "message " << i;
    }
}

TEST_F(DebugWindowTest, ReopenedWindowIsFoundAgainAndMessagesWithoutOneAreDropped) {
    addFromOtherThread("first", 0, 0);
    const int old = window;
    // Closing through EXIT_PAGE clears DebugWork.panel, and a message sent while it is 0 changes
    // nothing; the reopened window has a new panel, starts empty and is found by the next message.
    cvi::headless::commit(window, id(window, "EXIT_PAGE"));
    EXPECT_EQ(DebugWork.panel.load(), 0);
    addFromOtherThread("dropped", 0, 0);
    EXPECT_EQ(DebugWork.panel.load(), 0);

    open();
    ASSERT_NE(window, old);
    addFromOtherThread("second", 0, 0);
    EXPECT_EQ(text(), "second");
    EXPECT_EQ(DebugWork.panel.load(), window);
}

TEST_F(DebugWindowTest, MessagesAreDroppedWhileTheEngineIsStopped) {
    MainWork.stop.store(1);
    addFromOtherThread("dropped", 0, 0);
    EXPECT_EQ(text(), "");
}

} // namespace
