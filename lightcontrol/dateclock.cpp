/*
 * Wraps the utility library's current date-time reading as one seconds value.
 */
#include "dateclock.h"

#include "cvi/utility.h"

namespace dateclock {

double now() {
    double t = 0;
    GetCurrentDateTime(&t);
    return t;
}

} // namespace dateclock
