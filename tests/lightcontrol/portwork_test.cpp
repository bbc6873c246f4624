// The port module on a pseudo-terminal: the test plays the device on the master end, the module
// opens the slave by a COM number handed out for it.
#include "cyclic.h"
#include "dateclock.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "cvi/rs232.h"
#include "cvi/userint.h"
#include "cvi/utility.h"

#include "support/comnumber.h"
#include "support/pty.h"
#include "support/threads.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

double clockNow() {
    double t = 0;
    GetCurrentDateTime(&t);
    return t;
}

class Port : public ::testing::Test {
protected:
    void SetUp() override {
        cvi::headless::install();
        ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        ASSERT_TRUE(device_.ok());
        setenv("ORRISDECK_PORTS", device_.portEntry(port_).c_str(), 1);
    }

    void TearDown() override {
        PortWork_Close(&PortWork);
        cvi::headless::runPending();
        device_.closeMaster();
        unsetenv("ORRISDECK_PORTS");
        CloseCVIRTE();
    }

    void deviceSends(const std::string& bytes) { device_.send(bytes); }

    // What the device has received once it is as long as the text expected.
    std::string deviceReceives(const std::string& expected) { return device_.receiveText(expected); }
    // What the device receives within the given time: for checks that nothing goes out.
    std::string deviceReceivesWithin(std::chrono::milliseconds within) { return device_.receiveFor(within); }

    // Lines the serial callback has pushed into the ring, served on this (the user-interface)
    // thread until count have arrived.
    static std::vector<std::string> ringLines(std::size_t count) {
        std::vector<std::string> lines;
        cvi::headless::runUntil(
            [&] {
                char dst[256];
                int n = 0;
                while ((n = CYCLIC_Read(&BufWork, dst, 255)) > 0) {
                    lines.emplace_back(dst, static_cast<std::size_t>(n));
                }
                return lines.size() >= count;
            },
            5s);
        return lines;
    }

    // Every entry of the ring, empty ones included, read until the ring is empty.
    static std::vector<std::string> ringEntries() {
        std::vector<std::string> entries;
        char dst[256];
        while (BufWork.readPos.load() != BufWork.writePos.load()) {
            const int n = CYCLIC_Read(&BufWork, dst, 255);
            entries.emplace_back(dst, static_cast<std::size_t>(n > 0 ? n : 0));
        }
        return entries;
    }

    static StatusWriteState status() {
        StatusWriteState s{-1, -1};
        EXPECT_EQ(GetStatusWrite(&s), 0);
        return s;
    }

    const int port_ = testsupport::nextComNumber();
    testsupport::PtyPair device_{testsupport::PtyPair::Line::AsOpened};
};

} // namespace

TEST_F(Port, EachTextGoesOutWithExactlyOneLineFeed) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    EXPECT_EQ(PortWork.port.load(), port_);
    struct Case {
        const char* text;
        const char* wire;
    };
    for (const Case& c : {Case{"O:0", "O:0\n"}, Case{"D\r\n", "D\r\n"}, Case{"", "\n"}}) {
        const std::string wire = c.wire;
        EXPECT_EQ(PortWork_Write(&PortWork, c.text, 0), static_cast<int>(wire.size())) << c.text;
        EXPECT_EQ(deviceReceives(wire), wire) << c.text;
    }
}

TEST_F(Port, LineBufferGrowsOnlyForLongTexts) {
    EXPECT_EQ(PortWork.capacity, 14);
    EXPECT_EQ(PortWork_Write(&PortWork, "P:1,2,3", 0), 1); // 7 characters: no port, nothing sent
    EXPECT_EQ(PortWork.capacity, 14);
    EXPECT_EQ(PortWork_Write(&PortWork, "P:1,2,34", 0), 1);
    EXPECT_EQ(PortWork.capacity, 16);
    EXPECT_EQ(PortWork_Write(&PortWork, "a long poll text\r\n", 0), 1);
    EXPECT_EQ(PortWork.capacity, 16);
}

TEST_F(Port, CloseForgetsThePortAndTheNextInitWorks) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    EXPECT_EQ(PortWork_Close(&PortWork), 1);
    EXPECT_EQ(PortWork.port.load(), -1);
    EXPECT_EQ(PortWork.capacity, 0);
    EXPECT_EQ(PortWork_Write(&PortWork, "I:", 0), 1);
    EXPECT_EQ(deviceReceivesWithin(300ms), "");
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    EXPECT_EQ(PortWork_Write(&PortWork, "I:", 0), 3);
    EXPECT_EQ(deviceReceives("I:\n"), "I:\n");
}

