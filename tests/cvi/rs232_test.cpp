/*
 * Tests the serial-port layer against pseudo-terminals. Each fixture maps a COM number to a pty
 * slave through the port-mapping environment variable, and the test plays the device on the
 * master. Callbacks installed with InstallComCallback run as posted work on the user-interface
 * thread, so tests serve that queue with pumpUntil, or hold it back with waitWithoutPumping, to
 * see when and how often they run. Covered are terminated reads, time-outs, flow control, queue
 * limits, line errors, hang-ups, exclusive opening, argument checks and a debug trace checked in a
 * child process.
 */
#include "cvi/mainqueue.h"
#include "cvi/rs232.h"
#include "win/noaccess.h"

#include "support/comnumber.h"
#include "support/pty.h"
#include "support/threads.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

// Passed to posix_spawn so the child process gets this process's environment, including the debug
// switch set just before the spawn.
extern char** environ;

namespace {

// A pseudo-terminal pair: the library opens the slave as COM<port>, the test plays the device on
// the master.
class Rs232 : public ::testing::Test {
protected:
    void SetUp() override {
        // Marks the test thread as the user-interface thread, so com callbacks run on it when its
        // queue is served.
        cvi::setMainThread();
        openPair();
    }
    void TearDown() override {
        // The ports are closed before the queue is run, because a closed port's pending call is
        // dropped, and so no leftover callback reaches a Receiver that is already gone.
        CloseCom(port);
        CloseCom(otherPort);
        cvi::runPendingMainThreadWork();
        device_.reset();
        unsetenv("ORRISDECK_PORTS");
    }

    void openPair() {
        // A new pair replaces any earlier one, and the mapping is rewritten to point at the new
        // slave.
        device_ = std::make_unique<testsupport::PtyPair>(testsupport::PtyPair::Line::AsOpened);
        ASSERT_TRUE(device_->ok());
        slavePath_ = device_->path();
        setenv("ORRISDECK_PORTS", device_->portEntry(port).c_str(), 1);
    }
    void closeMaster() { device_->closeMaster(); }
    // 57600 baud, parity 0, 8 data bits and 1 stop bit, with 512-byte queues by default. The empty
    // device name makes the port come from the mapping.
    int open(int inQueue = 512, int outQueue = 512) {
        return OpenComConfig(port, "", 57600, 0, 8, 1, inQueue, outQueue);
    }
    void deviceSends(const std::string& bytes) { device_->send(bytes); }
    // What the device has received once it is as long as the text expected.
    std::string deviceReceives(const std::string& expected) { return device_->receiveText(expected); }
    // Checks done; between checks it waits up to 10 ms for posted work and runs it, giving up
    // after the limit.
    template <class Done> static bool pumpUntil(Done done, std::chrono::milliseconds limit = 5s) {
        return testsupport::waitUntil(done, limit, [](std::chrono::milliseconds) {
            cvi::waitForMainThreadWork(10ms);
            cvi::runPendingMainThreadWork();
        });
    }
    bool waitInQueue(int n) const {
        return pumpUntil([this, n] { return GetInQLen(port) == n; });
    }
    // Waits without serving the user-interface thread's queue.
    bool waitWithoutPumping(int inQueue) const {
        return testsupport::waitUntil([this, inQueue] { return GetInQLen(port) == inQueue; }, 5s);
    }

    const int port = testsupport::nextComNumber();
    // Each fixture takes two COM numbers of its own.
    const int otherPort = testsupport::nextComNumber(); // mapped only where a test maps it
    std::unique_ptr<testsupport::PtyPair> device_;
    std::string slavePath_;
};

// The serial event callback as the control program writes it: lines up to a carriage return after
// a line feed, at a line feed after 200 bytes without one, the input flushed on a line error.
struct Receiver {
    std::vector<std::string> lines;
    std::vector<int> events;
    // Each call records its event mask and the thread it ran on, so tests can count calls and
    // check where they ran.
    std::vector<std::thread::id> threads;

