#pragma once
// Termination requests from the system (SIGTERM, SIGINT, SIGHUP, SIGQUIT) for a dialog program
// (internal to the dialog framework). While a TerminationWatch lives, each request runs the given
// function on the GUI thread, from whichever event loop runs there (a modal dialog's, a message
// box's). The signal handler only writes to a pipe, which a socket notifier on the GUI thread reads;
// the previous handlers come back when the watch goes.
// Threads: GUI thread, once the application object exists; one watch at a time.

#include <functional>
#include <memory>

namespace dlg {

class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> request);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace dlg
