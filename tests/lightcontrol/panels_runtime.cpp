/*
 * Registers a gtest global environment that starts the user-interface run-time before the first
 * test and closes it after the last, and loads a stored panel just long enough to take its
 * snapshot.
 */
#include "panels_runtime.h"

#include "cvi/userint.h"

#include <gtest/gtest.h>

namespace panels_test {
namespace {

class RunTime : public ::testing::Environment {
public:
    void SetUp() override {
        static char name[] = "test_panels";
        static char* argv[] = {name, nullptr};
        // A result other than 1 is a fatal failure of the environment's set-up.
        ASSERT_EQ(InitCVIRTEEx(0, argv, nullptr), 1);
    }
    void TearDown() override { CloseCVIRTE(); }
};

[[maybe_unused]] ::testing::Environment* const runTime = ::testing::AddGlobalTestEnvironment(new RunTime);

} // namespace

std::optional<cvi::PanelSnapshot> loadPanelSnapshot(const std::string& file, int number) {
    const int panel = LoadPanel(0, file.c_str(), number);
    if (panel <= 0) {
        return std::nullopt;
    }
    auto snapshot = cvi::panelSnapshot(panel);
    // The snapshot is taken first, so it outlives the panel's handle.
    DiscardPanel(panel);
    return snapshot;
}

} // namespace panels_test
