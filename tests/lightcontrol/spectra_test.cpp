// The spectrometer binding and the measurement runs, with the test library beside the executable
// and a stand-in for the send thread.

#include "spectrafixture.h"

namespace {

using Sent = FakeSender::Sent;
using namespace std::chrono_literals;

} // namespace

// One decode must bind the library, the controls, one lock and one acquisition thread. A second
// decode must rebind without starting a second thread.
TEST_F(SpectraTest, BindsTheSpectrumPanelAndBindsItAgainWithoutASecondThread) {
    decodeSpectra();
    ASSERT_NE(SpectrumParam.library, nullptr);
    EXPECT_EQ(state(), SPECTRUM_STATE_IDLE);
    // One lock is created and one thread is started.
    EXPECT_EQ(UsingCritical.created.load(), 1);
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 1);
    // Every name that begins with SPC_1 is a start control, the hidden save switch too.
    EXPECT_EQ(callbackOf(panel, "SPC_1"), &Envelop_SpectrumAdd0);
    EXPECT_EQ(callbackOf(panel, "SPC_1SAVE_FILE"), &Envelop_SpectrumAdd0);
    EXPECT_EQ(callbackOf(panel, "SPC_2"), &Envelop_SpectrumAdd);
    EXPECT_EQ(callbackOf(panel, "SPC_CALCULATE_1"), &Envelop_CalCulateEvent);
    // The calculate buttons carry the main record as their callback data.
    EXPECT_EQ(dataOf(panel, "SPC_CALCULATE_0"), &MainWork.mainRecord);
    EXPECT_EQ(SpectrumParam.paramCtrl[SPECTRUM_PARAM_AVERAGE][1], id(panel, "SPC_SCN_AVRG1"));
    EXPECT_EQ(SpectrumParam.paramCtrl[SPECTRUM_PARAM_INT_TIME][0], id(panel, "SPC_INT_TIM0"));
    EXPECT_EQ(SpectrumParam.prefixCtrl, id(panel, "SPC_PREF"));
    EXPECT_EQ(SpectrumParam.cyclesCtrl, id(panel, "SPC_SYCL"));
    EXPECT_EQ(SpectrumParam.waitCtrl, id(panel, "SPC_TIMEBT"));
    HANDLE event = nullptr;
    // The event is set only some time after the decode returns. The loop is served until it is
    // set, for at most 5 s.
    ASSERT_TRUE(cvi::headless::runUntil([&] { return (event = SpectrumParam.event.load()) != nullptr; }, 5s));

    // A second decode opens the library again, forgets the backgrounds and the last run's files,
    // and keeps the thread, the lock and the event.
    const int inits = calls("Tarnwell_INIT");
    const int opens = calls("Tarnwell_Open");
    // A run file and a channel-0 background are planted so the second decode has something to
    // forget.
    HelpFilesName_initTotalFiles(&SpectrumParam.runFiles, 2);
    HelpFilesName_AddFile(&SpectrumParam.runFiles, "old.csv");
    SpectrumParam.background[0] = static_cast<double*>(std::malloc(sizeof(double)));
    SpectrumParam.backgroundCount[0] = 1;
    MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);
    // Each of the two counts rises by two over this one decode.
    EXPECT_EQ(calls("Tarnwell_INIT"), inits + 2);
    EXPECT_EQ(calls("Tarnwell_Open"), opens + 2);
    EXPECT_EQ(SpectrumParam.runFiles.count, 0);
    EXPECT_EQ(SpectrumParam.background[0], nullptr);
    EXPECT_EQ(SpectrumParam.event.load(), event);
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 1);

    // Closing calls Tarnwell_Close once. It ends the thread and clears both the lock and the
    // event.
    const int closes = calls("Tarnwell_Close");
    MainWorking_CloseSpectrum();
    EXPECT_EQ(calls("Tarnwell_Close"), closes + 1);
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 0);
    EXPECT_EQ(UsingCritical.created.load(), 0);
    EXPECT_EQ(SpectrumParam.event.load(), nullptr);
}

