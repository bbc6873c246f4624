// The installed first run, as a user meets it: the orrisdeck executable with the configuration file
// that comes with the application folder, in a window on an X server of the test's own, against the
// device simulator. The port is chosen with the mouse and the keyboard (xdotool), the product is
// saved and the program restarts itself; the product window then has its menu bar and its title
// with the version, and a value chosen there comes back at the next start.

#include "orrisdeck_process.h"
#include "startup_transcript.h"

#include "devicesim/simlaunch.h"
#include "support/waitfor.h"
#include "xdesk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The tools run with the test's environment, where DISPLAY is the test's own server.
using xdesk::run;

std::string escapeForRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

struct Geometry {
    int width = 0;
    int height = 0;
};

Geometry geometryOf(const std::string& window) {
    Geometry g;
    std::stringstream lines(run({"xdotool", "getwindowgeometry", "--shell", window}).text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("WIDTH=", 0) == 0) {
            g.width = std::stoi(line.substr(6));
        } else if (line.rfind("HEIGHT=", 0) == 0) {
            g.height = std::stoi(line.substr(7));
        }
    }
    return g;
}

// The window whose title matches the regular expression and whose width is width, once there is one.
std::optional<std::string> waitForWindow(const std::string& titleRegex, int width,
                                         std::chrono::seconds limit) {
    std::optional<std::string> found;
    testsupport::waitUntil(
        [&] {
            std::stringstream ids(run({"xdotool", "search", "--onlyvisible", "--name", titleRegex}).text);
            std::string id;
            while (ids >> id) {
                if (geometryOf(id).width == width) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        limit, 100ms);
    return found;
}

std::string titleOf(const std::string& window) {
    std::string title = run({"xdotool", "getwindowname", window}).text;
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) {
        title.pop_back();
    }
    return title;
}

void click(const std::string& window, int x, int y) {
    EXPECT_EQ(
        run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"})
            .code,
        0);
}

void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "150"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(run(args).code, 0);
}

// Opens a list with a click and picks an item with the keyboard, until done() holds: a list that
// opens later than the keys arrive, on a loaded machine, is closed and tried again.
bool pickFromList(const std::string& window, int x, int y, const std::string& key,
                  const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(window, x, y);
        std::this_thread::sleep_for(400ms);
        keys({key, "Return"});
        if (testsupport::waitUntil(done, 20s, 50ms)) {
            return true;
        }
        keys({"Escape"});
    }
    return false;
}

// The darkest grey level (0 black .. 1 white) of a rectangle of the window as it is shown.
double darkestIn(const std::string& window, const fs::path& scratch, int x, int y, int w, int h) {
    const std::string shot = (scratch / "shot.png").string();
    if (run({"import", "-window", window, shot}).code != 0) {
        return 1.0;
    }
    const std::string crop =
        std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    const xdesk::Output r =
        run({"convert", shot, "-crop", crop, "-colorspace", "Gray", "-format", "%[fx:minima]", "info:"});
    return r.code == 0 && !r.text.empty() ? std::stod(r.text) : 1.0;
}

using startup::instancesOf;

bool waitUntilNoInstance(const fs::path& path, std::chrono::seconds limit) {
    return testsupport::waitUntil([&] { return instancesOf(path).empty(); }, limit, 50ms);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The transcript's lines that begin with prefix.
size_t countLines(const std::string& transcript, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : startup::readTranscript(transcript)) {
        n += line.text.rfind(prefix, 0) == 0;
    }
    return n;
}

bool waitForCount(const std::string& transcript, const std::string& prefix, size_t count,
                  std::chrono::seconds limit) {
    return testsupport::waitUntil([&] { return countLines(transcript, prefix) >= count; }, limit, 50ms);
}

// The panels' sizes and places, from their panel files (GetProduct.uir, COMCombo.uir, Morrowick.uir).
constexpr int FIRST_RUN_WIDTH = 329;
constexpr int FIRST_RUN_HEIGHT = 383;
constexpr int PORT_PANEL_HEIGHT = 130;
constexpr int MORROWICK_WIDTH = 1035;
constexpr int MORROWICK_HEIGHT = 509;

class ShippedFirstRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
            ASSERT_FALSE(xdesk::onPath(tool).empty())
                << tool << " is missing: scripts/install-deps.sh installs it";
        }
        const char* app = std::getenv("ORRIS_APP_DIR");
        ASSERT_NE(app, nullptr);
        shipped = fs::path(app) / "VQJ_Config.ini";
        ASSERT_TRUE(fs::exists(shipped)) << "the application folder ships no configuration file";

        folder = fs::read_symlink("/proc/self/exe").parent_path() / "firstrun_app";
        executable = startup::prepareAppFolder(folder);
        fs::copy_file(shipped, folder / "VQJ_Config.ini");
        fs::create_directories(folder / "noports");
        transcript = (folder / "transcript.txt").string();

        std::string why;
        ASSERT_TRUE(xserver.start(&why, {.screen = "1600x1000x24"})) << why;
        display = xserver.display();
        saved.emplace_back("DISPLAY", std::getenv("DISPLAY"));
        saved.emplace_back("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM"));
        saved.emplace_back("ORRISDECK_PORTS", std::getenv("ORRISDECK_PORTS"));
        saved.emplace_back("ORRISDECK_SCAN_ROOT", std::getenv("ORRISDECK_SCAN_ROOT"));
        saved.emplace_back("ASAN_OPTIONS", std::getenv("ASAN_OPTIONS"));
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            ::setenv("ASAN_OPTIONS", xdesk::asanOptionsOnX(asan).c_str(), 1);
        }
        // Only the simulator's port is in the list: the machine's own devices are not looked at.
        ::setenv("ORRISDECK_SCAN_ROOT", (folder / "noports").c_str(), 1);

        std::string error;
        // One LED and a photo sensor: the product that the first run selects as Morrowick.uir.
        sim = devicesim::SimProcess::start({"--com", "3", "--leds", "1", "--transcript", transcript}, &error);
        ASSERT_TRUE(sim) << error;
        ::setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);
    }

    void TearDown() override {
        // The restarted instance is no child of this test: end it by its executable, which is this
        // test's own copy.
        for (pid_t pid : instancesOf(executable)) {
            ::kill(pid, SIGTERM);
        }
        if (!waitUntilNoInstance(executable, 20s)) {
            for (pid_t pid : instancesOf(executable)) {
                ::kill(pid, SIGKILL);
            }
        }
        if (sim) {
            sim->stop();
        }
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    std::string title() const { return "Orrisdeck - " ORRIS_VERSION_TEXT; }
    std::string titleRegex() const { return "^" + escapeForRegex(title()) + "$"; }

    struct SavedVariable {
        SavedVariable(std::string n, const char* v) : name(std::move(n)) {
            if (v) {
                value = v;
            }
        }
        std::string name;
        std::optional<std::string> value;
    };

    xdesk::XDesk xserver;
    std::string display;
    std::vector<SavedVariable> saved;
    fs::path shipped;
    fs::path folder;
    std::string executable;
    std::string transcript;
    std::unique_ptr<devicesim::SimProcess> sim;
};

