// A serial port over the terminal-device module: one reader thread, queues of the configured sizes.
#include "rs232_port.h"

#include "cvi/mainqueue.h"
#include "tty/terminal.h"
#include "win/openreport.h"
#include "win/systrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cvi {

namespace tty = platform::tty;

namespace {

constexpr const char* where = "RS-232";

// Checks the settings before any device is opened: a baud rate the terminal module supports,
// parity 0 to 4 (cast straight to tty::Parity later), 5 to 8 data bits, and 1 or 2 stop bits.
int checkSettings(const LineSettings& s) {
    if (!tty::isSupportedBaud(s.baudRate)) {
        return RS232_ERR_INVALID_BAUD;
    }
    if (s.parity < 0 || s.parity > 4) {
        return RS232_ERR_INVALID_PARITY;
    }
    if (s.dataBits < 5 || s.dataBits > 8) {
        return RS232_ERR_INVALID_DATA_BITS;
    }
    if (s.stopBits != 1 && s.stopBits != 2) {
        return RS232_ERR_INVALID_STOP_BITS;
    }
    return 0;
}

// The port's line on top of what the device keeps: no flow control of any kind.
void applyLineSettings(tty::LineSettings& t, const LineSettings& s) {
    t.baud = s.baudRate;
    t.dataBits = s.dataBits;
    t.parity = static_cast<tty::Parity>(s.parity);
    t.stopBits = s.stopBits;
    t.rtsCtsFlow = false;
    t.xonOutput = t.xonInput = t.xonAny = false;
}

// A write that gave back fewer bytes than it was given: the caller may count the line as sent.
void traceShortWrite(int number, int done, int count, const char* why) {
    if (!platform::sysTraceEnabled()) {
        return;
    }
    const std::string text = "ComWrt(COM" + std::to_string(number) + "): " + std::to_string(done) + " of " +
                             std::to_string(count) + " bytes queued, " + why;
    platform::sysTraceMsg(where, text.c_str());
}

// Maps an open() errno to an RS-232 code: a busy or locked device is in use, a non-terminal is not
// a serial port, and anything else cannot be opened.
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
    if (int bad = checkSettings(settings); bad != 0) {
        return bad;
    }
    // openExclusive says which step stopped it; each failing step is traced and reported before it
    // is turned into an RS-232 code.
    const tty::OpenResult opened = tty::openExclusive(devicePath);
    switch (opened.step) {
    case tty::OpenResult::Step::Done:
        break;
    case tty::OpenResult::Step::Open:
        platform::sysTrace(where, ("open(" + devicePath + ")").c_str(), opened.error);
        platform::reportOpenFailure(devicePath, opened.error);
        return openError(opened.error);
    case tty::OpenResult::Step::Terminal:
        platform::sysTrace(where, "isatty", opened.error);
        platform::reportOpenFailure(devicePath, opened.error);
        return RS232_ERR_NOT_A_SERIAL_PORT;
    case tty::OpenResult::Step::Lock:
        platform::sysTrace(where, "flock", opened.error);
        platform::reportOpenFailure(devicePath, opened.error);
        return opened.inUse() ? RS232_ERR_PORT_IN_USE : RS232_ERR_SYSTEM;
    }
    const int fd = opened.fd;
    // From here on the device is open, so every failure goes through fail, which closes it after
    // tracing and reporting.
    auto fail = [&](const char* call, int err, int code) {
        platform::sysTrace(where, call, err);
        platform::reportOpenFailure(devicePath, err);
        tty::closeDevice(fd);
        return code;
    };
    // Besides the lock, which only opens that ask for it respect.
    if (int err = tty::holdExclusive(fd); err != 0) {
        platform::sysTrace(where, "ioctl(TIOCEXCL)", err);
    }

    tty::LineSettings line;
    if (int err = tty::getLine(fd, line); err != 0) {
        return fail("tty::getLine", err, RS232_ERR_NOT_A_SERIAL_PORT);
    }
    applyLineSettings(line, settings);
    if (int err = tty::makeRaw(fd, &line); err != 0) {
        // EINVAL from makeRaw is taken as a baud rate the device refused.
        return fail("tty::makeRaw", err, err == EINVAL ? RS232_ERR_INVALID_BAUD : RS232_ERR_SYSTEM);
    }
    // A real port gets DTR and RTS; a pseudo-terminal has no lines to raise.
    if (int err = tty::setModemLines(fd, tty::kDtr | tty::kRts, true); err != 0) {
        platform::sysTrace(where, "ioctl(TIOCMBIS)", err);
    }

