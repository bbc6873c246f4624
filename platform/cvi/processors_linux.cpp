// The processors the process may use, from its affinity set rather than the machine's processor
// count: under `taskset` or a container's CPU set the machine has more than the process may run on.
#include "cvi/utility.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace cvi {

unsigned usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A machine with more processors than a cpu_set_t holds fails with EINVAL: then the machine's
    // count is the best there is.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace cvi
