// The program's main run in this process on a thread of its own, which becomes the user-interface
// thread, while the test acts as the user from the test thread. The configuration file is the one
// beside this test executable, which sits in a folder of its own.

#include "startup_fixture.h"

#include "mainworking.h"
#include "orrisdeck_main.h"
#include "orrispath.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "cvi/mainqueue.h"
#include "devicesim/simlaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Reads the callback that the program installed on a control; the result stays nullptr when
// nothing is written to it, which is how the tests see a control that got no callback.
CtrlCallbackPtr callbackOf(int panel, int control) {
    CtrlCallbackPtr callback = nullptr;
    GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback);
    return callback;
}

// Runs fn on the user-interface thread and waits for its result.
template <typename F> auto onUiThread(F fn) {
    using R = decltype(fn());
    // std::packaged_task is move-only, so it is held through a shared_ptr; that keeps the posted
    // lambda copyable while the one task lives until the user-interface thread has run it.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = task->get_future();
    cvi::postToMainThread([task] { (*task)(); });
    // Blocks the test thread until the user-interface thread has run fn; an exception from fn is
    // rethrown here, in the test.
    return result.get();
}

} // namespace

TEST(GetThisPath, RefusesSmallBuffersAndGivesTheFolderWithoutSeparator) {
    // One byte below the minimum, and filled with a marker, so that the later check proves a
    // refused call leaves the buffer as it was.
    char small[ORRISDECK_PATH_MIN - 1] = "untouched";
    EXPECT_EQ(GetThisPath(small, sizeof small), nullptr);
    EXPECT_STREQ(small, "untouched");
    // A null buffer is refused even when the size given would be big enough.
    EXPECT_EQ(GetThisPath(nullptr, 500), nullptr);

    // Exactly the minimum size is accepted, and the call returns the buffer it filled.
    char folder[ORRISDECK_PATH_MIN];
    ASSERT_EQ(GetThisPath(folder, sizeof folder), folder);
    EXPECT_EQ(std::string(folder), startup::executableFolder());
}

TEST(ExitCallbacks, EventsOtherThanCommitLeaveTheProgramRunning) {
    // Cleared first, so the last check counts only what these calls do.
    PortComboWork.shutdownDone.store(0);
    // None of these events is EVENT_COMMIT; each call must return 0 and start no shutdown.
    for (int event : {EVENT_KEYPRESS, EVENT_LOST_FOCUS, EVENT_CLOSE}) {
        EXPECT_EQ(ExitCallBak(1, 1, event, nullptr, 0, 0), 0);
        EXPECT_EQ(PortCombo_ExitCallBak(1, 1, event, nullptr, 0, 0), 0);
    }
    EXPECT_EQ(PortComboWork.shutdownDone.load(), 0);
}

TEST_F(StartupTest, NoConfigurationFileShowsTheFirstRunPanel) {
    // No writeConfig here, so the program starts with no configuration file beside the executable.
    const Shown shown = runUntilClosed();
    ASSERT_GT(shown.panel, 0);
    // The streamed text names the panel file that should have been loaded, for the failure
    // message.
    EXPECT_GT(shown.id("SAVE_LOAD"), 0) << "GetProduct.uir";
    // Without a SoftwareName entry the name part is empty, so the title starts with the separator.
    EXPECT_EQ(shown.title, " - " ORRIS_VERSION_TEXT);
    EXPECT_EQ(shown.menuBar, 0);
    // 5 is the exposure time used when the file has no ExposeTime entry; the configured test below
    // gets 12.
    EXPECT_EQ(shown.exposeTime, 5);
    EXPECT_EQ(result(), 0);
}

