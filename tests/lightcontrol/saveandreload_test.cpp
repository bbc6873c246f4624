// "Save Configuration and Reload" of the orrisdeck executable, pressed on the first-run panel in a
// window on an X server of the test's own, against the device simulator:
// - started as a terminal window starts its command (the leader of the terminal's session), the old
//   instance ends and takes its terminal with it; the new instance lives on, connected;
// - with a configuration file that its owner made read-only, run as that owner (not root): the
//   save is refused with a message, the file stays as it was and nothing restarts; the values that
//   the end of the run writes leave the file alone as well, and one line says so.

#include "orrisdeck_process.h"
#include "startup_transcript.h"

#include "devicesim/simlaunch.h"
#include "support/pty.h"
#include "support/waitfor.h"
#include "xdesk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
// GetProduct.uir: the panel's size once the device is connected, and its save button (40, 128,
// 250 x 34).
constexpr int kFirstRunWidth = 329;
constexpr int kFirstRunHeight = 383;

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t linesStarting(const std::string& transcript, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : startup::readTranscript(transcript)) {
        n += line.text.rfind(prefix, 0) == 0;
    }
    return n;
}

// Reads what a program writes to its terminal, as the terminal window shows it, until stopped.
class TerminalReader {
public:
    explicit TerminalReader(const testsupport::PtyPair& terminal)
        : thread_([this, &terminal] {
              while (!stop_) {
                  const std::string text = terminal.receiveFor(100ms);
                  std::lock_guard<std::mutex> g(lock_);
                  shown_ += text;
              }
          }) {}
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;
    ~TerminalReader() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string shown() {
        std::lock_guard<std::mutex> g(lock_);
        return shown_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex lock_; // protects shown_
    std::string shown_;
    std::thread thread_;
};

// The folder and the files become nobody's, the files read-only, and the program runs as nobody,
// with a home of its own there.
void runAsOwnerOfReadOnly(const fs::path& folder, const std::vector<fs::path>& files,
                          startup::OrrisdeckProcess::Launch* launch) {
    const fs::path home = folder / "home";
    fs::create_directories(home);
    for (const fs::path& p : {folder, home}) {
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
    }
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    for (const fs::path& f : files) {
        ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0) << f;
        ASSERT_EQ(::chmod(f.c_str(), 0444), 0) << f;
    }
    for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_STATE_HOME="}) {
        launch->env.push_back(name + home.string());
    }
    launch->user = kNobody;
}

// An application folder of the test's own with the first-run configuration on the simulator's
// port, so that the first-run panel connects at start.
class SaveAndReload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
        std::string why;
        if (!desk.start(&why)) {
            GTEST_SKIP() << why;
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fs::read_symlink("/proc/self/exe").parent_path() / ("reload_app_" + name);
        executable = startup::prepareAppFolder(folder);
        transcript = (folder / "transcript.txt").string();
        errors = (folder / "stderr.txt").string();
        fs::create_directories(folder / "noports");
        std::string error;
        // One LED and a photo sensor: the restart stores Morrowick.uir, which polls once a second.
        sim =
            devicesim::SimProcess::start({"--com", "47", "--leds", "1", "--transcript", transcript}, &error);
        ASSERT_TRUE(sim) << error;
        config = folder / "VQJ_Config.ini";
        std::ofstream(config) << "[Section]\nKey=\nFirstTime=GetProduct.uir\nSoftwareName=Reload test\n"
                                 "Power=47\n";
        launch.env = {"DISPLAY=" + desk.display(), "QT_QPA_PLATFORM=xcb",
                      "ORRISDECK_PORTS=" + sim->portEntry(),
                      "ORRISDECK_SCAN_ROOT=" + (folder / "noports").string()};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            launch.env.push_back("ASAN_OPTIONS=" + xdesk::asanOptionsOnX(asan));
        }
    }

    void TearDown() override {
        for (pid_t pid : startup::instancesOf(executable)) {
            ::kill(pid, SIGTERM);
        }
        if (!testsupport::waitUntil([&] { return startup::instancesOf(executable).empty(); }, 30s, 50ms)) {
            for (pid_t pid : startup::instancesOf(executable)) {
                ::kill(pid, SIGKILL);
            }
        }
        if (sim) {
            sim->stop();
        }
        if (!HasFailure() && !folder.empty()) {
            fs::remove_all(folder);
        }
    }

    // The first-run panel connected (V:2 asked) at its full size: presses its save button.
    void pressSave() {
        ASSERT_TRUE(startup::waitForLine(transcript, "V:2", 60s)) << "the first-run panel did not connect\n"
                                                                  << textOf(errors);
        auto window = desk.waitForWindow("^Reload test", 30s);
        ASSERT_TRUE(window);
        std::optional<xdesk::Geometry> g;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (g = desk.geometry(*window)) && g->width == kFirstRunWidth; }, 30s, 50ms))
            << "the first-run panel did not come back to its size";
        const int clientTop = g->y + g->height - kFirstRunHeight;
        ASSERT_TRUE(desk.click(g->x + 40 + 125, clientTop + 128 + 17));
    }

    xdesk::XDesk desk;
    fs::path folder;
    fs::path config;
    std::string executable;
    std::string transcript;
    std::string errors;
    std::unique_ptr<devicesim::SimProcess> sim;
    startup::OrrisdeckProcess::Launch launch;
};

