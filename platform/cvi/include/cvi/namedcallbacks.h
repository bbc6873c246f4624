#pragma once
// Control callbacks that a panel file binds by name (its `callback` line).
//
// A loaded control keeps the name; when the control's first event comes and it has no callback
// installed, the name is looked up here. InstallCtrlCallback replaces a named callback like any
// other. The callback data of a named callback is null.
// Threads: any; the table has its own lock.

#include "cvi/userint.h"

#include <string>

namespace cvi {

// Makes callback the function named name; a later registration of the name replaces it.
void registerNamedCallback(const std::string& name, CtrlCallbackPtr callback);
// The function registered under name (exact letter case), or null.
CtrlCallbackPtr findNamedCallback(const std::string& name);

} // namespace cvi
