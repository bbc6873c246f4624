#pragma once
// The toolbox's default viewer: opens a document, a folder or a web address with the program
// the desktop associates with it.
//
// The opener is the program named by the environment variable ORRIS_OPENER (a path, or a name
// looked up in PATH), or xdg-open when it is unset or empty. It is started from an argument
// vector (the opener, then the path as one argument), never through a shell, and not waited for;
// it is never left behind as a zombie.
//
// Threads: may be called from any thread.
//
// Results: 0 when the opener has started; otherwise a UTIL_ERR_ code of cvi/utility.h:
// UTIL_ERR_BAD_ARGUMENT for a null or empty path, UTIL_ERR_FILE_NOT_FOUND when the document or
// folder does not exist or no opener is found, UTIL_ERR_ACCESS_DENIED or UTIL_ERR_LAUNCH_FAILED
// when the opener cannot be started. Whether the opener then finds a viewer is not known here.

#include "cvi/utility.h"

// The window mode of OpenDocumentInDefaultViewer. The desktop's opener places and sizes the
// viewer's window itself, so the mode is accepted and not used.
constexpr int DOCVIEWER_NORMAL_WINDOW = 0;

// path: a file or folder ("\" separates folders as "/" does), or a web address (a scheme of two or
// more letters and a colon, such as "https:"), which is passed on unchanged.
int OpenDocumentInDefaultViewer(const char* path, int mode);