// Callbacks must ignore events that are not commits, and must ignore commits in any state other
// than idle.
TEST_F(SpectraTest, StartControlsActOnCommitInTheIdleStateOnly) {
    decodeSpectra();
    const int start = id(panel, "SPC_1");
    // A focus event answers 0 and starts nothing.
    EXPECT_EQ(Envelop_SpectrumAdd0(panel, start, EVENT_GOT_FOCUS, nullptr, 0, 0), 0);
    EXPECT_EQ(state(), SPECTRUM_STATE_IDLE);
    // Mode is set to 7 as a marker: if a callback began a run it would change the mode or the
    // state.
    for (int busy : {SPECTRUM_STATE_NONE, SPECTRUM_STATE_RUNNING, SPECTRUM_STATE_WAIT_P}) {
        SpectrumParam.state.store(busy);
        SpectrumParam.mode = 7;
        Envelop_SpectrumAdd0(panel, start, EVENT_COMMIT, nullptr, 0, 0);
        Envelop_SpectrumAdd(panel, start, EVENT_COMMIT, nullptr, 0, 0);
        EXPECT_EQ(state(), busy);
        EXPECT_EQ(SpectrumParam.mode, 7);
    }
    // Puts back the idle state the decode left.
    SpectrumParam.state.store(SPECTRUM_STATE_IDLE);
}

