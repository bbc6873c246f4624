/*
 * Tests how serial devices found under fake /dev and /sys roots get COM names, and how a
 * PortNumberStore keeps each device's number across replugs and restarts. FakeMachine builds both
 * trees inside a TempDir. It makes on-board ttyS nodes with a sysfs type file, and pluggable nodes
 * with an optional by-id symlink. describe reduces a scan to name=basename pairs, so each result
 * compares as one string. The later tests steer listPorts through environment variables that point
 * the scan root and the state file into the TempDir. They unset those variables afterwards, since
 * the process environment is shared.
 */
#include "win/portmap.h"
#include "win/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using platform::PortEntry;
using platform::PortNumberStore;

namespace {

// A fake /dev and /sys with serial devices that can be plugged and unplugged.
class FakeMachine {
public:
    explicit FakeMachine(const TempDir& dir) : dir_(dir) {
        // The by-id folder must exist before plug, because fs::create_symlink creates no parent
        // folders.
        fs::create_directories(dir.file("dev/serial/by-id"));
        fs::create_directories(dir.file("sys/class/tty"));
    }
    platform::PortScanRoots roots() const { return {dir_.file("dev"), dir_.file("sys")}; }

    // uartType goes into the sysfs type file. The tests expect a type of 0 to be left out of a
    // scan.
    void onBoard(int n, int uartType) const {
        dir_.write("dev/ttyS" + std::to_string(n), "");
        dir_.write("sys/class/tty/ttyS" + std::to_string(n) + "/type", std::to_string(uartType) + "\n");
    }
    void plug(const std::string& device, const std::string& byId = "") const {
        dir_.write("dev/" + device, "");
        if (!byId.empty()) {
            // The link is relative, climbing from dev/serial/by-id two levels up to dev/<device>.
            fs::create_symlink("../../" + device, dir_.file("dev/serial/by-id/" + byId));
        }
    }
    void unplug(const std::string& device, const std::string& byId = "") const {
        fs::remove(dir_.file("dev/" + device));
        if (!byId.empty()) {
            fs::remove(dir_.file("dev/serial/by-id/" + byId));
        }
    }

private:
    // Held by reference, so the TempDir must outlive the FakeMachine.
    const TempDir& dir_;
};

// "COM1=ttyS0 COM3=ttyUSB0 ..." for a readable comparison.
std::string describe(const std::vector<PortEntry>& ports) {
    std::string out;
    for (const auto& p : ports) {
        // For a path with no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is
        // kept.
        out += (out.empty() ? "" : " ") + p.name + "=" + p.devicePath.substr(p.devicePath.rfind('/') + 1);
    }
    return out;
}

} // namespace

TEST(PortScan, FindsRealDevicesAndKeepsNumbersAcrossReplugAndRestart) {
    TempDir dir;
    FakeMachine m(dir);
    m.onBoard(0, 4);
    m.onBoard(1, 0); // phantom: the kernel found no UART there
    m.plug("ttyUSB0", "usb-Maker_Adapter_A1-if00-port0");
    m.plug("ttyACM0"); // no by-id link: known by its device name
    std::string state = dir.file("state/orrisdeck/ports");

    {
        PortNumberStore store(state);
        // ttyS0 takes COM1 from its index. Plugged devices are numbered from COM3, here ttyACM0
        // before ttyUSB0.
        EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), store)),
                  "COM1=ttyS0 COM3=ttyACM0 COM4=ttyUSB0");

        // Replugged: the adapter comes back as ttyUSB1, a second adapter takes ttyUSB0.
        m.unplug("ttyUSB0", "usb-Maker_Adapter_A1-if00-port0");
        EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), store)), "COM1=ttyS0 COM3=ttyACM0");
        m.plug("ttyUSB1", "usb-Maker_Adapter_A1-if00-port0");
        m.plug("ttyUSB0", "usb-Maker_Adapter_B2-if00-port0");
        // The adapter is known by its by-id name, so it gets COM4 back on ttyUSB1. The new adapter
        // gets the next free number, COM5.
        EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), store)),
                  "COM1=ttyS0 COM3=ttyACM0 COM4=ttyUSB1 COM5=ttyUSB0");
    }

    // A restart reads the numbers back from the state file; an absent device keeps its number.
    m.unplug("ttyUSB1", "usb-Maker_Adapter_A1-if00-port0");
    m.plug("ttyUSB2", "usb-Maker_Adapter_C3-if00-port0");
    // A new store on the same file reads back the saved numbers. COM4 stays held although its
    // device is absent, so adapter C3 gets COM6.
    PortNumberStore restarted(state);
    EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), restarted)),
              "COM1=ttyS0 COM3=ttyACM0 COM5=ttyUSB0 COM6=ttyUSB2");
}

