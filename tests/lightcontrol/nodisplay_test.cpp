// Both programs started where they have no display to show their windows on (none named, or an X
// display that no server answers): one line that says what is wrong and how to run without a window,
// and exit code 1, before Qt is started.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// An X display number that no server of this machine holds (no lock file, no socket), or empty.
std::string unusedDisplay() {
    for (int n = 4000; n < 4100; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X" + number + "-lock") && !fs::exists("/tmp/.X11-unix/X" + number)) {
            return ":" + number;
        }
    }
    return {};
}

// The environment of this test without the variables that name a display or a Qt platform, and
// with the given entries.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
            env.push_back(entry);
        }
    }
    return env;
}

struct Case {
    const char* name;
    bool xDisplay;                  // DISPLAY names an unused X display
    const char* platform;           // QT_QPA_PLATFORM, or null
    std::vector<std::string> parts; // the line says these; "@" stands for the display's name
};

TEST(NoDisplay, BothProgramsSayWhatIsMissingAndEndWithOne) {
    const char* app = std::getenv("ORRIS_APP_DIR");
    ASSERT_NE(app, nullptr);
    const std::string display = unusedDisplay();
    ASSERT_FALSE(display.empty()) << "no unused X display number";
    const std::vector<Case> cases = {
        {"none", false, nullptr, {"no display", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"}},
        {"unreachable", true, nullptr, {"cannot reach", "\"@\"", "DISPLAY", "QT_QPA_PLATFORM=offscreen"}},
        {"unreachable, X chosen",
         true,
         "xcb",
         {"cannot reach", "\"@\"", "DISPLAY", "QT_QPA_PLATFORM=offscreen"}},
    };

    for (const Case& c : cases) {
        std::vector<std::string> extra;
        if (c.xDisplay) {
            extra.push_back("DISPLAY=" + display);
        }
        if (c.platform != nullptr) {
            extra.push_back(std::string("QT_QPA_PLATFORM=") + c.platform);
        }
        std::vector<std::string> env = environmentWith(extra);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        for (const std::string program : {"orrisdeck", "quillotren"}) {
            SCOPED_TRACE(program + ", display " + c.name);
            const std::string executable = (fs::path(app) / program).string();
            const std::string errors =
                (fs::read_symlink("/proc/self/exe").parent_path() / (program + "_nodisplay.txt")).string();
            char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data()), 0);
            posix_spawn_file_actions_destroy(&actions);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 1);

            std::ifstream in(errors);
            std::stringstream text;
            text << in.rdbuf();
            const std::string message = text.str();
            EXPECT_EQ(message.rfind(program + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
            for (std::string part : c.parts) {
                if (const auto at = part.find('@'); at != std::string::npos) {
                    part.replace(at, 1, display);
                }
                EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
            }
            fs::remove(errors);
        }
    }
}

} // namespace
