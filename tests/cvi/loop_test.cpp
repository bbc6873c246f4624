// The event loop: posted work, QuitUserInterface, values from many threads, termination requests.
#include "uitest.h"

#include "cvi/mainqueue.h"
#include "cvi/termination.h"

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Loop = UiTest;

// Each item clears allOnUi if it runs off the thread that calls RunUserInterface. The quit item is
// posted last by the same worker. The test relies on one poster's items running in order, so
// RunUserInterface returns 3 only after all 100 counting items have run.
TEST_F(Loop, WorkPostedFromAThreadRunsOnTheUserInterfaceThreadInsideTheLoop) {
    const auto uiThread = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::atomic<bool> allOnUi{true};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            cvi::postToMainThread([&] {
                // allOnUi is only ever cleared, never set back, so one item off the user-interface
                // thread leaves it false for the rest of the run.
                allOnUi = allOnUi && std::this_thread::get_id() == uiThread;
                ++ran;
            });
        }
        cvi::postToMainThread([] { QuitUserInterface(3); });
    });
    EXPECT_EQ(RunUserInterface(), 3);
    // The worker finished posting before the quit item ran, but it must still be joined:
    // destroying a joinable std::thread calls std::terminate.
    worker.join();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_TRUE(allOnUi);
}

// The loop ends once the callback that asked for it has returned; later work waits for the next loop.
TEST_F(Loop, QuitUserInterfaceEndsTheLoopAfterTheCurrentCallbackWithItsValue) {
    std::vector<std::string> order;
    cvi::postToMainThread([&] {
        QuitUserInterface(7);
        order.push_back("quitting callback finished");
    });
    cvi::postToMainThread([&] { order.push_back("next item"); });
    EXPECT_EQ(RunUserInterface(), 7);
    // The second item is still queued when the loop returns, so only the first entry exists.
    // ProcessSystemEvents then runs the leftover item, and the size becomes 2.
    EXPECT_EQ(order, (std::vector<std::string>{"quitting callback finished"}));
    ProcessSystemEvents();
    EXPECT_EQ(order.size(), 2u);

    // A quit asked from another thread ends a loop that waits for work.
    std::thread stopper([] {
        // The sleep lets RunUserInterface reach its wait on an empty queue, so the quit from this
        // thread has to wake it rather than be found on entry.
        std::this_thread::sleep_for(20ms);
        QuitUserInterface(-4);
    });
    EXPECT_EQ(RunUserInterface(), -4);
    stopper.join();
}

TEST_F(Loop, ProcessSystemEventsRunsNothingOffTheUserInterfaceThread) {
    std::atomic<int> ran{0};
    cvi::postToMainThread([&] { ++ran; });
    // A call from a thread other than the user-interface thread runs none of the queued work. The
    // increment stays queued until the user-interface thread calls ProcessSystemEvents below.
    std::thread other([] { ProcessSystemEvents(); });
    other.join();
    EXPECT_EQ(ran.load(), 0);
    ProcessSystemEvents();
    EXPECT_EQ(ran.load(), 1);
}

// Send, receive and spectrum threads read and write controls while the user-interface thread does.
TEST_F(Loop, ValuesCanBeReadAndWrittenFromSeveralThreadsAtOnce) {
    int panel = LoadPanel(0, "Kinds.uir", 1);
    int num = ctrl(panel, "INT_NUM");
    int box = ctrl(panel, "LOG");
    int gain = ctrl(panel, "GAIN");
    constexpr int perThread = 300;
    std::atomic<bool> badRead{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // (i % 21) - 10 runs over -10..10, for example i = 0 gives -10 and i = 20 gives
                // 10. So every value any thread writes lies in that range.
                SetCtrlVal(panel, num, (i % 21) - 10);
                SetCtrlVal(panel, box, "x\n");
                SetCtrlVal(panel, gain, t % 2 ? 1 : 2);
                // v starts at 99, outside the range, so a GetCtrlVal that left v untouched also
                // sets badRead.
                int v = 99;
                GetCtrlVal(panel, num, &v);
                badRead = badRead || v < -10 || v > 10;
                int first = 0;
                GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &first);
                SetCtrlAttribute(panel, num, ATTR_DIMMED, i % 2);
            }
        });
    }
    for (int i = 0; i < perThread; ++i) {
        char text[16] = {};
        SetCtrlVal(panel, ctrl(panel, "NAME"), "y");
        GetCtrlVal(panel, ctrl(panel, "MSG"), text);
        // commitValue writes the double as a user's entry would, on this thread, while the three
        // workers are still writing.
        cvi::headless::commitValue(panel, ctrl(panel, "DOUBLE_NUM"), static_cast<double>(i));
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(badRead);
    int length = 0;
    GetCtrlAttribute(panel, box, ATTR_STRING_TEXT_LENGTH, &length);
    // Each of the 3 threads appends the two characters "x\n" 300 times: 3 * 300 * 2 = 1800, so any
    // lost append shows as a shorter text.
    EXPECT_EQ(length, 3 * perThread * 2);
}

namespace {
// These are globals because the callback is a plain function with no captured state. The test
// resets closeEvents itself.
std::atomic<int> closeEvents{0};
std::atomic<int> closedPanel{0};

// On EVENT_CLOSE it counts the event, records the panel and quits with 0, which makes
// RunUserInterface return 0.
int CVICALLBACK mainPanelCallback(int panel, int event, void*, int, int) {
    if (event == EVENT_CLOSE) {
        ++closeEvents;
        closedPanel = panel;
        QuitUserInterface(0);
    }
    return 0;
}
} // namespace

TEST_F(Loop, ATerminationSignalBecomesTheCloseEventOfTheMainPanel) {
    closeEvents = 0;
    int main = LoadPanel(0, "GetProduct.uir", 1);
    int other = LoadPanel(0, "COMCombo.uir", 1);
    InstallPanelCallback(main, mainPanelCallback, nullptr);
    InstallPanelCallback(other, mainPanelCallback, nullptr);
    DisplayPanel(main);
    DisplayPanel(other);
    // Both panels are displayed, yet main is the panel that is expected to take a termination
    // request.
    EXPECT_EQ(cvi::terminationPanel(), main);
    // The process signals itself. The run-time turns SIGTERM into EVENT_CLOSE on the termination
    // panel, and that callback ends the loop.
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(closeEvents.load(), 1);
    EXPECT_EQ(closedPanel.load(), main);

    // A panel the program names takes the request instead; SIGINT counts the same. One request
    // ends a run of the run-time, so this one comes in the next.
    CloseCVIRTE();
    ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);
    main = LoadPanel(0, "GetProduct.uir", 1);
    other = LoadPanel(0, "COMCombo.uir", 1);
    InstallPanelCallback(main, mainPanelCallback, nullptr);
    InstallPanelCallback(other, mainPanelCallback, nullptr);
    DisplayPanel(main);
    // Naming other overrides main. It is reset to 0 at the end so that later tests get the default
    // choice again.
    cvi::setTerminationPanel(other);
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_EQ(closedPanel.load(), other);
    EXPECT_EQ(closeEvents.load(), 2);
    cvi::setTerminationPanel(0);
}

TEST_F(Loop, ATerminationSignalEndsTheLoopWhenNoPanelCanTakeIt) {
    // No panel is loaded in this test, so no close callback can quit; the loop ends on its own and
    // returns 0.
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    EXPECT_EQ(RunUserInterface(), 0);
}
