// The machine scan of the port map: finds the serial devices under /dev and /sys and gives each a
// COM number that stays with the device.
#include "win/atomicfile.h"
#include "win/portmap.h"
#include "win/systrace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Devices without a fixed number get the lowest free number from here up.
constexpr int firstFreeNumber = 3; // COM1 and COM2 are the on-board ports' own

// Sorted so that every scan visits the same names in the same order; an unreadable directory gives
// no names.
std::vector<std::string> directoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// n of "<prefix><n>", or -1.
int numberAfter(const std::string& name, const std::string& prefix) {
    // At least one digit must follow the prefix: "ttyS" and "ttySx" give -1 and "ttyS0" gives 0.
    // Checking n before each step keeps it well within int.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    long n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 100000) {
            return -1;
        }
        n = n * 10 + (name[i] - '0');
    }
    return static_cast<int>(n);
}

// Device names under <dev>/serial/<kind>: the link's own name for each device it points to
// (the first in name order when several point to one device).
std::map<std::string, std::string> serialLinks(const std::string& dev, const std::string& kind) {
    std::map<std::string, std::string> byDevice;
    std::string dir = dev + "/serial/" + kind;
    for (const auto& link : directoryEntries(dir)) {
        char target[4096];
        ssize_t n = ::readlink((dir + "/" + link).c_str(), target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        std::string t(target, static_cast<size_t>(n));
        // Keeps the target's last component, e.g. "../../ttyUSB0" gives ttyUSB0, the form used by
        // the names listed under dev.
        std::string deviceName = t.substr(t.find_last_of('/') + 1);
        byDevice.emplace(deviceName, link);
    }
    return byDevice;
}

// An on-board port is real when the kernel has found a UART for it (type other than 0, "unknown").
bool onBoardPortPresent(const PortScanRoots& roots, const std::string& name) {
    std::string text;
    if (!readWholeFile(roots.sys + "/class/tty/" + name + "/type", text)) {
        return false;
    }
    // A missing or unreadable type file counts as no UART; atoi reads "0\n" as 0.
    return std::atoi(text.c_str()) != 0;
}

// Reads lines "COMn<TAB>identity"; comment lines, lines without a tab, numbers below 1 and empty
// identities are skipped, and for a repeated identity the first line wins.
std::map<std::string, int> readState(const std::string& file) {
    std::map<std::string, int> out;
    std::string text;
    if (!readWholeFile(file, text)) {
        return out;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        int n = numberAfter(line.substr(0, tab), "COM");
        std::string identity = line.substr(tab + 1);
        if (n >= 1 && !identity.empty()) {
            out.emplace(identity, n);
        }
    }
    return out;
}

// Rows are ordered by number, then by identity; the header starts with '#', so readState skips it
// when the file is read back.
std::string formatState(const std::map<std::string, int>& known) {
    std::vector<std::pair<int, std::string>> rows;
    for (const auto& [identity, n] : known) {
        rows.emplace_back(n, identity);
    }
    std::sort(rows.begin(), rows.end());
    std::string out = "# COM numbers of this machine's serial devices: COMn<TAB>device identity\n";
    for (const auto& [n, identity] : rows) {
        out += "COM" + std::to_string(n) + "\t" + identity + "\n";
    }
    return out;
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    // HOME counts only when it is absolute; otherwise the password entry's directory, and an empty
    // result when neither is known.
    if (home != nullptr && *home == '/') {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return {};
}

// Holds an exclusive lock on the state's lock file for one read-modify-write.
class StateLock {
public:
    explicit StateLock(const std::string& file) {
        std::string dir = file.substr(0, file.find_last_of('/'));
        if (!dir.empty()) {
            makeDirectories(dir);
        }
        fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // If the lock file cannot be opened, the read-modify-write goes on without the lock; the
        // failure is only traced.
        if (fd_ < 0) {
            sysTrace("port map", "open(state lock)", errno);
            return;
        }
        // flock is retried only when a signal interrupts it; the lock is released when the
        // destructor closes fd_.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    ~StateLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    int fd_ = -1;
};

} // namespace

PortNumberStore::PortNumberStore(std::string stateFile) : file_(std::move(stateFile)) {}

std::vector<int> PortNumberStore::assign(const std::vector<PortDevice>& devices,
                                         const std::vector<int>& reserved) {
    // The in-process mutex comes before the file lock, so threads of one process queue on mutex_
    // and only one of them at a time contends for the file with other processes.
    std::lock_guard<std::mutex> g(mutex_);
    StateLock fileLock(file_);

    // What this object has handed out stays; the file adds what other instances have seen.
    std::map<std::string, int> onDisk = readState(file_);
    std::set<int> used;
    for (const auto& [identity, n] : known_) {
        used.insert(n);
    }
    // A number from the file is adopted only for an identity this store does not know yet and only
    // while that number is free, so a clash on disk never moves a number already handed out.
    for (const auto& [identity, n] : onDisk) {
        if (!known_.count(identity) && !used.count(n)) {
            known_.emplace(identity, n);
            used.insert(n);
        }
    }

    // Numbers in use, the caller's reserved numbers and each on-board port's fixed number are all
    // closed to new devices.
    std::set<int> blocked(used);
    blocked.insert(reserved.begin(), reserved.end());
    for (const auto& d : devices) {
        if (d.fixedNumber > 0) {
            blocked.insert(d.fixedNumber);
        }
    }

    std::vector<int> numbers;
    for (const auto& d : devices) {
        // Per device: the fixed number, then the remembered number, then the lowest free number
        // from firstFreeNumber. With 1, 2, 3 and 5 blocked a new USB device gets 4, which is
        // blocked at once, so the next new one gets 6. A remembered number is kept even when
        // reserved also lists it.
        int n = 0;
        if (d.fixedNumber > 0) {
            n = d.fixedNumber;
        } else if (auto it = known_.find(d.identity); it != known_.end()) {
            n = it->second;
        } else {
            n = firstFreeNumber;
            while (blocked.count(n)) {
                ++n;
            }
        }
        // Fixed numbers are remembered too, so an on-board port's number counts as used on later
        // calls.
        known_[d.identity] = n;
        blocked.insert(n);
        numbers.push_back(n);
    }

    // Entries of other instances are never dropped: ours are added where they do not collide.
    std::map<std::string, int> toWrite = onDisk;
    std::set<int> onDiskNumbers;
    for (const auto& [identity, n] : onDisk) {
        onDiskNumbers.insert(n);
    }
    // Only identities the file lacks are added, and only with numbers the file does not hold yet;
    // inserting into onDiskNumbers also stops two of ours from taking one number.
    for (const auto& [identity, n] : known_) {
        if (!toWrite.count(identity) && onDiskNumbers.insert(n).second) {
            toWrite.emplace(identity, n);
        }
    }
    // The file is rewritten only when something was added; a failed write is traced and the
    // numbers are still returned from memory.
    if (toWrite != onDisk) {
        if (int err = writeFileAtomically(file_, formatState(toWrite)); err != 0) {
            sysTrace("port map", "write(port state)", err);
        }
    }
    return numbers;
}

std::string defaultPortStateFile() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    std::string base;
    // XDG_STATE_HOME counts only when absolute. With it unset and HOME=/home/u the file is
    // /home/u/.local/state/orrisdeck/ports; with no home known it goes under /tmp.
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (std::string home = homeDirectory(); !home.empty()) {
        base = home + "/.local/state";
    } else {
        base = "/tmp";
    }
    return base + "/orrisdeck/ports";
}

std::vector<PortDevice> findSerialDevices(const PortScanRoots& roots) {
    std::map<std::string, std::string> byId = serialLinks(roots.dev, "by-id");
    std::map<std::string, std::string> byPath = serialLinks(roots.dev, "by-path");

    std::vector<PortDevice> out;
    for (const auto& name : directoryEntries(roots.dev)) {
        // ttyS<n> is an on-board port, and ttyUSB<n> and ttyACM<n> are USB ones; any other name is
        // skipped.
        int onBoard = numberAfter(name, "ttyS");
        bool usb = numberAfter(name, "ttyUSB") >= 0 || numberAfter(name, "ttyACM") >= 0;
        if (onBoard < 0 && !usb) {
            continue;
        }
        if (onBoard >= 0 && !onBoardPortPresent(roots, name)) {
            continue;
        }
        std::string path = roots.dev + "/" + name;
        if (!exists(path)) {
            continue;
        }
        PortDevice d;
        d.devicePath = path;
        // The identity prefers the by-id link, then the by-path link, then the bare device name;
        // the prefixes keep the three kinds apart in the state file.
        if (auto it = byId.find(name); it != byId.end()) {
            d.identity = "id:" + it->second;
        } else if (auto p = byPath.find(name); p != byPath.end()) {
            d.identity = "path:" + p->second;
        } else {
            d.identity = "dev:" + name;
        }
        // ttyS0 is always COM1 and ttyS1 COM2; USB devices get 0 here and are numbered by the
        // store.
        d.fixedNumber = onBoard >= 0 ? onBoard + 1 : 0;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<PortEntry> scanMachinePorts(const PortScanRoots& roots, PortNumberStore& store,
                                        const std::vector<int>& reserved) {
    std::vector<PortDevice> devices = findSerialDevices(roots);
    // With no devices the store is not called, so neither the lock file nor the state file is
    // touched.
    if (devices.empty()) {
        return {};
    }
    std::vector<int> numbers = store.assign(devices, reserved);

    // Sorted by number; where two devices share one (an on-board port that appeared after its
    // number went to a USB device), the on-board port keeps it.
    std::vector<size_t> order(devices.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (numbers[a] != numbers[b]) {
            return numbers[a] < numbers[b];
        }
        // On equal numbers the larger fixedNumber sorts first, so an on-board port (above 0) goes
        // ahead of a USB device (0); stable_sort keeps directory order for full ties.
        return devices[a].fixedNumber > devices[b].fixedNumber;
    });
    std::vector<PortEntry> out;
    for (size_t i : order) {
        // Only the first device of each number is listed; a later device with the same number is
        // left out.
        if (!out.empty() && out.back().number == numbers[i]) {
            continue;
        }
        out.push_back({numbers[i], "COM" + std::to_string(numbers[i]), devices[i].devicePath});
    }
    return out;
}

} // namespace platform
