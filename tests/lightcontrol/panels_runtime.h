#pragma once
// The user-interface run-time (headless) for the panel tests: started once before the first test
// of the process and closed after the last, so that the shipped panel files can be loaded the way
// the program loads them.

#include "cvi/frontend.h"

#include <optional>
#include <string>

namespace panels_test {

// Loads panel `number` of a stored file as a top-level panel and takes its snapshot; the panel is
// discarded again before returning. None when the panel cannot be loaded.
std::optional<cvi::PanelSnapshot> loadPanelSnapshot(const std::string& file, int number);

} // namespace panels_test
