// The X display under a Qt program: reached with the X protocol library, as Qt's X platform reaches
// it, before Qt starts; its connection watched through Qt's message handler while the program runs.
#include "qt/display.h"

#include <QGuiApplication>
#include <QPointer>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace qtdisplay {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// The platform plugin QT_QPA_PLATFORM names, without its options ("xcb:..."); empty when unset.
std::string chosenPlatform() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    const std::string text = value != nullptr ? value : "";
    return text.substr(0, text.find(':'));
}

// Whether an X client can open a connection to the display DISPLAY names, as Qt's X platform will.
bool reachable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

std::mutex lostLock; // guards lostFunction and guiThread
std::function<void()> lostFunction;
std::thread::id guiThread;
std::atomic<bool> lostReported{false};
QtMessageHandler nextHandler = nullptr; // the handler before ours; set once, on the GUI thread

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    nextHandler(type, context, text);
    std::function<void()> lost;
    {
        std::lock_guard<std::mutex> g(lostLock);
        if (std::this_thread::get_id() != guiThread || !lostFunction) {
            return;
        }
        lost = lostFunction;
    }
    if (!connectionBroken() || lostReported.exchange(true)) {
        return;
    }
    lost();
}

} // namespace

bool available(const char* program) {
    const std::string platform = chosenPlatform();
    if (!platform.empty() && platform != "xcb") {
        return true;
    }
    if (!isSet("DISPLAY")) {
        if (platform.empty() && isSet("WAYLAND_DISPLAY")) {
            return true;
        }
        std::fprintf(stderr,
                     "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                     "QT_QPA_PLATFORM=offscreen runs it without a window\n",
                     program);
        return false;
    }
    // Qt may take a Wayland display instead of an X display it cannot reach.
    if (reachable() || (platform.empty() && isSet("WAYLAND_DISPLAY"))) {
        return true;
    }
    std::fprintf(stderr,
                 "%s: cannot reach the X display \"%s\" that DISPLAY names; "
                 "QT_QPA_PLATFORM=offscreen runs it without a window\n",
                 program, std::getenv("DISPLAY"));
    return false;
}

bool connectionBroken() {
    // The event loop asks at every turn: the platform's connection is looked up once for each
    // application object, which keeps it for its whole life. GUI thread only.
    static QPointer<QCoreApplication> resolvedFor;
    static xcb_connection_t* connection = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    if (resolvedFor != app) {
        auto* gui = qobject_cast<QGuiApplication*>(app);
        auto* x11 = gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection = x11 != nullptr ? x11->connection() : nullptr;
        resolvedFor = app;
    }
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void onConnectionLost(std::function<void()> lost) {
    {
        std::lock_guard<std::mutex> g(lostLock);
        lostFunction = std::move(lost);
        guiThread = std::this_thread::get_id();
    }
    if (nextHandler == nullptr) {
        nextHandler = qInstallMessageHandler(onMessage);
    }
}

} // namespace qtdisplay
