#include "win/openreport.h"

#include <cerrno>
#include <cstdio>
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

} // namespace

void reportOpenFailure(const std::string& path, int err) {
    const std::string text = openFailureText(path, err);
    std::lock_guard<std::mutex> g(reportLock);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

} // namespace platform
