/*
 * Hands out increasing COM numbers starting at 100, one per call, through an atomic counter so any
 * thread may call it.
 */
#include "support/comnumber.h"

#include <atomic>

namespace testsupport {

int nextComNumber() {
    static std::atomic<int> next{100};
    return next.fetch_add(1);
}

} // namespace testsupport
