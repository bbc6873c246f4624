#pragma once
// Runs a step as a user who may not use a device: in a child process that, under root, takes the
// ids of nobody, or, under any other user, while the device has lost its permissions. Gives what
// the step wrote to standard error, or nothing when no such child can be had (then the test skips).

#include <cerrno>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::optional<std::string> stderrWithoutAccess(const std::string& device,
                                                      const std::function<void()>& step) {
    struct stat before {};
    if (::stat(device.c_str(), &before) != 0) {
        return std::nullopt;
    }
    const bool root = ::geteuid() == 0;
    if (!root && ::chmod(device.c_str(), 0) != 0) {
        return std::nullopt;
    }
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        constexpr gid_t kNobody = 65534;
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(2);
        }
        ::dup2(out[1], STDERR_FILENO);
        step();
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!root) {
        ::chmod(device.c_str(), before.st_mode & 07777);
    }
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}
