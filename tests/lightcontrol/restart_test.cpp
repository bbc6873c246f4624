// The first run end to end: the program's main in this process against the device simulator, the
// port chosen, the device's answer to V:2, "Save Configuration and Reload", and the new instance
// (the orrisdeck executable, from the same folder) coming up with the stored panel on the port.

#include "menusfixture.h"
#include "startup_fixture.h"

#include "devicesim/simlaunch.h"
#include "support/pty.h"
#include "support/waitfor.h"

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FirstRunRestart : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        transcript = scratch("restart_transcript.txt");
        probe = scratch("restart_probe.txt");
        std::remove((probe + ".pid").c_str());
        // The new instance is the control program itself, beside its configuration file.
        const char* app = std::getenv("ORRIS_APP_DIR");
        ASSERT_NE(app, nullptr);
        if (!fs::exists(fs::path(app) / "orrisdeck")) {
            program = "main"; // a build without the executable: the test binary runs the same main
            return;
        }
        program = startup::executableFolder() + "/orrisdeck";
        fs::copy_file(fs::path(app) / "orrisdeck", program + ".new", fs::copy_options::overwrite_existing);
        fs::rename(program + ".new", program);
    }

    void TearDown() override {
        stopNewInstance();
        ::unsetenv("ORRIS_RESTART_PROBE");
        ::unsetenv("ORRIS_RESTART_EXEC");
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("ORRISDECK_PORTS");
        StartupTest::TearDown();
        if (sim) {
            sim->stop();
        }
    }

    void startSimulator(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--com", "3", "--transcript", transcript};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        sim = devicesim::SimProcess::start(args, &error);
        ASSERT_TRUE(sim) << error;
        testsupport::PtyPair::hideMachinePorts();
        ::setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);
    }

    // Waits until pred holds for the transcript.
    bool transcriptShows(const std::function<bool(const std::vector<startup::TranscriptLine>&)>& pred,
                         std::chrono::milliseconds timeout) {
        return testsupport::waitUntil([&] { return pred(startup::readTranscript(transcript)); }, timeout,
                                      50ms);
    }

    static int checkBox(int panel) {
        int value = -1;
        GetCtrlVal(panel, cvi::headless::findControl(panel, "V_D_OUO_2"), &value);
        return value;
    }

    // Runs the first instance up to its restart and returns what the new instance found.
    std::string firstRunAndSave(int expectedBox) {
        if (!startAndWaitShown()) {
            ADD_FAILURE() << "no first-run panel";
            return {};
        }
        const int panel = mainPanel();
        cvi::headless::commitValue(PortComboWork.portPanel, PortComboWork.portList, std::string("COM3"));
        // Identification, the second decode, then V:2 and its answer in the check box.
        testsupport::waitUntil([&] { return checkBox(panel) == expectedBox; }, 30s, 20ms);
        EXPECT_EQ(checkBox(panel), expectedBox);
        EXPECT_TRUE(transcriptShows(
            [](const auto& lines) {
                for (const auto& l : lines) {
                    if (l.text == "V:2") {
                        return true;
                    }
                }
                return false;
            },
            5s));

        ::setenv("ORRIS_RESTART_PROBE", probe.c_str(), 1);
        ::setenv("ORRIS_RESTART_EXEC", program.c_str(), 1);
        // The new instance has no screen to show its window on.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        cvi::headless::commit(panel, cvi::headless::findControl(panel, "SAVE_LOAD"));
        join();
        EXPECT_EQ(result(), 0);
        return waitForFileLines(probe, 4, 30s);
    }

    // Lines of the new instance: everything after the old instance's "I:".
    std::vector<std::string> newInstanceLines() const {
        std::vector<std::string> after;
        bool ended = false;
        for (const auto& l : startup::readTranscript(transcript)) {
            if (ended) {
                after.push_back(l.text);
            } else if (l.text == "I:") {
                ended = true;
            }
        }
        return after;
    }

    bool newInstanceSent(const std::string& prefix, std::chrono::milliseconds timeout) {
        return testsupport::waitUntil(
            [&] {
                for (const std::string& line : newInstanceLines()) {
                    if (line.rfind(prefix, 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            timeout, 50ms);
    }

    void stopNewInstance() {
        std::string text;
        platform::readWholeFile(probe + ".pid", text);
        const pid_t pid = text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        if (pid <= 0 || ::kill(pid, 0) != 0) {
            return;
        }
        ::kill(pid, SIGTERM);
        testsupport::waitUntil([&] { return ::kill(pid, 0) != 0; }, 20s, 20ms);
        if (::kill(pid, 0) == 0) {
            ADD_FAILURE() << "the new instance did not end";
            ::kill(pid, SIGKILL);
        }
    }

    std::string transcript;
    std::string probe;
    std::string program;
    std::unique_ptr<devicesim::SimProcess> sim;
};

TEST_F(FirstRunRestart, PhotoSensorGivesMorrowickConnectedOnTheSamePort) {
    startSimulator({});
    const std::string found = firstRunAndSave(1);
    EXPECT_EQ(found, "argc=1\n[Section]\nKey=Morrowick.uir\nPower=3\n");

    // The old instance ended its side before the new one spoke: O:0 then I:, then V:0 again.
    ASSERT_TRUE(newInstanceSent("V:0", 20s));
    // Identified (the expose time follows), and the chosen panel's own poll: Morrowick.uir's TIME.
    EXPECT_TRUE(newInstanceSent("E:1", 20s));
    EXPECT_TRUE(newInstanceSent("D", 20s));
    const auto lines = startup::readTranscript(transcript);
    int stops = 0;
    for (const auto& l : lines) {
        stops += l.text == "O:0";
    }
    EXPECT_EQ(stops, 1) << "only the old instance has ended so far";
}

TEST_F(FirstRunRestart, NoPhotoSensorGivesTheLedPanel) {
    startSimulator({"--no-photosensor"});
    const std::string found = firstRunAndSave(0);
    EXPECT_EQ(found, "argc=1\n[Section]\nKey=DINAMIC_LEDS.uir\nPower=3\n");
    ASSERT_TRUE(newInstanceSent("V:0", 20s));
    EXPECT_TRUE(newInstanceSent("E:1", 20s));
    // The LED panel has no poll period: nothing but its LED commands follow, never the poll. The
    // poll would be due at once; the new instance's end sequence, asked for after a while, closes
    // what it sent in that time.
    std::this_thread::sleep_for(2500ms);
    stopNewInstance();
    ASSERT_TRUE(newInstanceSent("I:", 20s));
    for (const std::string& line : newInstanceLines()) {
        EXPECT_NE(line.rfind('D', 0), 0u) << line;
    }
}

} // namespace
