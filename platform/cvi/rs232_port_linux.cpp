// A serial port on termios: raw mode, one reader thread, queues of the configured sizes.
#include "rs232_port.h"

#include "cvi/mainqueue.h"
#include "win/openreport.h"
#include "win/systrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cvi {

namespace {

constexpr const char* where = "RS-232";

bool speedFor(long baud, speed_t& out) {
    static const struct {
        long baud;
        speed_t speed;
    } table[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                 {150, B150},         {200, B200},         {300, B300},         {600, B600},
                 {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                 {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                 {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                 {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                 {3500000, B3500000}, {4000000, B4000000}};
    for (const auto& e : table)
        if (e.baud == baud) {
            out = e.speed;
            return true;
        }
    return false;
}

int checkSettings(const LineSettings& s, speed_t& speed) {
    if (!speedFor(s.baudRate, speed))
        return RS232_ERR_INVALID_BAUD;
    if (s.parity < 0 || s.parity > 4)
        return RS232_ERR_INVALID_PARITY;
    if (s.dataBits < 5 || s.dataBits > 8)
        return RS232_ERR_INVALID_DATA_BITS;
    if (s.stopBits != 1 && s.stopBits != 2)
        return RS232_ERR_INVALID_STOP_BITS;
    return 0;
}

void applyLineSettings(termios& t, const LineSettings& s, speed_t speed) {
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.dataBits - 5];
    switch (s.parity) {
    case 1: // odd
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2: // even
        t.c_cflag |= PARENB;
        break;
    case 3: // mark
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4: // space
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 1 a read of a silent device gives EAGAIN, so that 0 always means a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
}

// Framing, parity, overrun and break counts of a real UART; false where the driver keeps none
// (pseudo-terminals, many USB adapters).
bool lineErrorCount(int fd, unsigned long& count) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return false;
    count = static_cast<unsigned long>(ic.frame) + ic.parity + ic.overrun + ic.buf_overrun + ic.brk;
    return true;
}

int openError(int err) {
    switch (err) {
    case EBUSY:
    case EWOULDBLOCK:
        return RS232_ERR_PORT_IN_USE;
    case ENOTTY:
        return RS232_ERR_NOT_A_SERIAL_PORT;
    default:
        return RS232_ERR_CANNOT_OPEN;
    }
}

} // namespace

int ComPort::open(int number, const std::string& devicePath, const LineSettings& settings,
                  std::shared_ptr<ComPort>& out) {
    speed_t speed = 0;
    if (int bad = checkSettings(settings, speed); bad != 0)
        return bad;
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        platform::sysTrace(where, ("open(" + devicePath + ")").c_str(), err);
        platform::reportOpenFailure(devicePath, err);
        return openError(err);
    }
    auto fail = [&](const char* call, int code) {
        const int err = errno;
        platform::sysTrace(where, call, err);
        platform::reportOpenFailure(devicePath, err);
        ::close(fd);
        return code;
    };
    if (!::isatty(fd))
        return fail("isatty", RS232_ERR_NOT_A_SERIAL_PORT);
    // The lock keeps out every other open that asks for it, also one by a privileged program, which
    // TIOCEXCL alone does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail("flock", errno == EWOULDBLOCK ? RS232_ERR_PORT_IN_USE : RS232_ERR_SYSTEM);
    if (::ioctl(fd, TIOCEXCL) != 0)
        platform::sysTrace(where, "ioctl(TIOCEXCL)", errno);

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail("tcgetattr", RS232_ERR_NOT_A_SERIAL_PORT);
    applyLineSettings(t, settings, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail("tcsetattr", errno == EINVAL ? RS232_ERR_INVALID_BAUD : RS232_ERR_SYSTEM);
    // Pseudo-terminals have no modem lines and refuse this; a real port gets DTR and RTS.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        platform::sysTrace(where, "ioctl(TIOCMBIS)", errno);

    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
        return fail("pipe2", RS232_ERR_SYSTEM);

    std::shared_ptr<ComPort> port(new ComPort(number, fd, wake[0], wake[1], settings));
    port->lineCountersKnown_ = lineErrorCount(fd, port->lineErrorCount_);
    port->reader_ = std::thread([p = port.get()] { p->run(); });
    out = std::move(port);
    return 0;
}

ComPort::ComPort(int number, int fd, int wakeRead, int wakeWrite, const LineSettings& settings)
    : number_(number), fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite),
      inCapacity_(static_cast<size_t>(settings.inputQueueSize)),
      outCapacity_(static_cast<size_t>(settings.outputQueueSize)),
      timeout_(static_cast<long>(RS232_DEFAULT_TIMEOUT * 1000)) {}

ComPort::~ComPort() {
    close();
}

void ComPort::close() {
    {
        std::unique_lock<std::mutex> g(mutex_);
        if (closed_)
            return;
        auto deadline =
            std::chrono::steady_clock::now() + std::min(timeout_, std::chrono::milliseconds(1000));
        while (!out_.empty() && !gone_)
            if (roomFreed_.wait_until(g, deadline) == std::cv_status::timeout)
                break;
        closed_ = true;
        callback_ = nullptr;
        dataArrived_.notify_all();
        roomFreed_.notify_all();
        wakeReader();
    }
    if (reader_.joinable())
        reader_.join();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void ComPort::wakeReader() {
    char c = 1;
    if (::write(wakeWrite_, &c, 1) < 0 && errno != EAGAIN)
        platform::sysTrace(where, "write(wake)", errno);
}

void ComPort::run() {
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_)
                return;
            if (gone_)
                fds[0].fd = -1; // nothing more to read or write; wait for the close
            else if (!out_.empty())
                fds[0].events |= POLLOUT;
        }
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            platform::sysTrace(where, "poll", errno);
            std::lock_guard<std::mutex> g(mutex_);
            deviceGone(errno);
            continue;
        }
        if (fds[1].revents != 0)
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
        std::lock_guard<std::mutex> g(mutex_);
        if (closed_)
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            readDevice(buf, sizeof buf);
        if (!gone_ && (fds[0].revents & POLLOUT))
            writeQueued();
        if (fds[0].revents & POLLNVAL)
            deviceGone(EBADF);
    }
}

