#pragma once
// The Qt front end of the user-interface model: every panel a real window (or a child panel laid
// over its parent), every control a widget, the user's clicks, key presses, focus changes and the
// close box fed back as the model's events.
//
// Usage: call install() first in main, before InitCVIRTEEx; the run-time then runs its loop in
// Qt's event loop and shows its popups as Qt dialogs.
//
// Threads: install, sync, panelWidget and controlWidget belong to the thread that called install
// (the GUI thread, which is also the user-interface thread). Model changes made on any thread reach
// the widgets on the GUI thread, in order, without blocking the thread that made them.

class QWidget;

namespace cviqt {

// Creates the QApplication (unless one exists already) and installs the Qt front end as the one
// InitCVIRTEEx starts. argc and argv must outlive the application, as Qt requires.
void install(int& argc, char** argv);

// ---- what is shown (tests, screenshots) --------------------------------------------------------
// Applies every model change made so far and draws what waits for its redraw timer.
void sync();
// The window of a top-level panel or the frame of a child panel; null when not shown by the front
// end (not loaded, or the front end is not running).
QWidget* panelWidget(int panel);
// The client area that a panel's controls and child panels lie on; null as for panelWidget.
QWidget* panelCanvas(int panel);
// The widget of a control (for a labelled control, the control itself, not its label).
QWidget* controlWidget(int panel, int control);

} // namespace cviqt