// The old instance leads its terminal's session, as the command of a terminal window does. When it
// ends, the kernel hangs up the terminal's foreground processes, and the terminal window closes:
// the new instance is in a session of its own, and 5 s later it still runs, holds the port and
// polls the device.
TEST_F(SaveAndReload, TheNewInstanceOutlivesTheTerminalOfTheOldOne) {
    testsupport::PtyPair terminal{testsupport::PtyPair::Line::AsOpened};
    ASSERT_TRUE(terminal.ok());
    launch.terminal = terminal.path();
    TerminalReader shown(terminal);
    startup::OrrisdeckProcess first;
    ASSERT_TRUE(first.start(executable, errors, launch));
    const pid_t old = first.pid();
    ASSERT_NO_FATAL_FAILURE(pressSave());
    EXPECT_EQ(first.waitForEnd(60s), 0) << textOf(errors);
    shown.stop();
    terminal.closeMaster();
    const auto ended = std::chrono::steady_clock::now();

    EXPECT_NE(textOf(config).find("Key=Morrowick.uir\n"), std::string::npos) << textOf(config);
    ASSERT_TRUE(testsupport::waitUntil([&] { return linesStarting(transcript, "E:") >= 2; }, 60s, 50ms))
        << "the new instance did not connect; its terminal showed:\n"
        << shown.shown();
    std::this_thread::sleep_until(ended + 5s);
    const std::vector<pid_t> running = startup::instancesOf(executable);
    ASSERT_EQ(running.size(), 1u) << "the new instance has ended; its terminal showed:\n" << shown.shown();
    const pid_t instance = running.front();
    EXPECT_NE(::getsid(instance), old);
    EXPECT_TRUE(startup::holdsOpen(instance, sim->devicePath()));
    const size_t polls = linesStarting(transcript, "D");
    EXPECT_TRUE(testsupport::waitUntil([&] { return linesStarting(transcript, "D") > polls; }, 30s, 50ms))
        << "the new instance no longer polls the device";
}

// The owner of the folder and of the read-only file runs the program: the folder would let a new
// file be renamed over it, but the save is refused, the file stays byte for byte and inode for
// inode, the port stays open and no new instance starts. The end of the run leaves it as well.
TEST_F(SaveAndReload, AReadOnlyConfigurationIsNotReplaced) {
    const std::string before = textOf(config);
    ASSERT_NO_FATAL_FAILURE(runAsOwnerOfReadOnly(folder, {config}, &launch));
    ASSERT_EQ(::chown(sim->devicePath().c_str(), kNobody, kNobody), 0);
    struct stat held {};
    ASSERT_EQ(::stat(config.c_str(), &held), 0);

    startup::OrrisdeckProcess first;
    ASSERT_TRUE(first.start(executable, errors, launch));
    ASSERT_NO_FATAL_FAILURE(pressSave());
    ASSERT_TRUE(desk.waitForWindow("^Configuration not saved$", 60s))
        << "no message that the configuration was not saved\n"
        << textOf(errors);
    ASSERT_TRUE(desk.key("Return"));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !desk.hasWindow("^Configuration not saved$"); }, 30s, 50ms));
    EXPECT_EQ(textOf(config), before);
    EXPECT_EQ(linesStarting(transcript, "O:0"), 0u) << "the port was let go";
    EXPECT_EQ(startup::instancesOf(executable), std::vector<pid_t>{first.pid()});
    EXPECT_TRUE(startup::holdsOpen(first.pid(), sim->devicePath()));

    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitForEnd(60s), 0) << textOf(errors);
    EXPECT_EQ(textOf(config), before);
    struct stat after {};
    ASSERT_EQ(::stat(config.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, held.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
}

// The end of a run writes the saved values back: Morrowick.uir restored its gain from 0042 and ends
// with 42. The file is read-only for its owner, who runs the program: it stays as it was, and one
// line on standard error names the file and the reason.
TEST(SaveAtTheEnd, AReadOnlyConfigurationStaysAndOneLineSaysSo) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "readonly_end_app";
    const std::string executable = startup::prepareAppFolder(folder);
    const std::string transcript = (folder / "transcript.txt").string();
    fs::create_directories(folder / "noports");
    std::string error;
    auto sim = devicesim::SimProcess::start({"--com", "48", "--transcript", transcript}, &error);
    ASSERT_TRUE(sim) << error;
    ASSERT_EQ(::chown(sim->devicePath().c_str(), kNobody, kNobody), 0);
    const fs::path config = folder / "VQJ_Config.ini";
    const std::string before = "[Section]\nKey=Morrowick.uir\nPower=48\n[SAVE]\nG_D_INQ_0=0042\n";
    std::ofstream(config) << before;
    startup::OrrisdeckProcess::Launch launch;
    launch.env = {"QT_QPA_PLATFORM=offscreen", "ORRISDECK_PORTS=" + sim->portEntry(),
                  "ORRISDECK_SCAN_ROOT=" + (folder / "noports").string()};
    ASSERT_NO_FATAL_FAILURE(runAsOwnerOfReadOnly(folder, {config}, &launch));
    const std::string errors = (folder / "stderr.txt").string();

    startup::OrrisdeckProcess orrisdeck;
    ASSERT_TRUE(orrisdeck.start(executable, errors, launch));
    ASSERT_TRUE(startup::waitForLine(transcript, "E:15", 60s)) << textOf(errors);
    ASSERT_EQ(::kill(orrisdeck.pid(), SIGTERM), 0);
    EXPECT_EQ(orrisdeck.waitForEnd(60s), 0) << textOf(errors);
    EXPECT_EQ(sim->stop(), 0);

    EXPECT_EQ(textOf(config), before);
    const std::string said = textOf(errors);
    const std::string line = "orrisdeck: the values of section SAVE were not written to " + config.string() +
                             ": Permission denied\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("section SAVE", at + line.size()), std::string::npos) << "more than one line:\n"
                                                                              << said;
    if (!HasFailure()) {
        fs::remove_all(folder);
    }
}

} // namespace