void ComPort::readDevice(char* buf, size_t size) {
    // Bounded, so that a fast device cannot keep the lock from the other threads for long.
    for (int round = 0; round < 16 && !gone_; ++round) {
        ssize_t n = ::read(fd_, buf, size);
        if (n > 0) {
            received(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        deviceGone(n == 0 ? EIO : errno); // 0: hung up
    }
    checkLineErrors();
}

void ComPort::received(const char* data, size_t n) {
    size_t room = inCapacity_ - std::min(inCapacity_, in_.size());
    size_t kept = std::min(room, n);
    in_.insert(in_.end(), data, data + kept);
    int events = 0;
    if (kept < n)
        events |= LWRS_ERR; // the input queue overflowed: the rest is lost
    if (kept > 0 && std::memchr(data, eventChar_, kept) != nullptr)
        events |= LWRS_RXFLAG;
    if (in_.size() >= static_cast<size_t>(notifyCount_))
        events |= LWRS_RECEIVE;
    if (kept > 0) {
        ++inputChanges_;
        dataArrived_.notify_all();
    }
    raise(events);
}

void ComPort::checkLineErrors() {
    unsigned long count = 0;
    if (!lineCountersKnown_ || !lineErrorCount(fd_, count))
        return;
    if (count != lineErrorCount_)
        raise(LWRS_ERR);
    lineErrorCount_ = count;
}

void ComPort::writeQueued() {
    char buf[4096];
    size_t n = std::min(out_.size(), sizeof buf);
    std::copy(out_.begin(), out_.begin() + static_cast<long>(n), buf);
    ssize_t w = ::write(fd_, buf, n);
    if (w > 0) {
        out_.erase(out_.begin(), out_.begin() + w);
        roomFreed_.notify_all();
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        deviceGone(errno);
    }
}

void ComPort::deviceGone(int err) {
    if (gone_)
        return;
    platform::sysTrace(where, "device", err);
    gone_ = true;
    out_.clear();
    dataArrived_.notify_all();
    roomFreed_.notify_all();
    raise(LWRS_ERR);
}

void ComPort::raise(int events) {
    events &= mask_;
    if (events == 0 || callback_ == nullptr)
        return;
    pendingEvents_ |= events;
    if (callbackPosted_)
        return;
    callbackPosted_ = true;
    postToMainThread([weak = weak_from_this()] {
        if (auto port = weak.lock())
            port->deliver();
    });
}

void ComPort::deliver() {
    std::unique_lock<std::mutex> g(mutex_);
    callbackPosted_ = false;
    int events = pendingEvents_ & mask_;
    pendingEvents_ = 0;
    if ((events & LWRS_RECEIVE) && in_.size() < static_cast<size_t>(notifyCount_))
        events &= ~LWRS_RECEIVE;
    ComCallbackPtr fn = callback_;
    void* data = callbackData_;
    bool open = !closed_;
    g.unlock();
    if (open && fn != nullptr && events != 0)
        fn(number_, events, data);
}

int ComPort::write(const char* data, int count) {
    std::unique_lock<std::mutex> g(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    int done = 0;
    while (done < count) {
        if (closed_)
            return done > 0 ? done : RS232_ERR_PORT_NOT_OPEN;
        if (gone_)
            return done > 0 ? done : RS232_ERR_IO;
        if (out_.empty()) {
            ssize_t w = ::write(fd_, data + done, static_cast<size_t>(count - done));
            if (w > 0) {
                done += static_cast<int>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                deviceGone(errno);
                continue;
            }
        }
        size_t room = outCapacity_ - std::min(outCapacity_, out_.size());
        if (room > 0) {
            size_t n = std::min(room, static_cast<size_t>(count - done));
            out_.insert(out_.end(), data + done, data + done + n);
            done += static_cast<int>(n);
            wakeReader();
            continue;
        }
        if (roomFreed_.wait_until(g, deadline) == std::cv_status::timeout && out_.size() >= outCapacity_)
            return done > 0 ? done : RS232_ERR_TIMEOUT;
    }
    return done;
}

int ComPort::readTerm(char* buffer, int count, int terminator) {
    std::unique_lock<std::mutex> g(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    const char term = static_cast<char>(terminator & 0xFF);
    auto take = [&](size_t n, size_t drop) {
        std::copy(in_.begin(), in_.begin() + static_cast<long>(n), buffer);
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(n + drop));
        return static_cast<int>(n);
    };
    const size_t want = static_cast<size_t>(count);
    for (;;) {
        if (closed_)
            return RS232_ERR_PORT_NOT_OPEN;
        size_t limit = std::min(in_.size(), want);
        auto at = std::find(in_.begin(), in_.begin() + static_cast<long>(limit), term);
        if (at != in_.begin() + static_cast<long>(limit))
            return take(static_cast<size_t>(at - in_.begin()), 1);
        if (in_.size() >= want)
            return take(want, 0);
        unsigned long seen = inputChanges_;
        bool changed =
            dataArrived_.wait_until(g, deadline, [&] { return closed_ || gone_ || inputChanges_ != seen; });
        if (closed_)
            return RS232_ERR_PORT_NOT_OPEN;
        if (inputChanges_ != seen)
            continue;
        if (!in_.empty())
            return take(in_.size(), 0);
        return gone_ || changed ? RS232_ERR_IO : RS232_ERR_TIMEOUT;
    }
}

int ComPort::inQueueLength() {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int>(in_.size());
}

int ComPort::outQueueLength() {
    std::lock_guard<std::mutex> g(mutex_);
    int inDriver = 0;
    if (gone_ || ::ioctl(fd_, TIOCOUTQ, &inDriver) != 0)
        inDriver = 0;
    return static_cast<int>(out_.size()) + inDriver;
}

int ComPort::flushIn() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!gone_ && ::tcflush(fd_, TCIFLUSH) != 0)
        platform::sysTrace(where, "tcflush(TCIFLUSH)", errno);
    in_.clear();
    ++inputChanges_;
    pendingEvents_ &= ~(LWRS_RXFLAG | LWRS_RECEIVE);
    return gone_ ? RS232_ERR_IO : 0;
}

int ComPort::flushOut() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!gone_ && ::tcflush(fd_, TCOFLUSH) != 0)
        platform::sysTrace(where, "tcflush(TCOFLUSH)", errno);
    out_.clear();
    roomFreed_.notify_all();
    return 0;
}

