#pragma once
// The simulator's run loop: bytes from the line go through the device logic, its replies go back,
// every received line goes to the transcript, every line sent to the list of sent lines, and every
// change of state to the state file.
// Threads: single-threaded; a signal handler only sets the stop flag that run() watches.

#include "devicesim/device.h"
#include "devicesim/options.h"
#include "devicesim/wire.h"
#include "serialline.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace devicesim {

class Simulator {
public:
    Simulator(SimOptions options, SerialLine line, std::chrono::steady_clock::time_point start);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator();

    // Creates the transcript and the list of sent lines and writes the first state file; false with *error
    // when a file fails.
    bool openFiles(std::string* error);

    // Serves the line until *stop becomes non-zero or the close-after time has come. ppoll waits with
    // waitMask, the mask under which the stop signals are delivered. Returns the exit code.
    int run(const volatile std::sig_atomic_t* stop, const sigset_t& waitMask);

private:
    int64_t nowMs() const;
    void readLine(int64_t now);
    void queue(const std::string& text, int64_t now);
    void releaseDue(int64_t now);
    void send(const std::string& text, int64_t now);
    void writeOut();
    // One line "<ms> <escaped line>" to file (if open); the first failure is reported once.
    void writeStamped(std::FILE* file, bool& failed, const char* what, int64_t ms, const std::string& line);
    void writeState();
    void finish();

    struct Delayed {
        int64_t dueMs;
        std::string text;
    };

    SimOptions options_;
    SerialLine line_;
    std::chrono::steady_clock::time_point start_;
    Device device_;
    LineSplitter splitter_;
    std::deque<Delayed> delayed_;
    std::string out_; // bytes waiting for the line to take them
    // With a baud rate: the bytes the line may still carry now, and when that was last worked out.
    double wireAllowance_ = 0.0;
    std::chrono::steady_clock::time_point wireChecked_{};
    long linesSent_ = 0; // lines handed to send, dropped ones included: they count for the garbage
    long dropped_ = 0;
    bool hungUp_ = false;
    std::FILE* transcript_ = nullptr;
    std::FILE* sentLog_ = nullptr;
    std::string lastState_;
    bool stateFailed_ = false;
    bool transcriptFailed_ = false;
    bool sentLogFailed_ = false;
};

} // namespace devicesim
