// A measurement on the spectrum panel end to end: the engine connected to the device simulator, the
// spectrometer stand-in beside the executable seeing the LED powers the simulator was given, the
// real send thread taking the runs' P commands.
#include "devicefixture.h"
#include "runfiles.h"

#include "envelop.h"
#include "ledstate.h"
#include "spectrumparamters.h"

#include "cvi/frontend.h"
#include "win/module.h"

#include "support/waitfor.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A device takes a P command within a millisecond of its leaving, and the light is on. The
// simulator standing in for it is a process that a loaded machine may keep off the processor for
// longer than an integration time, so the spectrometer stand-in could still read the old powers.
// Each acquisition therefore waits until the simulator's state shows the powers the run must have
// sent before it, as the light would, and then takes its spectrum as the run asked. A run that
// acquires before sending its P command still fails: the state never changes while it waits.
namespace lit {
std::vector<std::vector<int>> powers; // per acquisition, in order
std::atomic<std::size_t> count{0};
std::atomic<int> unlit{0}; // acquisitions that gave up waiting
int (*acquire)(void) = nullptr;

int acquireWhenLit() {
    const std::size_t k = count.fetch_add(1);
    if (k < powers.size()) {
        if (!testsupport::waitUntil([&] { return heliobank::readLedPowers() == powers[k]; }, 10s, 5ms)) {
            ++unlit;
        }
    }
    return acquire();
}
} // namespace lit

} // namespace

class SpectraDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        data = std::filesystem::path(platform::executableDirectory()) / "DATA";
        std::filesystem::create_directories(data);
        prefix = "device" + std::to_string(::getpid());
        statePath = dir_ + "/sim.state";
        // The stand-in reads the LED powers from the simulator's state file at every acquisition.
        setenv("ORRIS_SIM_STATE", statePath.c_str(), 1);
        lit::count = 0;
        lit::unlit = 0;
    }
    void TearDown() override {
        // A run that a failed check left under way may still be inside the wrapper: it keeps the
        // library's function, and the slot gets it back only once the run's thread has been ended.
        MainWorking_CloseSpectrum();
        if (SpectrumParam.Tarnwell_GetSpectrum == &lit::acquireWhenLit) {
            SpectrumParam.Tarnwell_GetSpectrum = lit::acquire;
        }
        std::filesystem::remove_all(data / prefix);
        std::remove(statePath.c_str());
        unsetenv("ORRIS_SIM_STATE");
        DeviceTest::TearDown();
    }

    int state() { return SpectrumParam.state.load(); }

    bool dimmed(const char* name) {
        int d = 0;
        GetCtrlAttribute(panel, id(panel, name), ATTR_DIMMED, &d);
        return d != 0;
    }

    // Presses a start button and serves the loop until the run has ended; notes whether the start
    // buttons were dimmed whenever the run was seen waiting for one of its P commands to leave.
    // A run makes the buttons usable again just before it goes idle, so a look while it is running
    // may see them usable at its very end; a run that waits for a command has not reached its end.
    bool run(const char* button) {
        cvi::headless::commit(panel, id(panel, button));
        return cvi::headless::runUntil(
            [&] {
                const int before = state();
                if (before == SPECTRUM_STATE_RUNNING || before == SPECTRUM_STATE_WAIT_P) {
                    const bool usable = !dimmed("SPC_1") || !dimmed("SPC_2");
                    const int after = state();
                    seenRunning += after == SPECTRUM_STATE_RUNNING || after == SPECTRUM_STATE_WAIT_P;
                    // Waiting before and after looking: the run cannot have ended in between.
                    if (before == SPECTRUM_STATE_WAIT_P && after == SPECTRUM_STATE_WAIT_P) {
                        ++seenWaiting;
                        undimmedDuringRun += usable;
                    }
                }
                return state() == SPECTRUM_STATE_IDLE;
            },
            60s);
    }

    std::vector<std::string> files(const std::string& ext) { return sortedFiles(data / prefix, ext); }

    // The P commands in the device's transcript, once it holds at least count of them or has
    // been waited for long enough: a run ends when its last command has left, not when the
    // device has written it down.
    std::vector<std::string> powerCommands(std::size_t count) {
        std::vector<std::string> out;
        cvi::headless::runUntil(
            [&] {
                out.clear();
                for (const TranscriptLine& l : transcript()) {
                    if (l.text.rfind("P:", 0) == 0) {
                        out.push_back(l.text);
                    }
                }
                return out.size() >= count;
            },
            10s);
        return out;
    }

    // The points of a trace's current plot on the spectrum graph.
    std::vector<std::pair<double, double>> trace(int t) {
        std::vector<std::pair<double, double>> points;
        const auto graph = cvi::controlSnapshot(GraphWork.graphPanel, GraphWork.graph);
        for (const auto& p : graph->graph.plots) {
            if (p.handle == GraphWork.plots[static_cast<std::size_t>(t)]) {
                for (std::size_t i = 0; i < p.points->x.size(); ++i) {
                    points.emplace_back(p.points->x[i], p.points->y[i]);
                }
            }
        }
        return points;
    }

    std::filesystem::path data;
    std::string prefix;
    std::string statePath;
    int panel = 0;
    int seenRunning = 0;
    int seenWaiting = 0;
    int undimmedDuringRun = 0;
};