int ComPort::setXMode(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return gone_ ? RS232_ERR_IO : RS232_ERR_SYSTEM;
    if (on) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    } else {
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    }
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        platform::sysTrace(where, "tcsetattr", errno);
        return gone_ ? RS232_ERR_IO : RS232_ERR_SYSTEM;
    }
    return 0;
}

int ComPort::setTimeout(double seconds) {
    if (!(seconds >= 0.0) || seconds > 1e6)
        return RS232_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(mutex_);
    timeout_ = std::chrono::milliseconds(static_cast<long>(seconds * 1000.0 + 0.5));
    return 0;
}

int ComPort::installCallback(int mask, int notifyCount, int eventChar, ComCallbackPtr fn, void* data) {
    constexpr int known = LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE;
    std::lock_guard<std::mutex> g(mutex_);
    if (mask != 0 &&
        (fn == nullptr || (mask & ~known) != 0 || eventChar < 0 || eventChar > 255 ||
         ((mask & LWRS_RECEIVE) && (notifyCount < 1 || static_cast<size_t>(notifyCount) > inCapacity_))))
        return RS232_ERR_INVALID_PARAMETER;
    mask_ = mask;
    callback_ = mask != 0 ? fn : nullptr;
    callbackData_ = data;
    notifyCount_ = notifyCount < 1 ? 1 : notifyCount;
    eventChar_ = eventChar;
    pendingEvents_ = 0;
    return 0;
}

} // namespace cvi