// A full run with both LEDs powered, checking the commands sent, the dimming, the files written,
// the library settings and the plots.
TEST_F(SpectraTest, AMeasurementOfThreeCyclesWithBothLedsWritesSixSpectraAndTheParameters) {
    decodeSpectra();
    FakeSender sender;
    const std::string prefix = newPrefix();
    // The trailing spaces are dropped, since the files are found below under the bare prefix.
    setText("SPC_PREF", prefix + "   ");
    setInt("P_D_INQ_0", 40);
    setInt("P_D_INQ_1", 60);
    setInt("SPC_SYCL", 3);
    setInt("SPC_INT_TIM0", 2);
    setInt("SPC_INT_TIM1", 3);
    setInt("SPC_SCN_AVRG1", 4);
    ASSERT_TRUE(runAndWait("SPC_1"));

    // Per cycle LED 0 alone, both off, LED 1 alone; both off at the end. The controls were dimmed
    // while the commands went out and are usable again now.
    std::vector<Sent> expected;
    // Three cycles of three commands each, plus the final switch-off, make ten commands.
    for (int c = 0; c < 3; ++c) {
        expected.insert(expected.end(), {{40, 0, true}, {0, 0, true}, {0, 60, true}});
    }
    expected.push_back({0, 0, true});
    const auto sent = sender.sent();
    EXPECT_EQ(sent, expected);
    for (const Sent& s : sent) {
        // Every command goes out while the start button is dimmed.
        EXPECT_TRUE(s.startDimmed);
    }
    int dimmed = 1;
    GetCtrlAttribute(panel, id(panel, "SPC_1"), ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    // The commands showed 0 in these controls, yet afterwards they hold the values the user gave,
    // 40 and 60.
    int p0 = 0;
    int p1 = 0;
    GetCtrlVal(panel, id(panel, "P_D_INQ_0"), &p0);
    GetCtrlVal(panel, id(panel, "P_D_INQ_1"), &p1);
    EXPECT_EQ(p0, 40);
    EXPECT_EQ(p1, 60);
    int settings[5] = {};
    // fakebank_settings reports the five values the library last received. These follow channel
    // 1's controls, whose spectrum is the last taken.
    probe<void (*)(int*)>("fakebank_settings")(settings);
    EXPECT_EQ(std::vector<int>(settings, settings + 5), (std::vector<int>{1, 4, 1, 3000, 1}));
    // No request to the library is left outstanding.
    EXPECT_EQ(probe<int (*)()>("fakebank_outstanding")(), 0);

    // The prefix twice, the run number, the time stamp, the trace and the channel.
    const auto csv = filesOf(prefix, ".csv");
    // Three cycles with two spectra each give six files.
    ASSERT_EQ(csv.size(), 6u);
    const std::string stem = runStem(csv[0], prefix);
    ASSERT_FALSE(stem.empty()) << csv[0];
    for (int i = 0; i < 6; ++i) {
        // The trace index counts across the whole run, and the channel alternates 0, 1. So the
        // fourth file, i = 3, ends in _3_1.csv.
        EXPECT_EQ(csv[i], stem + "_" + std::to_string(i) + "_" + std::to_string(i % 2) + ".csv");
        ASSERT_LT(i, SpectrumParam.runFiles.count);
        EXPECT_EQ(std::string(SpectrumParam.runFiles.names[i]), (dataDir / prefix / csv[i]).string());
    }
    // The run's file list is sized to two files per cycle.
    EXPECT_EQ(SpectrumParam.runFiles.capacity, 6);
    // The library's points from 250 to 700 nm; the count line counts them all.
    EXPECT_EQ(
        readAll(dataDir / prefix / csv[0]),
        "9\n250.00,2.00\n400.00,3.00\n495.00,4.00\n500.00,5.00\n505.00,6.00\n506.00,7.00\n700.00,8.00\n");
    // One parameter file per run, named by the run stem.
    EXPECT_EQ(filesOf(prefix, ".txt"), std::vector<std::string>{stem + ".txt"});
    // Each channel's controls are listed in turn, with its LED power last.
    EXPECT_EQ(readAll(dataDir / prefix / (stem + ".txt")),
              "Dark_0=1\nScanAvg_0=1\nDetect_0=1\nIntegration Time_0=2\nBox Width_0=1\nPOWER_0=40\n"
              "Dark_1=1\nScanAvg_1=4\nDetect_1=1\nIntegration Time_1=3\nBox Width_1=1\nPOWER_1=60\n");
    // One plot per spectrum.
    EXPECT_EQ(plots().size(), 6u);
}

TEST_F(SpectraTest, ABackgroundRunWritesNothingAndIsSubtractedFromTheNextMeasurement) {
    decodeSpectra();
    FakeSender sender;
    const std::string prefix = newPrefix();
    setText("SPC_PREF", prefix);
    setInt("P_D_INQ_0", 30);
    setInt("P_D_INQ_1", 0);
    setInt("SPC_SYCL", 2);
    const std::vector<double> x{250, 300, 350};
    const std::vector<double> y{1, 2, 3};
    // The fourth argument scales y: 1 here and 10 for the measurement below. So 10, 20, 30 minus
    // the background 1, 2, 3 gives 9, 18, 27.
    probe<void (*)(const double*, const double*, int, double, int)>("fakebank_spectrum")(x.data(), y.data(),
                                                                                         3, 1, 0);
    // The background button runs the cycles with both LEDs off, sending two 0/0 commands.
    ASSERT_TRUE(runAndWait("SPC_2"));
    EXPECT_EQ(sender.sent(), (std::vector<Sent>{{0, 0}, {0, 0}}));
    int p0 = 0;
    GetCtrlVal(panel, id(panel, "P_D_INQ_0"), &p0);
    // The power control still holds 30 after the run.
    EXPECT_EQ(p0, 30);
    EXPECT_TRUE(filesOf(prefix, ".csv").empty());
    EXPECT_TRUE(filesOf(prefix, ".txt").empty());
    // Both channels keep a three-point background.
    EXPECT_EQ(SpectrumParam.backgroundCount[0], 3);
    EXPECT_EQ(SpectrumParam.backgroundCount[1], 3);

    // Only LED 0 has a power: one spectrum per cycle, no switch-off between the channels. The
    // folder exists now, so the run asks first.
    probe<void (*)(const double*, const double*, int, double, int)>("fakebank_spectrum")(x.data(), y.data(),
                                                                                         3, 10, 0);
    // Answers yes to the question about the existing folder.
    cvi::headless::queueConfirm(true);
    ASSERT_TRUE(runAndWait("SPC_1"));
    // These commands follow the background run's two: 30/0 once per cycle, then the final
    // switch-off.
    EXPECT_EQ(sender.sent(), (std::vector<Sent>{{0, 0}, {0, 0}, {30, 0}, {30, 0}, {0, 0}}));
    const auto csv = filesOf(prefix, ".csv");
    ASSERT_EQ(csv.size(), 2u);
    // Trace indices 0 and 2 are used, because the skipped LED 1 still takes the odd indices.
    EXPECT_NE(csv[0].find("_0_0.csv"), std::string::npos);
    EXPECT_NE(csv[1].find("_2_0.csv"), std::string::npos);
    // 10×(1,2,3) − (1,2,3) gives 9, 18, 27.
    EXPECT_EQ(readAll(dataDir / prefix / csv[1]), "3\n250.00,9.00\n300.00,18.00\n350.00,27.00\n");
    const auto popups = cvi::headless::popupHistory();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().title, "Spectrum");
    EXPECT_EQ(popups.back().message, "Directory is exist. To continue?");
}

