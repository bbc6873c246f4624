#pragma once
// The engine connected, headless, to the device simulator through a pseudo-terminal (COM51), the
// port-selection panel loaded for the status, and the simulator's transcript read back.
//
// The test's thread is the user-interface thread: every wait here serves its loop, so that the
// serial event callback and the identification's completion run.

#include "enginefixture.h"
#include "startup_transcript.h"

#include "cyclic.h"
#include "portcombo.h"
#include "portwork.h"

#include "devicesim/simlaunch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// One line of the simulator's transcript: milliseconds since its start, the line as received.
using TranscriptLine = startup::TranscriptLine;

class RoadTest : public EngineTest {
protected:
    static constexpr int kPort = 51;

    void SetUp() override {
        EngineTest::SetUp();
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(5);
        char tmpl[] = "/tmp/roadtest_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        portPanel = LoadPanel(0, "COMCombo.uir", 1);
        ASSERT_GT(portPanel, 0);
        PortComboWork.portPanel = portPanel;
        PortComboWork.status = id(portPanel, "CONNECT_STATUS");
        PortComboWork.portList = id(portPanel, "PORTCOMBO");
        InsertListItem(portPanel, PortComboWork.portList, -1, "COM51", "COM51");
        PortComboWork.SetColorPort = PortCombo_SetColorPort;
        PortComboWork.RestoreAll = PortCombo_RestoreAll;
    }

    void TearDown() override {
        stopRunAndClosePort(std::chrono::seconds(20));
        StatusWriteFinish();
        cvi::headless::runPending();
        if (sim_) {
            sim_->stop();
        }
        std::remove(transcriptPath().c_str());
        ::rmdir(dir_.c_str());
        PortComboWork.portPanel = 0;
        PortComboWork.SetColorPort = nullptr;
        PortComboWork.RestoreAll = nullptr;
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    std::string transcriptPath() const { return dir_ + "/transcript.txt"; }

    void startSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--com", std::to_string(kPort), "--transcript", transcriptPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        sim_ = devicesim::SimProcess::start(args, &error);
        ASSERT_TRUE(sim_) << error;
        setenv("ORRISDECK_PORTS", sim_->portEntry().c_str(), 1);
    }

    // Opens the port and connects panel 1 of file as the main panel, as the port list does.
    int connect(const char* file) { return connect(LoadPanel(0, file, 1)); }

    int connect(int panel) {
        EXPECT_GT(panel, 0);
        EXPECT_EQ(PortWork_Init(&PortWork, kPort), 1);
        MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
        return panel;
    }

    std::vector<TranscriptLine> transcript() const { return startup::readTranscript(transcriptPath()); }

    // The transcript lines with exactly this text.
    std::vector<TranscriptLine> received(const std::string& text) const {
        std::vector<TranscriptLine> out;
        for (const TranscriptLine& l : transcript()) {
            if (l.text == text) {
                out.push_back(l);
            }
        }
        return out;
    }

    // Serves the loop until the device has received text count times.
    bool waitReceived(const std::string& text, std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return cvi::headless::runUntil([&] { return received(text).size() >= count; }, limit);
    }

    // Serves the loop for a while.
    static void serve(std::chrono::milliseconds time) {
        cvi::headless::runUntil([] { return false; }, time);
    }

    // Identified, and the completion 200 ms later has run.
    bool waitIdentified() {
        if (!cvi::headless::runUntil([] { return MainWork.identified.load() == 1; },
                                     std::chrono::seconds(15))) {
            return false;
        }
        serve(std::chrono::milliseconds(600));
        return true;
    }

    std::string statusText() const {
        char text[64] = {};
        GetCtrlVal(portPanel, PortComboWork.status, text);
        return text;
    }

    int statusColour() const {
        int colour = 0;
        GetCtrlAttribute(portPanel, PortComboWork.status, ATTR_TEXT_COLOR, &colour);
        return colour;
    }

    static std::string textOf(int panel, const char* name) { return textIn(panel, id(panel, name)); }

    static int intOf(int panel, const char* name) {
        int value = 0;
        GetCtrlVal(panel, id(panel, name), &value);
        return value;
    }

    int portPanel = 0;
    std::string dir_;
    std::unique_ptr<devicesim::SimProcess> sim_;
};
