// Connect and identification against the device simulator: the identification requests and their
// pacing, the status, the LED count, the expose-time command, saved values and one-time commands.
#include "devicefixture.h"

#include "win/module.h"

#include <algorithm>
#include <fstream>

using namespace std::chrono_literals;

namespace {

// Index of the first transcript line with this text at or after from, or -1.
long indexOf(const std::vector<TranscriptLine>& lines, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].text == text) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

} // namespace

TEST_F(DeviceTest, IdentificationCompletesInTwoSteps) {
    startSim({"--leds", "3"});
    MainWork.exposeTime.store(7);
    const auto begun = Clock::now();
    connect("TestConnect.uir");
    // At connect the one-time command goes out at once, the first request half a second later:
    // whenever the request is seen, that half second has passed since the connect began.
    ASSERT_TRUE(waitReceived("V:0", 1));
    EXPECT_GE(msSince(begun), 500);
    ASSERT_TRUE(waitIdentified());
    // The identifying answer brings E:1 with the expose time, and 200 ms later the one-time command
    // again.
    ASSERT_TRUE(waitReceived("J:4,0,5,0", 2));
    EXPECT_GE(msSince(begun), 700);

    EXPECT_EQ(statusText(), "Connected");
    EXPECT_EQ(statusColour(), 0x00FF00);
    EXPECT_EQ(MainWork.ledCount.load(), 3);

    const auto lines = transcript();
    const long connectJ = indexOf(lines, "J:4,0,5,0");
    const long firstV = indexOf(lines, "V:0");
    const long expose = indexOf(lines, "E:17");
    ASSERT_GE(connectJ, 0);
    ASSERT_GT(firstV, connectJ);
    ASSERT_GT(expose, firstV);
    EXPECT_GT(indexOf(lines, "J:4,0,5,0", static_cast<std::size_t>(expose)), expose);
}

TEST_F(DeviceTest, SilentDeviceGetsAboutOneRequestASecond) {
    startSim({"--silent"});
    const auto begun = Clock::now();
    connect("TestConnect.uir");
    ASSERT_TRUE(waitReceived("V:0", 4, 30s));
    // The first request half a second after the connect, each further one more than a second after
    // the one before: no more requests than that in the time since the connect began.
    const std::size_t requests = received("V:0").size();
    const long window = msSince(begun);
    EXPECT_LE(requests, atMostOnePer(1000, window - 500)) << window << " ms";
    EXPECT_EQ(MainWork.identified.load(), 0);
}

TEST_F(DeviceTest, OtherLinesBringRequestsEveryTenthSecondAndFailConnect) {
    startSim({"--junk", "10"});
    const auto begun = Clock::now();
    connect("TestConnect.uir");
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] { return statusText() == "Fail connect" && statusColour() == 0xFF0000; }, 15s));
    // Each ERR ends the pacing wait. Paced by the second alone, the 11th request would go out 10.5 s
    // after the connect; seen before that, the answers have ended the waits.
    EXPECT_TRUE(waitReceived("V:0", 11, 10s - std::chrono::milliseconds(msSince(begun))));
    ASSERT_TRUE(waitIdentified());
    EXPECT_EQ(statusText(), "Connected");
    EXPECT_EQ(MainWork.ledCount.load(), 4);
}

TEST_F(DeviceTest, SavedValuesAreRestoredAndOneTimeCommandsUseCurrentValues) {
    const std::string config = platform::executableDirectory() + "/VQJ_Config.ini";
    {
        std::ofstream out(config);
        out << "[SAVE]\nG_D_INQ_1=5\nF_F_IN0_0=4\nNOSUCH_D_IN=3\nnoequals\n";
    }
    startSim();
    const int panel = connect("TestConnect.uir");
    std::remove(config.c_str());
    EXPECT_EQ(intOf(panel, "G_D_INQ_1"), 5);
    float unchanged = 0;
    GetCtrlVal(panel, id(panel, "F_F_IN0_0"), &unchanged);
    EXPECT_EQ(unchanged, 2.5f);

    char value[MAINWORKING_VALUE_TEXT_SIZE] = "x";
    EXPECT_EQ(MainWorking_GetValFromCtrName(&MainWork.mainRecord, "F_F_IN0_0", value), 1);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(MainWorking_GetValFromCtrName(&MainWork.mainRecord, "J_D_ONE", value), -1);
    EXPECT_STREQ(value, "");

    // The identification sends the one-time command again, with the values of that moment.
    SetCtrlVal(panel, id(panel, "O_D_IN0_0"), 1);
    ASSERT_TRUE(waitIdentified());
    EXPECT_TRUE(waitReceived("J:4,1,5,0"));
    EXPECT_EQ(received("J:4,0,5,0").size(), 1u);
}

