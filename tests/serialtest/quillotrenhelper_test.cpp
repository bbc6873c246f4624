/*
 * Tests CQuillotrenHelper, the serial port object, on a pseudo-terminal mapped as COM5. A Sink
 * stands in as g_pMainDlg to collect what the reader thread hands over, and a recorder catches
 * message boxes. Open leaves the port in SS_Opened, where Write fails and IsConnected is false,
 * until MarkStarted. Close returns it to SS_Closed and resets the thread handle. The checks use
 * the trace-log lines written since the test began, the ids and sleeping syscalls of the port's
 * threads, and blocking reads racing a device thread.
 */
#include "dlg/dlgcore.h"
#include "serialtest/debugdump.h"
#include "serialtest/quillotrenhelper.h"
#include "support/pty.h"
#include "support/threads.h"
#include "support/waitfor.h"
#include "win/comm.h"
#include "win/debugtrace.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The trace log goes to a folder of this test run.
class LogFolder : public ::testing::Environment {
public:
    // TMPDIR is set before any test runs, so every test's trace log is written under this folder,
    // which is removed at the end.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quill_helper_" + std::to_string(getpid()));
        fs::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};
::testing::Environment* const logFolder = ::testing::AddGlobalTestEnvironment(new LogFolder);

// Stands in for the main dialog: collects the hand-overs.
class Sink final : public CReceivedDataSink {
public:
    // Called on the reader thread. The block is stored under the lock, and waiters are woken after
    // it is released.
    void AppendReceived(std::string text) override {
        {
            std::lock_guard<std::mutex> g(lock);
            blocks.push_back(std::move(text));
        }
        cond.notify_all();
    }
    // Returns a copy, so the caller can look at the blocks without holding the lock while the
    // reader keeps adding.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        return blocks;
    }
    std::string joined() {
        std::string all;
        for (auto& b : take()) {
            all += b;
        }
        return all;
    }
    // Wakes on each hand-over and returns false once the limit passes. The lock is let go while
    // done() runs, because done() usually calls take() or joined(), which lock the same
    // non-recursive mutex and would deadlock.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> lk(lock);
        return cond.wait_for(lk, limit, [&] {
            lk.unlock();
            bool ok = done();
            lk.lock();
            return ok;
        });
    }
    std::mutex lock; // guards blocks
    std::condition_variable cond;
    std::vector<std::string> blocks;
};

class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pseudo-terminal becomes reachable under the name COM5.
        pty.mapAs(5);
        // The reader hands each block to g_pMainDlg. TearDown closes the helper before clearing
        // it, so the reader ends before the sink stops being the target.
        g_pMainDlg = &sink;
        previous = dlg::setMessageBoxPresenter([this](const dlg::MessageBoxRequest& r) {
            std::lock_guard<std::mutex> g(boxLock);
            boxes.push_back(r);
            return IDOK;
        });
        // The trace log is shared by all tests in the process. Its size now marks where this
        // test's lines begin.
        logStart = logText().size();
    }
    void TearDown() override {
        helper.Close();
        g_pMainDlg = nullptr;
        dlg::setMessageBoxPresenter(previous);
    }
    // Baud rate 57600, then the helper's three other settings and the probe flag. 0 asks for a
    // normal open.
    HRESULT open(const std::string& name = "COM5", int probe = 0) {
        return helper.Open(name, 57600, 0, 1, 8, probe);
    }
    static std::string logText() {
        std::ifstream in(g_DebugDump.FilePath(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The log lines written since the test began.
    std::string newLog() { return logText().substr(logStart); }
    // Counts overlapping matches too, since the search resumes one character after each hit.
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
            ++n;
        }
        return n;
    }

    testsupport::PtyPair pty;
    Sink sink;
    CQuillotrenHelper helper;
    std::mutex boxLock; // guards boxes
    std::vector<dlg::MessageBoxRequest> boxes;
    dlg::MessageBoxPresenter previous;
    size_t logStart = 0;
};

