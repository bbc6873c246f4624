// The real orrisdeck executable against the device simulator: a termination request from the system,
// and the X server going away under it, end it as the close box does, with the end commands on the
// wire and exit code 0.
//
// The executable runs from an application folder of its own (a link to, or a copy of, the built
// one), so that its configuration file is this test's.

#include "orrisdeck_process.h"
#include "startup_transcript.h"
#include "support/waitfor.h"
#include "xdesk.h"

#include "devicesim/simlaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using startup::OrrisdeckProcess;
using startup::prepareAppFolder;
using startup::ScopedEnv;

class TerminationRequest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationRequest, EndsLikeTheCloseBox) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const fs::path folder =
        fs::read_symlink("/proc/self/exe").parent_path() / ("signal_app_" + std::to_string(GetParam()));
    const std::string executable = prepareAppFolder(folder);
    const std::string transcript = (folder / "transcript.txt").string();

    std::string error;
    auto sim = devicesim::SimProcess::start({"--com", "44", "--transcript", transcript}, &error);
    ASSERT_TRUE(sim) << error;
    {
        std::ofstream config(folder / "VQJ_Config.ini");
        config << "[Section]\nKey=Morrowick.uir\nPower=44\n";
    }
    setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);
    OrrisdeckProcess orrisdeck;
    const std::string errors = (folder / "stderr.txt").string();
    ASSERT_TRUE(orrisdeck.start(executable, errors));
    unsetenv("ORRISDECK_PORTS");
    ASSERT_TRUE(orrisdeck.waitForOpen(sim->devicePath(), 30s)) << "the stored port was not opened";
    // The expose time follows the identification: the send and receive threads are at work.
    ASSERT_TRUE(startup::waitForLine(transcript, "E:15", 30s));

    const auto requested = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(orrisdeck.pid(), GetParam()), 0);
    EXPECT_EQ(orrisdeck.waitForEnd(60s), 0) << std::ifstream(errors).rdbuf();
    const long toEnd = startup::msSince(requested);
    EXPECT_EQ(sim->stop(), 0);
    startup::expectEndSequence(startup::readTranscript(transcript), toEnd);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(OrrisdeckExecutable, TerminationRequest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

namespace {

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int kMorrowickHeight = 509; // the main panel's height once the device has identified itself

// Orrisdeck run from an application folder of its own on the test's desktop: Morrowick.uir on the
// simulator's COM port com, connected (the stored port open, "E:15" on the wire).
struct DeskRun {
    fs::path folder;
    std::string transcript;
    std::string errors;
    std::unique_ptr<devicesim::SimProcess> sim;
    OrrisdeckProcess orrisdeck;
};

void startConnected(DeskRun& run, xdesk::XDesk& desk, const std::string& name, int com,
                    const std::vector<std::string>& simOptions, const std::string& title) {
    run.folder = fs::read_symlink("/proc/self/exe").parent_path() / name;
    const std::string executable = prepareAppFolder(run.folder);
    run.transcript = (run.folder / "transcript.txt").string();
    std::vector<std::string> simArgs = {"--com", std::to_string(com), "--transcript", run.transcript};
    simArgs.insert(simArgs.end(), simOptions.begin(), simOptions.end());
    std::string error;
    run.sim = devicesim::SimProcess::start(simArgs, &error);
    ASSERT_TRUE(run.sim) << error;
    {
        std::ofstream config(run.folder / "VQJ_Config.ini");
        config << "[Section]\nKey=Morrowick.uir\nMenu=DEFAULTMENU.UIR\nPower=" << com
               << "\nSoftwareName=" << title << "\n[SAVE]\nG_D_INQ_0=0042\n";
    }
    run.errors = (run.folder / "stderr.txt").string();
    {
        ScopedEnv env;
        env.set("ORRISDECK_PORTS", run.sim->portEntry());
        env.set("DISPLAY", desk.display());
        env.set("QT_QPA_PLATFORM", "xcb");
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            env.set("ASAN_OPTIONS", xdesk::asanOptionsOnX(asan));
        }
        ASSERT_TRUE(run.orrisdeck.start(executable, run.errors));
    }
    ASSERT_TRUE(run.orrisdeck.waitForOpen(run.sim->devicePath(), 30s)) << "the stored port was not opened";
    ASSERT_TRUE(startup::waitForLine(run.transcript, "E:15", 30s));
}

struct PopupCase {
    const char* name;
    std::vector<std::string> simulator; // options beside --com and --transcript
    const char* popupTitle;             // a regular expression for xdotool
    bool clickDataLog;                  // the user turns the data log on, which asks for its file
};

class SignalDuringPopup : public ::testing::TestWithParam<PopupCase> {};

} // namespace

