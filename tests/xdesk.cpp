/*
 * Runs a virtual X display for desktop tests: start finds Xvfb (and, as the options ask, openbox,
 * xprop and xdotool) on PATH, launches Xvfb, reads the display number it reports, and can wait
 * until openbox manages the display. Every tool is launched through spawn with a copy of the
 * test's environment, and collect gathers its standard output until it ends or a deadline passes,
 * then kills and reaps it. The query and input methods run xdotool, xwininfo or xprop against
 * display_, so they need a successful start first. server_ and manager_ hold the two long-lived
 * child ids; the destructor and killServer end the window manager before the server.
 */
#include "xdesk.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace xdesk {

namespace {

using Clock = std::chrono::steady_clock;

// The process's environment with the given entries added, each replacing one of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> text(extra);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=' so "PATH=" matches only an entry of exactly that name, not
        // "PATHS=..."; the extra entries come first in the result.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra) {
            replaced = replaced || x.rfind(name, 0) == 0;
        }
        if (!replaced) {
            text.push_back(entry);
        }
    }
    return text;
}

// Starts args[0] (looked up on PATH unless it is a path) with stdout on outFd, or on /dev/null when
// outFd is -1, stderr discarded, no blocked signals and the given environment; -1 on failure.
pid_t spawn(const std::vector<std::string>& args, int outFd, const std::vector<std::string>& env,
            int displayFd = -1) {
    // Copies give the mutable buffers that the char* arrays for posix_spawnp point into, alive
    // until the call returns.
    std::vector<std::string> argText = args, envText = env;
    std::vector<char*> argv, envp;
    for (auto& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Never the test's own output: a process left behind must not hold the runner's pipe open.
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (displayFd >= 0) {
        // The pipes are made with O_CLOEXEC, so only the duplicated descriptor 3 reaches the
        // child; dup2 clears close-on-exec on the copy.
        posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask with POSIX_SPAWN_SETSIGMASK means the child does not inherit signals blocked
    // in the calling thread.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawnp searches PATH only when argv[0] has no slash; a nonzero result is turned into
    // -1.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Collects what a program prints, up to its end or the deadline, when it is ended.
Output collect(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               std::chrono::milliseconds timeout) {
    Output out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return out;
    }
    // The parent's write end is closed right after the spawn so that read sees end of file once
    // the child and anything it started close their copies.
    const pid_t pid = spawn(args, fds[1], environmentWith(extraEnv));
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return out;
    }
    const auto deadline = Clock::now() + timeout;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is recomputed each pass, so EINTR retries and partial reads never
        // extend the deadline.
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll timeout or error, and below a read of 0 (end of file) or a read error, stop
        // collecting.
        if (ready <= 0) {
            break;
        }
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
    ::kill(pid, SIGKILL); // a no-op once it has ended
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the deadline, or ended by any signal, reports code -1.
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Sends SIGTERM, checks every 10 ms for up to 5 s, then sends SIGKILL and reaps with a blocking
// wait; ids of 0 or below are skipped, so unstarted children can be passed.
void end(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, /usr/bin and /bin are searched.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory; the first executable match wins,
        // and none gives an empty string.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

Output run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    // Generous: a tool that hangs ends the wait rather than the test run.
    return collect(args, extraEnv, std::chrono::seconds(60));
}

XDesk::~XDesk() {
    // A stopped window manager would leave SIGTERM pending until continued, so it is resumed
    // first; the manager then ends before the server it runs on.
    holdWindowManager(false);
    end(manager_);
    end(server_);
}

bool XDesk::start(std::string* why, const Options& options) {
    const std::string xvfb = onPath("Xvfb");
    const std::string openbox = options.windowManager ? onPath("openbox") : std::string();
    const std::string xprop = options.windowManager ? onPath("xprop") : std::string();
    xdotool_ = options.xdotool ? onPath("xdotool") : std::string();
    // Any required tool missing gives a message listing every tool the options call for, not only
    // the missing ones.
    if (xvfb.empty() || (options.windowManager && (openbox.empty() || xprop.empty())) ||
        (options.xdotool && xdotool_.empty())) {
        std::vector<std::string> needs = {"Xvfb"};
        if (options.windowManager) {
            needs.insert(needs.end(), {"openbox", "xprop"});
        }
        if (options.xdotool) {
            needs.emplace_back("xdotool");
        }
        std::string list = needs.front();
        for (size_t i = 1; i < needs.size(); ++i) {
            // With both options on, needs is Xvfb, openbox, xprop, xdotool and the list reads
            // "Xvfb, openbox, xprop and xdotool".
            list += (i + 1 == needs.size() ? " and " : ", ") + needs[i];
        }
        *why = "needs " + list + " (scripts/install-deps.sh installs them)";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The server writes its display number to descriptor 3 once it accepts clients.
    server_ = spawn({xvfb, "-displayfd", "3", "-screen", "0", options.screen, "-nolisten", "tcp", "-noreset"},
                    -1, environmentWith({}), fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Reads until a newline ends the number, the pipe closes, or 30 s pass; server_ is -1 when the
    // spawn failed.
    while (server_ > 0 && number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        number.append(c, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (server_ <= 0) {
        *why = "Xvfb does not start";
        return false;
    }
    if (number.find('\n') == std::string::npos) {
        *why = "Xvfb gave no display number";
        return false;
    }
    // A report of "1\n" gives display_ ":1".
    display_ = ":" + number.substr(0, number.find('\n'));
    if (!options.windowManager) {
        return true;
    }

    // openbox gets the new display in its environment; the test's own stays as it is.
    manager_ = spawn({openbox, "--sm-disable"}, -1, environmentWith({"DISPLAY=" + display_}));
    if (manager_ < 0) {
        *why = "openbox did not start";
        return false;
    }
    // openbox announces itself on the root window (_NET_SUPPORTING_WM_CHECK) before it has finished
    // starting, and a window mapped in that time may never be taken in: it stays unmapped. The
    // client list is the last of its root window properties to appear, once it has started.
    const auto managed = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < managed) {
        // Each try runs xprop with its own 5 s limit, repeated every 20 ms until 20 s have passed.
        const Output out =
            collect({xprop, "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"},
                    {}, std::chrono::seconds(5));
        // Both properties must be present: the check property set to a hex window id, and the
        // client list.
        if (out.text.find("_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x") != std::string::npos &&
            out.text.find("_NET_CLIENT_LIST(WINDOW)") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "openbox did not take over the display";
    return false;
}

std::optional<std::string> XDesk::waitForWindow(const std::string& title,
                                                std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // --onlyvisible leaves out unmapped windows; xdotool prints one id per line and the first
        // is returned.
        const Output found = xdotool({"search", "--onlyvisible", "--name", title});
        if (found.code == 0 && !found.text.empty()) {
            return found.text.substr(0, found.text.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

bool XDesk::hasWindow(const std::string& title) const {
    const Output found = xdotool({"search", "--onlyvisible", "--name", title});
    return found.code == 0 && !found.text.empty();
}

std::optional<Geometry> XDesk::geometry(const std::string& window) const {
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
        // Unrecognised keys are ignored; atoi gives 0 for a value that is not a number.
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

bool XDesk::click(int x, int y) const {
    // --sync makes xdotool wait until the pointer has reached the point before clicking button 1.
    return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}).code == 0;
}

bool XDesk::type(const std::string& text) const {
    // 20 ms pass between keystrokes.
    return xdotool({"type", "--delay", "20", text}).code == 0;
}

bool XDesk::key(const std::string& keys) const {
    return xdotool({"key", keys}).code == 0;
}

void XDesk::killServer() {
    holdWindowManager(false);
    end(manager_);
    manager_ = -1;
    // The window manager is ended first, then the server killed outright and reaped; both ids are
    // reset so the destructor's end calls skip them.
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        while (::waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
        }
        server_ = -1;
    }
}

void XDesk::holdWindowManager(bool hold) const {
    if (manager_ > 0) {
        ::kill(manager_, hold ? SIGSTOP : SIGCONT);
    }
}

bool XDesk::windowSize(unsigned long window, int* width, int* height) const {
    // Takes the size from xwininfo through windowGeometry, not from xdotool as geometry does.
    const auto g = windowGeometry(window);
    if (!g) {
        return false;
    }
    *width = g->width;
    *height = g->height;
    return true;
}

namespace {

// What xwininfo says of a window, or empty when it cannot be read.
std::string windowInfo(const std::string& display, unsigned long window) {
    const std::string xwininfo = onPath("xwininfo");
    if (xwininfo.empty()) {
        return {};
    }
    // The window id is passed in decimal; a missing xwininfo or a failing run gives empty text.
    const Output out =
        collect({xwininfo, "-display", display, "-id", std::to_string(window)}, {}, std::chrono::seconds(10));
    return out.code == 0 ? out.text : std::string();
}

} // namespace

bool XDesk::windowShown(unsigned long window) const {
    return windowMapState(window) == "IsViewable";
}

std::string XDesk::windowMapState(unsigned long window) const {
    const std::string info = windowInfo(display_, window);
    const std::string field = "Map State: ";
    const auto at = info.find(field);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + field.size();
    // From "  Map State: IsViewable\n" this returns "IsViewable"; with no newline after the field,
    // the rest of the text is taken.
    return info.substr(start, info.find('\n', start) - start);
}

std::optional<Geometry> XDesk::windowGeometry(unsigned long window) const {
    Output out;
    out.text = windowInfo(display_, window);
    if (out.text.empty()) {
        return std::nullopt;
    }
    // Finds the first occurrence of the label and reads the integer after it; %d skips the spaces
    // in between.
    const auto field = [&out](const char* name, int* value) {
        const auto at = out.text.find(name);
        return at != std::string::npos &&
               std::sscanf(out.text.c_str() + at + std::strlen(name), "%d", value) == 1;
    };
    Geometry g;
    // All four fields must parse, or no geometry is returned.
    if (!field("Absolute upper-left X:", &g.x) || !field("Absolute upper-left Y:", &g.y) ||
        !field("Width:", &g.width) || !field("Height:", &g.height)) {
        return std::nullopt;
    }
    return g;
}

std::optional<XDesk::Extents> XDesk::frameExtents(unsigned long window) const {
    const std::string xprop = onPath("xprop");
    if (xprop.empty()) {
        return std::nullopt;
    }
    const Output out =
        collect({xprop, "-display", display_, "-id", std::to_string(window), "_NET_FRAME_EXTENTS"}, {},
                std::chrono::seconds(10));
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5": left, right, top, bottom.
    const auto at = out.text.find(" = ");
    Extents e;
    // Fails when xprop is missing, exits nonzero, or its output lacks four numbers after " = ".
    if (out.code != 0 || at == std::string::npos ||
        std::sscanf(out.text.c_str() + at + 3, "%d, %d, %d, %d", &e.left, &e.right, &e.top, &e.bottom) != 4) {
        return std::nullopt;
    }
    return e;
}

Output XDesk::xdotool(std::vector<std::string> args) const {
    // The tool path found by start goes in front, and DISPLAY points at this desk's server; other
    // variables come from the test's environment.
    args.insert(args.begin(), xdotool_);
    return run(args, {"DISPLAY=" + display_});
}

} // namespace xdesk
