#include "win/atomicfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<unsigned> tmpCounter{0}; // makes temporary names unique within the process

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The writer's process id of a temporary file of base ("." base "." pid "." n ".tmp"), or 0 when
// name is none of them.
pid_t leftoverOwner(std::string_view name, std::string_view base) {
    auto digits = [&name] {
        std::string_view d = name.substr(0, name.find_first_not_of("0123456789"));
        name.remove_prefix(d.size());
        return d;
    };
    if (!name.starts_with('.') || !name.substr(1).starts_with(base)) {
        return 0;
    }
    name.remove_prefix(1 + base.size());
    if (!name.starts_with('.')) {
        return 0;
    }
    name.remove_prefix(1);
    const std::string_view pid = digits();
    if (pid.empty() || pid.size() > 9 || !name.starts_with('.')) {
        return 0;
    }
    name.remove_prefix(1);
    if (digits().empty() || name != ".tmp") {
        return 0;
    }
    return static_cast<pid_t>(std::atoi(std::string(pid).c_str()));
}

// A writer killed between creating its temporary file and the rename leaves the file behind.
// Those of processes that no longer run are removed; a running process's file may be a write in
// progress (this process's own writes included) and stays.
void removeLeftovers(const std::string& dir, std::string_view base) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = leftoverOwner(e->d_name, base);
        if (owner <= 0 || owner == self) {
            continue;
        }
        if (::kill(owner, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(d), e->d_name, 0);
        }
    }
    ::closedir(d);
}

} // namespace

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

int writeFileAtomically(const std::string& path, std::string_view content) {
    // Write through a symbolic link to the file it names, as an in-place edit would.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved)) {
        target = resolved;
    }

    // A file this user may not write is not replaced: the rename needs only the folder's
    // permission, and would put a new file in place of one its owner made read-only.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return errno;
    }

    std::string dir = directoryOf(target);
    std::string base = target.substr(target.find_last_of('/') + 1);
    // Opened with 0666 so that a new file gets the umask's permissions from the kernel itself.
    Fd f(-1);
    std::string tmp;
    for (int attempt = 0; f.fd < 0; ++attempt) {
        tmp = dir + "/." + base + "." + std::to_string(::getpid()) + "." +
              std::to_string(tmpCounter.fetch_add(1)) + ".tmp";
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd < 0 && (errno != EEXIST || attempt > 100)) {
            return errno;
        }
    }

    int err = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && ::fchmod(f.fd, st.st_mode & 07777) != 0) {
        err = errno;
    }
    if (err == 0 && (!writeAll(f.fd, content) || ::fsync(f.fd) != 0)) {
        err = errno;
    }
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(tmp.c_str());
        return err;
    }
    removeLeftovers(dir, base);
    // The rename itself reaches the disk only with its directory.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) {
        ::fsync(d.fd);
    }
    return 0;
}

int makeDirectories(const std::string& path) {
    if (path.empty()) {
        return ENOENT;
    }
    size_t pos = 1;
    for (;;) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno;
    }
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace platform
