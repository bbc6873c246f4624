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

// Writes one line to standard error, always, for a COM number that no device has, which would
// otherwise fail without a word (no device, so no path to open):
// "<program>: cannot open COM<n>: no device has that number; ports come from ORRISDECK_PORTS
// (<its entries>, or "not set") and the serial devices found (<theirs>, or "none")", each entry
// as COMn=<device path>.
void reportUnmappedPort(int number);

// Writes "<program>: <text>" as one line to standard error, always: for a failure that the
// program's own texts do not show.
void reportLine(const std::string& text);

} // namespace platform
