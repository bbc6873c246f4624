// The run-time's date-and-time clock and its plain wait.
#include "cvi/utility.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {
// Seconds from 1 January 1900 to 1 January 1970 (70 years, 17 of them leap years).
constexpr double kSecondsFrom1900To1970 = 2208988800.0;
} // namespace

int GetCurrentDateTime(double* currentDateTime) {
    if (currentDateTime == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    *currentDateTime = kSecondsFrom1900To1970 + std::chrono::duration<double>(sinceEpoch).count();
    return 0;
}

void Delay(double seconds) {
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        return;
    }
    // Keeps the conversion to the clock's nanoseconds in range.
    constexpr double kLongest = 1e9;
    if (seconds > kLongest) {
        seconds = kLongest;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