TEST_F(HelperTest, OpenSetsThePortUpAndWritesWaitForMarkStarted) {
    // Opened but not started: IsConnected is false and Write fails until MarkStarted.
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(helper.GetState(), CQuillotrenHelper::SS_Opened);
    EXPECT_FALSE(helper.IsConnected());
    EXPECT_EQ(helper.Write("no\n", 3), E_FAIL);
    helper.MarkStarted();
    EXPECT_TRUE(helper.IsConnected());
    EXPECT_EQ(helper.Write("hi\n", 3), S_OK);
    EXPECT_EQ(pty.receive(3), "hi\n");

    const std::string log = newLog();
    // Every line has the prefix, except the one the written line feed begins.
    EXPECT_EQ(count(log, "RCSERIAL:     ") + 1, count(log, "\r\n")) << log;
    EXPECT_EQ(count(log, "\n"), count(log, "\r\n")) << "no bare line feed";
    EXPECT_EQ(count(log, "CQuillotrenHelper : COM port opened successfully\r\n"), 1u);
    EXPECT_EQ(count(log, "CQuillotrenHelper : SetCommMask() success\r\n"), 1u);
    EXPECT_EQ(
        count(
            log,
            "CQuillotrenHelper : Current Settings, (Baud Rate 57600; Parity 0; Byte Size 8; Stop Bits 0\r\n"),
        1u)
        << log;
    EXPECT_EQ(count(log, "RCSerial:Writing:{hi\r\n} len:{3}\r\n"), 1u) << log;

    EXPECT_EQ(helper.Close(), S_OK);
    EXPECT_EQ(helper.GetState(), CQuillotrenHelper::SS_Closed);
    EXPECT_EQ(helper.ThreadHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(helper.Write("x", 1), E_FAIL);
    // After Close the same port opens again, so Close released it.
    ASSERT_EQ(open(), S_OK) << "the port is free again";
}

// A far end that stops reading: the pseudo-terminal fills up and takes no more bytes.
TEST_F(HelperTest, AWriteTheDeviceDoesNotTakeFailsAfterItsTimeLimitAndThePortGoesOn) {
    ASSERT_EQ(open(), S_OK);
    helper.MarkStarted();
    // 256 KiB is more than the pseudo-terminal takes while nobody reads, so the write cannot
    // finish.
    const std::string block(256 << 10, 'x');
    EXPECT_EQ(helper.Write(block.data(), static_cast<DWORD>(block.size())), E_FAIL);
    std::string log = newLog();
    EXPECT_EQ(count(log, "CQuillotrenHelper : Failed to write Reason: 1460\r\n"), 1u) << log;
    EXPECT_EQ(count(log, "RCSerial:Writing:"), 0u) << "a failed write is not logged as written";
    EXPECT_TRUE(helper.IsConnected());

    // Once the device reads again, the next line goes out after what the first write had sent.
    std::string taken;
    // The device reads in rounds of up to 50 ms until it sees "ok\n" or 20 s pass.
    std::thread device([&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!taken.ends_with("ok\n") && std::chrono::steady_clock::now() < end) {
            taken += pty.receive(block.size(), 50);
        }
    });
    EXPECT_EQ(helper.Write("ok\n", 3), S_OK);
    device.join();
    ASSERT_GE(taken.size(), 3u);
    EXPECT_EQ(taken.substr(taken.size() - 3), "ok\n");
    EXPECT_EQ(taken.find_first_not_of('x'), taken.size() - 3) << "nothing but the first bytes before it";
    // Only x's come before "ok", and fewer than the whole block. The part of the failed write that
    // had not gone out was dropped, not sent later.
    EXPECT_LT(taken.size(), block.size() + 3) << "the rest of the block was cancelled";
    EXPECT_EQ(helper.Close(), S_OK);
}

