/*
 * Runs a private X server and window manager as child processes for window tests. start finds
 * Xvfb, openbox and xprop on PATH, spawns Xvfb, reads the display number that Xvfb writes to a
 * pipe on descriptor 3, then spawns openbox with DISPLAY set to that display and polls xprop until
 * openbox has claimed the root window. The object keeps both process ids and the display name. The
 * anonymous helpers do all the process handling, and capture also serves windowSize.
 */
#include "xsession.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fronttest {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv[0] with stdout on outFd (or inherited when -1) and stderr discarded; -1 on failure.
pid_t spawn(const std::vector<std::string>& args, int outFd, char** env = environ) {
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (auto& a : text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Never the test's own output: a server left behind must not hold the runner's pipe open.
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An empty mask set with POSIX_SPAWN_SETSIGMASK starts the child with no signals blocked,
    // whatever the caller blocks, so the SIGTERM sent by end can act.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // argv[0] is taken as a path and not searched on PATH, so callers pass what findProgram
    // returns; a non-zero rc means no child exists.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Reads what a program prints, up to its end or the deadline; false when it failed.
bool capture(const std::vector<std::string>& args, std::string* out, std::chrono::milliseconds timeout) {
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0)
        return false;
    // The parent closes its write end at once, which leaves the child as the only writer, so read
    // returns 0 when the child exits.
    const pid_t pid = spawn(args, pipeFd[1]);
    ::close(pipeFd[1]);
    if (pid < 0) {
        ::close(pipeFd[0]);
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    char buf[4096];
    for (;;) {
        // Every poll waits only for what is left of one deadline, so output arriving in small
        // pieces cannot stretch the wait; a timeout, a poll error or end of file ends the loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{pipeFd[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out->append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFd[0]);
    ::kill(pid, SIGKILL); // a no-op once it has ended
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed at the deadline, or one that exits non-zero, gives false; whatever it printed
    // before that stays appended to *out.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends SIGTERM, checks every 10 ms whether the child has been reaped, and after 5 seconds sends
// SIGKILL and waits for it; a pid of 0 or less, as a failed spawn leaves, is skipped.
void end(pid_t pid) {
    if (pid <= 0)
        return;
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

// Tries each PATH entry in order and returns the first executable match; an empty entry means the
// current directory, so "/opt/x::/usr/bin" tries /opt/x/Xvfb, ./Xvfb, then /usr/bin/Xvfb.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(full.c_str(), X_OK) == 0)
            return full;
    }
    return {};
}

// On each failure *why gets the reason and s is dropped, so its destructor ends a server that was
// already spawned.
std::unique_ptr<XSession> XSession::start(std::string* why) {
    const std::string xvfb = findProgram("Xvfb"), openbox = findProgram("openbox"),
                      xprop = findProgram("xprop");
    if (xvfb.empty() || openbox.empty() || xprop.empty()) {
        *why = "needs Xvfb, openbox and xprop (scripts/install-deps.sh installs them)";
        return nullptr;
    }
    std::unique_ptr<XSession> s(new XSession());
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // Xvfb writes the display number it chose to the descriptor given by -displayfd; the screen is
    // the one the panels were laid out for.
    std::vector<std::string> serverArgs = {xvfb,           "-displayfd", "3",   "-screen", "0",
                                           "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end becomes descriptor 3, the one that -displayfd names; the dup2 copy does
        // not keep close-on-exec, while the pipe's own ends close in the child.
        posix_spawn_file_actions_adddup2(&actions, fd[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : serverArgs)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&s->server_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            s->server_ = -1;
    }
    ::close(fd[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reads until a line feed ends the number, Xvfb closes the pipe, or 20 seconds pass; a 100 ms
    // poll timeout only rechecks the deadline. A failed spawn leaves server_ at -1, which skips
    // the loop and leaves number empty.
    while (s->server_ > 0 && number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c[16];
        const ssize_t n = ::read(fd[0], c, sizeof c);
        if (n <= 0)
            break;
        number.append(c, static_cast<size_t>(n));
    }
    ::close(fd[0]);
    // Trailing line ends are dropped, so "1\n" gives the display ":1".
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        *why = "Xvfb did not start";
        return nullptr;
    }
    s->display_ = ":" + number;

    // openbox gets the new display in its environment; the test's own stays as it is.
    std::vector<std::string> envText;
    // Every existing DISPLAY entry is left out and the new one is added, so openbox sees exactly
    // one.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            envText.emplace_back(*e);
    envText.push_back("DISPLAY=" + s->display_);
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    s->manager_ = spawn({openbox, "--sm-disable"}, -1, env.data());
    if (s->manager_ < 0) {
        *why = "openbox did not start";
        return nullptr;
    }
    // The window manager is ready once it has announced itself on the root window.
    const auto managed = Clock::now() + std::chrono::seconds(20);
    // Each xprop run gets 5 seconds and runs again 20 ms later until 20 seconds have passed; the
    // text "window id" in its output counts as the property being set.
    while (Clock::now() < managed) {
        std::string out;
        capture({xprop, "-display", s->display_, "-root", "_NET_SUPPORTING_WM_CHECK"}, &out,
                std::chrono::seconds(5));
        if (out.find("window id") != std::string::npos)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "openbox did not take over the display";
    return nullptr;
}

XSession::~XSession() {
    // The manager is resumed first because a stopped process leaves SIGTERM pending, and end would
    // then wait the full 5 seconds before using SIGKILL.
    holdWindowManager(false);
    end(manager_);
    end(server_);
}

void XSession::holdWindowManager(bool hold) const {
    ::kill(manager_, hold ? SIGSTOP : SIGCONT);
}

bool XSession::windowSize(unsigned long window, int* width, int* height) const {
    const std::string xwininfo = findProgram("xwininfo");
    std::string out;
    if (xwininfo.empty() || !capture({xwininfo, "-display", display_, "-id", std::to_string(window)}, &out,
                                     std::chrono::seconds(10)))
        return false;
    // field reads the integer after the first occurrence of the label, and sscanf skips the blanks
    // between them, so "Width: 640" stores 640; Height is read only once Width was found.
    const auto field = [&out](const char* name, int* value) {
        const auto at = out.find(name);
        return at != std::string::npos && std::sscanf(out.c_str() + at + std::strlen(name), "%d", value) == 1;
    };
    return field("Width:", width) && field("Height:", height);
}

} // namespace fronttest