    static void callback(int portNumber, int eventMask, void* data) {
        auto* r = static_cast<Receiver*>(data);
        r->events.push_back(eventMask);
        r->threads.push_back(std::this_thread::get_id());
        char buf[101];
        // A line-feed event reads carriage-return-terminated chunks of at most 100 bytes until the
        // queue is empty, then flushes what is left.
        if (eventMask & LWRS_RXFLAG) {
            while (GetInQLen(portNumber) > 0) {
                // The terminator is consumed but not counted or stored, so a chunk ends with the
                // line feed before the carriage return.
                int n = ComRdTerm(portNumber, buf, 100, 13);
                if (n >= 0) {
                    r->lines.emplace_back(buf, static_cast<size_t>(n));
                }
            }
            FlushInQ(portNumber);
            return;
        }
        // A count event reads once up to a line feed, at most 100 bytes, so part of the queue can
        // stay behind.
        if (eventMask & LWRS_RECEIVE) {
            int n = ComRdTerm(portNumber, buf, 100, 10);
            if (n >= 0) {
                r->lines.emplace_back(buf, static_cast<size_t>(n));
            }
        }
        if (eventMask & LWRS_ERR) {
            FlushInQ(portNumber);
        }
    }
};

} // namespace

TEST_F(Rs232, TheLineFeedEventRunsOnTheUserInterfaceThread) {
    ASSERT_EQ(open(), 0);
    Receiver r;
    // Notify count 200 and event character 10: a line feed raises LWRS_RXFLAG, and 200 queued
    // bytes raise LWRS_RECEIVE.
    ASSERT_EQ(
        InstallComCallback(port, LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE, 200, 10, Receiver::callback, &r), 0);

    deviceSends("\xC4\xB1\n\r");
    ASSERT_TRUE(pumpUntil([&] { return !r.lines.empty(); }));
    EXPECT_EQ(r.lines[0], "\xC4\xB1\n");
    EXPECT_EQ(r.events[0], LWRS_RXFLAG);
    // The callback ran on the thread that serves the queue, which is this test thread.
    EXPECT_EQ(r.threads[0], std::this_thread::get_id());

    // 150 bytes before the line feed: one line of 100, then the rest up to the carriage return.
    r.lines.clear();
    std::string longLine(150, 'x');
    // The 'y' at index 120 lies in the second chunk, so the check shows it continues where the
    // first left off.
    longLine[120] = 'y';
    deviceSends(longLine + "\n\r");
    ASSERT_TRUE(pumpUntil([&] { return r.lines.size() >= 2; }));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], longLine.substr(0, 100));
    // The first read stops at the 100-byte limit; the second takes bytes 100 to 149 plus the line
    // feed, and drops the carriage return.
    EXPECT_EQ(r.lines[1], longLine.substr(100) + "\n");
}

TEST_F(Rs232, TheNotifyCountEventFiresWith200BytesAndNoLineFeed) {
    ASSERT_EQ(open(), 0);
    Receiver r;
    ASSERT_EQ(
        InstallComCallback(port, LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE, 200, 10, Receiver::callback, &r), 0);
    deviceSends(std::string(199, 'a'));
    ASSERT_TRUE(waitInQueue(199));
    // Running the queue with 199 bytes waiting shows that no call was posted below the notify
    // count.
    cvi::runPendingMainThreadWork();
    EXPECT_TRUE(r.events.empty());

    deviceSends("b");
    ASSERT_TRUE(pumpUntil([&] { return !r.events.empty(); }));
    EXPECT_EQ(r.events[0], LWRS_RECEIVE);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], std::string(100, 'a'));
    // The callback read 100 bytes of the 200, so 100 remain queued.
    EXPECT_EQ(GetInQLen(port), 100);
}

TEST_F(Rs232, ReadsUpToTheTerminatorOrTheCountAndWaitsAtMostTheTimeOut) {
    ASSERT_EQ(open(), 0);
    // With a 0.2 s time-out, a read without its terminator gives back what has arrived, and fails
    // only when nothing came.
    ASSERT_EQ(SetComTime(port, 0.2), 0);
    char buf[101] = {};
    deviceSends("abc\rdef");
    ASSERT_TRUE(waitInQueue(7));
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // "abc" and its terminator were taken, leaving "def" (3 bytes).
    EXPECT_EQ(GetInQLen(port), 3);
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), 3); // the time-out gives what has come
    EXPECT_EQ(std::string(buf, 3), "def");
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), RS232_ERR_TIMEOUT);

    deviceSends(std::string(150, 'z'));
    ASSERT_TRUE(waitInQueue(150));
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), 100);
    // The read stops at the count of 100 with no terminator, so 50 of the 150 stay queued.
    EXPECT_EQ(GetInQLen(port), 50);
    EXPECT_EQ(FlushInQ(port), 0);
    EXPECT_EQ(GetInQLen(port), 0);

    // A read that waits is ended by the bytes that arrive meanwhile.
    ASSERT_EQ(SetComTime(port, 10.0), 0);
    const pid_t reader = testsupport::threadId();
    // A 10 s time-out would fail the test only if the read ignored the late bytes; they arrive
    // while the read is blocked.
    std::thread device([&] {
        // The bytes come only once the read is seen waiting for them.
        EXPECT_TRUE(testsupport::waitUntilWaiting(reader));
        deviceSends("late\r");
    });
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), 4);
    device.join();
    EXPECT_EQ(std::string(buf, 4), "late");
}