// A background is subtracted point by point, only as far as both spectra reach.
TEST_F(SpectraTest, ABackgroundOfAnotherLengthCorrectsOnlyThePointsBothHave) {
    decodeSpectra();
    auto spectrum = probe<void (*)(const double*, const double*, int, double, int)>("fakebank_spectrum");
    const std::string prefix = newPrefix();
    std::filesystem::create_directories(dataDir / prefix);
    const std::string base = (dataDir / prefix / "b").string();
    const std::vector<double> x{300, 400, 500, 600};
    const std::vector<double> y{1, 1, 1, 1};
    struct Case {
        int background;
        int measured;
        const char* file;
    } cases[] = {{2, 4, "4\n300.00,9.00\n400.00,9.00\n500.00,10.00\n600.00,10.00\n"},
                 {4, 2, "2\n300.00,9.00\n400.00,9.00\n"},
                 {0, 3, "3\n300.00,10.00\n400.00,10.00\n500.00,10.00\n"}};
    // Background of 2 and measurement of 4: the first two points give 10−1 = 9 and the rest stay
    // at 10. Background of 4 and measurement of 2: both points give 9. With no background, every
    // point stays at 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        std::free(SpectrumParam.background[0]);
        SpectrumParam.background[0] = nullptr;
        SpectrumParam.backgroundCount[0] = 0;
        if (c.background > 0) {
            // With mode 1, the painted spectrum becomes channel 0's background.
            SpectrumParam.mode = 1;
            spectrum(x.data(), y.data(), c.background, 1, 0);
            SpectrumParamters_PaintGraph(0, base.c_str(), 0, &MainWork.mainRecord);
        }
        SpectrumParam.mode = 0;
        spectrum(x.data(), y.data(), c.measured, 10, 0);
        // The run file list needs room before PaintGraph records the file it writes.
        HelpFilesName_initTotalFiles(&SpectrumParam.runFiles, 2);
        SpectrumParamters_PaintGraph(0, base.c_str(), 0, &MainWork.mainRecord);
        ASSERT_EQ(SpectrumParam.runFiles.count, 1);
        EXPECT_EQ(readAll(SpectrumParam.runFiles.names[0]), c.file);
    }
}

TEST_F(SpectraTest, RefusedRequestsStillCountAndLeaveTheControlsUsable) {
    decodeSpectra();
    FakeSender sender;
    const std::string prefix = newPrefix();
    setInt("P_D_INQ_0", 0);
    setInt("P_D_INQ_1", 0);
    setInt("SPC_SYCL", 2);
    setText("SPC_PREF", prefix);
    // No LED power: no spectrum, but the parameter file and one switch-off.
    ASSERT_TRUE(runAndWait("SPC_1"));
    EXPECT_EQ(sender.sent(), (std::vector<Sent>{{0, 0}}));
    EXPECT_TRUE(filesOf(prefix, ".csv").empty());
    ASSERT_EQ(filesOf(prefix, ".txt").size(), 1u);
    // The five-digit run number follows the doubled prefix and one separator.
    const int first = std::stoi(filesOf(prefix, ".txt")[0].substr(2 * prefix.size() + 1, 5));

    struct Refusal {
        std::string prefix;
        bool confirm;
        const char* message;
    } refusals[] = {{"    ", false, "You must give PrefixFileName "},
                    {"../" + prefix, false, "PrefixFileName must not contain / or \\ or be . or .."},
                    {prefix, false, "Directory is exist. To continue?"}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        setText("SPC_PREF", r.prefix);
        // The existing-folder refusal asks a question. The other two only show a message, which
        // must be acknowledged.
        if (r.message[0] == 'D') {
            cvi::headless::queueConfirm(r.confirm);
        } else {
            cvi::headless::queueMessageAck();
        }
        ASSERT_TRUE(runAndWait("SPC_1"));
        EXPECT_EQ(cvi::headless::popupHistory().back().message, r.message);
        int dimmed = 1;
        GetCtrlAttribute(panel, id(panel, "SPC_2"), ATTR_DIMMED, &dimmed);
        // After each refusal the background button is usable again.
        EXPECT_EQ(dimmed, 0);
    }
    // No refusal sends a command or writes a parameter file.
    EXPECT_EQ(sender.sent().size(), 1u);
    EXPECT_EQ(filesOf(prefix, ".txt").size(), 1u);

    setText("SPC_PREF", prefix);
    cvi::headless::queueConfirm(true);
    ASSERT_TRUE(runAndWait("SPC_1"));
    const auto txt = filesOf(prefix, ".txt");
    ASSERT_EQ(txt.size(), 2u);
    // The three refused presses each used up a run number, so this run is first + 4.
    EXPECT_EQ(std::stoi(txt[1].substr(2 * prefix.size() + 1, 5)), first + 4);
}

