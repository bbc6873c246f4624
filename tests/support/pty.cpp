/*
 * Wraps an openpty pair so a test can play the serial device. The constructor opens both ends,
 * then either makes them raw with a non-blocking master (Line::Raw) or closes the slave
 * (Line::AsOpened). mapAs and map publish the slave path as a COM entry in ORRISDECK_PORTS and
 * point ORRISDECK_SCAN_ROOT at an empty folder. The destructor removes ORRISDECK_PORTS only if it
 * still holds this pair's entry. send writes to the master, and the receive methods loop over
 * readSome with 20 ms polls until their own stop condition or deadline.
 */
#include "support/pty.h"

#include "support/comnumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PtyPair::PtyPair(Line line) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        // With both descriptors at -1 and path_ empty, ok() is false and the destructor closes
        // nothing.
        master_ = slave_ = -1;
        return;
    }
    path_ = name;
    if (line == Line::AsOpened) {
        ::close(slave_);
        // From here only the master stays open; the -1 keeps the destructor from closing the slave
        // again.
        slave_ = -1;
        return;
    }
    // cfmakeraw turns off echo, line editing and newline translation on both ends, so bytes pass
    // through unchanged.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    // A non-blocking master lets send and readSome wait in poll instead of stalling inside write
    // or read.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    const char* ports = std::getenv("ORRISDECK_PORTS");
    // The variable is taken back only while it equals this pair's entry, so a mapping made since
    // by another pair survives this destructor.
    if (!mappedEntry_.empty() && ports != nullptr && ports == mappedEntry_) {
        unsetenv("ORRISDECK_PORTS");
    }
    closeMaster();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

std::string PtyPair::portEntry(int number) const {
    return "COM" + std::to_string(number) + "=" + path_;
}

void PtyPair::mapAs(int number) const {
    hideMachinePorts();
    mappedEntry_ = portEntry(number);
    setenv("ORRISDECK_PORTS", mappedEntry_.c_str(), 1);
}

int PtyPair::map() {
    const int number = nextComNumber();
    mapAs(number);
    return number;
}

void PtyPair::hideMachinePorts() {
    const std::string empty = (std::filesystem::temp_directory_path() / "orris_no_devices").string();
    std::filesystem::create_directories(empty);
    setenv("ORRISDECK_SCAN_ROOT", empty.c_str(), 1);
}

void PtyPair::send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // A short write advances done by what was written. On EAGAIN, EINTR or a zero write, the
        // loop waits up to 100 ms for room and retries.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "write to the pseudo-terminal failed: errno " << errno;
            return;
        } else {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

bool PtyPair::readSome(std::string& into, int timeoutMs) const {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) {
        // A hang-up with nothing to read returns at once: do not spin on it.
        if ((p.revents & POLLHUP) != 0 && timeoutMs > 0) {
            ::poll(nullptr, 0, timeoutMs);
        }
        return false;
    }
    // At most 4096 bytes come per call; callers loop to collect more.
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    // Zero means end of file and a negative value means an error; both count as nothing read.
    if (n <= 0) {
        return false;
    }
    into.append(buf, static_cast<size_t>(n));
    return true;
}

std::string PtyPair::receive(std::size_t count, int ms) const {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A read can overshoot count: with count 3 and 5 bytes readable, all 5 are returned.
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        readSome(out, 20);
    }
    return out;
}

std::string PtyPair::receiveFor(std::chrono::milliseconds within, int lines) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        readSome(got, 20);
        if (lines >= 0 && std::count(got.begin(), got.end(), '\n') >= lines) {
            break;
        }
    }
    return got;
}

std::string PtyPair::receiveText(const std::string& expected, std::chrono::milliseconds limit) const {
    std::string got = receive(expected.size(), static_cast<int>(limit.count()));
    // A zero timeout drains only what is already readable, so bytes that follow the expected text
    // at once still reach the comparison.
    while (readSome(got, 0)) {
    }
    return got;
}

std::string PtyPair::receiveEndingWith(const std::string& end, std::chrono::milliseconds limit) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!got.ends_with(end) && std::chrono::steady_clock::now() < until) {
        readSome(got, 20);
    }
    return got;
}

void PtyPair::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
    }
    // Setting -1 makes a second call, or the destructor after closeMaster, close nothing.
    master_ = -1;
}

} // namespace testsupport