TEST_F(Rs232, WritesQueueWhileTheDeviceHoldsThemOffAndFlushOutDiscardsThem) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(ComWrt(port, "V:0\n", 4), 4);
    EXPECT_EQ(deviceReceives("V:0\n"), "V:0\n");
    EXPECT_EQ(GetOutQLen(port), 0);

    // XOFF from the device stops the output; bytes written then stay queued.
    ASSERT_EQ(SetXMode(port, 1), 0);
    deviceSends("\x13");
    // A 'z' is written on each poll until one stays in the output queue, which shows the device's
    // XOFF has taken effect.
    ASSERT_TRUE(pumpUntil([&] {
        ComWrt(port, "z", 1);
        return GetOutQLen(port) > 0;
    }));
    ASSERT_EQ(SetComTime(port, 0.2), 0);
    // With output held and a 0.2 s time-out, the 600 bytes only partly fit, leaving the queue at
    // its 512-byte limit.
    int queued = ComWrt(port, std::string(600, 'q').c_str(), 600);
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, 600);
    EXPECT_EQ(GetOutQLen(port), 512);
    EXPECT_EQ(FlushOutQ(port), 0);
    EXPECT_EQ(GetOutQLen(port), 0);

    deviceSends("\x11");
    ASSERT_EQ(ComWrt(port, "ok", 2), 2);
    // Nothing of the flushed 'q' bytes reaches the device once output flows again; only what is
    // written afterwards does.
    std::string got = device_->receiveEndingWith("ok");
    EXPECT_EQ(got.find('q'), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 2), "ok");
}

TEST_F(Rs232, AFullInputQueueIsALineError) {
    ASSERT_EQ(open(64), 0);
    Receiver r;
    // Only LWRS_ERR is asked for, with a 64-byte input queue. 1000 bytes overflow it, which is
    // reported as a line error.
    ASSERT_EQ(InstallComCallback(port, LWRS_ERR, 1, 10, Receiver::callback, &r), 0);
    deviceSends(std::string(1000, 'o'));
    ASSERT_TRUE(pumpUntil([&] { return !r.events.empty(); }));
    EXPECT_EQ(r.events[0], LWRS_ERR);
    EXPECT_LE(GetInQLen(port), 64);
}

TEST_F(Rs232, EventsWaitingForTheUserInterfaceThreadAreJoined) {
    ASSERT_EQ(open(), 0);
    Receiver r;
    ASSERT_EQ(
        InstallComCallback(port, LWRS_RXFLAG | LWRS_ERR | LWRS_RECEIVE, 200, 10, Receiver::callback, &r), 0);
    for (int i = 0; i < 10; ++i) {
        // Each line is 4 bytes, so ten of them make the 40 bytes waited for below.
        deviceSends("D" + std::to_string(i) + "\n\r");
        std::this_thread::sleep_for(5ms);
    }
    // The queue is not served while the lines arrive, so the events wait for the user-interface
    // thread.
    ASSERT_TRUE(waitWithoutPumping(40));
    // The waiting events are joined into a single posted call, and the callback's read loop takes
    // all ten lines in that one call.
    EXPECT_EQ(cvi::runPendingMainThreadWork(), 1); // one call for all ten lines
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.lines.size(), 10u);
    EXPECT_EQ(r.lines.back(), "D9\n");

    // A closed port's pending call is dropped.
    deviceSends("late\n\r");
    // The 6 bytes of "late\n\r" have arrived and their call is pending when the port is closed.
    ASSERT_TRUE(waitWithoutPumping(6));
    ASSERT_EQ(CloseCom(port), 0);
    cvi::runPendingMainThreadWork();
    EXPECT_EQ(r.events.size(), 1u);
}

