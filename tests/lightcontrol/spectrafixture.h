#pragma once
// The spectrum panel decoded as the main panel with a spectrometer library beside the test, a
// stand-in for the send thread, and the DATA folder beside the executable.

#include "enginefixture.h"
#include "runfiles.h"

#include "bworking.h"
#include "envelop.h"
#include "graphworking.h"
#include "spectrumparamters.h"

#include "cvi/frontend.h"
#include "cvi/uistate.h"
#include "win/library.h"
#include "win/module.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

// Takes the queued letter P of the main panel as the send cycle does: records the two LED power
// values (and whether the start button is dimmed at that moment) and sets "EventSpectra" while a
// run waits for it. With answering off it takes nothing, like a send thread that cannot send.
class FakeSender {
public:
    struct Sent {
        int p0, p1;
        bool startDimmed = false;
        // The values sent; whether the controls were dimmed is checked on its own.
        bool operator==(const Sent& o) const { return p0 == o.p0 && p1 == o.p1; }
        friend void PrintTo(const Sent& s, std::ostream* os) { *os << "P(" << s.p0 << "," << s.p1 << ")"; }
    };

    explicit FakeSender(bool answering = true) : answering_(answering) {
        thread_ = std::thread([this] { loop(); });
    }
    ~FakeSender() {
        quit_.store(true);
        thread_.join();
    }
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> g(lock_);
        return sent_;
    }

private:
    void loop() {
        PanelWork& record = MainWork.mainRecord;
        while (!quit_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!answering_) {
                continue;
            }
            for (auto& slot : record.queue) {
                if (slot.load() != 'P') {
                    continue;
                }
                const int panel = record.panel.load();
                Sent s{value(panel, "P_D_INQ_0"), value(panel, "P_D_INQ_1"), dimmed(panel, "SPC_1")};
                slot.store(0);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    sent_.push_back(s);
                }
                HANDLE event = SpectrumParam.event.load();
                if (SpectrumParam.state.load() == SPECTRUM_STATE_WAIT_P && event != nullptr) {
                    SetEvent(event);
                }
                break;
            }
        }
    }
    static int value(int panel, const char* name) {
        int v = -1;
        GetCtrlVal(panel, MainWorking_GetIdCtrlFromName(&MainWork.mainRecord, name), &v);
        return v;
    }
    static bool dimmed(int panel, const char* name) {
        int d = 0;
        GetCtrlAttribute(panel, MainWorking_GetIdCtrlFromName(&MainWork.mainRecord, name), ATTR_DIMMED, &d);
        return d != 0;
    }

    bool answering_;
    std::atomic<bool> quit_{false};
    std::mutex lock_; // protects sent_
    std::vector<Sent> sent_;
    std::thread thread_;
};

class SpectraTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        B_working_INIT_POINTERS(&B_work);
        dataDir = std::filesystem::path(platform::executableDirectory()) / "DATA";
        std::filesystem::create_directories(dataDir);
    }

    void TearDown() override {
        MainWorking_CloseSpectrum();
        for (const auto& p : prefixes) {
            std::filesystem::remove_all(dataDir / p);
        }
        EngineTest::TearDown();
    }

    // Decodes the spectrum panel as the main panel and gives it a spectrum graph to draw on.
    void decodeSpectra() {
        panel = decodeMain("MAINUISPECTRA.UIR");
        if (SpectrumParam.library != nullptr) {
            const std::vector<double> x{240, 250, 400, 495, 500, 505, 506, 700, 701};
            const std::vector<double> y{1, 2, 3, 4, 5, 6, 7, 8, 9};
            probe<void (*)(const double*, const double*, int, double, int)>("fakebank_spectrum")(
                x.data(), y.data(), 9, 1, 0);
        }
        if (GraphWork.graph == 0) {
            graphPanel = LoadPanel(0, "GraphSpectrum.uir", 1);
            GraphWorking_Init(&GraphWork, graphPanel, id(graphPanel, "GRAPH1"), -1, 500, 500, "GRAPH_SPC");
        }
        // The start buttons and LED powers the panel's "B_OUD_0" list dims during a run.
        if (B_work.entries[0].on[0].load() == 0) {
            const char* names[] = {"SPC_1", "SPC_2", "6_P_D_INQ_1", "6_P_D_INQ_0"};
            for (int i = 0; i < 4; ++i) {
                B_work.entries[0].on[i].store(id(panel, names[i]));
            }
        }
    }

    // A prefix of its own for each test, removed again at the end.
    std::string newPrefix() {
        std::string p = "t" + std::to_string(::getpid()) + "_" + std::to_string(prefixes.size()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
        prefixes.push_back(p);
        return p;
    }

    void setInt(const char* name, int value) { SetCtrlVal(panel, id(panel, name), value); }
    void setText(const char* name, const std::string& text) {
        SetCtrlVal(panel, id(panel, name), text.c_str());
    }
    int state() { return SpectrumParam.state.load(); }

    // Presses a start button and serves the loop until the run has ended.
    bool runAndWait(const char* button, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        EXPECT_EQ(state(), SPECTRUM_STATE_IDLE);
        cvi::headless::commit(panel, id(panel, button));
        // The press asks for a run; the acquisition thread, which looks every 50 ms, may have taken
        // it up already on a loaded machine.
        const int asked = state();
        EXPECT_TRUE(asked == SPECTRUM_STATE_REQUEST || asked == SPECTRUM_STATE_RUNNING ||
                    asked == SPECTRUM_STATE_WAIT_P)
            << "state " << asked << " after pressing " << button;
        return cvi::headless::runUntil([this] { return state() == SPECTRUM_STATE_IDLE; }, timeout);
    }

    // Files of DATA/prefix, sorted by name.
    std::vector<std::string> filesOf(const std::string& prefix, const std::string& ext) {
        return sortedFiles(dataDir / prefix, ext);
    }

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    template <typename F> static F probe(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(SpectrumParam.library, name));
    }
    static int calls(const char* function) { return probe<int (*)(const char*)>("fakebank_calls")(function); }

    std::vector<cvi::PlotState> plots() {
        return cvi::controlSnapshot(GraphWork.graphPanel, GraphWork.graph)->graph.plots;
    }

    std::filesystem::path dataDir;
    std::vector<std::string> prefixes;
    int panel = 0;
    int graphPanel = 0;
};
