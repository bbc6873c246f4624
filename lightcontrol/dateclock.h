#pragma once
// The clock that reply pacing, the send cycle's periods, the debug window's times and the strip
// chart read: seconds on the utility library's date-time clock, so that times taken by different
// modules can be compared.
// Threads: any.

namespace dateclock {

double now();

} // namespace dateclock
