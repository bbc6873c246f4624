#pragma once
// Whether a Qt program has somewhere to show its windows, checked before Qt is started: without a
// display Qt's platform plugin aborts the process with a message about plugins. A platform chosen
// through QT_QPA_PLATFORM (offscreen, for one) is left to Qt.

#include <cstdio>
#include <cstdlib>

namespace qtdisplay {

inline bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// True when the program can go on; otherwise prints one line to standard error, naming program.
inline bool available(const char* program) {
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        return true;
    }
    std::fprintf(stderr,
                 "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                 "QT_QPA_PLATFORM=offscreen runs it without a window\n",
                 program);
    return false;
}

} // namespace qtdisplay