TEST_F(HelperTest, ProbeModeLeavesThePortFreeAndStartsNoThread) {
    // Probe mode reports S_FALSE, leaves the state SS_Closed and starts no thread. The exclusive
    // open that follows shows the port was released.
    EXPECT_EQ(open("COM5", 1), S_FALSE);
    EXPECT_EQ(helper.GetState(), CQuillotrenHelper::SS_Closed);
    EXPECT_EQ(helper.ThreadHandle(), INVALID_HANDLE_VALUE);
    HANDLE other = CreateFileW(u"COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
}

TEST_F(HelperTest, APortHeldElsewhereFailsWithTheErrorCodeInAWarningBox) {
    // The holder keeps COM5 for itself, so the helper's open fails with reason 5. COM9 is not
    // mapped and fails with reason 2; each failure raises its own warning box.
    HANDLE holder = CreateFileW(u"COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(), E_FAIL);
    EXPECT_EQ(helper.GetState(), CQuillotrenHelper::SS_Closed);
    EXPECT_EQ(open("COM9"), E_FAIL) << "COM9 is not mapped";
    CloseHandle(holder);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"CQuillotrenHelper : Failed to open COM Port Reason: 5");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
    EXPECT_EQ(boxes[1].text, u"CQuillotrenHelper : Failed to open COM Port Reason: 2");
    EXPECT_EQ(count(newLog(), "opened successfully"), 0u) << "the failure writes no line";
    EXPECT_EQ(open(), S_OK) << "once it is free, the port opens";
}

TEST_F(HelperTest, ANameThatOpensOnlyWithTheDevicePrefixOpensOnTheSecondAttempt) {
    // Maps COM12 to the pseudo-terminal; the open must succeed with no box and one success line.
    setenv("ORRISDECK_PORTS", ("COM12=" + pty.path()).c_str(), 1);
    EXPECT_EQ(open("COM12"), S_OK);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(count(newLog(), "CQuillotrenHelper : COM port opened successfully"), 1u);
}

TEST_F(HelperTest, ASecondOpenWhileOpenIsRefusedAndKeepsTheReader) {
    ASSERT_EQ(open(), S_OK);
    HANDLE reader = helper.ThreadHandle();
    // A second Open on an open port fails with no box and leaves the reader as it was. The reader
    // still hands over data afterwards.
    EXPECT_EQ(open(), E_FAIL);
    EXPECT_EQ(helper.ThreadHandle(), reader);
    EXPECT_TRUE(boxes.empty());
    pty.send("still");
    EXPECT_TRUE(sink.waitFor([&] { return sink.joined() == "still"; }));
}

TEST_F(HelperTest, TheReaderHandsOverAtMostAHundredBytesAnEventAndLosesNothing) {
    ASSERT_EQ(open(), S_OK);
    std::string sent;
    for (int i = 0; i < 250; ++i) {
        // 250 printable bytes, '!' through 'z'. More than two hand-overs of at most 100 bytes each
        // are needed, hence at least three non-empty blocks.
        sent.push_back(static_cast<char>('!' + i % 90));
    }
    pty.send(sent);
    ASSERT_TRUE(sink.waitFor([&] { return sink.joined().size() >= sent.size(); }));
    auto blocks = sink.take();
    EXPECT_EQ(sink.joined(), sent);
    size_t nonEmpty = 0;
    for (auto& b : blocks) {
        EXPECT_LE(b.size(), 100u);
        nonEmpty += b.empty() ? 0 : 1;
    }
    EXPECT_GE(nonEmpty, 3u);
}

TEST_F(HelperTest, ZeroBytesAndHighBytesArriveUnchanged) {
    ASSERT_EQ(open(), S_OK);
    // A zero byte and bytes above 0x7F must pass through to the sink unchanged.
    const std::string bytes("A\0\xE9\xFF", 4);
    pty.send(bytes);
    ASSERT_TRUE(sink.waitFor([&] { return sink.joined().size() >= 4; }));
    EXPECT_EQ(sink.joined(), bytes);
}

TEST_F(HelperTest, ATransmitEmptyEventAloneHandsNothingOver) {
    ASSERT_EQ(open(), S_OK);
    helper.MarkStarted();
    ASSERT_EQ(helper.Write("ping\n", 5), S_OK);
    EXPECT_EQ(pty.receive(5), "ping\n");
    // The device's answer comes after the transmit-empty event: what the reader hands over up to
    // the answer is the answer alone, with no empty block for the event before it.
    pty.send("pong");
    ASSERT_TRUE(sink.waitFor([&] { return sink.joined() == "pong"; }));
    const auto blocks = sink.take();
    // A hand-over for the transmit-empty event alone would show up here as an empty block before
    // "pong".
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), std::string()), 0) << blocks.size() << " blocks";
}

