/*
 * Runs the simulator as a child process for tests. start() spawns it with standard output on a
 * pipe and, within the startup time, reads the device path from its first line, plus the port
 * entry from its second when --com is given. The returned SimProcess owns the child and the pipe's
 * read end. reap() records the exit code once waitpid reports the end. stop() and the destructor
 * send SIGTERM, then SIGKILL if the child has not ended in time.
 */
#include "devicesim/simlaunch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace devicesim {

namespace {

using Clock = std::chrono::steady_clock;

// Follows the shell convention for a signal death: SIGKILL (9) gives 137. Gives -1 when the status
// is neither an exit nor a signal.
int codeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

} // namespace

// An unset or empty variable gives the bare name. posix_spawn, unlike posix_spawnp, does not
// search PATH, so the name is taken relative to the working directory.
std::string defaultSimulatorPath() {
    const char* dir = std::getenv("ORRIS_APP_DIR");
    return dir && *dir ? std::string(dir) + "/devicesim" : std::string("devicesim");
}

std::unique_ptr<SimProcess> SimProcess::start(const std::vector<std::string>& args, std::string* error,
                                              const std::string& executable,
                                              std::chrono::milliseconds startupTime) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except the copy that dup2 places on its
    // standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> argvText{executable};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argvText's strings, which must stay alive and unchanged until posix_spawn
    // returns.
    for (auto& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child starts with no blocked signals and the default stop actions, whatever the test has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::unique_ptr<SimProcess> p(new SimProcess());
    int rc = posix_spawn(&p->pid_, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        p->pid_ = -1;
        *error = "cannot start " + executable + ": " + std::strerror(rc);
        return nullptr;
    }
    p->stdoutFd_ = out[0];

    const bool wantsEntry =
        std::find(args.begin(), args.end(), "--com") != args.end() ||
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--com=", 0) == 0; });
    const std::size_t linesWanted = wantsEntry ? 2 : 1;
    std::string text;
    const auto deadline = Clock::now() + startupTime;
    // The deadline is shared across reads: with 2000 ms of startup time and 1500 ms spent on the
    // first line, the second line gets 500 ms.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < linesWanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{p->stdoutFd_, POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            *error = executable + " printed no device path in time";
            return nullptr; // the destructor stops it
        }
        char buf[512];
        ssize_t n = ::read(p->stdoutFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // End of file means the child closed its output or ended; a blocking reap collects the
            // exit code for the message.
            p->reap(true);
            *error = executable + " ended before it printed the device path (exit code " +
                     std::to_string(p->exitCode_) + ")";
            return nullptr;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    const auto first = text.find('\n');
    p->devicePath_ = text.substr(0, first);
    if (wantsEntry) {
        // Takes the text between the first and second newline; anything after the wanted lines is
        // discarded.
        p->portEntry_ = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
    }
    return p;
}

SimProcess::~SimProcess() {
    if (pid_ > 0 && !ended_) {
        stop();
    }
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
    }
}

bool SimProcess::reap(bool block) {
    if (ended_ || pid_ <= 0) {
        return true;
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        ended_ = true;
        exitCode_ = codeOf(status);
        return true;
    }
    return false;
}

bool SimProcess::waitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Polls every 10 ms instead of blocking in waitpid, so the wait can end at the deadline.
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int SimProcess::stop(std::chrono::milliseconds timeout) {
    if (pid_ <= 0 || ended_) {
        return exitCode_;
    }
    ::kill(pid_, SIGTERM);
    if (!waitForEnd(timeout)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    return exitCode_;
}

} // namespace devicesim
