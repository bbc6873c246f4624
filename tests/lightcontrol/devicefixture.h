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

#include <atomic>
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

class DeviceTest : public EngineTest {
protected:
    static constexpr int kPort = 51;

    void SetUp() override {
        EngineTest::SetUp();
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(5);
        char tmpl[] = "/tmp/devicetest_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        portPanel = LoadPanel(0, "COMCombo.uir", 1);
        ASSERT_GT(portPanel, 0);
        PortComboWork.portPanel = portPanel;
        PortComboWork.status = id(portPanel, "CONNECT_STATUS");
        PortComboWork.portList = id(portPanel, "PORTCOMBO");
        InsertListItem(portPanel, PortComboWork.portList, -1, "COM51", "COM51");
        PortComboWork.SetColorPort = PortCombo_SetColorPort;
        completions().store(0);
        PortComboWork.RestoreAll = restoreAndCount;
    }

    void TearDown() override {
        stopRunAndClosePort(std::chrono::seconds(20));
        StatusWriteFinish();
        cvi::headless::runPending();
        if (sim_) {
            sim_->stop();
        }
        std::remove(transcriptPath().c_str());
        std::remove(sentPath().c_str());
        ::rmdir(dir_.c_str());
        PortComboWork.portPanel = 0;
        PortComboWork.SetColorPort = nullptr;
        PortComboWork.RestoreAll = nullptr;
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    std::string transcriptPath() const { return dir_ + "/transcript.txt"; }
    std::string sentPath() const { return dir_ + "/sent.txt"; }

    void startSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--com", std::to_string(kPort), "--transcript", transcriptPath(), "--sent", sentPath()};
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
    // The lines the device sent, stamped on the simulator's clock as the transcript is.
    std::vector<TranscriptLine> sent() const { return startup::readTranscript(sentPath()); }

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

    // Times on the test's own clock. The simulator stamps a line when it reads it, and lines that
    // queued while it was off the processor share one stamp, so gaps between its stamps say little
    // about when the program sent them. A test takes its times where it causes or sees something
    // instead: a line seen at a moment was sent before it, and a line caused by the test's action
    // was sent after that action.
    using Clock = std::chrono::steady_clock;

    static long msSince(Clock::time_point start) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }

    // The most sends in a window of windowMs when one send follows another by at least periodMs.
    static std::size_t atMostOnePer(long periodMs, long windowMs) {
        return static_cast<std::size_t>(windowMs / periodMs) + 1;
    }

    // Writes a line that the device ignores and waits until its transcript holds it: every line
    // the program wrote before the mark lies ahead of it there. The mark's text is "#" + name.
    bool mark(const std::string& name) {
        const std::string text = "#" + name;
        PortWork_Write(&PortWork, text.c_str(), PORTWORK_NO_PACING);
        return waitReceived(text);
    }

    // Identified, and the identification's completion 200 ms later has run: its last step
    // restores the port panel.
    bool waitIdentified() {
        return cvi::headless::runUntil([] { return completions().load() > 0; }, std::chrono::seconds(30));
    }

    std::string statusText() const { return statusTextOf(portPanel); }
    int statusColour() const { return statusColourOf(portPanel); }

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