TEST_F(Rs232, APortWhoseDeviceWentAwayFailsAndCanBeOpenedAgainLater) {
    ASSERT_EQ(open(), 0);
    Receiver r;
    ASSERT_EQ(InstallComCallback(port, LWRS_ERR, 1, 10, Receiver::callback, &r), 0);
    ASSERT_EQ(SetComTime(port, 30.0), 0);
    // Closing the master is the device going away.
    closeMaster();

    EXPECT_LT(ComWrt(port, "O:0\n", 4), 0);
    ASSERT_TRUE(pumpUntil([&] { return !r.events.empty(); }));
    EXPECT_EQ(r.events[0], LWRS_ERR);
    char buf[100];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ComRdTerm(port, buf, 100, 13), RS232_ERR_IO);
    // The read fails at once with an I/O error instead of waiting out the 30 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // not the 30 s time-out
    EXPECT_EQ(GetInQLen(port), 0);
    EXPECT_EQ(FlushInQ(port), RS232_ERR_IO) << "the flush tells a hang-up from other line errors";
    EXPECT_EQ(CloseCom(port), 0);
    // After CloseCom the port is no longer open, and a new pair can be mapped and opened on the
    // same number.
    EXPECT_EQ(ComWrt(port, "x", 1), RS232_ERR_PORT_NOT_OPEN);

    openPair();
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(ComWrt(port, "I:\n", 3), 3);
    EXPECT_EQ(deviceReceives("I:\n"), "I:\n");
}

TEST_F(Rs232, APortThatIsHeldCannotBeOpenedASecondTime) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(open(), RS232_ERR_PORT_IN_USE);
    // otherPort is mapped to the same slave, so opening it finds the device already held.
    setenv("ORRISDECK_PORTS", (device_->portEntry(port) + "," + device_->portEntry(otherPort)).c_str(), 1);
    EXPECT_EQ(OpenComConfig(otherPort, "", 57600, 0, 8, 1, 512, 512), RS232_ERR_PORT_IN_USE);
    ASSERT_EQ(CloseCom(port), 0);

    // Another program holding the device.
    int other = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // An exclusive flock from another descriptor stands for another program; the port opens again
    // once that descriptor is closed.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(open(), RS232_ERR_PORT_IN_USE);
    ::close(other);
    EXPECT_EQ(open(), 0);
}

TEST_F(Rs232, APortThatWillNotOpenSaysWhyOnStandardError) {
    // Counts the occurrences of a text, not lines, so each check requires the message exactly
    // once.
    auto linesSaying = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    int other = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(open(), RS232_ERR_PORT_IN_USE);
    const std::string held = testing::internal::GetCapturedStderr();
    ::close(other);
    EXPECT_EQ(linesSaying(held, ": cannot open "), 1u) << held;
    EXPECT_EQ(linesSaying(held, "cannot open " + slavePath_ +
                                    ": Device or resource busy (in use by another program)\n"),
              1u)
        << held;

    // Opens the port without access to the device and returns what was written to standard error,
    // or nothing when no such user is available, in which case the test is skipped.
    const auto denied =
        stderrWithoutAccess(slavePath_, [this] { OpenComConfig(port, "", 57600, 0, 8, 1, 512, 512); });
    if (!denied) {
        GTEST_SKIP() << "no user without access to the device can be had here";
    }
    EXPECT_EQ(linesSaying(*denied, ": cannot open "), 1u) << *denied;
    EXPECT_EQ(
        linesSaying(*denied, "cannot open " + slavePath_ + ": Permission denied (add the user to the group "),
        1u)
        << *denied;
}

