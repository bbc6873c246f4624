// The terminal-device module on pseudo-terminals: what both serial layers rely on at open, for line
// settings and for reads and writes.
#include "support/pty.h"
#include "tty/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tty = platform::tty;

namespace {

// Opens a path exclusively for one test and closes the descriptor on destruction, but only when
// the open succeeded. Copying is deleted so that the descriptor is never closed twice.
struct Device {
    explicit Device(const std::string& path) : opened(tty::openExclusive(path)) {}
    ~Device() {
        if (opened.fd >= 0) {
            tty::closeDevice(opened.fd);
        }
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    tty::OpenResult opened;
};

// Equality over the fields that these tests set or read back.
bool sameLine(const tty::LineSettings& a, const tty::LineSettings& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits &&
           a.rtsCtsFlow == b.rtsCtsFlow && a.parityCheck == b.parityCheck && a.xonOutput == b.xonOutput &&
           a.xonInput == b.xonInput && a.xonAny == b.xonAny && a.xonChar == b.xonChar &&
           a.xoffChar == b.xoffChar;
}

} // namespace

TEST(Terminal, OpenTellsWhichStepFailed) {
    testsupport::PtyPair pty;
    const std::string file = (std::filesystem::temp_directory_path() / "orris_tty_plain_file").string();
    std::ofstream(file) << "no terminal\n";

    Device first(pty.path());
    ASSERT_EQ(first.opened.step, tty::OpenResult::Step::Done);
    EXPECT_GE(first.opened.fd, 0);
    EXPECT_FALSE(first.opened.inUse());

    // While first still holds the pseudo-terminal, a second open fails at the lock step and gets
    // no descriptor.
    Device second(pty.path());
    EXPECT_EQ(second.opened.step, tty::OpenResult::Step::Lock);
    EXPECT_TRUE(second.opened.inUse());
    EXPECT_EQ(second.opened.fd, -1);

    // A regular file opens but is refused as a terminal with ENOTTY; a missing path fails at the
    // open itself with ENOENT.
    Device plain(file);
    EXPECT_EQ(plain.opened.step, tty::OpenResult::Step::Terminal);
    EXPECT_EQ(plain.opened.error, ENOTTY);
    EXPECT_FALSE(plain.opened.inUse());

    Device missing("/dev/orris-no-such-device");
    EXPECT_EQ(missing.opened.step, tty::OpenResult::Step::Open);
    EXPECT_EQ(missing.opened.error, ENOENT);
    std::filesystem::remove(file);
}

TEST(Terminal, LineSettingsReadBackAsWritten) {
    testsupport::PtyPair pty;
    Device d(pty.path());
    ASSERT_GE(d.opened.fd, 0);
    const int fd = d.opened.fd;
    ASSERT_EQ(tty::makeRaw(fd), 0);

    // Every case carries the XON 0x11 and XOFF 0x13 characters, so only the fields under test
    // differ.
    auto line = [](long baud, int bits, tty::Parity parity, int stop) {
        tty::LineSettings s;
        s.baud = baud;
        s.dataBits = bits;
        s.parity = parity;
        s.stopBits = stop;
        s.xonChar = 0x11;
        s.xoffChar = 0x13;
        return s;
    };
    // A pseudo-terminal keeps 8 data bits without parity whatever is asked; the rest it keeps.
    std::vector<tty::LineSettings> cases = {
        line(57600, 8, tty::Parity::None, 1), line(50, 8, tty::Parity::None, 2),
        line(1800, 8, tty::Parity::None, 1),  line(4000000, 8, tty::Parity::None, 2),
        line(9600, 8, tty::Parity::None, 1),
    };
    // Each case switches on one flag besides its speed and stop bits, across speeds from 50 to
    // 4000000 baud, so a field that is dropped or mixed up shows in sameLine.
    cases[1].rtsCtsFlow = true;
    cases[2].parityCheck = true;
    cases[3].xonOutput = cases[3].xonAny = true;
    cases[4].xonInput = true;
    cases[4].xonChar = 'Q';
    for (const auto& c : cases) {
        ASSERT_EQ(tty::setLine(fd, c), 0) << c.baud;
        tty::LineSettings back;
        ASSERT_EQ(tty::getLine(fd, back), 0);
        EXPECT_TRUE(sameLine(back, c)) << c.baud;
    }

    // Raw mode with settings sets them in the same change; baud 0 keeps the speed.
    tty::LineSettings s = line(115200, 8, tty::Parity::None, 1);
    ASSERT_EQ(tty::makeRaw(fd, &s), 0);
    s.baud = 0;
    s.stopBits = 2;
    ASSERT_EQ(tty::setLine(fd, s), 0);
    tty::LineSettings back;
    ASSERT_EQ(tty::getLine(fd, back), 0);
    EXPECT_EQ(back.baud, 115200);
    EXPECT_EQ(back.stopBits, 2);

    // Out of range: refused, nothing changed.
    for (auto bad : {line(12345, 8, tty::Parity::None, 1), line(9600, 9, tty::Parity::None, 1)}) {
        // 12345 baud and 9 data bits are both refused with EINVAL by either call, and the line
        // keeps its 115200 baud.
        EXPECT_EQ(tty::setLine(fd, bad), EINVAL);
        EXPECT_EQ(tty::makeRaw(fd, &bad), EINVAL);
    }
    ASSERT_EQ(tty::getLine(fd, back), 0);
    EXPECT_EQ(back.baud, 115200);
    EXPECT_FALSE(tty::isSupportedBaud(0));
    EXPECT_TRUE(tty::isSupportedBaud(921600));

    // Switching XON/XOFF on enables both directions with the characters 0x11 and 0x13; switching
    // it off clears all three flags, xonAny included.
    ASSERT_EQ(tty::setXonXoff(fd, true), 0);
    ASSERT_EQ(tty::getLine(fd, back), 0);
    EXPECT_TRUE(back.xonOutput && back.xonInput);
    EXPECT_EQ(back.xonChar, 0x11);
    EXPECT_EQ(back.xoffChar, 0x13);
    ASSERT_EQ(tty::setXonXoff(fd, false), 0);
    ASSERT_EQ(tty::getLine(fd, back), 0);
    EXPECT_FALSE(back.xonOutput || back.xonInput || back.xonAny);
}

TEST(Terminal, APseudoTerminalHasNoModemLinesNorCounters) {
    testsupport::PtyPair pty;
    Device d(pty.path());
    ASSERT_GE(d.opened.fd, 0);
    // Setting DTR and RTS is accepted with 0, but reading the lines or the line error count gives
    // no value.
    EXPECT_EQ(tty::setModemLines(d.opened.fd, tty::kDtr | tty::kRts, true), 0);
    EXPECT_EQ(tty::setModemLines(d.opened.fd, tty::kDtr, false), 0);
    EXPECT_FALSE(tty::modemLines(d.opened.fd).has_value());
    EXPECT_FALSE(tty::lineErrorCount(d.opened.fd).has_value());
}

TEST(Terminal, ReadsAndWritesDoNotWaitAndAHangUpEndsReading) {
    testsupport::PtyPair pty;
    Device d(pty.path());
    ASSERT_GE(d.opened.fd, 0);
    const int fd = d.opened.fd;
    ASSERT_EQ(tty::makeRaw(fd), 0);
    char buf[64];

    // Nothing has been sent yet: the read returns at once with zero bytes and no error instead of
    // waiting.
    tty::ReadResult r = tty::readSome(fd, buf, sizeof buf);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(r.error, 0);

    const tty::WriteResult w = tty::writeSome(fd, "V:0\n", 4);
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.bytes, 4u);
    EXPECT_EQ(pty.receive(4), "V:0\n");

    pty.send("abc");
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The bytes may arrive in pieces, so each round polls for up to 100 ms and appends what
    // readSome finds, giving up after 20 s.
    while (got.size() < 3 && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        r = tty::readSome(fd, buf, sizeof buf);
        ASSERT_EQ(r.error, 0);
        got.append(buf, r.bytes);
    }
    EXPECT_EQ(got, "abc");
    ASSERT_EQ(tty::discardInput(fd), 0);
    ASSERT_EQ(tty::discardOutput(fd), 0);

    pty.closeMaster();
    // With the master closed, a read reports an error with zero bytes, which tells a hang-up apart
    // from the empty read above.
    r = tty::readSome(fd, buf, sizeof buf);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.bytes, 0u);
}
