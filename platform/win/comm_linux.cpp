// Opening comm files, their line settings and the Windows calls on them.
#include "comm_file_linux.h"

#include "tty/terminal.h"
#include "win/openreport.h"
#include "win/portmap.h"
#include "win/systrace.h"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// getState and setState convert parity between a DCB and the terminal module with a bare cast, so
// the two numberings must agree; this check stops the build if they do not.
static_assert(static_cast<BYTE>(tty::Parity::Space) == SPACEPARITY &&
                  static_cast<BYTE>(tty::Parity::Odd) == ODDPARITY,
              "the parity numbers of a DCB are the terminal module's");

// Sets or clears one modem line; the port's own error code, or 0 (also where the port has none).
int setModemLine(int fd, unsigned line, bool on) {
    const int err = tty::setModemLines(fd, line, on);
    if (err != 0) {
        sysTrace("SetCommState", "ioctl(TIOCMBIS/TIOCMBIC)", err);
    }
    return err;
}

} // namespace

// Private: only open builds the object, once the device, the eventfd and the epoll set are all
// ready, and the object closes all three in its destructor.
CommFile::CommFile(int fd, int wakeFd, int epollFd, bool overlapped)
    : fd_(fd), wakeFd_(wakeFd), epollFd_(epollFd), overlapped_(overlapped) {}

std::shared_ptr<CommFile> CommFile::open(const std::string& path, bool overlapped, bool sayWhy,
                                         DWORD* error) {
    // When the open step itself fails there is no descriptor to close, so the failure is traced
    // and reported here rather than through fail.
    const tty::OpenResult opened = tty::openExclusive(path);
    if (opened.step == tty::OpenResult::Step::Open) {
        const int err = opened.error;
        *error = winErrorFromErrno(err);
        sysTrace("CreateFileW", ("open " + path).c_str(), err);
        if (sayWhy) {
            reportOpenFailure(path, err);
        }
        return nullptr;
    }
    const int fd = opened.fd;
    // Closes the device descriptor when there is one, stores the Windows code and, with sayWhy,
    // shows the errno as the reason.
    auto fail = [&](DWORD code, int err) -> std::shared_ptr<CommFile> {
        if (fd >= 0) {
            tty::closeDevice(fd);
        }
        *error = code;
        if (sayWhy) {
            reportOpenFailure(path, err);
        }
        return nullptr;
    };
    // A failure at the terminal step reaches the caller as ERROR_FILE_NOT_FOUND, with ENOTTY as
    // the reason shown.
    if (opened.step == tty::OpenResult::Step::Terminal) {
        return fail(ERROR_FILE_NOT_FOUND, ENOTTY);
    }
    // Exclusive use: the lock is on the device, so it holds against every other handle and every
    // program that locks its ports the same way.
    if (opened.step == tty::OpenResult::Step::Lock) {
        // A lock held by someone else becomes ERROR_ACCESS_DENIED; any other locking failure keeps
        // its own errno.
        return fail(opened.inUse() ? ERROR_ACCESS_DENIED : winErrorFromErrno(opened.error), opened.error);
    }
    if (int err = tty::makeRaw(fd); err != 0) {
        return fail(winErrorFromErrno(err), err);
    }
    // Non-blocking, so the I/O thread's single read that empties the counter after a wake() can
    // never block.
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return fail(winErrorFromErrno(errno), errno);
    }
    int epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wakeEv{};
    wakeEv.events = EPOLLIN;
    wakeEv.data.fd = wakeFd;
    epoll_event portEv{};
    // The port is registered with no events, because armLocked only modifies the entry and never
    // adds it; armed_ starts at 0 to match.
    portEv.events = EPOLLONESHOT; // not armed until an operation waits
    portEv.data.fd = fd;
    // When epoll_create1 fails, errno still holds its error, because no epoll_ctl runs.
    if (epollFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wakeEv) != 0 ||
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &portEv) != 0) {
        const int err = errno;
        if (epollFd >= 0) {
            ::close(epollFd);
        }
        ::close(wakeFd);
        return fail(winErrorFromErrno(err), err);
    }
    // A plain new is used because the constructor is private, which rules out make_shared.
    std::shared_ptr<CommFile> file(new CommFile(fd, wakeFd, epollFd, overlapped));
    // If the thread cannot start, the reset runs the destructor: stopIoThread finds no joinable
    // thread, and the three descriptors are closed.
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

// The I/O thread is stopped and joined before its epoll set, wake counter and device descriptor
// are closed beneath it.
CommFile::~CommFile() {
    stopIoThread();
    ::close(epollFd_);
    ::close(wakeFd_);
    tty::closeDevice(fd_);
}

