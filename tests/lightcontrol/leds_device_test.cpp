// The LED controls, the LED-group lists and the port panel against the device simulator. The port
// panel reads `Power` beside this executable, which has a folder of its own with no configuration.
#include "enginefixture.h"

#include "bworking.h"
#include "cyclic.h"
#include "dinamiccontrol.h"
#include "portcombo.h"
#include "portwork.h"

#include "devicesim/simlaunch.h"
#include "support/pty.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace hl = cvi::headless;
using namespace std::chrono_literals;

namespace {

// The simulator is started on this COM number, and PortWork_Init opens it. Choosing item 1 of the
// port list also resolves to it.
constexpr int kPort = 61;

class Device : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        PortCombo_INIT_POINTERS(nullptr);
        DinamicControl_INIT_POINTERS(nullptr);
        MainWork.exposeTime.store(5);
        std::string error;
        // If the simulator cannot start, the test fails and reports the error text the start call
        // filled in.
        sim_ = devicesim::SimProcess::start({"--com", std::to_string(kPort)}, &error);
        ASSERT_TRUE(sim_) << error;
        testsupport::PtyPair::hideMachinePorts();
        // The third argument, 1, overwrites any earlier value, so the engine's port entry is
        // always the simulator's.
        setenv("ORRISDECK_PORTS", sim_->portEntry().c_str(), 1);
    }

    void TearDown() override {
        // The run is stopped and the port closed before the simulator goes away. Pending UI work
        // is then drained, so nothing queued runs after the next test's SetUp.
        stopRunAndClosePort(20s);
        hl::runPending();
        if (sim_) {
            sim_->stop();
        }
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    int dimmed(const char* name) const {
        // The result stays -1 when the attribute could not be read, which matches neither 0 nor 1.
        int value = -1;
        GetCtrlAttribute(panel, id(panel, name), ATTR_DIMMED, &value);
        return value;
    }

    bool startGreyedStopUsable(bool running) const {
        // This holds only when Start's dimmed state equals running and Stop's is its opposite.
        return dimmed("4_O") == (running ? 1 : 0) && dimmed("9_STOPCOMAND") == (running ? 0 : 1);
    }

    std::unique_ptr<devicesim::SimProcess> sim_;
    int panel = 0;
};

} // namespace

// The pulse generator: the device's state lines grey out "Start" while the train runs and "Stop"
// while it does not.
TEST_F(Device, StartGreysStartAndEnablesStopWhenTheDeviceAnswers) {
    panel = LoadPanel(0, "DOLMARIN.UIR", 1);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(PortWork_Init(&PortWork, kPort), 1);
    MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
    ASSERT_TRUE(hl::runUntil([] { return MainWork.identified.load() == 1; }, 20s))
        << "the device identifies itself";
    // Once the device has identified itself, both Start and Stop are usable.
    EXPECT_EQ(dimmed("4_O"), 0);
    EXPECT_EQ(dimmed("9_STOPCOMAND"), 0);

    hl::commit(panel, id(panel, "4_O"));
    EXPECT_TRUE(hl::runUntil([&] { return startGreyedStopUsable(true); }, 20s))
        << "B0,1 after the start command";

    hl::commit(panel, id(panel, "9_STOPCOMAND"));
    EXPECT_TRUE(hl::runUntil([&] { return startGreyedStopUsable(false); }, 20s)) << "B0,0 after O:0";
}

// The user picks the simulator's port in the port list; the identification reports four LEDs.
TEST_F(Device, IdentificationBuildsTheLedControlsAndRestoresTheWindow) {
    panel = LoadPanel(0, "DINAMIC_LEDS.uir", 1);
    ASSERT_GT(panel, 0);
    DisplayPanel(panel);
    PortCombo_InitPanelUI(&PortComboWork, panel, id(panel, "PORTCOMBOUI"));
    const int portPanel = PortComboWork.portPanel;
    ASSERT_GT(portPanel, 0);
    int width = 0;
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    // Before identification, the panel stays at its small width of 180.
    EXPECT_EQ(width, 180) << "small until identified";

    hl::commitIndex(portPanel, PortComboWork.portList, 1);
    ASSERT_EQ(PortWork.port.load(), kPort);
    ASSERT_TRUE(hl::runUntil([] { return DinamicUI.count == 8; }, 20s)) << "four slides and four toggles";
    ASSERT_TRUE(hl::runUntil(
        [&] {
            GetPanelAttribute(panel, ATTR_WIDTH, &width);
            return width == 442;
        },
        20s))
        << "restored and widened to the last toggle's edge, width " << width;
    int height = 0;
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    EXPECT_EQ(height, 583);

    char status[64] = {};
    GetCtrlVal(portPanel, PortComboWork.status, status);
    EXPECT_STREQ(status, "Connected");
    char port[64] = {};
    GetCtrlVal(portPanel, PortComboWork.portList, port);
    EXPECT_EQ(std::string(port), "COM" + std::to_string(kPort));

    // The panel is decoded again after identification and yields one LED group, 'P', whose fourth
    // control is P_F_INW_3.
    ASSERT_TRUE(hl::runUntil([] { return MainWork.mainRecord.groupCount == 1; }, 20s)) << "decoded again";
    EXPECT_EQ(MainWork.mainRecord.groups[0].letter, 'P');
    EXPECT_EQ(MainWork.mainRecord.groups[0].ctrl[3], id(panel, "P_F_INW_3"));
}
