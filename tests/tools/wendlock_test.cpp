// The firmware-updater stand-in notes each start in wendlock.log beside itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here for posix_spawn, so that the child runs with this test's environment.
extern char** environ;

namespace fs = std::filesystem;

TEST(Wendlock, NotesEachStartBesideItself) {
    const char* appDir = std::getenv("ORRIS_APP_DIR");
    ASSERT_NE(appDir, nullptr);
    char tmpl[] = "/tmp/wendlock_XXXXXX";
    // mkdtemp creates a private directory, so the log beside the copy starts out absent.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = fs::path(tmpl) / "Firmware";
    fs::create_directories(dir);
    // A copy in a folder of its own, so the test does not write into the application folder.
    fs::copy_file(fs::path(appDir) / "Firmware" / "Wendlock", dir / "Wendlock");

    std::vector<pid_t> pids;
    // Two starts, each awaited before the next, so log line i belongs to pids[i].
    for (int i = 0; i < 2; ++i) {
        const std::string exe = (dir / "Wendlock").string();
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pids.push_back(pid);
    }

    std::ifstream log(dir / "wendlock.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) {
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 2U);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // rfind at position 0 matches only at the start, so each line must begin with its own pid
        // and time=20. argv holds just the program path, and the line must also carry args=0.
        EXPECT_EQ(lines[i].rfind("pid=" + std::to_string(pids[i]) + " time=20", 0), 0U) << lines[i];
        EXPECT_NE(lines[i].find(" args=0"), std::string::npos) << lines[i];
    }
    fs::remove_all(tmpl);
}
