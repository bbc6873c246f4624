// devicesim: plays the LED light source on a pseudo-terminal for the tests and for running the
// control program without hardware. The options are listed by --help and in README.md.

#include "devicesim/options.h"
#include "serialline.h"
#include "simulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int /*signal*/) {
    stopRequested = 1;
}

// The stop signals stay blocked except while the loop waits, so none is lost between a check of the
// flag and the wait; the returned mask is the one to wait with.
sigset_t installStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stops, s);
    }
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    struct sigaction sa {};
    sa.sa_handler = requestStop;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(s, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A parent may hand down a mask that blocks them; the wait must not.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigdelset(&previous, s);
    }
    return previous;
}

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = devicesim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "devicesim: %s\n\n%s", parsed.error.c_str(), devicesim::usageText().c_str());
        return 2;
    }
    devicesim::SimOptions options = std::move(*parsed.options);
    if (options.help) {
        std::fputs(devicesim::usageText().c_str(), stdout);
        return 0;
    }
    const sigset_t waitMask = installStopSignals();

    std::string error;
    auto line = options.devicePath.empty() ? devicesim::SerialLine::createPseudoTerminal(&error)
                                           : devicesim::SerialLine::openDevice(options.devicePath, &error);
    if (!line) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    const std::string path = line->path();
    const int com = options.comNumber;
    devicesim::Simulator simulator(std::move(options), std::move(*line), start);
    if (!simulator.openFiles(&error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    // The files exist before the path is printed: a reader of the path may use them at once.
    std::printf("%s\n", path.c_str());
    if (com > 0) {
        std::printf("COM%d=%s\n", com, path.c_str());
    }
    std::fflush(stdout);
    return simulator.run(&stopRequested, waitMask);
}