TEST_F(Port, OpenOfAnUnmappedPortFails) {
    EXPECT_EQ(PortWork_Init(&PortWork, testsupport::nextComNumber()), 0);
    EXPECT_EQ(PortWork.port.load(), -1);
}

// Within the reply limit an outstanding answer holds the poll back; beyond it, an answer that never
// came holds it back no more than it holds a paced command.
TEST_F(Port, PollIsRefusedWhileAnAnswerIsOutstandingWithinTheReplyLimit) {
    struct Case {
        double admittedAgo; // seconds
        bool sent;
    };
    const Case cases[] = {{0.3, false}, {1.5, true}, {3600.0, true}};
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.admittedAgo);
        const double admitted = dateclock::now() - c.admittedAgo;
        ASSERT_EQ(SetStatusWrite({1, admitted}), 0);
        EXPECT_EQ(PortWork_Write(&PortWork, "D\r\n", PORTWORK_POLL), c.sent ? 3 : -1);
        EXPECT_EQ(deviceReceivesWithin(300ms), c.sent ? "D\r\n" : "");
        const StatusWriteState s = status();
        EXPECT_EQ(s.waiting, 1);
        if (c.sent) {
            EXPECT_GT(s.lastAdmitted, admitted + c.admittedAgo - 1.0) << "the admission is renewed";
        } else {
            EXPECT_EQ(s.lastAdmitted, admitted);
        }
    }
}

TEST_F(Port, PacedWriteWithoutPortLeavesAnAnswerOutstanding) {
    EXPECT_EQ(PortWork_Write(&PortWork, "V:0", 1), 1);
    EXPECT_EQ(status().waiting, 1);
}

TEST_F(Port, PacedWriteGoesOutWhenTheDeviceSendsALine) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    // Admitted "in the future": only the line can end this wait, never the time limit.
    ASSERT_EQ(SetStatusWrite({1, clockNow() + 1000}), 0);
    std::atomic<int> result{0};
    std::atomic<pid_t> writerId{0};
    std::thread writer([&] {
        writerId = testsupport::threadId();
        result = PortWork_Write(&PortWork, "V:0", 1);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return writerId.load() != 0; }));
    // The write polls the pacing variable between short sleeps.
    EXPECT_TRUE(testsupport::waitUntilWaiting(writerId.load(), {SYS_nanosleep, SYS_clock_nanosleep}, 20s))
        << "the write waits for the line";
    EXPECT_EQ(deviceReceivesWithin(200ms), "");
    deviceSends("V03.1_0_4\n\r");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"V03.1_0_4\n"});
    EXPECT_EQ(deviceReceives("V:0\n"), "V:0\n");
    writer.join();
    EXPECT_EQ(result.load(), 4);
    EXPECT_EQ(status().waiting, 1);
}

TEST_F(Port, PacedWriteToASilentDeviceWaitsOneSecond) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    // Taken before the admission: the write waits for more than a second after it.
    const auto start = std::chrono::steady_clock::now();
    const double admitted = clockNow();
    ASSERT_EQ(SetStatusWrite({1, admitted}), 0);
    EXPECT_EQ(PortWork_Write(&PortWork, "V:0", 1), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
    EXPECT_EQ(deviceReceives("V:0\n"), "V:0\n");
    const StatusWriteState s = status();
    EXPECT_EQ(s.waiting, 1);
    EXPECT_GT(s.lastAdmitted, admitted + 1.0);
}

TEST_F(Port, PacedWritesAreRefusedAfterTheFinalWait) {
    StatusWriteFinish();
    EXPECT_EQ(PortWork_Write(&PortWork, "V:0", 1), -1);
    EXPECT_EQ(SetWaitCom(1), 0);
    FinishWaitCom(); // the variable is gone: nothing to clear, nothing breaks
    EXPECT_EQ(PortWork_Write(&PortWork, "O:0", 0), 1);
}

