// What the orrisdeck executable says on standard error about a configuration that names what is not
// there: a main panel the program does not hold (it ends at once, with exit code 0), and a stored
// port whose COM number no device has (it runs on with the port closed). Each says so in one line.

#include "orrisdeck_process.h"

#include "support/pty.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string wholeText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MessageCase {
    const char* name;
    const char* config; // "Section" entries
    bool mapPort;       // ORRISDECK_PORTS maps COM49 to a pseudo-terminal of the test's; else unset
    bool ends;          // ends by itself; otherwise it runs on until asked to end
    std::vector<std::string> parts; // the one line holds these; "@" stands for the configuration file,
                                    // "#" for the pseudo-terminal's device
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(StartupMessage, OneLineOnStandardError) {
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const MessageCase& c = GetParam();
    const fs::path folder =
        fs::read_symlink("/proc/self/exe").parent_path() / (std::string("message_app_") + c.name);
    const std::string executable = startup::prepareAppFolder(folder);
    const fs::path config = folder / "VQJ_Config.ini";
    std::ofstream(config) << "[Section]\n" << c.config;
    fs::create_directories(folder / "noports");
    // Qt's runtime folder: without one, Qt says so on standard error.
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    testsupport::PtyPair device;
    ASSERT_TRUE(device.ok());

    startup::OrrisdeckProcess::Launch launch;
    launch.env = {"QT_QPA_PLATFORM=offscreen", "ORRISDECK_SCAN_ROOT=" + (folder / "noports").string(),
                  "XDG_STATE_HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
    if (c.mapPort) {
        launch.env.push_back("ORRISDECK_PORTS=" + device.portEntry(49));
    }
    // The program's port map is the case's own: without the mapping, the variable is not set.
    const bool hadPorts = std::getenv("ORRISDECK_PORTS") != nullptr;
    const std::string savedPorts = hadPorts ? std::getenv("ORRISDECK_PORTS") : "";
    ::unsetenv("ORRISDECK_PORTS");
    const std::string errors = (folder / "stderr.txt").string();
    startup::OrrisdeckProcess orrisdeck;
    const bool started = orrisdeck.start(executable, errors, launch);
    if (hadPorts) {
        ::setenv("ORRISDECK_PORTS", savedPorts.c_str(), 1);
    }
    ASSERT_TRUE(started);

    std::string line;
    if (c.ends) {
        EXPECT_EQ(orrisdeck.waitForEnd(60s), 0);
        line = wholeText(errors);
    } else {
        EXPECT_TRUE(testsupport::waitUntil([&] { return wholeText(errors).find('\n') != std::string::npos; },
                                           60s, 50ms))
            << "nothing said";
        // Still running, the port closed: the line is all it says about the port.
        EXPECT_EQ(orrisdeck.waitForEnd(1s), -1) << "it ended";
        ASSERT_EQ(::kill(orrisdeck.pid(), SIGTERM), 0);
        EXPECT_EQ(orrisdeck.waitForEnd(60s), 0);
        line = wholeText(errors);
    }
    EXPECT_EQ(line.rfind("orrisdeck: ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    for (std::string part : c.parts) {
        if (const auto at = part.find('@'); at != std::string::npos) {
            part.replace(at, 1, config.string());
        }
        if (const auto at = part.find('#'); at != std::string::npos) {
            part.replace(at, 1, device.path());
        }
        EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    OrrisdeckExecutable, StartupMessage,
    ::testing::Values(MessageCase{"UnknownKey",
                                  "Key=NoSuchPanel.uir\n",
                                  false,
                                  true,
                                  {"Key=NoSuchPanel.uir in @ names no panel", "GetProduct.uir",
                                   "Morrowick.uir", "DINAMIC_LEDS.uir"}},
                      MessageCase{"UnknownFirstTime",
                                  "Key=ab\nFirstTime=GetProdukt.uir\n",
                                  false,
                                  true,
                                  {"FirstTime=GetProdukt.uir in @ names no panel", "GetProduct.uir"}},
                      MessageCase{"PortWithoutDevice",
                                  "Key=Morrowick.uir\nPower=9\n",
                                  true,
                                  false,
                                  {"cannot open COM9: no device has that number", "ORRISDECK_PORTS (COM49=#)",
                                   "the serial devices found (none)"}},
                      MessageCase{"PortWithoutPortMap",
                                  "Key=Morrowick.uir\nPower=9\n",
                                  false,
                                  false,
                                  {"cannot open COM9: no device has that number", "ORRISDECK_PORTS (not set)",
                                   "the serial devices found (none)"}}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

} // namespace
