/*
 * Checks the emulated Windows text widening, the serial-port registry key built from the
 * ORRISDECK_PORTS map, and the buffer rules of the computer-name call.
 */
#include "support/pty.h"
#include "win/registry.h"
#include "win/systime.h"
#include "win/widetext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each byte becomes the code unit of its own value: a byte above 0x7F is not sign-extended.
TEST(WideText, EachByteWidensToTheCodeUnitOfItsValue) {
    EXPECT_EQ(platform::widenAscii(""), u"");
    EXPECT_EQ(platform::widenAscii("\\\\.\\COM7"), u"\\\\.\\COM7");
    EXPECT_EQ(platform::widenAscii("\xE9\x80"), u"\u00E9\u0080");
    EXPECT_EQ(platform::widenAscii(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Registry, TheSerialCommKeyListsThePortMapInOrder) {
    // Hiding the machine's own serial devices leaves exactly the three mapped ports as the key's
    // values.
    testsupport::PtyPair::hideMachinePorts();
    setenv("ORRISDECK_PORTS", "COM7=/dev/pts/90,COM12=/dev/pts/91,COM3=/dev/pts/92", 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[163];
        DWORD nameSize = 163;
        BYTE data[100];
        DWORD dataSize = sizeof data;
        // Each value's data is its own name as a terminated UTF-16 string, so the data size counts
        // one code unit more than the name size.
        LSTATUS r = RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, nameSize), std::u16string(reinterpret_cast<WCHAR*>(data)));
        EXPECT_EQ(dataSize, (nameSize + 1) * sizeof(WCHAR));
        names.emplace_back(name, nameSize);
    }
    // Values come back in the order the port map lists them, not sorted: COM12 comes before COM3.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"COM7", u"COM12", u"COM3"}));

    WCHAR tiny[3];
    DWORD tinySize = 3;
    // Index 1 is COM12, five code units, which with its terminator cannot fit in three; the size
    // is set to the six that are needed.
    EXPECT_EQ(RegEnumValueW(key, 1, tiny, &tinySize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(tinySize, 6u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle closed once is no longer known, so closing it again fails.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    unsetenv("ORRISDECK_PORTS");
}

TEST(ComputerName, FitsFifteenCharactersAndReportsTheRoomItNeeds) {
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success the size excludes the terminator, which sits at name[size].
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
    EXPECT_EQ(name[size], u'\0');
    if (size > 0) {
        DWORD small = 1;
        // On overflow the size is set to the room needed including the terminator, one more than
        // the length reported on success.
        EXPECT_FALSE(GetComputerNameW(name, &small));
        EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
        EXPECT_EQ(small, size + 1);
    }
}

} // namespace
