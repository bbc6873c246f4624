#pragma once
// The shutdown sequence and the port-selection panel's Exit button.
// Threads: user-interface thread.

#include "cvi/userint.h"

// Ends the serial side of the program, once per run: stops the spectrometer support, the strip
// chart and the send and receive threads, sends "O:0" and then "I:" 200 ms apart (unpaced),
// waits 200 ms more, closes the data log and the port, waits for a pending reply and discards the
// reply-pacing variable. Takes at least 400 ms, with or without a port. A call made while it runs
// (a second Exit click served by a write's event processing) or after it returns at once.
void PortCombo_CloseAll(void);

// The port-selection panel's EXIT_BUTTON: on commit, the shutdown sequence, then the end of the
// event loop. Returns 0.
int CVICALLBACK PortCombo_ExitCallBak(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
