#pragma once
// The port map: COM names, as the programs know them, to device paths.
//
// Both programs name serial ports "COMn" and read the number after "COM". The map is built from
//   1. the environment variable ORRISDECK_PORTS, e.g. "COM7=/dev/pts/4,COM8=/dev/ttyUSB0"
//      (entries that do not parse are skipped); these come first and win over devices found below;
//   2. the serial devices of the machine (on-board, USB and ACM), each keeping its COM number
//      across replugs and restarts.
// The map is read again on every call, so a replugged device or a changed variable shows at once.
// Threads: every function may be called from any thread.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PortEntry {
    int number = 0;         // n of "COMn"
    std::string name;       // "COMn"
    std::string devicePath; // e.g. /dev/pts/4
};

// All mapped ports: first those of ORRISDECK_PORTS in the order given, then the machine's devices.
std::vector<PortEntry> listPorts();

// Device path of COMn, if mapped.
std::optional<std::string> devicePathForPort(int number);

// Device path for a port name: "COMn" (any letter case) or the "\\.\COMn" form; a name that is
// already a device path ("/dev/...") is returned as it is.
std::optional<std::string> devicePathForName(const std::string& name);

// Parses an ORRISDECK_PORTS value; entries that do not parse are skipped.
std::vector<PortEntry> parsePortList(const std::string& value);

} // namespace platform
