// Both programs started where there is no display and no Qt platform chosen: one line that says what
// is missing and how to run without a window, and exit code 1, before Qt is started.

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

// The environment of this test without the variables that name a display or a Qt platform.
std::vector<std::string> environmentWithoutDisplay() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
            env.push_back(entry);
        }
    }
    return env;
}

TEST(NoDisplay, BothProgramsSayWhatIsMissingAndEndWithOne) {
    const char* app = std::getenv("ORRIS_APP_DIR");
    ASSERT_NE(app, nullptr);
    std::vector<std::string> env = environmentWithoutDisplay();
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    for (const std::string program : {"orrisdeck", "quillotren"}) {
        const std::string executable = (fs::path(app) / program).string();
        const std::string errors =
            (fs::read_symlink("/proc/self/exe").parent_path() / (program + "_nodisplay.txt")).string();
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << program << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << program;

        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        const std::string message = text.str();
        EXPECT_EQ(message.rfind(program + ": ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
        for (const char* part : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"}) {
            EXPECT_NE(message.find(part), std::string::npos) << program << ": " << message;
        }
        fs::remove(errors);
    }
}

} // namespace