// Ends pending operations with ERROR_OPERATION_ABORTED and stops the thread; the descriptors stay
// open until the destructor.
void CommFile::closed() {
    stopIoThread();
}

BOOL CommFile::getState(LPDCB dcb) {
    tty::LineSettings line;
    if (int err = tty::getLine(fd_, line); err != 0) {
        SetLastError(winErrorFromErrno(err));
        return FALSE;
    }
    // The caller's DCBlength survives the reset; every other field is rebuilt from the port.
    const DWORD length = dcb->DCBlength;
    *dcb = DCB{};
    dcb->DCBlength = length;
    dcb->BaudRate = static_cast<DWORD>(line.baud);
    dcb->ByteSize = static_cast<BYTE>(line.dataBits);
    dcb->Parity = static_cast<BYTE>(line.parity);
    // This mirrors setState: a DCB with ByteSize 5 and ONE5STOPBITS is set as 2 stop bits, and
    // here it reads back as ONE5STOPBITS again.
    if (line.stopBits == 2) {
        dcb->StopBits = dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    } else {
        dcb->StopBits = ONESTOPBIT;
    }
    dcb->fBinary = 1;
    dcb->fParity = line.parityCheck ? 1 : 0;
    dcb->fOutxCtsFlow = line.rtsCtsFlow ? 1 : 0;
    dcb->fOutX = line.xonOutput ? 1 : 0;
    dcb->fInX = line.xonInput ? 1 : 0;
    dcb->XonChar = static_cast<char>(line.xonChar);
    dcb->XoffChar = static_cast<char>(line.xoffChar);
    // These limits are fixed values, not read from the port.
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    std::lock_guard<std::mutex> g(lock_);
    // Where the port reports no modem lines, the last DTR and RTS modes set through setState are
    // returned instead.
    if (auto lines = tty::modemLines(fd_)) {
        dcb->fDtrControl = (*lines & tty::kDtr) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb->fRtsControl = line.rtsCtsFlow        ? RTS_CONTROL_HANDSHAKE
                           : (*lines & tty::kRts) ? RTS_CONTROL_ENABLE
                                                  : RTS_CONTROL_DISABLE;
    } else {
        dcb->fDtrControl = dtrControl_;
        dcb->fRtsControl = line.rtsCtsFlow ? RTS_CONTROL_HANDSHAKE : rtsControl_;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CommFile::setState(const DCB& dcb) {
    // Only 5 to 8 data bits are accepted, and 1.5 stop bits only together with 5 data bits, just
    // as 2 stop bits only without them.
    const bool sizeOk = dcb.ByteSize >= 5 && dcb.ByteSize <= 8;
    const bool stopOk = dcb.StopBits == ONESTOPBIT || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize == 5) ||
                        (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize != 5);
    // DSR flow control, DSR sensitivity, DTR handshaking and RTS toggling have no equivalent here,
    // so any DCB asking for them is refused whole.
    if (!tty::isSupportedBaud(static_cast<long>(dcb.BaudRate)) || !sizeOk || !stopOk ||
        dcb.Parity > SPACEPARITY || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
        dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current settings are read first, so anything the DCB does not carry keeps its present
    // value.
    tty::LineSettings line;
    if (int err = tty::getLine(fd_, line); err != 0) {
        SetLastError(winErrorFromErrno(err));
        return FALSE;
    }
    line.baud = static_cast<long>(dcb.BaudRate);
    line.dataBits = dcb.ByteSize;
    line.parity = static_cast<tty::Parity>(dcb.Parity);
    // ONE5STOPBITS and TWOSTOPBITS both become 2 stop bits, since the validity checks above allow
    // 1.5 only with 5 data bits.
    line.stopBits = dcb.StopBits != ONESTOPBIT ? 2 : 1;
    line.rtsCtsFlow = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    line.parityCheck = dcb.fParity != 0;
    line.xonOutput = dcb.fOutX != 0;
    line.xonInput = dcb.fInX != 0;
    // A zero character, as in a zero-filled DCB, keeps the port's current XON or XOFF character.
    if (dcb.XonChar != 0) {
        line.xonChar = static_cast<unsigned char>(dcb.XonChar);
    }
    if (dcb.XoffChar != 0) {
        line.xoffChar = static_cast<unsigned char>(dcb.XoffChar);
    }
    if (int err = tty::setLine(fd_, line); err != 0) {
        SetLastError(winErrorFromErrno(err));
        return FALSE;
    }
    std::lock_guard<std::mutex> g(lock_);
    int err = setModemLine(fd_, tty::kDtr, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    // Under RTS handshaking the RTS line belongs to flow control and is left alone.
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
        const int rtsErr = setModemLine(fd_, tty::kRts, dcb.fRtsControl == RTS_CONTROL_ENABLE);
        // RTS is still set after a DTR failure; the first error is the one reported.
        if (err == 0) {
            err = rtsErr;
        }
    }
    if (err != 0) {
        SetLastError(winErrorFromErrno(err));
        return FALSE;
    }
    // The modes are kept only after both lines were set, so getState never reports a mode that
    // failed.
    dtrControl_ = dcb.fDtrControl;
    rtsControl_ = dcb.fRtsControl;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Only the mode where a read returns at once with whatever is queued is accepted, which is what
// read does.
BOOL CommFile::setTimeouts(const COMMTIMEOUTS& t) {
    if (t.ReadIntervalTimeout != MAXDWORD || t.ReadTotalTimeoutMultiplier != 0 ||
        t.ReadTotalTimeoutConstant != 0 || t.WriteTotalTimeoutMultiplier != 0 ||
        t.WriteTotalTimeoutConstant != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace platform

using namespace platform;

namespace {

// The device path for a Windows port name, or nullopt when it names no port.
std::optional<std::string> devicePathFor(LPCWSTR name) {
    // Only ASCII names can name a port; any wider character gives nullopt.
    std::string n;
    for (const WCHAR* p = name; *p; ++p) {
        if (*p >= 0x80) {
            return std::nullopt;
        }
        n.push_back(static_cast<char>(*p));
    }
    // The prefix is the four characters \\.\, which substr(4) strips.
    const bool deviceForm = n.rfind("\\\\.\\", 0) == 0;
    const std::string bare = deviceForm ? n.substr(4) : n;
    // A /dev/ path passes through unchanged, with or without the prefix.
    if (bare.rfind("/dev/", 0) == 0) {
        return bare;
    }
    // Without the device prefix only COM1 to COM9 are device names.
    if (!deviceForm && !(bare.size() == 4 && bare[3] >= '1' && bare[3] <= '9')) {
        return std::nullopt;
    }
    return devicePathForName(bare);
}

// On failure the error is already set, so the wrappers below return FALSE without setting it
// again.
std::shared_ptr<CommFile> commFile(HANDLE h) {
    auto f = findKernelObjectAs<CommFile>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return f;
}

} // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags,
                   HANDLE) {
    // A null name or a creation mode other than OPEN_EXISTING gives ERROR_INVALID_PARAMETER; a
    // request with neither read nor write access gives ERROR_FILE_NOT_FOUND.
    if (name == nullptr || creation != OPEN_EXISTING || (access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
        SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        if (name != nullptr && creation != OPEN_EXISTING) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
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
    // For example, after COM3 fails, lastFailed holds its device path; \\.\COM3 then maps to that
    // same path, so the retry fails silently.
    const bool retry = std::u16string_view(name).rfind(u"\\\\.\\", 0) == 0 && *path == lastFailed;
    DWORD error = ERROR_SUCCESS;
    auto file = CommFile::open(*path, (flags & FILE_FLAG_OVERLAPPED) != 0, !retry, &error);
    if (!file) {
        lastFailed = *path;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Cleared on success, so a later failure of the same device is reported again.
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

// Works from the record alone; the handle is ignored.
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
        // A set event alone does not count as completion: the loop waits until Internal leaves
        // STATUS_PENDING.
        while ((status = internal.load(std::memory_order_acquire)) == STATUS_PENDING) {
            if (WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED) {
                return FALSE;
            }
        }
    }
    // completeOverlapped writes InternalHigh before its release store of Internal, so the acquire
    // load above makes the count visible.
    if (transferred != nullptr) {
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    }
    // The stored status is itself the Windows error code, so only ERROR_SUCCESS returns TRUE.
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

BOOL WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped) {
    auto f = commFile(file);
    return f ? f->waitEvent(eventMask, overlapped) : FALSE;
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat) {
    auto f = commFile(file);
    if (!f) {
        return FALSE;
    }
    // Line errors are not tracked, so the error flags are always zero.
    if (errors != nullptr) {
        *errors = 0;
    }
    COMSTAT own{};
    // Without a caller's COMSTAT, status still runs on a local one, so the queue is still refilled
    // and a pending event wait can still end.
    return f->status(stat != nullptr ? stat : &own);
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    auto f = commFile(file);
    // With a valid handle a null DCB gives ERROR_INVALID_PARAMETER; with a bad handle, commFile's
    // ERROR_INVALID_HANDLE stands.
    if (!f || dcb == nullptr) {
        if (f) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    return f->getState(dcb);
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    auto f = commFile(file);
    if (!f || dcb == nullptr) {
        if (f) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    return f->setState(*dcb);
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    auto f = commFile(file);
    if (!f || timeouts == nullptr) {
        if (f) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    return f->setTimeouts(*timeouts);
}