TEST_F(SpectraDeviceTest, BackgroundThenThreeCyclesWithBothLedsAndTheirBandPowers) {
    startSim({"--leds", "2", "--state", statePath});
    panel = connect("MAINUISPECTRA.UIR");
    ASSERT_TRUE(waitIdentified());
    ASSERT_EQ(state(), SPECTRUM_STATE_IDLE);
    SetCtrlVal(panel, id(panel, "SPC_PREF"), prefix.c_str());
    SetCtrlVal(panel, id(panel, "P_D_INQ_0"), 50);
    SetCtrlVal(panel, id(panel, "P_D_INQ_1"), 30);
    SetCtrlVal(panel, id(panel, "SPC_SYCL"), 3);
    SetCtrlVal(panel, id(panel, "SPC_INT_TIM0"), 250);
    SetCtrlVal(panel, id(panel, "SPC_INT_TIM1"), 250);
    // The background's two spectra in the dark, then per cycle LED 0 alone and LED 1 alone.
    lit::powers = {{0, 0}, {0, 0}};
    for (int c = 0; c < 3; ++c) {
        lit::powers.insert(lit::powers.end(), {{2047, 0}, {0, 1228}});
    }
    ASSERT_NE(SpectrumParam.Tarnwell_GetSpectrum, nullptr);
    lit::acquire = SpectrumParam.Tarnwell_GetSpectrum;
    SpectrumParam.Tarnwell_GetSpectrum = &lit::acquireWhenLit;

    ASSERT_TRUE(run("SPC_2"));
    EXPECT_EQ(powerCommands(2), (std::vector<std::string>{"P:0,0", "P:0,0"}));
    EXPECT_TRUE(files(".csv").empty());
    EXPECT_EQ(intOf(panel, "P_D_INQ_0"), 50);

    cvi::headless::queueConfirm(true); // the background run made the folder
    ASSERT_TRUE(run("SPC_1"));
    EXPECT_GT(seenRunning, 0);
    EXPECT_GT(seenWaiting, 0);
    EXPECT_EQ(undimmedDuringRun, 0);
    EXPECT_FALSE(dimmed("SPC_1"));
    EXPECT_FALSE(dimmed("SPC_2"));
    EXPECT_FALSE(dimmed("6_P_D_INQ_0"));

    // Per cycle LED 0 alone, both off, LED 1 alone; both off at the end (powers scaled to 0..4095).
    std::vector<std::string> expected{"P:0,0", "P:0,0"};
    for (int c = 0; c < 3; ++c) {
        expected.insert(expected.end(), {"P:2047,0", "P:0,0", "P:0,1228"});
    }
    expected.push_back("P:0,0");
    EXPECT_EQ(powerCommands(expected.size()), expected);
    EXPECT_EQ(lit::count.load(), lit::powers.size());
    EXPECT_EQ(lit::unlit.load(), 0);

    const auto csv = files(".csv");
    ASSERT_EQ(csv.size(), 6u);
    const std::string stem = runStem(csv[0], prefix);
    ASSERT_FALSE(stem.empty()) << csv[0];
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(csv[i], stem + "_" + std::to_string(i) + "_" + std::to_string(i % 2) + ".csv");
    }
    EXPECT_EQ(files(".txt"), std::vector<std::string>{stem + ".txt"});

    // Each channel's band power over its three spectra: the LED that was on shines in its band
    // equally in every cycle; the other channel's band stays dark.
    Envelop_CalculatePower(0, &SpectrumParam, 450, 20, 1, 0);
    Envelop_CalculatePower(0, &SpectrumParam, 630, 16, 1, 1);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto points = trace(k);
        ASSERT_EQ(points.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(points[i].first, i + 1);
            EXPECT_GT(points[i].second, 0.9);
            EXPECT_LE(points[i].second, 1.0);
        }
    }
    double* x = nullptr;
    double* y = nullptr;
    int n = 0;
    ASSERT_EQ(LogFile_ReadBufToDouble(&LogWork, (data / prefix / csv[0]).c_str(), &x, &y, &n, 250, 700), 1);
    const double led0 = Envelop_CalculateSumYFromTo(x, y, 450, 10, n);
    const double led1 = Envelop_CalculateSumYFromTo(x, y, 630, 8, n);
    std::free(x);
    std::free(y);
    EXPECT_GT(led0, 20 * std::abs(led1));
}

