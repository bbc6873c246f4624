#pragma once
// One open serial port of the RS-232 library (cvi/rs232.h): the device, its input and output
// queues, its reader thread and its event callback.
//
// Threads: the public functions may be called from any thread. The reader thread (owned, joined
// by close) is the only one that reads the device and drains the output queue; deliver() runs on
// the user-interface thread. mutex_ protects every field below it.

#include "cvi/rs232.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cvi {

struct LineSettings {
    long baudRate = 57600;
    int parity = 0;
    int dataBits = 8;
    int stopBits = 1;
    int inputQueueSize = 512;
    int outputQueueSize = 512;
};

class ComPort : public std::enable_shared_from_this<ComPort> {
public:
    // Opens the device; 0 and the port in out, or a negative RS-232 code.
    static int open(int number, const std::string& devicePath, const LineSettings& settings,
                    std::shared_ptr<ComPort>& out);

    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;
    ~ComPort();

    void close();
    int write(const char* data, int count);
    int readTerm(char* buffer, int count, int terminator);
    int inQueueLength();
    int outQueueLength();
    int flushIn();
    int flushOut();
    int setXMode(bool on);
    int setTimeout(double seconds);
    int installCallback(int mask, int notifyCount, int eventChar, ComCallbackPtr fn, void* data);

    // Runs the pending callback; posted to the user-interface thread by the reader thread.
    void deliver();

private:
    ComPort(int number, int fd, int wakeRead, int wakeWrite, const LineSettings& settings);

    void run(); // the reader thread
    // The following run with mutex_ held.
    void readDevice(char* buf, size_t size);
    void writeQueued();
    void received(const char* data, size_t n);
    void checkLineErrors();
    void deviceGone(int err);
    void raise(int events);
    void wakeReader();

    const int number_;
    const int fd_;
    const int wakeRead_;
    const int wakeWrite_;
    const size_t inCapacity_;
    const size_t outCapacity_;
    std::thread reader_;

    std::mutex mutex_;                    // protects everything below
    std::condition_variable dataArrived_; // input queue grew, or the port changed state
    std::condition_variable roomFreed_;   // output queue shrank, or the port changed state
    std::deque<char> in_;
    unsigned long inputChanges_ = 0; // counts every growth and flush of in_, for waiting readers
    std::deque<char> out_;
    // The driver's output queue was last seen empty and nothing has been written since: only this
    // port's writes fill it (the device is opened exclusively, without echo), so the send thread's
    // idle check every cycle needs no system call while the line is quiet.
    bool driverDrained_ = false;
    std::chrono::milliseconds timeout_;
    bool closed_ = false;
    bool gone_ = false;
    bool lineCountersKnown_ = false;
    unsigned long lineErrorCount_ = 0;
    int mask_ = 0;
    int notifyCount_ = 1;
    int eventChar_ = '\n';
    ComCallbackPtr callback_ = nullptr;
    void* callbackData_ = nullptr;
    int pendingEvents_ = 0;
    bool callbackPosted_ = false;
};

} // namespace cvi
