#pragma once
// Says why a serial device would not open. The programs show only their own fixed texts for that
// ("Fail connect", the system's error number), which read the same for a port that another program
// holds and for one the user may not use: this line tells them apart.
// Safe from any thread.

#include <string>

namespace platform {

// Writes one line to standard error, always (not only with ORRIS_DEBUG):
// "<program>: cannot open <path>: <strerror(err)>", followed for a missing permission by the hint
// to join the device's group ("add the user to the group dialout ...") and for a device that
// another program holds (EBUSY, or EWOULDBLOCK from its lock) by "in use by another program".
void reportOpenFailure(const std::string& path, int err);

} // namespace platform
