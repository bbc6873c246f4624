// Overlapped I/O and comm events of comm files.
#include "comm_file_linux.h"

#include "tty/terminal.h"
#include "win/systrace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace platform {

namespace {

// How often a completed write looks whether the output queue has drained.
constexpr int kDrainPollMs = 5;

void setInternal(LPOVERLAPPED ov, std::uintptr_t status) {
    std::atomic_ref<std::uintptr_t>(ov->Internal).store(status, std::memory_order_release);
}

DWORD errorFromRead(const tty::ReadResult& r) {
    return r.hungUp ? ERROR_DEVICE_NOT_CONNECTED : winErrorFromErrno(r.error);
}

} // namespace

void completeOverlapped(LPOVERLAPPED ov, DWORD status, DWORD bytes) {
    ov->InternalHigh = bytes;
    setInternal(ov, status);
    SetEvent(ov->hEvent);
}

void CommFile::wake() {
    std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

size_t CommFile::availableLocked() {
    if (inHead_ < inTail_ || readError_ != ERROR_SUCCESS) {
        return inTail_ - inHead_;
    }
    inHead_ = inTail_ = 0;
    const tty::ReadResult r = tty::readSome(fd_, in_.data(), in_.size());
    inTail_ = r.bytes;
    if (r.error != 0) {
        readError_ = errorFromRead(r);
    }
    return inTail_;
}

void CommFile::armLocked() {
    // One-shot: the port wakes this thread once for what is armed, and only while an operation
    // waits for it. A hung-up port is not armed again: it would report the hang-up at once, over
    // and over; waits then fail in serviceWaitLocked without it.
    if (hungUp_ || closing_) {
        return;
    }
    // A wait whose event a thread is watching is that thread's to complete.
    std::uint32_t want = 0;
    const bool waitHere = wait_ && watchers_ == 0;
    if (waitHere && (mask_ & EV_RXCHAR)) {
        want |= EPOLLIN;
    }
    if (waitHere) {
        want |= EPOLLHUP; // a wait for EV_TXEMPTY alone still ends on a hang-up
    }
    if (!writes_.empty()) {
        want |= EPOLLOUT;
    }
    if (want == armed_) {
        return;
    }
    epoll_event ev{};
    ev.events = want | EPOLLONESHOT;
    ev.data.fd = fd_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &ev) != 0) {
        sysTrace("comm I/O thread", "epoll_ctl", errno);
    }
    armed_ = want;
}

void CommFile::run() {
    std::unique_lock<std::mutex> lk(lock_);
    while (!closing_) {
        checkDrainLocked();
        if (!hungUp_) {
            serviceWritesLocked();
        }
        serviceWaitLocked(false, false);
        armLocked();
        const int timeout = drainDue_ ? kDrainPollMs : -1;
        lk.unlock();
        epoll_event events[2];
        const int r = epoll_wait(epollFd_, events, 2, timeout);
        const int waitErr = errno;
        lk.lock();
        if (r < 0) {
            if (waitErr != EINTR) {
                sysTrace("comm I/O thread", "epoll_wait", waitErr);
                break;
            }
            continue;
        }
        for (int i = 0; i < r; ++i) {
            if (events[i].data.fd == wakeFd_) {
                std::uint64_t count;
                while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
                }
                continue;
            }
            armed_ = 0; // the one shot has gone off
            const std::uint32_t ev = events[i].events;
            const bool hangup = (ev & (EPOLLHUP | EPOLLERR)) != 0;
            if (ev & EPOLLOUT) {
                serviceWritesLocked();
            }
            serviceWaitLocked((ev & EPOLLIN) != 0, hangup);
            if (hangup && !(ev & EPOLLIN)) {
                hungUp_ = true;
                failWritesLocked(ERROR_GEN_FAILURE);
            }
        }
    }
}

void CommFile::checkDrainLocked() {
    if (!drainDue_) {
        return;
    }
    // A port that cannot tell (a pseudo-terminal may not) counts as drained.
    if (tty::pendingOutput(fd_).value_or(0) <= 0) {
        drainDue_ = false;
        history_ |= mask_ & EV_TXEMPTY;
    }
}

void CommFile::serviceWaitLocked(bool readable, bool hangup) {
    if (!wait_) {
        return;
    }
    DWORD events = history_ & mask_;
    // Asks the queue only when the port did not just say that bytes are there.
    if ((mask_ & EV_RXCHAR) && ((readable && !hangup) || availableLocked() > 0)) {
        events |= EV_RXCHAR;
    }
    if (events != 0) {
        history_ &= ~events;
        *wait_->mask = events;
        completeOverlapped(wait_->ov, ERROR_SUCCESS, 0);
        wait_.reset();
    } else if (hangup || hungUp_) {
        *wait_->mask = 0;
        completeOverlapped(wait_->ov, ERROR_GEN_FAILURE, 0);
        wait_.reset();
    }
}

