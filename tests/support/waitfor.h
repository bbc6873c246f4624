#pragma once
// Waiting in a test for something another thread or process brings about. The limits callers
// give are generous (seconds): a loaded machine may be slow, and a condition that holds ends the
// wait at once.

#include <chrono>
#include <thread>

namespace testsupport {

// Checks done() until it holds or limit has passed, calling between(remaining) between checks
// (to serve an event queue, say); true when done() held. done() is checked once more at the end,
// so that work between() did in its last call still counts.
template <class Done, class Between>
bool waitUntil(Done&& done, std::chrono::milliseconds limit, Between&& between) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return done();
        }
        between(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
    }
    return true;
}

// Checks done() every step until it holds or limit has passed.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    return waitUntil(done, limit, [step](std::chrono::milliseconds) { std::this_thread::sleep_for(step); });
}

} // namespace testsupport
