#include "win/openreport.h"

#include "win/portmap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

std::mutex reportLock; // keeps lines of different threads whole

// The group that may use the device. Serial devices on Debian belong to dialout; a device of the
// group root (or one that cannot be looked at) gets that name, as joining root is no advice to give.
std::string deviceGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_gid != 0) {
        group entry{};
        group* found = nullptr;
        std::vector<char> buffer(4096);
        if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->gr_name != nullptr && *found->gr_name != '\0') {
            return found->gr_name;
        }
    }
    return "dialout";
}

std::string openFailureText(const std::string& path, int err) {
    // A held lock reports EWOULDBLOCK, whose own text ("Resource temporarily unavailable") says nothing
    // about why.
    const bool held = err == EBUSY || err == EWOULDBLOCK;
    char buf[256];
    std::string text = "cannot open " + path + ": " + strerror_r(held ? EBUSY : err, buf, sizeof buf);
    if (err == EACCES || err == EPERM) {
        text += " (add the user to the group " + deviceGroup(path) + " and log in again)";
    } else if (held) {
        text += " (in use by another program)";
    }
    return text;
}

std::string entriesText(const std::vector<PortEntry>& entries, const char* none) {
    std::string text;
    for (const PortEntry& e : entries) {
        text += (text.empty() ? "" : ", ") + e.name + "=" + e.devicePath;
    }
    return text.empty() ? none : text;
}

std::string unmappedPortText(int number) {
    const char* variable = std::getenv("ORRISDECK_PORTS");
    const std::vector<PortEntry> given = parsePortList(variable != nullptr ? variable : "");
    std::vector<PortEntry> found;
    for (PortEntry& e : listPorts()) {
        bool isGiven = false;
        for (const PortEntry& g : given) {
            isGiven = isGiven || g.number == e.number;
        }
        if (!isGiven) {
            found.push_back(std::move(e));
        }
    }
    return "cannot open COM" + std::to_string(number) +
           ": no device has that number; ports come from ORRISDECK_PORTS (" +
           (variable != nullptr ? entriesText(given, "no entry") : std::string("not set")) +
           ") and the serial devices found (" + entriesText(found, "none") + ")";
}

} // namespace

void reportUnmappedPort(int number) {
    reportLine(unmappedPortText(number));
}

void reportLine(const std::string& text) {
    std::lock_guard<std::mutex> g(reportLock);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

void reportOpenFailure(const std::string& path, int err) {
    reportLine(openFailureText(path, err));
}

} // namespace platform