// The port let go as the firmware update does ("I:", the port closed, red "Fail connect"), while the
// engine's threads go on: a measurement then reaches no device, says so, writes no spectrum and
// gives its buttons back.
TEST_F(SpectraDeviceTest, AMeasurementAfterThePortWasLetGoEndsWithAMessageAndNoSpectrum) {
    startSim({"--leds", "2", "--state", statePath});
    panel = connect("MAINUISPECTRA.UIR");
    ASSERT_TRUE(waitIdentified());
    SetCtrlVal(panel, id(panel, "SPC_PREF"), prefix.c_str());
    SetCtrlVal(panel, id(panel, "P_D_INQ_0"), 50);
    SetCtrlVal(panel, id(panel, "P_D_INQ_1"), 30);
    PortWork.Write(&PortWork, "I:", PORTWORK_NO_PACING);
    PortWork.Close(&PortWork);
    PortCombo_SetColorPort(&PortComboWork, PORTCOMBO_RED);
    ASSERT_EQ(statusText(), "Fail connect");
    lit::powers.clear(); // counts the acquisitions, waits for none
    lit::acquire = SpectrumParam.Tarnwell_GetSpectrum;
    SpectrumParam.Tarnwell_GetSpectrum = &lit::acquireWhenLit;

    cvi::headless::queueMessageAck();
    ASSERT_TRUE(run("SPC_1"));
    ASSERT_TRUE(cvi::headless::runUntil([] { return !cvi::headless::popupHistory().empty(); }, 10s));
    const auto popup = cvi::headless::popupHistory().back();
    EXPECT_EQ(popup.title, "Spectrum");
    EXPECT_NE(popup.message.find("could not be sent"), std::string::npos) << popup.message;
    EXPECT_TRUE(files(".csv").empty());
    EXPECT_EQ(lit::count.load(), 0u) << "no spectrum was taken";
    EXPECT_FALSE(dimmed("SPC_1"));
    EXPECT_FALSE(dimmed("SPC_2"));
    EXPECT_EQ(intOf(panel, "P_D_INQ_0"), 50);
}
