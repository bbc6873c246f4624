#pragma once
// An X server of a test's own, and a user's hand on it: Xvfb picks a free display (so tests running
// side by side never share one), xdotool finds windows by their titles and clicks into them.
//
//   XDesk desk;
//   std::string why;
//   if (!desk.start(&why)) GTEST_SKIP() << why;
//   ... start the program with DISPLAY=desk.display() ...
//   auto window = desk.waitForWindow("^Error occured$", 30s);
//
// Threads: an XDesk belongs to one thread.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xdesk {

// The executable's path when it is found on PATH, else empty.
inline std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

struct Output {
    int code = -1;
    std::string text;
};

// Runs a program with an argument vector and the given extra environment entries, and collects
// its standard output.
inline Output run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    Output out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return out;
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) {
        envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (r != 0) {
        ::close(fds[0]);
        return out;
    }
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out.text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class XDesk {
public:
    XDesk() = default;
    XDesk(const XDesk&) = delete;
    XDesk& operator=(const XDesk&) = delete;
    ~XDesk() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Starts Xvfb with a 1920 x 1080 screen on a display it chooses itself; false with the reason
    // when Xvfb or xdotool is missing or the server does not come up.
    bool start(std::string* why) {
        const std::string xvfb = onPath("Xvfb");
        xdotool_ = onPath("xdotool");
        if (xvfb.empty() || xdotool_.empty()) {
            *why = "needs Xvfb and xdotool (scripts/install-deps.sh installs them)";
            return false;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            *why = "pipe";
            return false;
        }
        // The server writes its display number to descriptor 3 once it accepts clients.
        const std::string fd = "3";
        std::vector<std::string> args = {xvfb, "-displayfd",   fd,          "-screen",
                                         "0",  "1920x1080x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (r != 0) {
            ::close(fds[0]);
            pid_ = -1;
            *why = "Xvfb does not start";
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) {
                break;
            }
            number.append(c, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *why = "Xvfb gave no display number";
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    const std::string& display() const { return display_; }

    // The first window whose title matches the regular expression, once there is one.
    std::optional<std::string> waitForWindow(const std::string& title,
                                             std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const Output found = xdotool({"search", "--onlyvisible", "--name", title});
            if (found.code == 0 && !found.text.empty()) {
                return found.text.substr(0, found.text.find('\n'));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    bool hasWindow(const std::string& title) const {
        const Output found = xdotool({"search", "--onlyvisible", "--name", title});
        return found.code == 0 && !found.text.empty();
    }

    std::optional<Geometry> geometry(const std::string& window) const {
        const Output out = xdotool({"getwindowgeometry", "--shell", window});
        if (out.code != 0) {
            return std::nullopt;
        }
        Geometry g;
        std::stringstream lines(out.text);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") {
                g.x = value;
            } else if (key == "Y") {
                g.y = value;
            } else if (key == "WIDTH") {
                g.width = value;
            } else if (key == "HEIGHT") {
                g.height = value;
            }
        }
        return g;
    }

    // A click of the left button at a point of the screen.
    bool click(int x, int y) const {
        return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}).code == 0;
    }

private:
    Output xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), xdotool_);
        return run(args, {"DISPLAY=" + display_});
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string xdotool_;
};

} // namespace xdesk