TEST(PortScan, NumbersStayStableWithinARunWhenTheStateCannotBeWritten) {
    TempDir dir;
    FakeMachine m(dir);
    // A plain file where the state folder would have to be makes every save of the state fail.
    dir.write("blocker", "a file where the state folder would have to be");
    m.plug("ttyUSB0", "usb-A");
    m.plug("ttyUSB1", "usb-B");
    PortNumberStore store(dir.file("blocker/orrisdeck/ports"));
    EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), store)), "COM3=ttyUSB0 COM4=ttyUSB1");
    m.unplug("ttyUSB0", "usb-A");
    m.unplug("ttyUSB1", "usb-B");
    m.plug("ttyUSB0", "usb-B");
    m.plug("ttyUSB1", "usb-A");
    // The by-id names have swapped nodes, yet each adapter keeps its number from within the run:
    // usb-A stays COM3, now on ttyUSB1.
    EXPECT_EQ(describe(platform::scanMachinePorts(m.roots(), store)), "COM3=ttyUSB1 COM4=ttyUSB0");
}

TEST(PortScan, EnvironmentEntriesComeFirstAndTheirNumbersAreNotHandedOut) {
    TempDir dir;
    FakeMachine m(dir);
    m.onBoard(0, 4);
    m.plug("ttyUSB0", "usb-A");
    setenv("ORRISDECK_SCAN_ROOT", dir.path().c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    setenv("ORRISDECK_PORTS", "COM3=/dev/pts/9,COM1=/dev/pts/8", 1);

    // The variable's entries come first, in their own order. Its COM1 hides ttyS0, and its COM3 is
    // skipped, so the adapter gets COM4.
    EXPECT_EQ(describe(platform::listPorts()), "COM3=9 COM1=8 COM4=ttyUSB0");
    EXPECT_EQ(platform::devicePathForName("com4").value_or(""), dir.file("dev/ttyUSB0"));
    EXPECT_EQ(platform::devicePathForPort(1).value_or(""), "/dev/pts/8");
    EXPECT_FALSE(platform::devicePathForName("COM42").has_value());
    EXPECT_FALSE(platform::devicePathForName("Serial3").has_value());
    // Names that are not COMn resolve to nothing, but an absolute device path is given back
    // unchanged.
    EXPECT_EQ(platform::devicePathForName("/dev/ttyUSB7").value_or(""), "/dev/ttyUSB7");

    // Without the variable the device keeps COM4, and on-board COM1 shows again.
    unsetenv("ORRISDECK_PORTS");
    // The state file kept COM4 for the adapter, so it does not move to the now-free COM3.
    EXPECT_EQ(describe(platform::listPorts()), "COM1=ttyS0 COM4=ttyUSB0");
    unsetenv("ORRISDECK_SCAN_ROOT");
    unsetenv("XDG_STATE_HOME");
}

TEST(PortScan, StateFileLivesUnderTheStateHome) {
    setenv("XDG_STATE_HOME", "/var/tmp/xdg", 1);
    EXPECT_EQ(platform::defaultPortStateFile(), "/var/tmp/xdg/orrisdeck/ports");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", "/home/user", 1);
    // With XDG_STATE_HOME unset, the path falls back to .local/state under HOME.
    EXPECT_EQ(platform::defaultPortStateFile(), "/home/user/.local/state/orrisdeck/ports");
}