TEST_F(StartupTest, KeyShorterThanThreeCharactersLoadsFirstTime) {
    struct Case {
        const char* config;
        const char* control; // found only on the panel that should be loaded
    };
    // A two-character Key with no FirstTime entry falls back to the first-run panel; an empty or
    // missing Key uses FirstTime; a long enough Key is loaded directly.
    const Case cases[] = {
        {"[Section]\nKey=ab\n", "SAVE_LOAD"},
        {"[Section]\nKey=\nFirstTime=StartExit.uir\n", "EXIT_BUTTON"},
        {"[Section]\nFirstTime=StartExit.uir\n", "EXIT_BUTTON"},
        {"[Section]\nKey=StartExit.uir\n", "EXIT_BUTTON"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the file and runs the program again within the same test.
        writeConfig(c.config);
        const Shown shown = runUntilClosed();
        ASSERT_GT(shown.panel, 0) << c.config;
        EXPECT_GT(shown.id(c.control), 0) << c.config;
        EXPECT_EQ(result(), 0);
    }
}

TEST_F(StartupTest, KeyNamingNoPanelEndsSilently) {
    // The Key is long enough to be used but names no file, and FirstTime is not tried in its
    // place.
    writeConfig("[Section]\nKey=NoSuchPanel.uir\nFirstTime=StartExit.uir\n");
    const auto begin = std::chrono::steady_clock::now();
    // false because no panel is ever shown.
    EXPECT_FALSE(startAndWaitShown());
    join();
    // The shutdown still ran, with its two waits and nothing to write to.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(cvi::headless::popupHistory().empty());
    // The shutdown ran exactly once.
    EXPECT_EQ(PortComboWork.shutdownDone.load(), 1);
}

// A front end that cannot start makes InitCVIRTEEx fail.
class FailingFrontEnd : public cvi::FrontEnd {
public:
    // Only start fails; every other hook does nothing, so the run ends without a user interface.
    bool start() override { return false; }
    void stop() override {}
    void runUntil(const std::function<bool()>&) override {}
    void processPending() override {}
    void wake() override {}
    // Each popup is answered at once with a default answer, so nothing waits for it.
    void showPopup(const cvi::PopupRequest&, cvi::PopupAnswer answer) override { answer({}); }
    void cancelPopups() override {}
};

TEST_F(StartupTest, RunTimeThatCannotStartEndsAfterTheShutdown) {
    writeConfig("[Section]\nKey=StartExit.uir\n");
    // Set before the program starts, and cleared again after join, so later tests run with the
    // usual front end.
    cvi::setFrontEnd(std::make_shared<FailingFrontEnd>());
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(startAndWaitShown());
    join();
    cvi::setFrontEnd(nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(PortComboWork.shutdownDone.load(), 1);
    // No panel stays loaded after the failed start.
    EXPECT_TRUE(cvi::loadedPanels().empty());
}

TEST_F(StartupTest, TitleMenuBarAndExposeTimeFromTheConfiguration) {
    // SoftwareName, Menu and ExposeTime each replace the defaults seen in the first-run test.
    writeConfig("[Section]\nKey=StartExit.uir\nSoftwareName=Light Control\nMenu=DEFAULTMENU.UIR\n"
                "ExposeTime=12\n");
    const Shown shown = runUntilClosed();
    EXPECT_EQ(shown.title, "Light Control - " ORRIS_VERSION_TEXT);
    EXPECT_GT(shown.menuBar, 0);
    EXPECT_EQ(shown.exposeTime, 12);

    // Without a readable version block the title is the name alone.
    writeConfig("[Section]\nKey=StartExit.uir\nSoftwareName=Light Control\nMenu=NoSuchMenu.uir\n");
    // Run against a path that names no file, so no version block can be read, and the missing menu
    // file leaves no menu bar.
    const Shown unversioned = runUntilClosed("no-such-executable");
    EXPECT_EQ(unversioned.title, "Light Control");
    EXPECT_EQ(unversioned.menuBar, 0);
}

TEST_F(StartupTest, OnlyTheFirstPlaceholderGetsThePortPanel) {
    writeConfig("[Section]\nKey=StartTwoUI.uir\n");
    const Shown shown = runUntilClosed();
    // StartTwoUI.uir holds two placeholders; only the one named PORTCOMBOUI_A gets the port panel,
    // and the port panel's main panel is the shown one.
    EXPECT_EQ(shown.placeholder, shown.id("PORTCOMBOUI_A"));
    EXPECT_GT(shown.placeholder, 0);
    EXPECT_EQ(shown.portComboMain, shown.panel);
}

TEST_F(StartupTest, APortRingBeforeAnyPlaceholderStopsTheWalk) {
    writeConfig("[Section]\nKey=StartRingFirst.uir\n");
    // The checks run while the panel is shown; the lambda receives its handle.
    runUntilClosed([](int panel) {
        // A ring whose name begins with PORTCOMBO gets Main_COMSELECT; a name that only contains
        // it gets no callback.
        EXPECT_EQ(callbackOf(panel, cvi::headless::findControl(panel, "PORTCOMBO_X")), Main_COMSELECT);
        EXPECT_EQ(callbackOf(panel, cvi::headless::findControl(panel, "X_PORTCOMBO")), nullptr);
        EXPECT_EQ(PortComboWork.placeholder, 0) << "the later placeholder is ignored";
    });

    writeConfig("[Section]\nKey=StartNoPort.uir\n");
    const Shown plain = runUntilClosed([](int panel) {
        EXPECT_EQ(callbackOf(panel, cvi::headless::findControl(panel, "X_PORTCOMBO")), nullptr);
        EXPECT_EQ(PortComboWork.placeholder, 0);
    });
    // Height and width are read back from the shown panel.
    EXPECT_EQ(plain.height, 300);
    EXPECT_EQ(plain.width, 400);
}

TEST_F(StartupTest, CloseBoxWithoutAPortStillTakesTheShutdownWaits) {
    writeConfig("[Section]\nKey=StartExit.uir\n");
    ASSERT_TRUE(startAndWaitShown());
    const auto begin = std::chrono::steady_clock::now();
    // The close box is used with no port ever opened.
    cvi::headless::closePanel(mainPanel());
    join();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_EQ(result(), 0);
    // -1 means no port is left open.
    EXPECT_EQ(PortWork.port.load(), -1);
}

TEST_F(StartupTest, TwoQuickExitClicksSendTheEndCommandsOnceAndTheValuesAreSaved) {
    const std::string transcript = scratch("exit_transcript.txt");
    std::string error;
    // The simulator plays the device on COM 43 and records each line it gets in the transcript.
    auto sim = devicesim::SimProcess::start({"--com", "43", "--transcript", transcript}, &error);
    ASSERT_TRUE(sim) << error;
    // Tells the program where COM 43 is; the 1 overwrites any value left by another test.
    setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);
    // The saved value starts at 5; the control is set to 7, and the final file must hold 7.
    writeConfig("[Section]\nKey=StartExit.uir\n[SAVE]\nG_D_INQ_0=5\n");
    ASSERT_TRUE(startAndWaitShown());

    const int panel = mainPanel();
    // Opening the port and binding the controls run on the user-interface thread; PortWork_Init
    // returns 1 when the port opened.
    ASSERT_EQ(onUiThread([panel] {
                  const int opened = PortWork_Init(&PortWork, 43);
                  MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
                  return opened;
              }),
              1);
    SetCtrlVal(panel, cvi::headless::findControl(panel, "G_D_INQ_0"), 7);
    const int exitButton = cvi::headless::findControl(panel, "EXIT_BUTTON");
    // The second click is queued before the first runs, so the first's writes serve it while the
    // sequence is under way.
    const auto clicked = std::chrono::steady_clock::now();
    // The outer post queues the second click before the first runs, so both clicks reach the loop
    // back to back.
    cvi::postToMainThread([panel, exitButton] {
        cvi::postToMainThread([panel, exitButton] { cvi::input::commit(panel, exitButton); });
        cvi::input::commit(panel, exitButton);
    });
    join();
    const long toEnd = startup::msSince(clicked);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(sim->stop(), 0);
    unsetenv("ORRISDECK_PORTS");

    // "O:0" and "I:" each once, in that order, and at least 400 ms from the click to the end.
    startup::expectEndSequence(startup::readTranscript(transcript), toEnd);
    // The loop that an exit button ended still writes the saved values back.
    EXPECT_EQ(readConfig(), "[Section]\nKey=StartExit.uir\n[SAVE]\nG_D_INQ_0=7\n");
}

// A termination request while the message about a device without LEDs waits for its answer: the
// message ends, and the program ends as by its close box, with the end commands once each and the
// saved values written back.
TEST_F(StartupTest, ATerminationRequestDuringTheNoDacMessageEndsLikeTheCloseBox) {
    const std::string transcript = scratch("nodac_transcript.txt");
    std::string error;
    auto sim =
        devicesim::SimProcess::start({"--com", "43", "--leds", "0", "--transcript", transcript}, &error);
    ASSERT_TRUE(sim) << error;
    setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);
    // "0042" comes back as "42" because the value is written back as a number.
    writeConfig("[Section]\nKey=Morrowick.uir\nPower=43\n[SAVE]\nG_D_INQ_0=0042\n");
    ASSERT_TRUE(startAndWaitShown());
    // True once a pending popup has exactly this title and message.
    const auto noDac = [] {
        for (const auto& popup : cvi::headless::pendingPopups()) {
            if (popup.title == "Error occured" && popup.message == "No DAC\nCheck switch power on") {
                return true;
            }
        }
        return false;
    };
    // Serves the loop for up to 60 s until the message appears.
    ASSERT_TRUE(cvi::headless::runUntil(noDac, 60s));
    const auto signalled = std::chrono::steady_clock::now();
    // The process sends SIGTERM to itself, as a termination request from outside would.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    join();
    const long toEnd = startup::msSince(signalled);
    EXPECT_EQ(result(), 0);
    // The message was ended by the termination, not left waiting.
    EXPECT_TRUE(cvi::headless::pendingPopups().empty());
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(sim->stop(), 0);
    unsetenv("ORRISDECK_PORTS");

    startup::expectEndSequence(startup::readTranscript(transcript), toEnd);
    EXPECT_EQ(readConfig(), "[Section]\nKey=Morrowick.uir\nPower=43\n[SAVE]\nG_D_INQ_0=42\n");
}