void CommFile::serviceWritesLocked() {
    while (!writes_.empty()) {
        PendingWrite& w = writes_.front();
        const tty::WriteResult r = tty::writeSome(fd_, w.data.data() + w.done, w.data.size() - w.done);
        if (r.error != 0) {
            completeOverlapped(w.ov, winErrorFromErrno(r.error),
                               static_cast<DWORD>(w.total - w.data.size() + w.done));
            writes_.pop_front();
            continue;
        }
        if (r.bytes == 0) {
            return;
        }
        w.done += r.bytes;
        if (w.done < w.data.size()) {
            return;
        }
        completeOverlapped(w.ov, ERROR_SUCCESS, w.total);
        writes_.pop_front();
        drainDue_ = true;
    }
}

void CommFile::failWritesLocked(DWORD error) {
    for (auto& w : writes_) {
        completeOverlapped(w.ov, error, static_cast<DWORD>(w.total - w.data.size() + w.done));
    }
    writes_.clear();
}

BOOL CommFile::read(void* buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
    if (overlapped_ && (ov == nullptr || ov->hEvent == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (read != nullptr) {
        *read = 0;
    }
    size_t n = 0;
    if (toRead > 0) {
        std::unique_lock<std::mutex> lk(lock_);
        const size_t queued = availableLocked();
        // Bytes this read took from the device end an event wait that is pending, as they
        // would have had the device raised them.
        if (queued > 0 && wait_) {
            serviceWaitLocked(false, false);
        }
        n = std::min<size_t>(toRead, queued);
        if (n == 0 && readError_ != ERROR_SUCCESS) {
            const DWORD code = readError_;
            readError_ = ERROR_SUCCESS;
            lk.unlock();
            if (ov != nullptr) {
                completeOverlapped(ov, code, 0);
            }
            SetLastError(code);
            return FALSE;
        }
        std::memcpy(buffer, in_.data() + inHead_, n);
        inHead_ += n;
    }
    if (read != nullptr) {
        *read = static_cast<DWORD>(n);
    }
    if (ov != nullptr) {
        completeOverlapped(ov, ERROR_SUCCESS, static_cast<DWORD>(n));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CommFile::write(const void* buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
    if (overlapped_ && (ov == nullptr || ov->hEvent == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OVERLAPPED own{};
    const bool wantsOwn = ov == nullptr;
    if (wantsOwn) {
        own.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ov = &own;
    }
    if (written != nullptr) {
        *written = 0;
    }
    std::unique_lock<std::mutex> lk(lock_);
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    if (writes_.empty()) {
        while (done < toWrite) {
            const tty::WriteResult r = tty::writeSome(fd_, bytes + done, toWrite - done);
            if (r.error != 0) {
                const DWORD code = winErrorFromErrno(r.error);
                lk.unlock();
                completeOverlapped(ov, code, static_cast<DWORD>(done));
                if (wantsOwn) {
                    CloseHandle(own.hEvent);
                }
                SetLastError(code);
                return FALSE;
            }
            if (r.bytes == 0) {
                break;
            }
            done += r.bytes;
        }
        if (done == toWrite) {
            drainDue_ = drainDue_ || toWrite > 0;
            completeOverlapped(ov, ERROR_SUCCESS, toWrite);
            if (written != nullptr) {
                *written = toWrite;
            }
            lk.unlock();
            if (toWrite > 0) {
                wake();
            }
            if (wantsOwn) {
                CloseHandle(own.hEvent);
            }
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    setInternal(ov, STATUS_PENDING);
    ResetEvent(ov->hEvent);
    // The queued copy holds what is left to write; `done` bytes went out already.
    writes_.push_back(
        {ov, std::vector<char>(bytes + done, bytes + toWrite), 0, toWrite, std::this_thread::get_id()});
    lk.unlock();
    wake();
    if (!wantsOwn) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    DWORD n = 0;
    BOOL ok = GetOverlappedResult(nullptr, &own, &n, TRUE);
    const DWORD code = GetLastError();
    CloseHandle(own.hEvent);
    if (written != nullptr) {
        *written = n;
    }
    SetLastError(ok ? ERROR_SUCCESS : code);
    return ok;
}

BOOL CommFile::waitEvent(LPDWORD mask, LPOVERLAPPED ov) {
    if (mask == nullptr || (overlapped_ && (ov == nullptr || ov->hEvent == nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OVERLAPPED own{};
    const bool wantsOwn = !overlapped_ || ov == nullptr;
    if (wantsOwn) {
        own.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ov = &own;
    }
    std::unique_lock<std::mutex> lk(lock_);
    if (wait_) {
        lk.unlock();
        if (wantsOwn) {
            CloseHandle(own.hEvent);
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *mask = 0;
    setInternal(ov, STATUS_PENDING);
    ResetEvent(ov->hEvent);
    wait_ = PendingWait{ov, mask, std::this_thread::get_id()};
    checkDrainLocked();
    serviceWaitLocked(false, false);
    const bool pending = wait_.has_value();
    // Arming the port is enough: the I/O thread wakes when bytes come, without a wake-up now.
    if (pending) {
        armLocked();
    }
    const bool bind = pending && ov->hEvent != boundEvent_;
    if (bind) {
        boundEvent_ = ov->hEvent; // handles are never reused, so a bound one stays bound
    }
    lk.unlock();
    if (bind) {
        setEventSource(ov->hEvent, weak_from_this());
    }
    if (!wantsOwn) {
        if (pending) {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        const DWORD status = static_cast<DWORD>(ov->Internal);
        SetLastError(status);
        return status == ERROR_SUCCESS;
    }
    DWORD n = 0;
    BOOL ok = GetOverlappedResult(nullptr, &own, &n, TRUE);
    const DWORD code = GetLastError();
    CloseHandle(own.hEvent);
    SetLastError(ok ? ERROR_SUCCESS : code);
    return ok;
}

BOOL CommFile::setMask(DWORD mask) {
    std::lock_guard<std::mutex> g(lock_);
    mask_ = mask;
    history_ &= mask;
    // A wait under way ends at once with no events, as the old mask no longer applies.
    if (wait_) {
        *wait_->mask = 0;
        completeOverlapped(wait_->ov, ERROR_SUCCESS, 0);
        wait_.reset();
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CommFile::cancel() {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(lock_);
        if (wait_ && wait_->issuer == me) {
            *wait_->mask = 0;
            completeOverlapped(wait_->ov, ERROR_OPERATION_ABORTED, 0);
            wait_.reset();
        }
        for (auto it = writes_.begin(); it != writes_.end();) {
            // A write that has started ends too, with the bytes that are on the line already: its
            // caller may free the record and the data as soon as the record's event is set.
            if (it->issuer == me) {
                completeOverlapped(it->ov, ERROR_OPERATION_ABORTED,
                                   static_cast<DWORD>(it->total - it->data.size() + it->done));
                it = writes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    wake();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CommFile::status(LPCOMSTAT stat) {
    *stat = COMSTAT{};
    std::lock_guard<std::mutex> g(lock_);
    stat->cbInQue = static_cast<DWORD>(availableLocked());
    if (stat->cbInQue > 0 && wait_) {
        serviceWaitLocked(false, false);
    }
    size_t out = 0;
    for (const PendingWrite& w : writes_) {
        out += w.data.size() - w.done;
    }
    // Only what was written reaches the output queue: once it has been seen empty, with no write
    // since, it still is, and the device need not be asked.
    if (drainDue_ || !writes_.empty()) {
        out += static_cast<size_t>(std::max(0, tty::pendingOutput(fd_).value_or(0)));
    }
    stat->cbOutQue = static_cast<DWORD>(out);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

int CommFile::beginWatch() {
    std::lock_guard<std::mutex> g(lock_);
    if (!wait_ || closing_ || hungUp_ || !(mask_ & EV_RXCHAR)) {
        return -1;
    }
    ++watchers_;
    armLocked();
    return fd_;
}

void CommFile::endWatch(short revents) {
    std::lock_guard<std::mutex> g(lock_);
    --watchers_;
    const bool readable = (revents & POLLIN) != 0;
    const bool hangup = (revents & (POLLHUP | POLLERR)) != 0;
    serviceWaitLocked(readable, hangup);
    if (hangup && !readable) {
        hungUp_ = true;
        failWritesLocked(ERROR_GEN_FAILURE);
    }
    // What is still pending goes back to the I/O thread, unless another thread watches it.
    armLocked();
}

void CommFile::stopIoThread() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closing_ = true;
        if (wait_) {
            *wait_->mask = 0;
            completeOverlapped(wait_->ov, ERROR_OPERATION_ABORTED, 0);
            wait_.reset();
        }
        failWritesLocked(ERROR_OPERATION_ABORTED);
    }
    wake();
    if (io_.joinable() && io_.get_id() != std::this_thread::get_id()) {
        io_.join();
    }
}

} // namespace platform
