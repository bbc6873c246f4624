/*
 * Sets up the simulator's end of the serial line on Linux. It either creates a new
 * pseudo-terminal, handing out the master and holding the slave open, or opens an existing device
 * non-blocking. Both paths put a terminal into raw 57600 8N1 mode through makeRaw. Every failure
 * closes what was already opened before returning nullopt with a message.
 */
#include "serialline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace devicesim {

namespace {

// Reads errno when called, so callers build the message before closing any descriptor, since a
// close could change errno.
std::string failure(const char* call, const std::string& what) {
    return std::string(call) + " " + what + ": " + std::strerror(errno);
}

// Raw 57600 8N1 without flow control: nothing of the line discipline touches the bytes.
bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    // cfmakeraw leaves stop bits, parity and hardware flow control as they were, so they are
    // cleared here; CLOCAL makes the modem control lines ignored.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B57600);
    cfsetospeed(&t, B57600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

std::optional<SerialLine> SerialLine::createPseudoTerminal(std::string* error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        *error = failure("posix_openpt", "");
        return std::nullopt;
    }
    // grantpt and unlockpt must succeed before the slave can be opened. ptsname_r fills name with
    // the slave's path, which becomes path().
    char name[256] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        *error = failure("grantpt/unlockpt/ptsname_r", "");
        ::close(master);
        return std::nullopt;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        *error = failure("open", name);
        ::close(master);
        return std::nullopt;
    }
    // posix_openpt takes no close-on-exec flag, so it is set here along with non-blocking mode on
    // the master.
    if (!makeRaw(slave) || fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
        *error = failure("tcsetattr/fcntl", name);
        ::close(slave);
        ::close(master);
        return std::nullopt;
    }
    return SerialLine(master, slave, name);
}

std::optional<SerialLine> SerialLine::openDevice(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = failure("open", path);
        return std::nullopt;
    }
    // Terminal settings are applied only when the descriptor is a terminal; any other path is used
    // as it is.
    if (isatty(fd) && !makeRaw(fd)) {
        *error = failure("tcsetattr", path);
        ::close(fd);
        return std::nullopt;
    }
    return SerialLine(fd, -1, path);
}

// exchange leaves -1 in the source, so its destructor or close() releases nothing the new owner
// holds.
SerialLine::SerialLine(SerialLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), heldSlave_(std::exchange(other.heldSlave_, -1)),
      path_(std::move(other.path_)) {}

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        heldSlave_ = std::exchange(other.heldSlave_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

SerialLine::~SerialLine() {
    close();
}

void SerialLine::close() {
    if (heldSlave_ >= 0) {
        ::close(heldSlave_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    heldSlave_ = -1;
    fd_ = -1;
}

} // namespace devicesim