TEST_F(HelperTest, CloseWhileTheReaderWaitsReturnsAtOnce) {
    // A sanitizer's run-time starts a thread of its own with the process's first thread: let that
    // come before the count.
    std::thread([] {}).join();
    const std::vector<pid_t> before = testsupport::threadIds();
    ASSERT_EQ(open(), S_OK);
    // The reader and the port's I/O thread, each seen waiting before the close.
    const std::vector<pid_t> started = testsupport::newThreads(before, testsupport::threadIds());
    ASSERT_FALSE(started.empty());
    // Close is timed only once each new thread is gone or sleeps in a futex, epoll or poll wait.
    // Otherwise the test would not cover the case of a reader blocked in its wait.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return std::all_of(started.begin(), started.end(), [](pid_t t) {
                return testsupport::threadGone(t) ||
                       testsupport::sleepsIn(
                           t, {SYS_futex, SYS_epoll_wait, SYS_epoll_pwait, SYS_poll, SYS_ppoll});
            });
        },
        20s))
        << testsupport::describeThreads(started);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(helper.Close(), S_OK);
    // Close must wake the waiting reader instead of waiting out a time-out, so it returns within 3
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(started.begin(), started.end(), testsupport::threadGone); }, 20s))
        << "no reader runs after Close";
    // Nothing was sent before, so any hand-over at all would mean a reader was still running after
    // Close.
    pty.send("late");
    EXPECT_TRUE(sink.take().empty()) << "no reader runs after Close";
    EXPECT_EQ(helper.Close(), S_OK) << "closing a closed object is harmless";
}

