// Opening comm files, their line settings and the Windows calls on them.
#include "comm_file_linux.h"

#include "win/openreport.h"
#include "win/portmap.h"
#include "win/systrace.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct BaudEntry {
    DWORD rate;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {110, B110},         {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speedCode(DWORD rate) {
    for (const auto& b : kBauds)
        if (b.rate == rate)
            return b.code;
    return std::nullopt;
}

DWORD speedRate(speed_t code) {
    for (const auto& b : kBauds)
        if (b.code == code)
            return b.rate;
    return 0;
}

// Sets or clears one modem line. Pseudo-terminals have none (ENOTTY, EINVAL): ignored there.
bool setModemLine(int fd, int line, bool on) {
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    if (errno == ENOTTY || errno == EINVAL)
        return true;
    sysTrace("SetCommState", "ioctl(TIOCMBIS/TIOCMBIC)", errno);
    return false;
}

} // namespace

CommFile::CommFile(int fd, int wakeFd, int epollFd, bool overlapped)
    : fd_(fd), wakeFd_(wakeFd), epollFd_(epollFd), overlapped_(overlapped) {}

std::shared_ptr<CommFile> CommFile::open(const std::string& path, bool overlapped, bool sayWhy,
                                         DWORD* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        *error = winErrorFromErrno(err);
        sysTrace("CreateFileW", ("open " + path).c_str(), err);
        if (sayWhy)
            reportOpenFailure(path, err);
        return nullptr;
    }
    auto fail = [&](DWORD code, int err) -> std::shared_ptr<CommFile> {
        ::close(fd);
        *error = code;
        if (sayWhy)
            reportOpenFailure(path, err);
        return nullptr;
    };
    if (!isatty(fd))
        return fail(ERROR_FILE_NOT_FOUND, ENOTTY);
    // Exclusive use: the lock is on the device, so it holds against every other handle and every
    // program that locks its ports the same way.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return fail(err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : winErrorFromErrno(err), err);
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return fail(winErrorFromErrno(errno), errno);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // One byte minimum with a non-blocking descriptor: an empty queue reads as EAGAIN and only a
    // hung-up port reads as end of file.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(winErrorFromErrno(errno), errno);
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return fail(winErrorFromErrno(errno), errno);
    int epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wakeEv{};
    wakeEv.events = EPOLLIN;
    wakeEv.data.fd = wakeFd;
    epoll_event portEv{};
    portEv.events = EPOLLONESHOT; // not armed until an operation waits
    portEv.data.fd = fd;
    if (epollFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wakeEv) != 0 ||
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &portEv) != 0) {
        const int err = errno;
        if (epollFd >= 0)
            ::close(epollFd);
        ::close(wakeFd);
        return fail(winErrorFromErrno(err), err);
    }
    std::shared_ptr<CommFile> file(new CommFile(fd, wakeFd, epollFd, overlapped));
    try {
        // The thread holds the bare object: it is joined before the object goes.
        file->io_ = std::thread([raw = file.get()] { raw->run(); });
    } catch (const std::system_error&) {
        file.reset();
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return file;
}

CommFile::~CommFile() {
    stopIoThread();
    ::close(epollFd_);
    ::close(wakeFd_);
    ::close(fd_);
}

void CommFile::closed() {
    stopIoThread();
}