TEST_F(Rs232, BadArgumentsAndClosedPortsGiveTheirErrors) {
    // Each row changes one argument from a valid open and names the error it must give.
    struct Case {
        int port;
        const char* device;
        long baud;
        int parity, dataBits, stopBits;
        int expected;
    } cases[] = {
        {0, "", 57600, 0, 8, 1, RS232_ERR_INVALID_PORT},
        {otherPort, "", 57600, 0, 8, 1, RS232_ERR_NO_SUCH_PORT},
        {otherPort, "/dev/null", 57600, 0, 8, 1, RS232_ERR_NOT_A_SERIAL_PORT},
        {otherPort, "/dev/nonexistent-ttyX", 57600, 0, 8, 1, RS232_ERR_CANNOT_OPEN},
        {port, "", 12345, 0, 8, 1, RS232_ERR_INVALID_BAUD},
        {port, "", 57600, 5, 8, 1, RS232_ERR_INVALID_PARITY},
        {port, "", 57600, 0, 9, 1, RS232_ERR_INVALID_DATA_BITS},
        {port, "", 57600, 0, 8, 3, RS232_ERR_INVALID_STOP_BITS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenComConfig(c.port, c.device, c.baud, c.parity, c.dataBits, c.stopBits, 512, 512),
                  c.expected)
            << c.port << " " << c.device << " " << c.baud;
    }

    char buf[10];
    EXPECT_EQ(ComWrt(port, "x", 1), RS232_ERR_PORT_NOT_OPEN);
    EXPECT_EQ(ComRdTerm(port, buf, 10, 13), RS232_ERR_PORT_NOT_OPEN);
    EXPECT_EQ(GetInQLen(port), RS232_ERR_PORT_NOT_OPEN);
    EXPECT_EQ(CloseCom(port), RS232_ERR_PORT_NOT_OPEN);

    // Every parity and a named device open.
    for (int parity = 0; parity <= 4; ++parity) {
        // Parities 0 to 4 are all accepted, together with 7 data bits, 2 stop bits, zero-sized
        // queues and an explicit device path.
        ASSERT_EQ(OpenComConfig(port, slavePath_.c_str(), 9600, parity, 7, 2, 0, 0), 0) << parity;
        ASSERT_EQ(CloseCom(port), 0);
    }
    ASSERT_EQ(open(), 0);
    // A notify count of 600 on a port with a 512-byte input queue is refused as an invalid
    // parameter.
    EXPECT_EQ(InstallComCallback(port, LWRS_RECEIVE, 600, 10, Receiver::callback, nullptr),
              RS232_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SetComTime(port, -1.0), RS232_ERR_INVALID_PARAMETER);
}

// Run by the case below in a process of its own, whose traces are on from its start: a device that
// takes nothing (a pseudo-terminal nobody reads), a write that fills what the line and the output
// queue hold and gives back a short count at its time-out, then one that queues nothing.
TEST_F(Rs232, DISABLED_WritesThatTheDeviceDoesNotTake) {
    // Nothing reads the master, so the device takes no bytes. The 1 MiB write fills the line and
    // the output queue and returns a short count at the 0.2 s time-out; the next write queues
    // nothing and times out.
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(SetComTime(port, 0.2), 0);
    const std::string lots(1 << 20, 'q');
    const int queued = ComWrt(port, lots.c_str(), static_cast<int>(lots.size()));
    ASSERT_GT(queued, 0);
    ASSERT_LT(queued, static_cast<int>(lots.size()));
    // The count is printed for the parent test, which looks for it in this process's standard
    // error.
    std::cerr << "queued=" << queued << "\n";
    EXPECT_EQ(ComWrt(port, "P:2047,0\n", 9), RS232_ERR_TIMEOUT);
}

TEST_F(Rs232, AShortOrTimedOutWriteIsTracedUnderTheDebugSwitch) {
    const std::string errors = ::testing::TempDir() + "rs232_short_write.txt";
    // The child is this same test executable, run with a filter and the flag that lets the
    // disabled case run.
    const std::string self = "/proc/self/exe";
    const char* argv[] = {self.c_str(), "--gtest_filter=Rs232.DISABLED_WritesThatTheDeviceDoesNotTake",
                          "--gtest_also_run_disabled_tests", nullptr};
    // The debug switch is set only around the spawn, so the child inherits it and this process
    // does not keep it.
    setenv("ORRIS_DEBUG", "1", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to a temporary file that is read back once the child has
    // exited.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, self.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("ORRIS_DEBUG");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(errors.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    const auto at = text.find("queued=");
    ASSERT_NE(at, std::string::npos) << text;
    // The 7 skipped characters are "queued=", and the number runs up to the end of that line.
    const std::string queued = text.substr(at + 7, text.find('\n', at) - at - 7);
    // The child's port number is its own.
    const std::string com = "RS-232: ComWrt(COM";
    EXPECT_NE(text.find(com), std::string::npos) << text;
    // 1048576 is the 1 << 20 bytes written, and 200 ms is the 0.2 s time-out.
    EXPECT_NE(text.find("): " + queued +
                        " of 1048576 bytes queued, the device took no more within the time-out of 200 ms\n"),
              std::string::npos)
        << text;
    // The second write queued nothing, and that is traced too.
    EXPECT_NE(text.find("): 0 of 9 bytes queued, the device took no more"), std::string::npos) << text;
}