// On a desktop (an X server of the test's own), with a popup open: SIGTERM, followed at once by a
// second request (SIGHUP), ends the popup and the program as the close box does.
TEST_P(SignalDuringPopup, EndsThePopupAndTheProgramLikeTheCloseBox) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    xdesk::XDesk desk;
    std::string why;
    if (!desk.start(&why)) {
        GTEST_SKIP() << why;
    }
    const PopupCase& c = GetParam();
    DeskRun run;
    startConnected(run, desk, std::string("popup_app_") + c.name, 45, c.simulator, "Signal test");
    if (HasFatalFailure()) {
        return;
    }

    if (c.clickDataLog) {
        auto window = desk.waitForWindow("^Signal test", 30s);
        ASSERT_TRUE(window);
        // The panel has its full size once the identification is complete; the client area sits
        // under the menu bar, at the bottom of the window. On a busy machine the window may still
        // be settling when it is clicked, so a click that brings no popup is made again, on the
        // window's place and size read anew, as a user would.
        int clicks = 0;
        bool popup = false;
        while (!popup && clicks < 3) {
            std::optional<xdesk::Geometry> g;
            testsupport::waitUntil(
                [&] { return (g = desk.geometry(*window)) && g->height >= kMorrowickHeight; }, 30s, 50ms);
            ASSERT_TRUE(g && g->height >= kMorrowickHeight);
            const int clientTop = g->y + g->height - kMorrowickHeight;
            // LGFILD_1_2_0 "Data Log": rect 18 670 19 70.
            ASSERT_TRUE(desk.click(g->x + 670 + 35, clientTop + 18 + 9));
            ++clicks;
            popup = desk.waitForWindow(c.popupTitle, 10s).has_value();
        }
        ASSERT_TRUE(popup) << "no popup " << c.popupTitle << " after " << clicks << " clicks on Data Log";
        RecordProperty("data_log_clicks", clicks);
    }
    ASSERT_TRUE(desk.waitForWindow(c.popupTitle, 30s)) << "no popup " << c.popupTitle;

    ASSERT_EQ(::kill(run.orrisdeck.pid(), SIGTERM), 0);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.orrisdeck.pid(), SIGHUP), 0);
    EXPECT_EQ(run.orrisdeck.waitForEnd(60s), 0) << std::ifstream(run.errors).rdbuf();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    RecordProperty("end_after_signal_ms", static_cast<int>(took.count()));
    EXPECT_EQ(run.sim->stop(), 0);
    startup::expectEndSequence(startup::readTranscript(run.transcript), static_cast<long>(took.count()));
    // The restore read 0042; the end wrote the control's own value back.
    EXPECT_NE(fileText(run.folder / "VQJ_Config.ini").find("[SAVE]\nG_D_INQ_0=42\n"), std::string::npos)
        << fileText(run.folder / "VQJ_Config.ini");
    fs::remove_all(run.folder);
}

INSTANTIATE_TEST_SUITE_P(
    OrrisdeckExecutable, SignalDuringPopup,
    ::testing::Values(PopupCase{"NoDacMessage", {"--leds", "0"}, "^Error occured$", false},
                      PopupCase{"LogFileSelection", {}, "^New log file$", true}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

namespace {

struct GoneCase {
    const char* name;
    std::vector<std::string> simulator; // options beside --com and --transcript
    const char* popupTitle;             // open when the server goes (a regular expression), or null
};

class XServerGone : public ::testing::TestWithParam<GoneCase> {};

} // namespace

// Connected on a desktop whose X server then ends under it (SIGKILL: the session's end, a crash),
// with or without a popup open: the program ends as by its close box, with "O:0" and "I:" on the
// wire, the "SAVE" section written back and exit code 0.
TEST_P(XServerGone, EndsLikeTheCloseBox) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const GoneCase& c = GetParam();
    xdesk::XDesk desk;
    std::string why;
    if (!desk.start(&why)) {
        GTEST_SKIP() << why;
    }
    DeskRun run;
    startConnected(run, desk, std::string("xgone_app_") + c.name, 46, c.simulator, "Gone test");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(desk.waitForWindow("^Gone test", 30s));
    if (c.popupTitle != nullptr) {
        ASSERT_TRUE(desk.waitForWindow(c.popupTitle, 30s)) << "no popup " << c.popupTitle;
    }

    const auto killed = std::chrono::steady_clock::now();
    desk.killServer();
    EXPECT_EQ(run.orrisdeck.waitForEnd(60s), 0) << std::ifstream(run.errors).rdbuf();
    const long toEnd = startup::msSince(killed);
    EXPECT_EQ(run.sim->stop(), 0);
    startup::expectEndSequence(startup::readTranscript(run.transcript), toEnd);
    EXPECT_NE(fileText(run.folder / "VQJ_Config.ini").find("[SAVE]\nG_D_INQ_0=42\n"), std::string::npos)
        << fileText(run.folder / "VQJ_Config.ini");
    fs::remove_all(run.folder);
}

INSTANTIATE_TEST_SUITE_P(OrrisdeckExecutable, XServerGone,
                         ::testing::Values(GoneCase{"Connected", {}, nullptr},
                                           GoneCase{"NoDacMessage", {"--leds", "0"}, "^Error occured$"}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(OrrisdeckExecutable, ApplicationFolderHoldsWhatTheProgramOpensBesideIt) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const fs::path app = std::getenv("ORRIS_APP_DIR");
    EXPECT_TRUE(fs::is_directory(app / "DATA"));
    EXPECT_EQ(::access((app / "Firmware" / "Wendlock").c_str(), X_OK), 0);
    // What the manuals read as is the business of the read-back test (manuals_test.cpp).
    for (const char* manual : {"Software-User-Manual.pdf", "Hardware-User-Manual.pdf", "User-Manual.pdf"}) {
        std::ifstream in(app / manual, std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << manual;
    }
}
