#pragma once
// Starts the user-interface run-time (headless) once per test process, so that the shipped panel
// files can be loaded the way the program loads them.

#include "cvi/frontend.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace panels_test {

inline void startRunTime() {
    static const int started = [] {
        static char name[] = "panels_test";
        static char* argv[] = {name, nullptr};
        return InitCVIRTEEx(0, argv, nullptr);
    }();
    ASSERT_EQ(started, 1);
}

// Loads panel `number` of a stored file as a top-level panel and takes its snapshot; the panel is
// discarded again before returning.
inline std::optional<cvi::PanelSnapshot> loadPanelSnapshot(const std::string& file, int number) {
    const int panel = LoadPanel(0, file.c_str(), number);
    if (panel <= 0) {
        return std::nullopt;
    }
    auto snapshot = cvi::panelSnapshot(panel);
    DiscardPanel(panel);
    return snapshot;
}

} // namespace panels_test
