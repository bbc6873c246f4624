#pragma once
// A private X display for the window tests: Xvfb with the openbox window manager, each started
// with an argument vector. The display number is the one Xvfb picks (-displayfd), so several test
// processes can run side by side.
//
//   std::string why;
//   auto x = fronttest::XSession::start(&why);   // null with why when either cannot be started
//   setenv("DISPLAY", x->display().c_str(), 1);
//
// Threads: an XSession belongs to the thread that started it.

#include <memory>
#include <string>
#include <sys/types.h>

namespace fronttest {

class XSession {
public:
    // Null with *why (a reason for skipping) when Xvfb or openbox is missing or does not come up.
    static std::unique_ptr<XSession> start(std::string* why);

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession(); // ends the window manager, then the server

    const std::string& display() const { return display_; }

    // Stops the window manager (true) or lets it go on (false): while it is stopped, the requests
    // that windows make wait for its answers, as they do on a busy desktop.
    void holdWindowManager(bool hold) const;

    // The size of an X window as the server holds it; false when it cannot be read.
    bool windowSize(unsigned long window, int* width, int* height) const;

private:
    XSession() = default;

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
};

// The full path of a program found on PATH, or empty.
std::string findProgram(const std::string& name);

} // namespace fronttest
