// The real quillotren executable on an X server of its own, with a port open on the device simulator
// and the device talking: a termination request from the system, and the X server going away under
// it, end it as its Exit does: the port closed (the reader thread gone before the process's end)
// and the trace log's end lines written, exit code 0.

#include "lightcontrol/orrisdeck_process.h"
#include "support/waitfor.h"
#include "xdesk.h"

#include "devicesim/simlaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kServerGone = 0; // the case's ending: the X server killed instead of a signal

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The trace log in folder (the program writes one), or an empty path.
fs::path traceLog(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("SerialIO", 0) == 0) {
            return entry.path();
        }
    }
    return {};
}

// Waits until the trace log holds text at least count times.
bool waitForLogCount(const fs::path& folder, const std::string& text, int count,
                     std::chrono::milliseconds limit) {
    return testsupport::waitUntil(
        [&] {
            const std::string log = fileText(traceLog(folder));
            int found = 0;
            for (auto at = log.find(text); at != std::string::npos && found < count;
                 at = log.find(text, at + 1)) {
                ++found;
            }
            return found >= count;
        },
        limit, 50ms);
}

bool waitForLogText(const fs::path& folder, const std::string& text, std::chrono::milliseconds limit) {
    return waitForLogCount(folder, text, 1, limit);
}

class QuillotrenEnding : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(QuillotrenEnding, EndsLikeExit) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    xdesk::XDesk desk;
    std::string why;
    if (!desk.start(&why)) {
        GTEST_SKIP() << why;
    }
    const fs::path folder =
        fs::read_symlink("/proc/self/exe").parent_path() / ("quillotren_end_" + std::to_string(GetParam()));
    fs::remove_all(folder);
    fs::create_directories(folder / "tmp");
    // A device that talks all the time keeps the reader thread at work when the end comes.
    std::string error;
    auto sim = devicesim::SimProcess::start({"--com", "47", "--flood", "200"}, &error);
    ASSERT_TRUE(sim) << error;

    startup::OrrisdeckProcess quillotren;
    const std::string errors = (folder / "stderr.txt").string();
    {
        startup::ScopedEnv env;
        env.set("ORRISDECK_PORTS", sim->portEntry());
        env.set("TMPDIR", (folder / "tmp").string());
        env.set("DISPLAY", desk.display());
        env.set("QT_QPA_PLATFORM", "xcb");
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            env.set("ASAN_OPTIONS", xdesk::asanOptionsOnX(asan));
        }
        ASSERT_TRUE(
            quillotren.start((fs::path(std::getenv("ORRIS_APP_DIR")) / "quillotren").string(), errors));
    }
    const auto window = desk.waitForWindow("^Quillotren", 30s);
    ASSERT_TRUE(window) << fileText(errors);
    // The port box (at 200, 35 in the window): the port's name and Enter open it. A window still
    // settling on a busy machine may miss the first try.
    bool opened = false;
    for (int tries = 0; tries < 3 && !opened; ++tries) {
        const auto g = desk.geometry(*window);
        ASSERT_TRUE(g);
        ASSERT_TRUE(desk.click(g->x + 200, g->y + 35));
        ASSERT_TRUE(desk.key("ctrl+a"));
        ASSERT_TRUE(desk.type("COM47"));
        ASSERT_TRUE(desk.key("Return"));
        opened = waitForLogText(folder / "tmp", "COM port opened successfully", 10s);
    }
    ASSERT_TRUE(opened) << "the port was not opened";
    // The simulator floods once it has identified itself: "V:0" typed into the send box (at 440,
    // 112), then its data lines arrive.
    bool flooding = false;
    for (int tries = 0; tries < 3 && !flooding; ++tries) {
        const auto g = desk.geometry(*window);
        ASSERT_TRUE(g);
        ASSERT_TRUE(desk.click(g->x + 440, g->y + 112));
        ASSERT_TRUE(desk.key("ctrl+a"));
        ASSERT_TRUE(desk.type("V:0"));
        ASSERT_TRUE(desk.key("Return"));
        // The reply to "V:0" is one block; more blocks than that are the flood.
        flooding = waitForLogText(folder / "tmp", "RCSerial:Writing:{V:0", 10s) &&
                   waitForLogCount(folder / "tmp", "AddData(char*", 3, 10s);
    }
    ASSERT_TRUE(flooding) << "no data lines received";

    if (GetParam() == kServerGone) {
        desk.killServer();
    } else {
        ASSERT_EQ(::kill(quillotren.pid(), GetParam()), 0);
    }
    EXPECT_EQ(quillotren.waitForEnd(60s), 0) << fileText(errors);
    EXPECT_EQ(sim->stop(), 0);

    // A reader thread still at work while the process ended reports its failed waits.
    EXPECT_EQ(fileText(errors).find("Debug assertion failed"), std::string::npos) << fileText(errors);
    const std::string log = fileText(traceLog(folder / "tmp"));
    const std::string rule = std::string(102, '-') + "\r\n";
    const auto ended = log.rfind("\r\n\r\nLogging Ended :  at ");
    ASSERT_NE(ended, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_TRUE(log.ends_with(rule)) << log.substr(ended);
    EXPECT_EQ(log.find("\r\n", ended + 4), log.size() - rule.size() - 2)
        << "one line between: " << log.substr(ended);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(QuillotrenExecutable, QuillotrenEnding,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, kServerGone),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == kServerGone ? std::string("XServerKilled")
                                                              : std::string("SIG") + sigabbrev_np(info.param);
                         });
