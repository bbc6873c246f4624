// Termination requests through a pipe: the handler writes the signal's number, a socket notifier on
// the GUI thread reads it.
#include "dlgtermination.h"

#include "win/systrace.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dlg {

namespace {

constexpr int watched[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kWatched = sizeof watched / sizeof watched[0];

// Written by the handler; set before the handlers are installed and cleared after they are put back.
volatile sig_atomic_t writeFd = -1;

void onSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    const ssize_t n = write(writeFd, &byte, 1);
    (void)n; // a full pipe already holds a request
    errno = saved;
}

} // namespace

struct TerminationWatch::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[kWatched] = {};
    bool installed[kWatched] = {};
};

TerminationWatch::TerminationWatch(std::function<void()> request) : d(std::make_unique<Impl>()) {
    if (pipe2(d->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::sysTrace("TerminationWatch", "pipe2", errno);
        return;
    }
    const int readFd = d->fds[0];
    d->notifier = std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(),
                     [readFd, request = std::move(request)] {
                         unsigned char bytes[16];
                         while (read(readFd, bytes, sizeof bytes) > 0) {
                         }
                         request();
                     });
    writeFd = d->fds[1];
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kWatched; ++i) {
        d->installed[i] = sigaction(watched[i], &sa, &d->previous[i]) == 0;
        if (!d->installed[i]) {
            platform::sysTrace("TerminationWatch", "sigaction", errno);
        }
    }
}

TerminationWatch::~TerminationWatch() {
    for (int i = 0; i < kWatched; ++i) {
        if (d->installed[i]) {
            sigaction(watched[i], &d->previous[i], nullptr);
        }
    }
    writeFd = -1;
    d->notifier.reset();
    for (int fd : d->fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace dlg
