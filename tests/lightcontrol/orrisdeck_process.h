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
#include <grp.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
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

    // How start runs the program beyond its standard error.
    struct Launch {
        // NAME=value entries that replace or join this process's environment for the program.
        std::vector<std::string> env;
        // A pseudo-terminal's device, as a terminal window starts its command: the program leads
        // a session of its own with it as its controlling terminal, standard input and output.
        std::string terminal;
        // Runs the program as this user (and the group of the same number): the tests run as root.
        std::optional<uid_t> user;
    };

    // Its standard error goes to errorFile.
    bool start(const std::string& executable, const std::string& errorFile, const Launch& launch) {
        // Everything the child needs is built before the fork: between fork and exec it makes only
        // system calls.
        std::vector<std::string> env = launch.env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : launch.env) {
                replaced = replaced || given.rfind(name, 0) == 0;
            }
            if (!replaced) {
                env.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        const pid_t child = ::fork();
        if (child < 0) {
            return false;
        }
        if (child == 0) {
            if (!launch.terminal.empty()) {
                // The session's leader takes the first terminal it opens as its own.
                const int tty = ::setsid() < 0 ? -1 : ::open(launch.terminal.c_str(), O_RDWR);
                if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0 || ::dup2(tty, 0) < 0 || ::dup2(tty, 1) < 0) {
                    ::_exit(126);
                }
                ::close(tty);
            }
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (err < 0 || ::dup2(err, 2) < 0) {
                ::_exit(126);
            }
            if (launch.user && (::setgroups(0, nullptr) != 0 || ::setgid(*launch.user) != 0 ||
                                ::setuid(*launch.user) != 0)) {
                ::_exit(126);
            }
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        pid_ = child;
        return true;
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
    bool waitForOpen(const std::string& device, std::chrono::milliseconds limit) const;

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

// Every running process whose executable is the file at path: a restarted instance is no child of
// the test.
inline std::vector<pid_t> instancesOf(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == path) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// True once the process holds a file descriptor on device.
inline bool holdsOpen(pid_t pid, const std::string& device) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == device) {
            return true;
        }
    }
    return false;
}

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

inline bool OrrisdeckProcess::waitForOpen(const std::string& device, std::chrono::milliseconds limit) const {
    return testsupport::waitUntil([&] { return holdsOpen(pid_, device); }, limit,
                                  std::chrono::milliseconds(20));
}

} // namespace startup