TEST_F(SpectraTest, ARunWhoseCommandCannotBeSentEndsWithAMessage) {
    decodeSpectra();
    // This sender never takes a queued command.
    FakeSender sender(false);
    const std::string prefix = newPrefix();
    setText("SPC_PREF", prefix);
    setInt("P_D_INQ_0", 50);
    setInt("P_D_INQ_1", 20);
    cvi::headless::queueMessageAck();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(runAndWait("SPC_1", 60s));
    // The run waits at least SPECTRUM_SEND_WAIT_MS for the command before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(SPECTRUM_SEND_WAIT_MS));
    // The message can come after the state is back to idle, so the loop is served until it
    // appears.
    ASSERT_TRUE(cvi::headless::runUntil([] { return !cvi::headless::popupHistory().empty(); }, 10s));
    const auto popup = cvi::headless::popupHistory().back();
    EXPECT_EQ(popup.title, "Spectrum");
    EXPECT_NE(popup.message.find("could not be sent"), std::string::npos);
    int dimmed = 1;
    GetCtrlAttribute(panel, id(panel, "SPC_1"), ATTR_DIMMED, &dimmed);
    // The start button is usable again, and the power control holds 50 once more.
    EXPECT_EQ(dimmed, 0);
    int p0 = 0;
    GetCtrlVal(panel, id(panel, "P_D_INQ_0"), &p0);
    EXPECT_EQ(p0, 50);
    EXPECT_TRUE(filesOf(prefix, ".csv").empty());
}

// Closing must not wait out the send timeout of a run that is waiting for its command.
TEST_F(SpectraTest, ClosingEndsARunThatWaitsForItsCommand) {
    decodeSpectra();
    FakeSender sender(false);
    setText("SPC_PREF", newPrefix());
    setInt("P_D_INQ_0", 50);
    cvi::headless::commit(panel, id(panel, "SPC_1"));
    // The run has queued its command and is waiting for it.
    ASSERT_TRUE(cvi::headless::runUntil([this] { return state() == SPECTRUM_STATE_WAIT_P; }, 10s));
    const auto begun = std::chrono::steady_clock::now();
    MainWorking_CloseSpectrum();
    // The close returns before SPECTRUM_SEND_WAIT_MS has passed.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(SPECTRUM_SEND_WAIT_MS));
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 0);
    // The run ends in the idle state with no message shown.
    EXPECT_EQ(state(), SPECTRUM_STATE_IDLE);
    EXPECT_EQ(UsingCritical.created.load(), 0);
    EXPECT_EQ(SpectrumParam.event.load(), nullptr);
    EXPECT_TRUE(cvi::headless::popupHistory().empty());
}

// A decode while a run waits must leave the run's state, the backgrounds and the file list alone.
TEST_F(SpectraTest, ADecodeDuringARunLeavesTheRunAlone) {
    decodeSpectra();
    FakeSender sender(false);
    setText("SPC_PREF", newPrefix());
    setInt("P_D_INQ_0", 50);
    setInt("SPC_SYCL", 2);
    cvi::headless::commit(panel, id(panel, "SPC_1"));
    ASSERT_TRUE(cvi::headless::runUntil([this] { return state() == SPECTRUM_STATE_WAIT_P; }, 10s));
    // A planted background that a decode outside a run would free.
    SpectrumParam.background[0] = static_cast<double*>(std::malloc(sizeof(double)));
    SpectrumParam.backgroundCount[0] = 1;
    const int capacity = SpectrumParam.runFiles.capacity;
    MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);
    EXPECT_EQ(state(), SPECTRUM_STATE_WAIT_P);
    EXPECT_NE(SpectrumParam.background[0], nullptr);
    EXPECT_EQ(SpectrumParam.runFiles.capacity, capacity);
    // Two cycles give room for four files, two per cycle.
    EXPECT_EQ(capacity, 4);
}

// Unlike the binding test, this close does not wait for the event to be set first.
TEST_F(SpectraTest, ACloseRightAfterTheBindingStillEndsTheThread) {
    decodeSpectra();
    const auto begun = std::chrono::steady_clock::now();
    MainWorking_CloseSpectrum();
    // The thread still ends within SPECTRUM_CLOSE_WAIT_MS.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(SPECTRUM_CLOSE_WAIT_MS));
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 0);
    EXPECT_EQ(UsingCritical.created.load(), 0);
}
