// Wendlock: stands in for the firmware updater. The control program starts it by path, without
// arguments; it notes that it was started in wendlock.log beside itself and ends.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

int main(int argc, char** /*argv*/) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "Wendlock: cannot find its own folder: %s\n", ec.message().c_str());
        return 1;
    }
    const auto logPath = self.parent_path() / "wendlock.log";

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char line[160];
    std::snprintf(line, sizeof line, "pid=%d time=%s.%03lld args=%d\n", static_cast<int>(::getpid()), stamp,
                  static_cast<long long>(ms), argc - 1);

    // One write with O_APPEND keeps lines of instances started together whole.
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line, std::strlen(line)) < 0) {
        std::fprintf(stderr, "Wendlock: cannot write %s: %s\n", logPath.c_str(), std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return 1;
    }
    ::close(fd);
    return 0;
}