    // The non-blocking pipe lets other threads wake the reader out of poll: wakeReader writes a
    // byte to one end, and run drains the other.
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        return fail("pipe2", errno, RS232_ERR_SYSTEM);
    }

    std::shared_ptr<ComPort> port(new ComPort(number, fd, wake[0], wake[1], settings));
    // Line errors are only checked later if this first reading succeeds, since it is the baseline
    // each later count is compared with.
    if (auto count = tty::lineErrorCount(fd)) {
        port->lineCountersKnown_ = true;
        port->lineErrorCount_ = *count;
    }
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
        if (closed_) {
            return;
        }
        // Pending output gets at most the smaller of the time-out and one second to drain, and no
        // wait at all once the device is gone. Whatever remains is never sent, because the reader
        // returns once closed_ is set.
        auto deadline =
            std::chrono::steady_clock::now() + std::min(timeout_, std::chrono::milliseconds(1000));
        while (!out_.empty() && !gone_) {
            if (roomFreed_.wait_until(g, deadline) == std::cv_status::timeout) {
                break;
            }
        }
        closed_ = true;
        // With the callback cleared, raise posts nothing more, and a delivery already posted does
        // nothing because closed_ is set.
        callback_ = nullptr;
        dataArrived_.notify_all();
        roomFreed_.notify_all();
        wakeReader();
    }
    // The join runs after the lock is released, because the reader takes mutex_ on every cycle and
    // could otherwise never see closed_.
    if (reader_.joinable()) {
        reader_.join();
    }
    tty::releaseExclusive(fd_);
    tty::closeDevice(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void ComPort::wakeReader() {
    char c = 1;
    // A full pipe (EAGAIN) already holds a wake-up byte, so it counts as success.
    if (::write(wakeWrite_, &c, 1) < 0 && errno != EAGAIN) {
        platform::sysTrace(where, "write(wake)", errno);
    }
}

void ComPort::run() {
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_) {
                return;
            }
            // POLLOUT is asked for only while the output queue holds data, because a writable
            // terminal would otherwise make poll return at once on every cycle.
            if (gone_) {
                fds[0].fd = -1; // nothing more to read or write; wait for the close
            } else if (!out_.empty()) {
                fds[0].events |= POLLOUT;
            }
        }
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            platform::sysTrace(where, "poll", errno);
            std::lock_guard<std::mutex> g(mutex_);
            deviceGone(errno);
            continue;
        }
        if (fds[1].revents != 0) {
            // Every wake byte is drained so that the next poll blocks again; the reason for the
            // wake-up is read from the fields under the lock.
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
        }
        std::lock_guard<std::mutex> g(mutex_);
        if (closed_) {
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            readDevice(buf, sizeof buf);
        }
        if (!gone_ && (fds[0].revents & POLLOUT)) {
            writeQueued();
        }
        if (fds[0].revents & POLLNVAL) {
            deviceGone(EBADF);
        }
    }
}

void ComPort::readDevice(char* buf, size_t size) {
    // Bounded, so that a fast device cannot keep the lock from the other threads for long.
    for (int round = 0; round < 16 && !gone_; ++round) {
        // At most 16 reads of 4096 bytes (64 KiB) are made per wake-up; a read with no bytes and
        // no error ends the loop early.
        const tty::ReadResult r = tty::readSome(fd_, buf, size);
        if (r.bytes > 0) {
            received(buf, r.bytes);
        } else if (r.error != 0) {
            deviceGone(r.error);
        } else {
            break;
        }
    }
    checkLineErrors();
}

void ComPort::received(const char* data, size_t n) {
    // Room is clamped at zero. With capacity 512, 500 bytes queued and 20 arriving, 12 are kept, 8
    // are lost and LWRS_ERR is raised.
    size_t room = inCapacity_ - std::min(inCapacity_, in_.size());
    size_t kept = std::min(room, n);
    in_.insert(in_.end(), data, data + kept);
    int events = 0;
    if (kept < n) {
        events |= LWRS_ERR; // the input queue overflowed: the rest is lost
    }
    if (kept > 0 && std::memchr(data, eventChar_, kept) != nullptr) {
        events |= LWRS_RXFLAG;
    }
    // LWRS_RECEIVE is raised by every arrival while the queue holds at least notifyCount_ bytes,
    // not only by the one that crosses the threshold.
    if (in_.size() >= static_cast<size_t>(notifyCount_)) {
        events |= LWRS_RECEIVE;
    }
    if (kept > 0) {
        // Readers wait on inputChanges_ rather than on the size, because a flush followed by a
        // refill could leave the size unchanged.
        ++inputChanges_;
        dataArrived_.notify_all();
    }
    raise(events);
}

void ComPort::checkLineErrors() {
    // Without a baseline from open, line errors are never reported; any change in the count raises
    // LWRS_ERR once.
    if (!lineCountersKnown_) {
        return;
    }
    const auto count = tty::lineErrorCount(fd_);
    if (!count) {
        return;
    }
    if (*count != lineErrorCount_) {
        raise(LWRS_ERR);
    }
    lineErrorCount_ = *count;
}

