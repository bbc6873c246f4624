#include "cvi/utility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

using namespace std::chrono_literals;

// The clock counts seconds since 1900: the calendar time plus the 70 years up to 1970.
TEST(DateTime, GivesTheCalendarTimeInSecondsSince1900) {
    double now = 0;
    ASSERT_EQ(GetCurrentDateTime(&now), 0);
    const double expected = static_cast<double>(std::time(nullptr)) + 2208988800.0;
    EXPECT_NEAR(now, expected, 2.0);
    EXPECT_EQ(GetCurrentDateTime(nullptr), UTIL_ERR_BAD_ARGUMENT);
}

// Pacing, polling and the data log take differences of this clock.
TEST(DateTime, AdvancesWithWallTimeWithFineResolution) {
    double first = 0, second = 0;
    ASSERT_EQ(GetCurrentDateTime(&first), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(GetCurrentDateTime(&second), 0);
    EXPECT_GE(second - first, 0.29);
    EXPECT_LT(second - first, 10.0);

    // A 10 ms poll must be visible in the clock.
    ASSERT_EQ(GetCurrentDateTime(&first), 0);
    std::this_thread::sleep_for(10ms);
    ASSERT_EQ(GetCurrentDateTime(&second), 0);
    EXPECT_GE(second - first, 0.009);
}

TEST(DateTime, DelayWaitsForThePositiveSecondsOnly) {
    const auto begin = std::chrono::steady_clock::now();
    Delay(0.2);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 195ms);

    const auto again = std::chrono::steady_clock::now();
    for (double s : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        Delay(s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - again, 2s);
}