TEST_F(Port, ReceivedLinesAreCleanedAndCutAtOneHundred) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    ASSERT_EQ(SetStatusWrite({1, clockNow()}), 0);
    deviceSends("\xC4\xB1\n\r");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"D1\n"});
    EXPECT_EQ(status().waiting, 0);

    const std::string longRun(150, 'x');
    deviceSends(longRun + "\n\r");
    EXPECT_EQ(ringLines(2), (std::vector<std::string>{std::string(100, 'x'), std::string(50, 'x') + "\n"}));

    // CR LF line ends: the line without either, and no wait for a CR that does not come.
    const auto start = std::chrono::steady_clock::now();
    deviceSends("B1,1\r\n");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"B1,1"});
    deviceSends("V21\r\n");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"V21"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// A device's bytes come a few at a time: the serial callback may run when a line has only begun.
TEST_F(Port, LinesThatArriveInPiecesArePushedWholeAndNoEmptyLineIsPushed) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces; // each is queued whole before the callback serves it
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"the next line has begun", {"D01\n\rD02", "3,04\n\r"}, {"D01\n", "D023,04\n"}},
        {"the CR behind the LF comes later", {"D01\n", "\rD02\n\r"}, {"D01\n", "D02\n"}},
        {"CR LF line ends", {"B1,1\r\n", "V21\r\n"}, {"B1,1", "V21"}},
        {"a bare LF inside a line", {"D0\n1", "2,03\n\r"}, {"D0\n12,03\n"}},
        {"a bare CR inside a line", {"D0\r1", "2\n\r"}, {"D0", "12\n"}},
        {"a run longer than a line",
         {std::string(60, 'x') + "\n" + std::string(70, 'y'), "\n\r"},
         {std::string(60, 'x') + "\n" + std::string(39, 'y'), std::string(31, 'y') + "\n"}},
    };
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& piece : c.pieces) {
            // Queued, but not yet served: the callback then finds the piece whole.
            const int queued = GetInQLen(port_) + static_cast<int>(piece.size());
            deviceSends(piece);
            testsupport::waitUntil([&] { return GetInQLen(port_) >= queued; }, 5s, 1ms);
            ASSERT_EQ(GetInQLen(port_), queued);
            cvi::headless::runPending();
        }
        EXPECT_EQ(ringEntries(), c.lines);
    }
}

TEST_F(Port, ALineWhoseEndNeverComesIsDropped) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    deviceSends("D01\n\rD0");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"D01\n"});
    // Older than any answer takes: the next line is a line of its own.
    std::this_thread::sleep_for(1100ms);
    deviceSends("D02\n\r");
    EXPECT_EQ(ringLines(1), std::vector<std::string>{"D02\n"});
    EXPECT_EQ(ringEntries(), std::vector<std::string>{});
}

TEST_F(Port, LineErrorFlushesTheInputAndEndsTheWait) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    ASSERT_EQ(SetStatusWrite({1, clockNow()}), 0);
    deviceSends("abc");
    ASSERT_TRUE(cvi::headless::runUntil([this] { return GetInQLen(port_) == 3; }, 5s));
    ComCallback(port_, LWRS_ERR, nullptr);
    EXPECT_EQ(GetInQLen(port_), 0);
    EXPECT_EQ(status().waiting, 0);
}

TEST_F(Port, WritersOnTwoThreadsKeepTheirLinesWhole) {
    ASSERT_EQ(PortWork_Init(&PortWork, port_), 1);
    // Lengths that make the shared buffer grow while the other writer uses it.
    auto writer = [](char letter) {
        for (int i = 0; i < 60; ++i) {
            PortWork_Write(&PortWork, std::string(static_cast<std::size_t>(5 + i % 30), letter).c_str(), 0);
        }
    };
    std::string wire;
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    while (std::count(wire.begin(), wire.end(), '\n') < 120) {
        const std::string got = deviceReceivesWithin(100ms);
        if (got.empty()) {
            break;
        }
        wire += got;
    }
    a.join();
    b.join();
    wire += deviceReceivesWithin(100ms);
    std::istringstream lines(wire);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line, std::string(line.size(), line[0])) << count;
    }
    EXPECT_EQ(count, 120);
}

TEST(PortDelBit8, ClearsBitSevenAndTerminates) {
    char text[] = "\xC4\xB1\x8Azz";
    DelBit8(text, 3);
    EXPECT_STREQ(text, "D1\n");
}