TEST_F(DeviceTest, OneTimeListWithoutParameterSendsTheLetterAlone) {
    startSim({"--silent"});
    const int panel = LoadPanel(0, "TestConnect.uir", 1);
    ASSERT_GT(panel, 0);
    SetCtrlVal(panel, id(panel, "J_D_ONE"), ";4;NOSUCH;");
    connect(panel);
    EXPECT_TRUE(waitReceived("J:"));
}

TEST_F(DeviceTest, ConnectWhileThePreviousThreadsRunStartsAFreshPair) {
    startSim();
    connect("TestConnect.uir");
    ASSERT_TRUE(waitIdentified());

    // A second device on COM52; the port change asks the threads to end and connects at once,
    // without the pause of the port list.
    std::string error;
    const std::string secondTranscript = dir_ + "/second.txt";
    auto second = devicesim::SimProcess::start({"--com", "52", "--transcript", secondTranscript}, &error);
    ASSERT_TRUE(second) << error;
    setenv("ORRISDECK_PORTS", (sim_->portEntry() + "," + second->portEntry()).c_str(), 1);
    MainWork.identified.store(0);
    MainWork.stop.store(1);
    ASSERT_EQ(PortWork_Init(&PortWork, 52), 1);
    MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, MainWork.mainRecord.panel.load());
    EXPECT_EQ(MainWork.sendThreadRunning.load(), 1);
    EXPECT_EQ(MainWork.receiveThreadRunning.load(), 1);

    EXPECT_TRUE(cvi::headless::runUntil([] { return MainWork.identified.load() == 1; }, 15s));
    const auto secondReceived = [&](const std::string& text) {
        return cvi::headless::runUntil(
            [&] {
                const auto lines = startup::readTranscript(secondTranscript);
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const TranscriptLine& l) { return l.text == text; });
            },
            15s);
    };
    EXPECT_TRUE(secondReceived("V:0"));
    EXPECT_TRUE(secondReceived("E:15"));

    stopRunAndClosePort(20s);
    second->stop();
    std::remove(secondTranscript.c_str());
}

TEST_F(DeviceTest, AnUnpluggedDeviceShowsFailConnectAndChoosingItsPortAgainReconnects) {
    startSim();
    PortComboWork.mainPanel = connect("TestReplies.uir"); // polls every 300 ms
    ASSERT_TRUE(waitIdentified());
    ASSERT_TRUE(waitReceived("D\\r"));
    ASSERT_EQ(statusText(), "Connected");

    sim_->stop(); // the line hangs up, as a pulled adapter does
    EXPECT_TRUE(cvi::headless::runUntil([&] { return statusText() == "Fail connect"; }, 20s));
    EXPECT_EQ(statusColour(), PORTCOMBO_RED);
    EXPECT_EQ(PortWork.port.load(), -1) << "the dead port is closed";
    EXPECT_EQ(MainWork.identified.load(), 1) << "the engine's flags stay";
    EXPECT_EQ(MainWork.stop.load(), 0);
    EXPECT_EQ(PortWork_Write(&PortWork, "O:0", PORTWORK_NO_PACING), 1) << "writes send nothing";

    // Plugged in again: the same COM number on a new line, chosen in the port list.
    startSim();
    ASSERT_EQ(SetCtrlVal(portPanel, PortComboWork.portList, "COM51"), 0);
    PortCombo__COMSELECT(portPanel, PortComboWork.portList, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(cvi::headless::runUntil([&] { return statusText() == "Connected"; }, 30s));
    EXPECT_EQ(statusColour(), PORTCOMBO_GREEN);
    EXPECT_TRUE(waitReceived("D\\r"));
    PortComboWork.mainPanel = 0;
}
