#pragma once
// Termination requests from the system (SIGTERM, SIGINT, SIGHUP) reach the program as the close
// event (EVENT_CLOSE) of its main panel, posted to the user-interface thread, so that it ends
// through its normal shutdown. InitCVIRTEEx starts watching (a handler that only writes to a pipe,
// read by a thread the run-time owns and joins in CloseCVIRTE, which puts the previous handlers
// back).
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
