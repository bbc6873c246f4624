#pragma once
// Termination requests from the system (SIGTERM, SIGINT, SIGHUP) reach the program as the close
// event (EVENT_CLOSE) of its main panel, posted to the user-interface thread, so that it ends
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
// Threads: any.

namespace cvi {

// 0 = the first top-level panel displayed.
void setTerminationPanel(int panel);
// The panel a request goes to now, 0 = none.
int terminationPanel();

} // namespace cvi