void ComPort::writeQueued() {
    char buf[4096];
    // Sends at most 4096 queued bytes per call and removes only what the device took, so after a
    // partial write the rest stays at the front for the next POLLOUT.
    size_t n = std::min(out_.size(), sizeof buf);
    std::copy(out_.begin(), out_.begin() + static_cast<long>(n), buf);
    const tty::WriteResult w = tty::writeSome(fd_, buf, n);
    if (w.bytes > 0) {
        out_.erase(out_.begin(), out_.begin() + static_cast<long>(w.bytes));
        roomFreed_.notify_all();
    } else if (w.error != 0) {
        deviceGone(w.error);
    }
}

void ComPort::deviceGone(int err) {
    // Acts only the first time: the output queue is dropped, waiters are woken so they see gone_,
    // and LWRS_ERR is raised.
    if (gone_) {
        return;
    }
    platform::sysTrace(where, "device", err);
    gone_ = true;
    out_.clear();
    dataArrived_.notify_all();
    roomFreed_.notify_all();
    raise(LWRS_ERR);
}

void ComPort::raise(int events) {
    // Events outside the mask, or raised with no callback, are dropped. The rest gather in
    // pendingEvents_, and only one delivery is posted until deliver clears callbackPosted_. The
    // posted task holds a weak pointer, so it does nothing once the port is destroyed.
    events &= mask_;
    if (events == 0 || callback_ == nullptr) {
        return;
    }
    pendingEvents_ |= events;
    if (callbackPosted_) {
        return;
    }
    callbackPosted_ = true;
    postToMainThread([weak = weak_from_this()] {
        if (auto port = weak.lock()) {
            port->deliver();
        }
    });
}

void ComPort::deliver() {
    std::unique_lock<std::mutex> g(mutex_);
    callbackPosted_ = false;
    int events = pendingEvents_ & mask_;
    pendingEvents_ = 0;
    // LWRS_RECEIVE is checked again at delivery, because reads or a flush may have emptied the
    // queue below the count since it was raised.
    if ((events & LWRS_RECEIVE) && in_.size() < static_cast<size_t>(notifyCount_)) {
        events &= ~LWRS_RECEIVE;
    }
    ComCallbackPtr fn = callback_;
    void* data = callbackData_;
    bool open = !closed_;
    // The callback runs without the lock, so it may call this port's functions, which take mutex_
    // themselves.
    g.unlock();
    if (open && fn != nullptr && events != 0) {
        fn(number_, events, data);
    }
}

int ComPort::write(const char* data, int count) {
    std::unique_lock<std::mutex> g(mutex_);
    // Any write makes the driver's queue state unknown again for outQueueLength.
    driverDrained_ = false;
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    int done = 0;
    while (done < count) {
        if (closed_) {
            traceShortWrite(number_, done, count, "the port was closed");
            return done > 0 ? done : RS232_ERR_PORT_NOT_OPEN;
        }
        if (gone_) {
            traceShortWrite(number_, done, count, "the device has gone away");
            return done > 0 ? done : RS232_ERR_IO;
        }
        // Bytes go to the device directly only while nothing is queued, so they never overtake
        // queued data. A write of zero bytes with no error falls through to queueing.
        if (out_.empty()) {
            const tty::WriteResult w = tty::writeSome(fd_, data + done, static_cast<size_t>(count - done));
            if (w.bytes > 0) {
                done += static_cast<int>(w.bytes);
                continue;
            }
            if (w.error != 0) {
                deviceGone(w.error);
                continue;
            }
        }
        size_t room = outCapacity_ - std::min(outCapacity_, out_.size());
        if (room > 0) {
            size_t n = std::min(room, static_cast<size_t>(count - done));
            out_.insert(out_.end(), data + done, data + done + n);
            done += static_cast<int>(n);
            // Woken, the reader's next poll asks for POLLOUT.
            wakeReader();
            continue;
        }
        // The time-out covers the whole call, not each wait. The write gives up only if the queue
        // is still full at the deadline, and then returns the bytes already taken, if there are
        // any.
        if (roomFreed_.wait_until(g, deadline) == std::cv_status::timeout && out_.size() >= outCapacity_) {
            const std::string why =
                "the device took no more within the time-out of " + std::to_string(timeout_.count()) + " ms";
            traceShortWrite(number_, done, count, why.c_str());
            return done > 0 ? done : RS232_ERR_TIMEOUT;
        }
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
        if (closed_) {
            return RS232_ERR_PORT_NOT_OPEN;
        }
        // The terminator is looked for only among the first count bytes, and only its low byte is
        // compared. With count 10 and "ab", newline, "cd" queued and newline as terminator, 2 is
        // returned, "ab" is copied, the newline is dropped, and "cd" stays queued.
        size_t limit = std::min(in_.size(), want);
        auto at = std::find(in_.begin(), in_.begin() + static_cast<long>(limit), term);
        if (at != in_.begin() + static_cast<long>(limit)) {
            return take(static_cast<size_t>(at - in_.begin()), 1);
        }
        if (in_.size() >= want) {
            return take(want, 0);
        }
        unsigned long seen = inputChanges_;
        bool changed =
            dataArrived_.wait_until(g, deadline, [&] { return closed_ || gone_ || inputChanges_ != seen; });
        if (closed_) {
            return RS232_ERR_PORT_NOT_OPEN;
        }
        if (inputChanges_ != seen) {
            continue;
        }
        // At the deadline, whatever is queued is returned, even short of count and without a
        // terminator. An empty queue gives RS232_ERR_IO if the device is gone (the only way
        // changed can be true here), and RS232_ERR_TIMEOUT otherwise.
        if (!in_.empty()) {
            return take(in_.size(), 0);
        }
        return gone_ || changed ? RS232_ERR_IO : RS232_ERR_TIMEOUT;
    }
}

