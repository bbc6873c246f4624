#pragma once
// The Qt widgets of a dialog, for tests, screenshots and benchmarks. GUI thread only.

#include "dlg/dlgcore.h"

class CDialog;
class QDialog;
class QWidget;

namespace dlg {

// The dialog's window, nullptr while it has none.
QDialog* windowOf(const CDialog& dialog);
// The widget of a control, nullptr when there is none.
QWidget* controlWidget(const CDialog& dialog, int id);
// Draws the appends the multi-line boxes are still collecting.
void flushTextBoxes(const CDialog& dialog);

// Shows message boxes as Qt windows over the active window, on the user-interface thread (a
// caller on another thread waits for the answer). Installed by the application object.
MessageBoxPresenter qtMessageBoxPresenter();

} // namespace dlg
