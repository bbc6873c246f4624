// Terminal devices on Linux: termios, the serial ioctls and flock.
#include "tty/terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::tty {

namespace {

// Pairs a speed in bits per second with the termios code for it; kBauds is the one table both
// directions of the lookup search.
struct BaudEntry {
    long baud;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Linear search by speed; nullopt for any speed not in kBauds, e.g. 14400 or 0.
std::optional<speed_t> speedCode(long baud) {
    for (const auto& b : kBauds) {
        if (b.baud == baud) {
            return b.code;
        }
    }
    return std::nullopt;
}

// Reverse lookup of a termios code; 0 for a code outside the table, which getLine reports as an
// unknown speed.
long speedBaud(speed_t code) {
    for (const auto& b : kBauds) {
        if (b.code == code) {
            return b.baud;
        }
    }
    return 0;
}

// Sets what LineSettings describes and leaves every other flag as it is.
void applyLine(termios& t, const LineSettings& s, speed_t speed) {
    // Indexed by dataBits - 5, so 8 data bits picks CS8; settingsSpeed has already kept dataBits
    // within 5 to 8, so the index stays in 0 to 3.
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Every bit this function owns is cleared first, so applying the same settings twice gives the
    // same flags and a switch from odd to none leaves no PARODD behind.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= sizes[s.dataBits - 5];
    switch (s.parity) {
    case Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        t.c_cflag |= PARENB;
        break;
    // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), its absence always 0
    // (space); getLine reads the pair back the same way.
    case Parity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    case Parity::None:
        break;
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    if (s.rtsCtsFlow) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
    if (s.parityCheck) {
        t.c_iflag |= INPCK;
    }
    if (s.xonOutput) {
        t.c_iflag |= IXON;
    }
    if (s.xonInput) {
        t.c_iflag |= IXOFF;
    }
    if (s.xonAny) {
        t.c_iflag |= IXANY;
    }
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;
    // A baud of 0 leaves both speeds as the driver has them; speed is then not read.
    if (s.baud != 0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
}

// The speed code for settings (kept when baud is 0): false for settings out of range.
bool settingsSpeed(const LineSettings& s, speed_t& speed) {
    // Checked before any termios call, so a bad request returns EINVAL without changing the
    // device.
    if (s.dataBits < 5 || s.dataBits > 8) {
        return false;
    }
    // speed stays at the caller's 0 here, which applyLine ignores because it tests s.baud, not
    // speed.
    if (s.baud == 0) {
        return true;
    }
    auto code = speedCode(s.baud);
    if (!code) {
        return false;
    }
    speed = *code;
    return true;
}

// The errno of a call that failed: never 0, so that a failure never reads as success.
int lastError() {
    // A failed call that left errno at 0 would read as success to callers testing for 0, so it
    // becomes EIO.
    return errno != 0 ? errno : EIO;
}

int change(int fd, termios& t) {
    // TCSANOW applies the change at once, without waiting for queued output to be sent.
    return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : lastError();
}

// Pseudo-terminals have no modem lines; the kernel says so with one of these.
bool noModemLines(int err) {
    // Used only by setModemLines; modemLines turns every failure into nullopt.
    return err == ENOTTY || err == EINVAL;
}

} // namespace

bool isSupportedBaud(long baud) {
    return speedCode(baud).has_value();
}

bool OpenResult::inUse() const {
    // flock with LOCK_NB fails with EWOULDBLOCK when another descriptor holds the lock; any other
    // lock error is not "in use".
    return step == Step::Lock && error == EWOULDBLOCK;
}

OpenResult openExclusive(const std::string& path) {
    OpenResult r;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.step = OpenResult::Step::Open;
        r.error = lastError();
        return r;
    }
    // lastError runs before close, so the errno of the failed step is kept and not replaced by
    // close's.
    auto fail = [&](OpenResult::Step step) {
        r.step = step;
        r.error = lastError();
        ::close(fd);
        return r;
    };
    // isatty leaves errno at ENOTTY for a regular file, which becomes the Terminal step's error.
    if (!::isatty(fd)) {
        return fail(OpenResult::Step::Terminal);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(OpenResult::Step::Lock);
    }
    r.fd = fd;
    return r;
}

int holdExclusive(int fd) {
    return ::ioctl(fd, TIOCEXCL) == 0 ? 0 : lastError();
}

void releaseExclusive(int fd) {
    ::ioctl(fd, TIOCNXCL);
}

void closeDevice(int fd) {
    ::close(fd);
}

int makeRaw(int fd, const LineSettings* settings) {
    speed_t speed = 0;
    if (settings != nullptr && !settingsSpeed(*settings, speed)) {
        return EINVAL;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return lastError();
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD turns the receiver on; VMIN 1 with VTIME 0
    // means a read with data gives at least one byte, and the non-blocking descriptor turns an
    // empty queue into EAGAIN.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Applied after cfmakeraw, so the caller's data bits and parity replace the raw 8N1.
    if (settings != nullptr) {
        applyLine(t, *settings, speed);
    }
    return change(fd, t);
}

int getLine(int fd, LineSettings& out) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return lastError();
    }
    // Reset first so that fields getLine does not read (none here beyond the struct) never carry
    // the caller's old values.
    out = LineSettings{};
    out.baud = speedBaud(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        out.dataBits = 5;
        break;
    case CS6:
        out.dataBits = 6;
        break;
    case CS7:
        out.dataBits = 7;
        break;
    // CS8 and any unexpected size both read as 8.
    default:
        out.dataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB)) {
        out.parity = Parity::None;
    } else if (t.c_cflag & CMSPAR) {
        out.parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    } else {
        out.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    }
    out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    out.rtsCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    out.parityCheck = (t.c_iflag & INPCK) != 0;
    out.xonOutput = (t.c_iflag & IXON) != 0;
    out.xonInput = (t.c_iflag & IXOFF) != 0;
    out.xonAny = (t.c_iflag & IXANY) != 0;
    out.xonChar = t.c_cc[VSTART];
    out.xoffChar = t.c_cc[VSTOP];
    return 0;
}

