#pragma once
// Fixture for tests that run the user-interface run-time headless on the test's thread.
#include "cvi/headless.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvi::headless::install();
        ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);
    }
    void TearDown() override { CloseCVIRTE(); }

    // Id of a control by constant name; fails the test when the panel has none.
    static int ctrl(int panel, const char* name) {
        int id = cvi::headless::findControl(panel, name);
        EXPECT_GT(id, 0) << name;
        return id;
    }
};
