// Termination requests (SIGTERM, SIGINT, SIGHUP, SIGQUIT) become EVENT_CLOSE of the main panel.
// The handler only writes the signal number into a pipe; a thread of ours reads it, ends the popups
// and posts the close event to the user-interface thread.
#include "cvi/termination.h"

#include "cvi/mainqueue.h"
#include "model.h"

#include "win/systrace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace cvi {

namespace {

// SIGQUIT too: its default action ends the process at once, with the device left as it was.
constexpr int watched[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kWatched = sizeof watched / sizeof watched[0];

std::atomic<int> namedPanel{0};
std::atomic<bool> requested{false}; // a request has been taken in this run of the run-time
int pipeFds[2] = {-1, -1};          // written by the handler, read by the watcher; set before either runs
struct sigaction previous[kWatched];
std::thread watcher; // started and joined on the user-interface thread

void onSignal(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t n = write(pipeFds[1], &byte, 1);
    (void)n; // a full pipe already holds a request
    errno = saved;
}

void deliver() {
    // The windows of the popups ended by the request; their askers already have the answer.
    if (auto fe = detail::runningFrontEnd()) {
        fe->cancelPopups();
    }
    int panel = terminationPanel();
    bool hasCallback = false;
    if (panel) {
        detail::Transaction t;
        detail::Panel* p = t.panel(panel);
        hasCallback = p && p->s.callback;
    }
    if (hasCallback) {
        detail::sendPanelEvent(panel, EVENT_CLOSE, 0, 0);
    } else {
        QuitUserInterface(0);
    }
}

void watch(int fd) {
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || byte == 0) {
            return; // 0 is the stop request
        }
        // Here rather than on the user-interface thread: a popup there may be waited for by a
        // thread that user-interface thread itself waits for.
        detail::takeTerminationRequest();
    }
}

} // namespace

void detail::takeTerminationRequest() {
    // The program is ending already: a further request starts nothing new.
    if (requested.exchange(true)) {
        return;
    }
    detail::endPopups();
    postToMainThread(deliver);
}

void setTerminationPanel(int panel) {
    namedPanel = panel;
}

int terminationPanel() {
    detail::Transaction t;
    int named = namedPanel.load();
    if (named && t.panel(named)) {
        return named;
    }
    for (int p : t.m.displayOrder) {
        detail::Panel* panel = t.panel(p);
        if (panel && panel->s.parent == 0) {
            return p;
        }
    }
    return 0;
}

void detail::startTerminationWatch() {
    if (watcher.joinable()) {
        return;
    }
    requested = false;
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        platform::sysTrace("InitCVIRTEEx", "pipe2", errno);
        return;
    }
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    watcher = std::thread(watch, pipeFds[0]);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kWatched; ++i) {
        if (sigaction(watched[i], &sa, &previous[i]) != 0) {
            platform::sysTrace("InitCVIRTEEx", "sigaction", errno);
        }
    }
}

void detail::stopTerminationWatch() {
    if (!watcher.joinable()) {
        return;
    }
    for (int i = 0; i < kWatched; ++i) {
        sigaction(watched[i], &previous[i], nullptr);
    }
    unsigned char stop = 0;
    while (write(pipeFds[1], &stop, 1) < 0 && errno == EINTR) {
    }
    watcher.join();
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

} // namespace cvi
