// The real orrisdeck executable against the device simulator: a termination request from the system
// ends it as the close box does, with the end commands on the wire and exit code 0.
//
// The executable runs from an application folder of its own (a link to, or a copy of, the built
// one), so that its configuration file is this test's.

#include "orrisdeck_process.h"
#include "startup_transcript.h"

#include "devicesim/simlaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using startup::OrrisdeckProcess;
using startup::prepareAppFolder;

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

INSTANTIATE_TEST_SUITE_P(OrrisdeckExecutable, TerminationRequest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

TEST(OrrisdeckExecutable, ApplicationFolderHoldsWhatTheProgramOpensBesideIt) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const fs::path app = std::getenv("ORRIS_APP_DIR");
    EXPECT_TRUE(fs::is_directory(app / "DATA"));
    EXPECT_EQ(::access((app / "Firmware" / "Wendlock").c_str(), X_OK), 0);
    for (const char* manual : {"Software-User-Manual.pdf", "Hardware-User-Manual.pdf", "User-Manual.pdf"}) {
        std::ifstream in(app / manual, std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << manual;
        EXPECT_NE(pdf.find("/Type /Page "), std::string::npos) << manual;
        EXPECT_TRUE(pdf.ends_with("%%EOF\n")) << manual;
    }
}
