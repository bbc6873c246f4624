// Detached program starts on Linux: fork twice so that the program is adopted by init (or the
// session's subreaper) and this process has no child left to collect. The intermediate process
// starts a session of its own, so that the program is no job of this process's terminal: when this
// process leads the terminal's session and ends, the hangup the kernel sends to the terminal's
// processes does not reach it. The program itself is no session leader, so no terminal it opens
// becomes its controlling terminal.
//
// Between fork and exec only async-signal-safe calls are made: the argument vector is built
// before the first fork, and failures travel back as an errno value over a close-on-exec pipe.
#include "spawn.h"

#include "cvi/utility.h"
#include "win/systrace.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace cvi::detail {

namespace {

[[noreturn]] void failChild(int reportFd, int err) {
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

[[noreturn]] void runGrandchild(int reportFd, char* const* argv) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // A serial port or log file of ours must not stay open in the other program. The report pipe
    // is close-on-exec already, so marking everything keeps it usable until exec.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    execve(argv[0], argv, environ);
    failChild(reportFd, errno);
}

} // namespace

int spawnDetached(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) {
        return EINVAL;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        platform::sysTrace("spawnDetached", "pipe2", err);
        return err;
    }
    const pid_t intermediate = fork();
    if (intermediate < 0) {
        const int err = errno;
        platform::sysTrace("spawnDetached", "fork", err);
        close(report[0]);
        close(report[1]);
        return err;
    }
    if (intermediate == 0) {
        close(report[0]);
        if (setsid() < 0) {
            failChild(report[1], errno);
        }
        const pid_t program = fork();
        if (program < 0) {
            failChild(report[1], errno);
        }
        if (program == 0) {
            runGrandchild(report[1], argv.data());
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe reaches end-of-file when the program's exec has closed the last write end.
    int err = 0;
    ssize_t n;
    while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        platform::sysTrace("spawnDetached", "execve", err);
        return err;
    }
    return 0;
}

std::string hostPath(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string findProgram(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the working folder.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
    }
}

int utilErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return UTIL_ERR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
        return UTIL_ERR_ACCESS_DENIED;
    case ENOMEM:
        return UTIL_ERR_OUT_OF_MEMORY;
    case EINVAL:
        return UTIL_ERR_BAD_ARGUMENT;
    default:
        return UTIL_ERR_LAUNCH_FAILED;
    }
}

} // namespace cvi::detail
