#pragma once
// The device simulator's command line. Parsing is pure, so the tests check it without a process.

#include "devicesim/device.h"
#include "devicesim/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devicesim {

struct SimOptions {
    DeviceOptions device;
    WireOptions wire;
    std::string devicePath;     // open this device instead of creating a pseudo-terminal
    int comNumber = 0;          // > 0: print "COMn=<path>" as the second line of standard output
    std::string transcriptPath; // empty: no transcript
    std::string sentPath;       // empty: no list of sent lines
    std::string statePath;      // empty: no state file
    int64_t closeAfterMs = -1;  // close the line and end this many ms after start; -1 = never
    int replyDelayMs = 0;       // every line the device sends goes out this much later
    int baud = 0;               // > 0: bytes go out no faster than a line at this many baud carries them
    bool help = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options; // nullopt when the command line is wrong
    std::string error;                 // what is wrong with it
};

// args are the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();

} // namespace devicesim