TEST_F(ShippedFirstRun, ShowsTheSelectionThenTheProductWithMenusTitleAndSavedValues) {
    const fs::path config = folder / "VQJ_Config.ini";
    const std::string errors = (folder / "stderr.txt").string();

    // 1. The first run: the first-run panel, shrunk to the port panel until a device is connected.
    startup::OrrisdeckProcess first;
    ASSERT_TRUE(first.start(executable, errors));
    auto window = waitForWindow(titleRegex(), 180, 60s);
    ASSERT_TRUE(window) << "no first-run window titled " << title() << "\n" << readFile(errors);
    Geometry g = geometryOf(*window);
    // The port list of the port panel, at the bottom of the window: choose COM3, the item after
    // "Select Port / Refresh".
    ASSERT_TRUE(pickFromList(*window, g.width / 2, g.height - PORT_PANEL_HEIGHT + 37, "Down", [&] {
        return countLines(transcript, "V:0") > 0;
    })) << "COM3 was not chosen";
    ASSERT_TRUE(startup::waitForLine(transcript, "V:2", 60s))
        << "the first-run panel did not ask for the sensor";
    window = waitForWindow(titleRegex(), FIRST_RUN_WIDTH, 30s);
    ASSERT_TRUE(window) << "the first-run panel did not come back to its size";
    g = geometryOf(*window);
    const int menuBar = g.height - FIRST_RUN_HEIGHT;
    EXPECT_GT(menuBar, 10) << "the first-run panel has no menu bar";

    // "Include PhotoSensor" (at 88, 82, 16 x 16 on the panel) is ticked once the answer is in.
    testsupport::waitUntil([&] { return darkestIn(*window, folder, 91, menuBar + 86, 8, 8) <= 0.5; }, 30s,
                           100ms);
    ASSERT_LE(darkestIn(*window, folder, 91, menuBar + 86, 8, 8), 0.5) << "the sensor box was not ticked";

    // "Save Configuration and Reload" (40, 128, 250 x 34): this instance ends, a new one starts.
    click(*window, 40 + 125, menuBar + 128 + 17);
    EXPECT_EQ(first.waitForEnd(60s), 0) << readFile(errors);
    {
        const std::string text = readFile(config);
        EXPECT_NE(text.find("Key=Morrowick.uir\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Power=3\n"), std::string::npos) << text;
    }

    // 2. The new instance: the product window, connected to COM3, with its menu bar and title.
    window = waitForWindow(titleRegex(), MORROWICK_WIDTH, 60s);
    ASSERT_TRUE(window) << "no product window after the restart";
    ASSERT_TRUE(waitForCount(transcript, "E:", 2, 60s)) << "the new instance did not connect";
    EXPECT_EQ(titleOf(*window), title());
    g = geometryOf(*window);
    const int productMenuBar = g.height - MORROWICK_HEIGHT;
    EXPECT_GT(productMenuBar, 10) << "the product window has no menu bar";

    // Sensor Gain (545, 18, 90 x 19): one item up, from X48 to X8, which sends G:1,4.
    EXPECT_TRUE(pickFromList(*window, 545 + 45, productMenuBar + 18 + 9, "Up", [&] {
        return countLines(transcript, "G:1,4") > 0;
    })) << "the gain was not sent";

    // File > Exit from the menu bar ends the program, which writes the gain into "SAVE".
    click(*window, 15, productMenuBar / 2);
    keys({"Down", "Return"});
    ASSERT_TRUE(waitUntilNoInstance(executable, 60s)) << "File > Exit did not end the program";
    EXPECT_NE(readFile(config).find("G_D_INQ_1=4\n"), std::string::npos) << readFile(config);

    // 3. The next start shows X8 again: the value comes back from "SAVE" when the panel is decoded,
    // and the end of the run writes the control's value, which would be the panel's X48 otherwise.
    startup::OrrisdeckProcess third;
    ASSERT_TRUE(third.start(executable, errors));
    window = waitForWindow(titleRegex(), MORROWICK_WIDTH, 60s);
    ASSERT_TRUE(window) << "no product window at the next start\n" << readFile(errors);
    ASSERT_TRUE(waitForCount(transcript, "E:", 3, 60s));
    // The poll of the panel's TIME group (D) runs once the panel has been decoded after
    // identification, and so after the restore.
    const size_t polls = countLines(transcript, "D");
    ASSERT_TRUE(waitForCount(transcript, "D", polls + 1, 30s));
    ASSERT_EQ(::kill(third.pid(), SIGTERM), 0);
    EXPECT_EQ(third.waitForEnd(60s), 0) << readFile(errors);
    EXPECT_NE(readFile(config).find("G_D_INQ_1=4\n"), std::string::npos) << readFile(config);
}

} // namespace
