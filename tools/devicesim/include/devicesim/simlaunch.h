#pragma once
// Runs the device simulator as a child process for a test: starts it with an argument vector,
// reads the device path (and the ORRISDECK_PORTS entry with --com) it prints, and stops it with
// SIGTERM, as a user's Ctrl+C would.
//
//   std::string error;
//   auto sim = devicesim::SimProcess::start({"--com", "7", "--transcript", file}, &error);
//   ASSERT_TRUE(sim) << error;
//   setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);   // before the program reads it
//   ... open sim->devicePath() ...
//   EXPECT_EQ(sim->stop(), 0);
//
// Threads: a SimProcess belongs to one thread.

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace devicesim {

// $ORRIS_APP_DIR/devicesim when the variable is set (the tests have it), else "devicesim".
std::string defaultSimulatorPath();

class SimProcess {
public:
    // Starts the executable; null with *error when it cannot be started or prints no path within
    // the start-up time.
    static std::unique_ptr<SimProcess>
    start(const std::vector<std::string>& args, std::string* error,
          const std::string& executable = defaultSimulatorPath(),
          std::chrono::milliseconds startupTime = std::chrono::seconds(20));

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess(); // stops the process if it still runs

    const std::string& devicePath() const { return devicePath_; }
    const std::string& portEntry() const { return portEntry_; } // "COMn=<path>", empty without --com
    pid_t pid() const { return pid_; }

    // SIGTERM, then waits; SIGKILL when it has not ended within the timeout. Returns the exit code,
    // 128 + signal number when a signal ended it, or the code already collected.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits up to timeout for the process to end by itself; true when it has ended.
    bool waitForEnd(std::chrono::milliseconds timeout);
    int exitCode() const { return exitCode_; } // valid once ended

private:
    SimProcess() = default;
    bool reap(bool block);

    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string devicePath_;
    std::string portEntry_;
};

} // namespace devicesim
