/*
 * Tests the registry emulation's serial-port key. Its values come from a port-mapping environment
 * variable over an empty scan root, and every other key is absent. listedPorts reads the value
 * count first, then enumerates each value by index and keeps only the string data.
 */
#include "cvi/registry.h"
#include "win/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The port list as the port-selection panel reads it.
std::vector<std::string> listedPorts() {
    std::vector<std::string> out;
    unsigned int count = 0;
    if (RegQueryInfoOnKey(REGKEY_HKLM, "HARDWARE\\DEVICEMAP\\SERIALCOMM", nullptr, &count, nullptr, nullptr,
                          nullptr) < 0) {
        return out;
    }
    // An entry that fails or is not REG_SZ is skipped, so the list holds only the port names.
    for (unsigned int i = 0; i < count; ++i) {
        char name[50];
        unsigned char data[512];
        unsigned int nameSize = sizeof name;
        unsigned int dataSize = sizeof data;
        unsigned int type = 0;
        if (RegEnumerateValue(REGKEY_HKLM, "HARDWARE\\DEVICEMAP\\SERIALCOMM", i, name, &nameSize, data,
                              &dataSize, &type) >= 0 &&
            type == REG_SZ) {
            out.emplace_back(reinterpret_cast<char*>(data));
        }
    }
    return out;
}

} // namespace

TEST(Registry, TheSerialCommKeyListsExactlyTheMappedPorts) {
    TempDir machine; // a machine without serial devices of its own
    // An empty temporary directory as the scan root leaves only the mapped ports in the key.
    setenv("ORRISDECK_SCAN_ROOT", machine.path().c_str(), 1);
    setenv("ORRISDECK_PORTS",
           "COM9=/dev/pts/3,COM4=/dev/serial/by-id/usb-Maker_Very_Long_Adapter_Name_A50285BI-if00-port0", 1);
    // Each value's data is the COM name, in the order the variable lists them.
    EXPECT_EQ(listedPorts(), (std::vector<std::string>{"COM9", "COM4"}));

    unsigned int values = 0;
    unsigned int longestName = 0;
    unsigned int longestData = 0;
    // Letter case and a trailing backslash do not stop the key from being found.
    ASSERT_EQ(RegQueryInfoOnKey(REGKEY_HKLM, "hardware\\devicemap\\serialcomm\\", nullptr, &values, nullptr,
                                &longestName, &longestData),
              0);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 40u); // long device paths are cut to fit the caller's name buffer
    // Each COM name, such as "COM9", is 4 characters plus its terminator, so the longest data is 5
    // bytes.
    EXPECT_EQ(longestData, 5u);

    char name[50];
    unsigned char data[3];
    unsigned int nameSize = sizeof name;
    unsigned int dataSize = sizeof data;
    // A 3-byte data buffer cannot hold the 5 bytes, so the call fails and reports the size needed
    // in dataSize.
    EXPECT_EQ(RegEnumerateValue(REGKEY_HKLM, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, name, &nameSize, data,
                                &dataSize, nullptr),
              REG_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(dataSize, 5u);
    // With two values, index 2 is one past the last.
    EXPECT_EQ(RegEnumerateValue(REGKEY_HKLM, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 2, name, &nameSize, nullptr,
                                &dataSize, nullptr),
              REG_ERR_NO_MORE_ITEMS);

    unsetenv("ORRISDECK_PORTS");
    // Without the mapping, the key reports no ports.
    EXPECT_TRUE(listedPorts().empty());
    unsetenv("ORRISDECK_SCAN_ROOT");
}

TEST(Registry, OtherKeysDoNotExist) {
    unsigned int values = 0;
    EXPECT_EQ(
        RegQueryInfoOnKey(REGKEY_HKLM, "SOFTWARE\\Orrisdeck", nullptr, &values, nullptr, nullptr, nullptr),
        REG_ERR_KEY_NOT_FOUND);
    // The serial key exists only under HKLM.
    EXPECT_EQ(RegQueryInfoOnKey(REGKEY_HKCU, "HARDWARE\\DEVICEMAP\\SERIALCOMM", nullptr, &values, nullptr,
                                nullptr, nullptr),
              REG_ERR_KEY_NOT_FOUND);
    char name[50];
    unsigned int nameSize = sizeof name;
    unsigned int dataSize = 0;
    // The parent path is not a key of its own either.
    EXPECT_EQ(RegEnumerateValue(REGKEY_HKLM, "HARDWARE\\DEVICEMAP", 0, name, &nameSize, nullptr, &dataSize,
                                nullptr),
              REG_ERR_KEY_NOT_FOUND);
}
