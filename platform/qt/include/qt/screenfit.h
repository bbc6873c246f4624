#pragma once
// Where a top-level window goes on its screen, for both front ends.
//
// A program asks for a window's client area (its place on the screen and its size). A window that
// lies on the screen's free area (the screen without panels and docks) with the window manager's
// frame around it gets exactly that. One that does not is moved and made smaller until its whole
// frame, title bar first, lies on the free area; what no longer fits is scrolled to, so the user
// reaches every control and can still move and close the window.
//
// GUI thread only (the last frame seen is remembered for windows not yet framed).

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace qtscreen {

// The client geometry for a window that asks for `want` on a screen whose free area is `free`,
// with `frame` the window manager's decorations around it. A window that has to be made smaller in
// one direction gets a scroll bar along it, which takes `scrollBar` pixels across: the other
// direction is widened by that much where the free area has room, so it needs no second bar.
inline QRect fitOnScreen(const QRect& want, const QRect& free, const QMargins& frame, int scrollBar = 0) {
    if (free.isEmpty() || free.contains(want.marginsAdded(frame))) {
        return want;
    }
    const int roomWidth = std::max(1, free.width() - frame.left() - frame.right());
    const int roomHeight = std::max(1, free.height() - frame.top() - frame.bottom());
    int width = std::min(want.width(), roomWidth);
    int height = std::min(want.height(), roomHeight);
    if (height < want.height() && width == want.width()) {
        width = std::min(want.width() + scrollBar, roomWidth);
    } else if (width < want.width() && height == want.height()) {
        height = std::min(want.height() + scrollBar, roomHeight);
    }
    // The far edge is pulled in first and the near one last, so that the title bar and the
    // window's left edge win where both cannot lie on the free area.
    const auto place = [](int at, int size, int start, int length, int before, int after) {
        at = std::min(at, start + length - after - size);
        return std::max(at, start + before);
    };
    return {place(want.x(), width, free.x(), free.width(), frame.left(), frame.right()),
            place(want.y(), height, free.y(), free.height(), frame.top(), frame.bottom()), width, height};
}

// A frame for a window the window manager has not framed yet: a title bar and borders as large as
// the usual ones, so that a window placed by it opens with its title bar on the screen.
inline constexpr QMargins kFrameGuess{6, 32, 6, 6};

// The frame around a window: its own once the window manager has framed it, else the last one
// seen on any window, else kFrameGuess. A window manager that draws no frame at all is taken to
// draw the guess: such a window is only made a little smaller than it could be.
inline QMargins frameOf(const QWindow* window) {
    static QMargins seen;
    if (window) {
        if (const QMargins m = window->frameMargins(); !m.isNull()) {
            seen = m;
            return m;
        }
    }
    return seen.isNull() ? kFrameGuess : seen;
}

// The free area of the screen a window that asks for `want` lies on (the screen under its centre,
// else the window's own, else the primary one); empty without a screen.
inline QRect freeAreaFor(const QRect& want, const QWindow* window) {
    QScreen* screen = QGuiApplication::screenAt(want.center());
    if (!screen && window) {
        screen = window->screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace qtscreen