int setLine(int fd, const LineSettings& settings) {
    speed_t speed = 0;
    if (!settingsSpeed(settings, speed)) {
        return EINVAL;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return lastError();
    }
    applyLine(t, settings, speed);
    return change(fd, t);
}

int setXonXoff(int fd, bool on) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return lastError();
    }
    if (on) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    } else {
        // Turning off also clears IXANY, which turning on leaves as it was.
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    }
    return change(fd, t);
}

int setModemLines(int fd, unsigned lines, bool on) {
    int bits = ((lines & kDtr) ? TIOCM_DTR : 0) | ((lines & kRts) ? TIOCM_RTS : 0);
    // TIOCMBIS raises and TIOCMBIC lowers only the bits given; a lines value of 0 passes an empty
    // mask.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
        return 0;
    }
    const int err = lastError();
    return noModemLines(err) ? 0 : err;
}

std::optional<unsigned> modemLines(int fd) {
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0) {
        return std::nullopt;
    }
    return ((bits & TIOCM_DTR) ? kDtr : 0u) | ((bits & TIOCM_RTS) ? kRts : 0u);
}

std::optional<int> pendingOutput(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
        return std::nullopt;
    }
    return queued;
}

int discardInput(int fd) {
    return ::tcflush(fd, TCIFLUSH) == 0 ? 0 : lastError();
}

int discardOutput(int fd) {
    return ::tcflush(fd, TCOFLUSH) == 0 ? 0 : lastError();
}

std::optional<unsigned long> lineErrorCount(int fd) {
    serial_icounter_struct ic{};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) {
        return std::nullopt;
    }
    // The first field is widened before the additions, so the sum is taken in unsigned long; e.g.
    // 3 framing and 2 overrun errors give 5.
    return static_cast<unsigned long>(ic.frame) + ic.parity + ic.overrun + ic.buf_overrun + ic.brk;
}

ReadResult readSome(int fd, void* buffer, std::size_t size) {
    ReadResult r;
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    // A read that returns EAGAIN falls through every branch and leaves bytes 0 and error 0, the
    // "empty now" result.
    if (n > 0) {
        r.bytes = static_cast<std::size_t>(n);
    } else if (n == 0) {
        // Raw mode reads at least one byte (VMIN 1): end of file is a hang-up.
        r.hungUp = true;
        // EIO is set alongside hungUp so that callers checking only error still see a failure.
        r.error = EIO;
    } else if (errno != EAGAIN) {
        r.error = lastError();
    }
    return r;
}

WriteResult writeSome(int fd, const void* data, std::size_t size) {
    WriteResult r;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    // A write of 0 bytes or EAGAIN leaves bytes 0 and error 0, meaning the driver has no room yet.
    if (n > 0) {
        r.bytes = static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN) {
        r.error = lastError();
    }
    return r;
}

} // namespace platform::tty
