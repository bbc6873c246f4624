/*
 * Checks that the usable processor count follows the process's CPU affinity mask. The test narrows
 * the mask to at most two allowed CPUs, reads the count, puts the original mask back and compares
 * both readings.
 */
#include "cvi/utility.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

// Narrowed as `taskset` narrows a process: the count follows the affinity set, not the machine.
TEST(UsableProcessors, FollowTheAffinitySet) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    // The lowest-numbered allowed CPUs are kept, at most two, so the narrowed set is one the
    // process may run on.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    }
    ASSERT_GE(kept, 1);
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    // The count is read while the narrowed set applies, and the original mask is restored before
    // any check can end the test.
    const unsigned narrowedCount = cvi::usableProcessorCount();
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(narrowedCount, static_cast<unsigned>(kept));
    EXPECT_EQ(cvi::usableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&original)));
}

} // namespace
