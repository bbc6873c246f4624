// The Qt front end: the run-time's loop inside Qt's event loop, the model's mirror, the popups.
#include "qt/front/cviqt.h"

#include "qt/display.h"
#include "qt/front/look.h"
#include "qt/front/popups.h"
#include "qt/numericlocale.h"
#include "views.h"

#include "cvi/mainqueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace cviqt {

namespace {

// Changes made by other threads are taken a moment after the first of them (kModelHoldMs), and
// at most once a frame (kModelFrameMs): a device's stream of replies, each a few changes written
// one call after another, is then drawn a frame at a time, its plots and fields in one repaint.
// Changes the user-interface thread makes itself (a callback's) are taken with the posted event.
constexpr int kModelHoldMs = 5;
constexpr int kModelFrameMs = 100;

const QEvent::Type modelEvent = static_cast<QEvent::Type>(QEvent::User + 611);
const QEvent::Type wakeEvent = static_cast<QEvent::Type>(QEvent::User + 612);

// Receives the wake-ups posted from any thread. It lives as long as the application, so that a
// wake-up posted while the front end stops never reaches a deleted object.
class Dispatcher : public QObject {
public:
    std::atomic<bool> modelPending{false};
    std::atomic<bool> modelFromHere{false}; // a change of the GUI thread's own is waiting
    std::atomic<bool> wakePending{false};
    QTimer hold;              // GUI thread
    QElapsedTimer sinceDrain; // GUI thread

    void postModel() {
        if (QThread::currentThread() == thread()) {
            modelFromHere = true;
        }
        if (!modelPending.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(modelEvent));
        }
    }
    void postWake() {
        if (!wakePending.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(wakeEvent));
        }
    }

    Dispatcher() {
        hold.setSingleShot(true);
        QObject::connect(&hold, &QTimer::timeout, this, [this] { drain(); });
    }

    void drain() {
        hold.stop();
        sinceDrain.start();
        modelPending = false;
        if (Mirror* m = currentMirror()) {
            m->drain();
        }
    }

    bool event(QEvent* e) override {
        if (e->type() == modelEvent) {
            if (modelFromHere.exchange(false)) {
                drain();
                return true;
            }
            const qint64 since = sinceDrain.isValid() ? sinceDrain.elapsed() : kModelFrameMs;
            const int wait = static_cast<int>(std::max<qint64>(kModelHoldMs, kModelFrameMs - since));
            if (!hold.isActive()) {
                hold.start(wait);
            }
            return true;
        }
        if (e->type() == wakeEvent) {
            // Only ends a wait in processEvents; the loop itself runs the posted work.
            wakePending = false;
            return true;
        }
        return QObject::event(e);
    }
};

Dispatcher* dispatcher = nullptr; // made by install, GUI thread
Mirror* runningMirror = nullptr;  // GUI thread

class QtFrontEnd final : public cvi::FrontEnd {
public:
    bool start() override {
        if (!QApplication::instance() || QThread::currentThread() != QApplication::instance()->thread()) {
            return false;
        }
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect r = screen->availableGeometry();
            cvi::setScreenSize(r.width(), r.height());
        }
        Dispatcher* d = dispatcher;
        cvi::setMainThreadWakeHook([d] { d->postWake(); });
        runningMirror = new Mirror;
        lost_ = false;
        // From inside Qt's event processing, which ends the process once this returns.
        qtdisplay::onConnectionLost([this] {
            lost_ = true;
            cvi::windowSystemLostForGood();
        });
        return true;
    }

    void stop() override {
        qtdisplay::onConnectionLost(nullptr);
        popups_.cancelAll();
        cvi::setMainThreadWakeHook(nullptr);
        delete runningMirror;
        runningMirror = nullptr;
        deleteBuried();
    }

    void runUntil(const std::function<bool()>& done) override {
        while (!done()) {
            // One posted item at a time, so that QuitUserInterface ends the loop after the current
            // callback; the window events in between keep the windows alive during a flood.
            const bool ran = cvi::runOneMainThreadWork();
            if (done()) {
                break;
            }
            if (windowSystemGone()) {
                cvi::serveMainQueueUntil(done);
                return;
            }
            QCoreApplication::processEvents(ran ? QEventLoop::AllEvents
                                                : QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            deleteBuried();
        }
    }

    void processPending() override {
        if (!windowSystemGone()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        cvi::runPendingMainThreadWork();
    }

    void wake() override {
        if (dispatcher) {
            dispatcher->postWake();
        }
    }

    void showPopup(const cvi::PopupRequest& request, cvi::PopupAnswer answer) override {
        popups_.show(request, std::move(answer));
    }

    void cancelPopups() override { popups_.cancelAll(); }

private:
    // Qt's X platform ends the process when its event processing finds the connection broken: a
    // break seen before that hands the run-time over to the windowless loop, which this front end
    // serves from here on, and the program ends its own way.
    bool windowSystemGone() {
        if (!lost_ && qtdisplay::connectionBroken()) {
            lost_ = true;
            cvi::windowSystemLost();
        }
        return lost_;
    }

    PopupHost popups_;
    bool lost_ = false; // the X connection has broken; GUI thread
};

} // namespace

Mirror* currentMirror() {
    return runningMirror;
}

void postModelWake() {
    if (dispatcher) {
        dispatcher->postModel();
    }
}

void install(int& argc, char** argv) {
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        applyApplicationLook();
    }
    // The application object has set the C library's locale from the user's: numbers go back to
    // the point before the run-time starts its threads.
    qtlocale::useCNumbers();
    if (!dispatcher) {
        dispatcher = new Dispatcher;
    }
    cvi::setFrontEnd(std::make_shared<QtFrontEnd>());
}

void sync() {
    if (runningMirror) {
        runningMirror->syncAll();
    }
}

QWidget* panelWidget(int panel) {
    if (!runningMirror) {
        return nullptr;
    }
    PanelView* p = runningMirror->panel(panel);
    return p ? p->frame() : nullptr;
}

QWidget* panelCanvas(int panel) {
    if (!runningMirror) {
        return nullptr;
    }
    PanelView* p = runningMirror->panel(panel);
    return p ? p->canvas() : nullptr;
}

QWidget* controlWidget(int panel, int control) {
    if (!runningMirror) {
        return nullptr;
    }
    PanelView* p = runningMirror->panel(panel);
    ControlView* c = p ? p->control(control) : nullptr;
    return c ? c->widget() : nullptr;
}

} // namespace cviqt