int ComPort::inQueueLength() {
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<int>(in_.size());
}

int ComPort::outQueueLength() {
    std::lock_guard<std::mutex> g(mutex_);
    // driverDrained_ saves the system call while nothing has been written since the driver was
    // last seen empty; a gone device counts nothing in the driver.
    if (out_.empty() && driverDrained_) {
        return 0;
    }
    const int inDriver = gone_ ? 0 : tty::pendingOutput(fd_).value_or(0);
    driverDrained_ = out_.empty() && inDriver == 0;
    return static_cast<int>(out_.size()) + inDriver;
}

int ComPort::flushIn() {
    std::lock_guard<std::mutex> g(mutex_);
    // A gone device is not touched, but the local queue is still cleared and the call gives
    // RS232_ERR_IO.
    if (int err = gone_ ? 0 : tty::discardInput(fd_); err != 0) {
        platform::sysTrace(where, "tcflush(TCIFLUSH)", err);
    }
    in_.clear();
    // Bumping inputChanges_ makes a waiting readTerm look at the queue again; receive events
    // already pending are dropped along with the data.
    ++inputChanges_;
    pendingEvents_ &= ~(LWRS_RXFLAG | LWRS_RECEIVE);
    return gone_ ? RS232_ERR_IO : 0;
}

int ComPort::flushOut() {
    std::lock_guard<std::mutex> g(mutex_);
    if (int err = gone_ ? 0 : tty::discardOutput(fd_); err != 0) {
        platform::sysTrace(where, "tcflush(TCOFLUSH)", err);
    }
    out_.clear();
    roomFreed_.notify_all();
    return 0;
}

int ComPort::setXMode(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    if (int err = tty::setXonXoff(fd_, on); err != 0) {
        platform::sysTrace(where, "tty::setXonXoff", err);
        return gone_ ? RS232_ERR_IO : RS232_ERR_SYSTEM;
    }
    return 0;
}

int ComPort::setTimeout(double seconds) {
    // The negated test also rejects NaN. Seconds are rounded to the nearest millisecond, so 2.5
    // becomes 2500 ms. Calls already waiting keep the deadline they started with.
    if (!(seconds >= 0.0) || seconds > 1e6) {
        return RS232_ERR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> g(mutex_);
    timeout_ = std::chrono::milliseconds(static_cast<long>(seconds * 1000.0 + 0.5));
    return 0;
}

int ComPort::installCallback(int mask, int notifyCount, int eventChar, ComCallbackPtr fn, void* data) {
    constexpr int known = LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE;
    std::lock_guard<std::mutex> g(mutex_);
    // A mask of 0 turns the callback off and skips every other check. Otherwise, when LWRS_RECEIVE
    // is asked for, notifyCount must lie between 1 and the input queue size, because the queue
    // never holds more than that.
    if (mask != 0 &&
        (fn == nullptr || (mask & ~known) != 0 || eventChar < 0 || eventChar > 255 ||
         ((mask & LWRS_RECEIVE) && (notifyCount < 1 || static_cast<size_t>(notifyCount) > inCapacity_)))) {
        return RS232_ERR_INVALID_PARAMETER;
    }
    mask_ = mask;
    callback_ = mask != 0 ? fn : nullptr;
    callbackData_ = data;
    notifyCount_ = notifyCount < 1 ? 1 : notifyCount;
    eventChar_ = eventChar;
    // Events raised under the previous settings are discarded.
    pendingEvents_ = 0;
    return 0;
}

} // namespace cvi
