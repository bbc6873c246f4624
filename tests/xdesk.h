#pragma once
// An X server of a test's own, and a user's hand on it: Xvfb picks a free display (-displayfd, so
// tests running side by side never share one), openbox manages its windows where a test needs a
// window manager, xdotool finds windows by their titles and clicks into them.
//
//   xdesk::XDesk desk;
//   std::string why;
//   if (!desk.start(&why)) GTEST_SKIP() << why;
//   ... start the program with DISPLAY=desk.display() ...
//   auto window = desk.waitForWindow("^Error occured$", 30s);
//
// The server and the window manager never hold the test's own output open: a process left behind
// must not keep the runner's pipe open. Both end with the XDesk.
//
// Threads: an XDesk belongs to one thread.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xdesk {

// The executable's path when it is found on PATH, else empty.
std::string onPath(const std::string& name);

// AddressSanitizer's options, given the current ones, for a program of ours on an X server. The X
// keyboard library that Qt's X platform loads copies names with strndup from buffers without a
// terminating NUL, as strndup allows, which the strict string checks take for an overflow. Qt's
// D-Bus library there (no session bus in the tests) now and then leaves allocations at exit whose
// stacks end in QtCore, which no suppression can name: no leak check at exit either. The last
// setting of an option counts.
inline std::string asanOptionsOnX(const std::string& current) {
    return current + ":strict_string_checks=0:detect_leaks=0";
}

struct Output {
    int code = -1; // the exit code; -1 when it did not start or did not exit normally
    std::string text;
};

// Runs a program (a path, or a name looked up on PATH) with an argument vector and the given extra
// environment entries, and collects its standard output; its standard error is discarded.
Output run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Options {
    std::string screen = "1920x1080x24"; // Xvfb's -screen 0 argument
    bool windowManager = false;          // openbox, ready once it has announced itself
    bool xdotool = true;                 // the test drives windows with xdotool
};

class XDesk {
public:
    XDesk() = default;
    XDesk(const XDesk&) = delete;
    XDesk& operator=(const XDesk&) = delete;
    ~XDesk(); // ends the window manager, then the server

    // Starts Xvfb (and openbox) on a display it chooses itself; false with the reason (fit for a
    // skip) when a program is missing or does not come up.
    bool start(std::string* why, const Options& options = {});

    const std::string& display() const { return display_; }

    // The first window whose title matches the regular expression, once there is one.
    std::optional<std::string> waitForWindow(const std::string& title, std::chrono::milliseconds limit) const;
    bool hasWindow(const std::string& title) const;
    std::optional<Geometry> geometry(const std::string& window) const;

    // A click of the left button at a point of the screen.
    bool click(int x, int y) const;
    // Types text, or presses keys ("Return", "ctrl+a"), into the window that has the focus.
    bool type(const std::string& text) const;
    bool key(const std::string& keys) const;

    // Ends the X server at once (SIGKILL), as a crash or the end of the session ends it, under the
    // programs that still use it; the window manager goes first.
    void killServer();

    // Stops the window manager (true) or lets it go on (false): while it is stopped, the requests
    // that windows make wait for its answers, as they do on a busy desktop.
    void holdWindowManager(bool hold) const;

    // The size of an X window as the server holds it (xwininfo); false when it cannot be read.
    bool windowSize(unsigned long window, int* width, int* height) const;
    // Its place on the screen and its size, as the server holds them.
    std::optional<Geometry> windowGeometry(unsigned long window) const;
    // The window manager's frame around a window (_NET_FRAME_EXTENTS: its borders and title bar),
    // once the manager has framed it.
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    std::optional<Extents> frameExtents(unsigned long window) const;
    // The window is on the screen: under a window manager, once the manager has taken it in.
    bool windowShown(unsigned long window) const;
    // The server's map state of a window ("IsViewable", "IsUnviewable", "IsUnMapped"), empty when
    // it cannot be read.
    std::string windowMapState(unsigned long window) const;

private:
    Output xdotool(std::vector<std::string> args) const;

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    std::string xdotool_;
};

} // namespace xdesk
