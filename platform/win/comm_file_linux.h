#pragma once
// The kernel object behind a comm-file handle (internal to the comm service, see win/comm.h).
//
// Threads: the opener's thread creates it; any thread calls its operations; one I/O thread of its
// own completes pending operations and is joined when the last handle closes. The port is armed
// one-shot in the I/O thread's epoll set only for what waits (bytes for an event wait, room for a
// queued write), by whichever thread makes an operation wait, so a new event wait costs no
// wake-up of the I/O thread. A thread that waits for a pending event wait's event watches the
// port itself (WaitSource) and completes the wait when bytes come; while it does, the port is not
// armed for that wait, so a receive event wakes only that thread. `lock_` guards the
// pending operations, the event state, the input queue and the settings kept here.
//
// Reads take their bytes from an input queue of the file's own, as a serial driver's input
// buffer: when it is empty, one read of the descriptor takes up to kInQueue bytes at once, so a
// caller that reads small blocks, one per receive event, costs one system call per refill, not
// one per block (and a receive event finds the queued bytes without asking the device).

#include "win/comm.h"
#include "win/sync.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class CommFile : public KernelObject, public WaitSource, public std::enable_shared_from_this<CommFile> {
public:
    // Opens and locks the device at path and switches it to raw mode (tty/terminal.h); nullptr
    // with *error set, and with sayWhy the reason on standard error (win/openreport.h).
    static std::shared_ptr<CommFile> open(const std::string& path, bool overlapped, bool sayWhy,
                                          DWORD* error);
    ~CommFile() override;

    bool signalled(bool) override { return false; }
    void closed() override;

    bool isOverlapped() const { return overlapped_; }

    // Each returns TRUE/FALSE and sets GetLastError as the matching Windows call does.
    BOOL read(void* buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov);
    BOOL write(const void* buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov);
    BOOL waitEvent(LPDWORD mask, LPOVERLAPPED ov);
    BOOL setMask(DWORD mask);
    BOOL cancel(); // the calling thread's operations
    BOOL status(LPCOMSTAT stat);
    BOOL getState(LPDCB dcb);
    BOOL setState(const DCB& dcb);
    // Only the one mode of win/comm.h is accepted; there is nothing to keep.
    BOOL setTimeouts(const COMMTIMEOUTS& t);

    int beginWatch() override;
    void endWatch(short revents) override;

private:
    CommFile(int fd, int wakeFd, int epollFd, bool overlapped);

    struct PendingWait {
        LPOVERLAPPED ov;
        LPDWORD mask;
        std::thread::id issuer;
    };
    struct PendingWrite {
        LPOVERLAPPED ov;
        std::vector<char> data;
        size_t done;
        DWORD total;
        std::thread::id issuer;
    };

    void run();
    void wake();
    void stopIoThread();
    // The rest run with lock_ held.
    void serviceWaitLocked(bool readable, bool hangup);
    void serviceWritesLocked();
    void checkDrainLocked();
    void armLocked();
    void failWritesLocked(DWORD error);
    // The bytes in the input queue; an empty queue is refilled from the device first.
    size_t availableLocked();

    const int fd_;
    const int wakeFd_;
    const int epollFd_; // the I/O thread's wait: wakeFd_ always, fd_ as armLocked arms it
    const bool overlapped_;
    std::thread io_;

    static constexpr size_t kInQueue = 4096;

    std::mutex lock_; // guards everything below
    std::vector<char> in_ = std::vector<char>(kInQueue);
    size_t inHead_ = 0; // the queued bytes are in_[inHead_, inTail_)
    size_t inTail_ = 0;
    DWORD readError_ = ERROR_SUCCESS; // a refill that failed, reported by the next read
    std::optional<PendingWait> wait_;
    std::deque<PendingWrite> writes_;
    DWORD mask_ = 0;
    DWORD history_ = 0;     // events in the mask that occurred while no wait was pending
    bool drainDue_ = false; // a write completed: EV_TXEMPTY once the output queue is empty
    bool hungUp_ = false;
    std::uint32_t armed_ = 0;     // the epoll events fd_ is armed for
    int watchers_ = 0;            // threads polling fd_ for the pending event wait
    HANDLE boundEvent_ = nullptr; // the last event bound to this file as its wait source
    bool closing_ = false;
    DWORD dtrControl_ = DTR_CONTROL_ENABLE; // what was asked for, where the port has no lines
    DWORD rtsControl_ = RTS_CONTROL_ENABLE;
};

// Completes an overlapped operation: fills in the record, then sets its event.
void completeOverlapped(LPOVERLAPPED ov, DWORD status, DWORD bytes);

} // namespace platform
