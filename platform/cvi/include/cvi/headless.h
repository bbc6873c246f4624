#pragma once
// The headless front end: the run-time's event loop without any window, and a small driving API
// with which a test acts as a user would. It is the front end InitCVIRTEEx starts when no other has
// been installed (cvi/frontend.h).
//
// Popups are answered from a queue of scripted answers. A popup asked while the queue is empty
// waits (pending) until the test answers it; meanwhile the user-interface thread keeps serving
// posted work. Every popup shown is kept in a history that a test can read.
//
// Threads: everything here may be called from any thread. The user actions (commit, pressKey,
// moveFocus, closePanel, chooseMenuItem) run on the user-interface thread: called there, they act
// at once; called from another thread, they are posted to it and the caller waits until they have
// run (while that thread serves its loop) and gets their result. runUntil serves the loop when
// called on the user-interface thread and only waits elsewhere.

#include "cvi/frontend.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvi::headless {

// Makes the headless front end the one InitCVIRTEEx starts (it is already when none was set) and
// forgets queued answers, pending popups and the history.
void install();

// ---- the user's actions (results: those of cvi::input) ---------------------------------------------
int commit(int panel, int control);                               // press a button
int commitValue(int panel, int control, double value);            // numeric kinds, toggles, rings
int commitValue(int panel, int control, const std::string& text); // string kinds, text rings
int commitIndex(int panel, int control, int index);               // choose a ring item
int pressKey(int panel, int control, int keyCode);                // 1 = swallowed
int moveFocus(int panel, int control);
int activatePanel(int panel);
int closePanel(int panel);
int chooseMenuItem(int menuBar, int item);

// ---- finding things as a user sees them ----------------------------------------------------------
// First control of the panel (panel order) with this exact constant name, or -1.
int findControl(int panel, const std::string& constantName);
// First menu item of the menu bar with this exact constant name, or -1.
int findMenuItem(int menuBar, const std::string& constantName);

// ---- popups --------------------------------------------------------------------------------------
// Queue answers for the next popups, in the order they will be asked.
void queueAnswer(const PopupReply& reply);
void queueMessageAck();                                 // acknowledge a MessagePopup
void queueConfirm(bool yes);                            // answer a ConfirmPopup
void queueFile(const std::string& path);                // choose one path in a file popup
void queueFiles(const std::vector<std::string>& paths); // choose paths in the multi-file popup
void queueFileCancel();                                 // cancel a file popup

// Popups waiting for an answer, oldest first.
std::vector<PopupRequest> pendingPopups();
// Answers the oldest pending popup; false when none waits.
bool answerPending(const PopupReply& reply);
// Every popup shown since install(), oldest first (answered or not).
std::vector<PopupRequest> popupHistory();

// ---- running the loop ----------------------------------------------------------------------------
// Serves the user-interface loop (on that thread; elsewhere just waits) until condition() holds or
// timeout passes; returns whether condition() held.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// Serves what is pending now on the user-interface thread.
void runPending();

} // namespace cvi::headless
