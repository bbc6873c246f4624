/*
 * Builds the COM-number-to-device map anew on each call: parsePortList reads ORRISDECK_PORTS,
 * machinePorts scans the machine through one PortNumberStore per state file, and listPorts joins
 * the two with the environment's entries first. The environment's numbers go to the scan as
 * reserved so that new devices get other numbers, and a machine entry that still shares a number
 * or a device path with an environment entry is dropped. devicePathForName and devicePathForPort
 * look ports up in a fresh list, so every lookup rescans.
 */
#include "win/portmap.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// "COMn" in any letter case, n >= 1; returns n or 0.
int comNumber(const std::string& s) {
    // Fewer than four characters leaves no digit, so "COM" alone gives 0; "COM0" also gives 0 and
    // counts as no port.
    if (s.size() < 4) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(s[i])) != "COM"[i]) {
            return 0;
        }
    }
    long n = 0;
    for (size_t i = 3; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return 0;
        }
        n = n * 10 + (s[i] - '0');
        // Numbers above one million give 0, which keeps the long and the cast to int from
        // overflowing.
        if (n > 1000000) {
            return 0;
        }
    }
    return static_cast<int>(n);
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// One number store per state file for the life of the process, so that numbers handed out stay
// put even when the file cannot be written.
PortNumberStore& storeFor(const std::string& file) {
    static std::mutex storesLock; // protects stores
    // The map owns each store through unique_ptr, so a returned reference stays valid for the life
    // of the process.
    static std::map<std::string, std::unique_ptr<PortNumberStore>> stores;
    std::lock_guard<std::mutex> g(storesLock);
    auto& s = stores[file];
    if (!s) {
        s = std::make_unique<PortNumberStore>(file);
    }
    return *s;
}

// The machine's own serial devices.
std::vector<PortEntry> machinePorts(const std::vector<PortEntry>& fromEnvironment) {
    PortScanRoots roots;
    // ORRISDECK_SCAN_ROOT moves both the dev and the sys roots under one directory; unset or empty
    // keeps the defaults of PortScanRoots.
    if (const char* root = std::getenv("ORRISDECK_SCAN_ROOT"); root != nullptr && *root != '\0') {
        roots.dev = std::string(root) + "/dev";
        roots.sys = std::string(root) + "/sys";
    }
    std::vector<int> reserved;
    for (const auto& e : fromEnvironment) {
        reserved.push_back(e.number);
    }
    return scanMachinePorts(roots, storeFor(defaultPortStateFile()), reserved);
}

} // namespace

std::vector<PortEntry> parsePortList(const std::string& value) {
    std::vector<PortEntry> out;
    size_t pos = 0;
    // The <= lets an empty value, or the empty item after a trailing comma, pass once; having no
    // '=' it is skipped.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        std::string item = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            int n = comNumber(trim(item.substr(0, eq)));
            std::string path = trim(item.substr(eq + 1));
            // A repeated number keeps its first entry: "COM7=/a, com7=/b" yields only COM7=/a, as
            // names are trimmed of spaces and tabs and matched in any letter case.
            bool dup = false;
            for (const auto& e : out) {
                dup = dup || e.number == n;
            }
            if (n > 0 && !path.empty() && !dup) {
                out.push_back({n, "COM" + std::to_string(n), path});
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return out;
}

std::vector<PortEntry> listPorts() {
    const char* env = std::getenv("ORRISDECK_PORTS");
    std::vector<PortEntry> out = parsePortList(env ? env : "");
    for (auto& m : machinePorts(out)) {
        bool taken = false;
        for (const auto& e : out) {
            taken = taken || e.number == m.number || e.devicePath == m.devicePath;
        }
        if (!taken) {
            out.push_back(std::move(m));
        }
    }
    return out;
}

std::optional<std::string> devicePathForPort(int number) {
    for (auto& e : listPorts()) {
        if (e.number == number) {
            return e.devicePath;
        }
    }
    return std::nullopt;
}

std::optional<std::string> devicePathForName(const std::string& name) {
    std::string n = name;
    if (n.rfind("\\\\.\\", 0) == 0) {
        n = n.substr(4);
    }
    if (n.rfind("/dev/", 0) == 0) {
        return n;
    }
    int num = comNumber(n);
    if (num <= 0) {
        return std::nullopt;
    }
    return devicePathForPort(num);
}

} // namespace platform
