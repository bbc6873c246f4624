#pragma once
// Termination requests from the system (SIGTERM, SIGINT, SIGHUP, SIGQUIT) reach the program as the
// close event (EVENT_CLOSE) of its main panel, posted to the user-interface thread, so that it ends
// through its normal shutdown. InitCVIRTEEx starts watching (a handler that only writes to a pipe,
// read by a thread the run-time owns and joins in CloseCVIRTE, which puts the previous handlers
// back).
//
// A request first ends every popup that is open or on its way, on any thread, with its cancel
// answer (a message is acknowledged, a confirmation answered "no", a file popup chooses nothing),
// and from then until CloseCVIRTE a popup returns that answer at once without being shown, so that
// nothing waits for a user during the shutdown. Only the first request of a run counts: later ones
// start nothing new.
//
// The main panel is the one named here, else the first top-level panel displayed. With no such
// panel, or one without a panel callback, the request ends the event loop (QuitUserInterface(0)).
//
// The window system going away under the program (its display server ends: cvi/frontend.h) is a
// request too. Where the front end cannot return to the event loop, the code after RunUserInterface
// never runs: the run-time then runs the loop's epilogue in its place, which the program names here.
// Threads: setTerminationPanel and terminationPanel any; setLoopEpilogue user-interface thread.

#include <functional>

namespace cvi {

// 0 = the first top-level panel displayed.
void setTerminationPanel(int panel);
// The panel a request goes to now, 0 = none.
int terminationPanel();

// What the program does after RunUserInterface returns, given the loop's result, up to the end of
// main: it returns the exit code. While one is named and the loop runs, a window system that goes
// away for good ends the loop as a request does, served without windows; then the epilogue runs and
// the process exits with its result. Empty (the default): the process ends as the window system's
// library ends it, once the run-time has put its watcher away.
void setLoopEpilogue(std::function<int(int loopResult)> epilogue);

} // namespace cvi