// Right after a block the reader waits for more bytes to gather before its next event wait; Close
// ends that wait too, and the trace-log lines the reader held for the burst are in the file.
TEST_F(HelperTest, CloseRightAfterABlockEndsTheReaderWithEveryLineLogged) {
    ASSERT_EQ(open(), S_OK);
    helper.MarkStarted();
    const std::string sent(250, 'q');
    // 250 bytes arrive as at least three blocks. Close then runs while the reader may still be
    // gathering more bytes after the last one.
    pty.send(sent);
    ASSERT_TRUE(sink.waitFor([&] { return sink.joined().size() >= sent.size(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(helper.Close(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    const std::string log = newLog();
    size_t logged = 0;
    const std::regex add(R"(AddData\(char\*,(\d+)\))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), add); it != std::sregex_iterator(); ++it) {
        logged += std::stoul((*it)[1]);
    }
    // The byte counts in the AddData entries must add up to 250. Any trace line still held by the
    // reader when Close ran must be in the file.
    EXPECT_EQ(logged, sent.size());
}

TEST_F(HelperTest, AFailedReadEndsTheReaderAfterAnEmptyHandOver) {
    ASSERT_EQ(open(), S_OK);
    helper.MarkStarted();
    pty.send("last");
    ASSERT_TRUE(sink.waitFor([&] { return sink.joined() == "last"; }));
    // Closing the master side makes the reader's next read fail.
    pty.closeMaster();
    ASSERT_EQ(WaitForSingleObject(helper.ThreadHandle(), 5000), WAIT_OBJECT_0);
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeThread(helper.ThreadHandle(), &code));
    // A failed read ends the reader thread with exit code 0. Its last hand-over is an empty block,
    // and the state stays SS_Started until Close.
    EXPECT_EQ(code, 0u);
    auto blocks = sink.take();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), "");
    EXPECT_EQ(helper.GetState(), CQuillotrenHelper::SS_Started) << "the state stays";
    EXPECT_EQ(helper.Close(), S_OK);
}

// The device goes (an adapter pulled, the far end of a pseudo-terminal closed) while the reader
// thread waits after a write, gathers after a block, or reads a stream: each time it logs the failed
// read and ends by itself, with no write needed to wake it.
TEST_F(HelperTest, TheReaderNoticesAHangUpWhateverItIsDoing) {
    struct Case {
        const char* name;
        std::function<void(CQuillotrenHelper&, testsupport::PtyPair&)> before;
    };
    // A hang-up at three moments: right after a write, after a whole block was handed over, and
    // while 3000 bytes are still streaming in.
    const Case cases[] = {
        {"after a write",
         [](CQuillotrenHelper& h, testsupport::PtyPair& p) {
             ASSERT_EQ(h.Write("V:0\n", 4), S_OK);
             ASSERT_EQ(p.receive(4), "V:0\n");
         }},
        {"after a block",
         [&](CQuillotrenHelper&, testsupport::PtyPair& p) {
             p.send("V3.1_0_4\r\n");
             ASSERT_TRUE(sink.waitFor([&] { return sink.joined().find("V3.1_0_4") != std::string::npos; }));
         }},
        {"amid a stream",
         [](CQuillotrenHelper&, testsupport::PtyPair& p) { p.send(std::string(3000, 's')); }},
    };
    for (const Case& c : cases) {
        // Each case has its own pseudo-terminal on COM7 and its own helper, so one case's hang-up
        // does not touch the next.
        testsupport::PtyPair line;
        line.mapAs(7);
        CQuillotrenHelper port;
        ASSERT_EQ(port.Open("COM7", 57600, 0, 1, 8, 0), S_OK) << c.name;
        port.MarkStarted();
        c.before(port, line);
        // Only trace lines written after this point are searched, so lines from the earlier phase
        // are not counted.
        const size_t logged = logText().size();
        line.closeMaster();
        EXPECT_EQ(WaitForSingleObject(port.ThreadHandle(), 10000), WAIT_OBJECT_0) << c.name;
        // Each hang-up must log exactly one failed read, even in the stream case, where more bytes
        // were pending.
        EXPECT_EQ(count(logText().substr(logged), "CQuillotrenHelper : Failed to read Reason: "), 1u)
            << c.name;
        EXPECT_EQ(port.Close(), S_OK);
    }
}

TEST_F(HelperTest, BlockingReadsTakeWhatArrivesWhileTheyWait) {
    // Before Open, Read_N reports one debug assertion, while ReadAvailable and Read_Upto fail
    // without one. All three return E_FAIL.
    const unsigned long before = platform::assertionReportCount();
    std::string data = "kept";
    EXPECT_EQ(helper.Read_N(data, 1, 10), E_FAIL);
    EXPECT_EQ(platform::assertionReportCount(), before + 1) << "Read_N reports a port not started";
    EXPECT_EQ(helper.ReadAvailable(data), E_FAIL);
    EXPECT_EQ(helper.Read_Upto(data, '\n', 10), E_FAIL);
    EXPECT_EQ(platform::assertionReportCount(), before + 1);

    ASSERT_EQ(open(), S_OK);
    helper.MarkStarted();
    // Reading 0 bytes, even with no time limit, succeeds at once with empty data, as does
    // ReadAvailable with nothing there.
    EXPECT_EQ(helper.Read_N(data, 0, INFINITE), S_OK);
    EXPECT_EQ(data, "");
    EXPECT_EQ(helper.ReadAvailable(data), S_OK);
    EXPECT_EQ(data, "");

    // The device sends only once the read is seen waiting, and the rest once it waits again.
    const pid_t self = testsupport::threadId();
    // The device sends "abc", waits until the sink has it, and sends "defg" only once the read
    // blocks again. Read_N must wait across both arrivals: it returns the first 5 bytes and keeps
    // "fg".
    std::thread device([&] {
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        pty.send("abc");
        EXPECT_TRUE(sink.waitFor([&] { return sink.joined().size() >= 3; }));
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        pty.send("defg");
    });
    EXPECT_EQ(helper.Read_N(data, 5, 5000), S_OK);
    EXPECT_EQ(data, "abcde");
    device.join();

    // The sink has seen 11 bytes once "abcdefg" and "one " arrived. The newline comes only in the
    // second send, so Read_Upto must wait again.
    std::thread line([&] {
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        pty.send("one ");
        EXPECT_TRUE(sink.waitFor([&] { return sink.joined().size() >= 11; }));
        EXPECT_TRUE(testsupport::waitUntilWaiting(self));
        pty.send("line\nrest");
    });
    EXPECT_EQ(helper.Read_Upto(data, '\n', 5000), S_OK);
    EXPECT_EQ(data.substr(data.size() - 9), "one line\n");
    line.join();
    // "rest" came after the newline and stays buffered for ReadAvailable.
    EXPECT_EQ(helper.ReadAvailable(data), S_OK);
    EXPECT_EQ(data, "rest") << "what the read left stays for the next read";

    data = "x";
    // Three bytes cannot arrive within 100 ms. The time-out fails the read and empties data.
    EXPECT_EQ(helper.Read_N(data, 3, 100), E_FAIL);
    EXPECT_EQ(data, "") << "a time-out empties data";
    // The dialog's hand-overs are separate from the blocking reads: every byte sent still reaches
    // the sink, in order.
    EXPECT_TRUE(sink.waitFor([&] { return sink.joined() == "abcdefgone line\nrest"; }))
        << "the dialog still gets every byte";
}

} // namespace