BOOL CommFile::getState(LPDCB dcb) {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        SetLastError(winErrorFromErrno(errno));
        return FALSE;
    }
    const DWORD length = dcb->DCBlength;
    *dcb = DCB{};
    dcb->DCBlength = length;
    dcb->BaudRate = speedRate(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        dcb->ByteSize = 5;
        break;
    case CS6:
        dcb->ByteSize = 6;
        break;
    case CS7:
        dcb->ByteSize = 7;
        break;
    default:
        dcb->ByteSize = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB))
        dcb->Parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        dcb->Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb->Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    if (tio.c_cflag & CSTOPB)
        dcb->StopBits = dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    else
        dcb->StopBits = ONESTOPBIT;
    dcb->fBinary = 1;
    dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    std::lock_guard<std::mutex> g(lock_);
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        dcb->fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb->fRtsControl = (tio.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE
                           : (lines & TIOCM_RTS)   ? RTS_CONTROL_ENABLE
                                                   : RTS_CONTROL_DISABLE;
    } else {
        dcb->fDtrControl = dtrControl_;
        dcb->fRtsControl = (tio.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : rtsControl_;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CommFile::setState(const DCB& dcb) {
    auto speed = speedCode(dcb.BaudRate);
    const bool sizeOk = dcb.ByteSize >= 5 && dcb.ByteSize <= 8;
    const bool stopOk = dcb.StopBits == ONESTOPBIT || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize == 5) ||
                        (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize != 5);
    if (!speed || !sizeOk || !stopOk || dcb.Parity > SPACEPARITY || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
        dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) {
        SetLastError(winErrorFromErrno(errno));
        return FALSE;
    }
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | sizes[dcb.ByteSize - 5];
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (dcb.Parity) {
    case ODDPARITY:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        tio.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (dcb.StopBits != ONESTOPBIT)
        tio.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (dcb.fParity)
        tio.c_iflag |= INPCK;
    if (dcb.fOutX)
        tio.c_iflag |= IXON;
    if (dcb.fInX)
        tio.c_iflag |= IXOFF;
    if (dcb.XonChar != 0)
        tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    if (dcb.XoffChar != 0)
        tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        SetLastError(winErrorFromErrno(errno));
        return FALSE;
    }
    std::lock_guard<std::mutex> g(lock_);
    bool linesOk = setModemLine(fd_, TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        linesOk = setModemLine(fd_, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE) && linesOk;
    if (!linesOk) {
        SetLastError(winErrorFromErrno(errno));
        return FALSE;
    }
    dtrControl_ = dcb.fDtrControl;
    rtsControl_ = dcb.fRtsControl;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

COMMTIMEOUTS CommFile::timeouts() {
    std::lock_guard<std::mutex> g(lock_);
    return timeouts_;
}

BOOL CommFile::setTimeouts(const COMMTIMEOUTS& t) {
    if (t.ReadIntervalTimeout != MAXDWORD || t.ReadTotalTimeoutMultiplier != 0 ||
        t.ReadTotalTimeoutConstant != 0 || t.WriteTotalTimeoutMultiplier != 0 ||
        t.WriteTotalTimeoutConstant != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(lock_);
    timeouts_ = t;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace platform

using namespace platform;

namespace {

// The device path for a Windows port name, or nullopt when it names no port.
std::optional<std::string> devicePathFor(LPCWSTR name) {
    std::string n;
    for (const WCHAR* p = name; *p; ++p) {
        if (*p >= 0x80)
            return std::nullopt;
        n.push_back(static_cast<char>(*p));
    }
    const bool deviceForm = n.rfind("\\\\.\\", 0) == 0;
    const std::string bare = deviceForm ? n.substr(4) : n;
    if (bare.rfind("/dev/", 0) == 0)
        return bare;
    // Without the device prefix only COM1 to COM9 are device names.
    if (!deviceForm && !(bare.size() == 4 && bare[3] >= '1' && bare[3] <= '9'))
        return std::nullopt;
    return devicePathForName(bare);
}

std::shared_ptr<CommFile> commFile(HANDLE h) {
    auto f = findKernelObjectAs<CommFile>(h);
    if (!f)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

} // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags,
                   HANDLE) {
    if (name == nullptr || creation != OPEN_EXISTING || (access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
        SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        if (name != nullptr && creation != OPEN_EXISTING)
            SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto path = devicePathFor(name);
    if (!path) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Callers retry a name that fails in its device form: a device that this thread has just
    // failed to open is not reported a second time for that retry.
    thread_local std::string lastFailed;
    const bool retry = std::u16string_view(name).rfind(u"\\\\.\\", 0) == 0 && *path == lastFailed;
    DWORD error = ERROR_SUCCESS;
    auto file = CommFile::open(*path, (flags & FILE_FLAG_OVERLAPPED) != 0, !retry, &error);
    if (!file) {
        lastFailed = *path;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    lastFailed.clear();
    HANDLE h = addKernelObject(file);
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    auto f = commFile(file);
    return f ? f->read(buffer, toRead, read, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    auto f = commFile(file);
    return f ? f->write(buffer, toWrite, written, overlapped) : FALSE;
}

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (overlapped == nullptr || overlapped->hEvent == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::atomic_ref<std::uintptr_t> internal(overlapped->Internal);
    std::uintptr_t status = internal.load(std::memory_order_acquire);
    if (status == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        while ((status = internal.load(std::memory_order_acquire)) == STATUS_PENDING)
            if (WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED)
                return FALSE;
    }
    if (transferred != nullptr)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CancelIo(HANDLE file) {
    auto f = commFile(file);
    return f ? f->cancel() : FALSE;
}

BOOL SetCommMask(HANDLE file, DWORD mask) {
    auto f = commFile(file);
    return f ? f->setMask(mask) : FALSE;
}

BOOL GetCommMask(HANDLE file, LPDWORD mask) {
    auto f = commFile(file);
    if (!f || mask == nullptr)
        return FALSE;
    *mask = f->mask();
    return TRUE;
}

BOOL WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped) {
    auto f = commFile(file);
    return f ? f->waitEvent(eventMask, overlapped) : FALSE;
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat) {
    auto f = commFile(file);
    if (!f)
        return FALSE;
    if (errors != nullptr)
        *errors = 0;
    COMSTAT own{};
    return f->status(stat != nullptr ? stat : &own);
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    auto f = commFile(file);
    if (!f || dcb == nullptr) {
        if (f)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return f->getState(dcb);
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    auto f = commFile(file);
    if (!f || dcb == nullptr) {
        if (f)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return f->setState(*dcb);
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    auto f = commFile(file);
    if (!f || timeouts == nullptr)
        return FALSE;
    *timeouts = f->timeouts();
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    auto f = commFile(file);
    if (!f || timeouts == nullptr) {
        if (f)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return f->setTimeouts(*timeouts);
}
