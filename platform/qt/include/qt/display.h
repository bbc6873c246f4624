#pragma once
// The display a Qt program shows its windows on: whether there is one it can reach, checked before Qt
// is started, and the X connection breaking under the running program.
//
// Without a display, or with an X display that cannot be reached, Qt's platform plugin aborts the
// process with a message about plugins; available says what is wrong in one line instead. A platform
// chosen through QT_QPA_PLATFORM other than X (offscreen, for one) is left to Qt, and so is a
// Wayland display.
//
// When the X server goes away under a running program (the user logs out, the server crashes),
// Qt's X platform reports it through the message handler and then ends the process with exit(1)
// from inside its event processing, where the program's own code below it never runs again. A
// program that has to end its own way (put a device in a safe state, close its port) does so from
// onConnectionLost, and ends the process there.
//
// Threads: available before the application object exists; connectionBroken and onConnectionLost on
// the GUI thread, once the application object exists. The lost function runs on the GUI thread.

#include <functional>

namespace qtdisplay {

// True when the program can go on; otherwise prints one line to standard error, naming program.
bool available(const char* program);

// True once the application's X connection has broken; false on any other platform.
bool connectionBroken();

// lost runs once, on the GUI thread, when Qt reports a message there while the X connection is
// broken: Qt ends the process (exit code 1) as soon as lost returns, and nothing that waits for the
// window system may run in it. Replaces the function given before; empty stops it.
void onConnectionLost(std::function<void()> lost);

} // namespace qtdisplay
