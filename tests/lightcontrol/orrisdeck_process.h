#pragma once
// The orrisdeck executable as a child process of a test, run from an application folder of the
// test's own, so that the configuration file beside it is the test's.

#include <gtest/gtest.h>

#include "support/waitfor.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace startup {

// Sets environment variables for the programs a test starts, and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class OrrisdeckProcess {
public:
    OrrisdeckProcess() = default;
    OrrisdeckProcess(const OrrisdeckProcess&) = delete;
    OrrisdeckProcess& operator=(const OrrisdeckProcess&) = delete;
    ~OrrisdeckProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Its standard error goes to errorFile.
    bool start(const std::string& executable, const std::string& errorFile) {
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int r = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return r == 0;
    }

    // True once the process holds a file descriptor on device.
    bool waitForOpen(const std::string& device, std::chrono::milliseconds limit) const {
        namespace fs = std::filesystem;
        const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
        return testsupport::waitUntil(
            [&] {
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(fds, ec)) {
                    std::error_code linkError;
                    if (fs::read_symlink(entry.path(), linkError) == device) {
                        return true;
                    }
                }
                return false;
            },
            limit, std::chrono::milliseconds(20));
    }

    // The exit code, 128 + the signal that ended it, or -1 when it did not end within limit.
    int waitForEnd(std::chrono::milliseconds limit) {
        int code = -1;
        testsupport::waitUntil(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) {
                    return false;
                }
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit, std::chrono::milliseconds(20));
        return code;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A folder that holds the executable as the application folder holds it.
inline std::string prepareAppFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path built = fs::path(std::getenv("ORRIS_APP_DIR")) / "orrisdeck";
    const fs::path copy = folder / "orrisdeck";
    std::error_code ec;
    fs::create_hard_link(built, copy, ec);
    if (ec) {
        fs::copy_file(built, copy);
    }
    return copy.string();
}

} // namespace startup
