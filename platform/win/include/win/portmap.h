#pragma once
// The port map: COM names, as the programs know them, to device paths.
//
// Both programs name serial ports "COMn" and read the number after "COM". The map is built from
//   1. the environment variable ORRISDECK_PORTS, e.g. "COM7=/dev/pts/4,COM8=/dev/ttyUSB0"
//      (entries that do not parse are skipped); these come first and win over devices found below;
//   2. the serial devices of the machine (on-board, USB and ACM), each keeping its COM number
//      across replugs and restarts.
// The map is read again on every call, so a replugged device or a changed variable shows at once.
//
// Machine devices: an on-board /dev/ttyS<n> whose UART the kernel knows is COM<n+1>; a USB or ACM
// device gets the lowest free number from COM3 up the first time it is seen, and keeps it. A device
// is known by its /dev/serial/by-id name, else its /dev/serial/by-path name, else its device name;
// the numbers are kept in $XDG_STATE_HOME/orrisdeck/ports (else ~/.local/state/orrisdeck/ports).
// ORRISDECK_SCAN_ROOT, when set, names a folder whose dev/ and sys/ stand in for /dev and /sys.
// Threads: every function may be called from any thread.

#include <map>
#include <mutex>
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

// Where the machine scan looks.
struct PortScanRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// A serial device found by the scan, before it has a number.
struct PortDevice {
    std::string devicePath; // e.g. /dev/ttyUSB0
    std::string identity;   // "id:<by-id name>", "path:<by-path name>" or "dev:<device name>"
    int fixedNumber = 0;    // COM number an on-board port always has; 0 for the others
};

// The COM numbers of the machine's devices by identity, kept in a state file that every instance
// of the programs shares: the file is read and rewritten under an exclusive lock (a lock file
// beside it) and replaced atomically. When it cannot be written, the numbers this object has handed
// out still hold for its lifetime.
// Threads: any thread; mutex_ protects known_.
class PortNumberStore {
public:
    explicit PortNumberStore(std::string stateFile);

    // One number per device, in the order given. Numbers in reserved (those ORRISDECK_PORTS
    // takes) are not handed to a device seen for the first time.
    std::vector<int> assign(const std::vector<PortDevice>& devices, const std::vector<int>& reserved);

    const std::string& stateFile() const { return file_; }

private:
    std::string file_;
    std::mutex mutex_;                 // protects known_
    std::map<std::string, int> known_; // identity -> COM number
};

// The state file's default place: $XDG_STATE_HOME/orrisdeck/ports, else ~/.local/state/orrisdeck/ports.
std::string defaultPortStateFile();

// The serial devices under roots (no numbers yet), in device-name order.
std::vector<PortDevice> findSerialDevices(const PortScanRoots& roots);

// The machine's ports: the devices under roots with their numbers from store, in number order.
std::vector<PortEntry> scanMachinePorts(const PortScanRoots& roots, PortNumberStore& store,
                                        const std::vector<int>& reserved = {});

} // namespace platform
