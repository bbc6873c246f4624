/*
 * Tests how the ORRISDECK_PORTS list of COMn=device entries becomes port entries, and how a port
 * name or number is looked up through that variable.
 */
#include "win/portmap.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PortMap, ParsesEntriesAndSkipsWhatDoesNotParse) {
    // Only COM7 and com8 survive. COMX has no number, COM9 has no path, =x has no name, the second
    // COM7 is a duplicate and junk has no '='.
    auto ports = platform::parsePortList(
        " COM7=/dev/pts/4 ,com8=/dev/ttyUSB0,COMX=/dev/a,COM9=,=x,COM7=/dev/dup,junk");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 7);
    EXPECT_EQ(ports[0].name, "COM7");
    EXPECT_EQ(ports[0].devicePath, "/dev/pts/4");
    EXPECT_EQ(ports[1].name, "COM8");
    EXPECT_EQ(ports[1].devicePath, "/dev/ttyUSB0");
}

TEST(PortMap, NamesResolveThroughTheEnvironmentInAnyForm) {
    setenv("ORRISDECK_PORTS", "COM7=/dev/pts/4", 1);
    EXPECT_EQ(platform::devicePathForName("COM7").value_or(""), "/dev/pts/4");
    EXPECT_EQ(platform::devicePathForName("com7").value_or(""), "/dev/pts/4");
    EXPECT_EQ(platform::devicePathForName("\\\\.\\COM7").value_or(""), "/dev/pts/4");
    EXPECT_EQ(platform::devicePathForPort(7).value_or(""), "/dev/pts/4");
    EXPECT_FALSE(platform::devicePathForName("COM").has_value());
    EXPECT_FALSE(platform::devicePathForName("LPT1").has_value());
    unsetenv("ORRISDECK_PORTS");
}
