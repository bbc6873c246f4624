// Bytes that never end in a line feed, against a device that the test plays on a pseudo-terminal:
// the engine connected to a COM number handed out for it, with the poll running every 300 ms, the test's
// device thread answering the identification requests and the polls.
#include "enginefixture.h"

#include "cyclic.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "cvi/rs232.h"
#include "cvi/utility.h"

#include "support/comnumber.h"
#include "support/pty.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

class StrayInput : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(5);
        ASSERT_TRUE(line_.ok());
        line_.mapAs(port_);
        device_ = std::thread([this] { playDevice(); });
    }

    void TearDown() override {
        stopRunAndClosePort(20s);
        StatusWriteFinish();
        cvi::headless::runPending();
        quit_.store(true);
        if (device_.joinable()) {
            device_.join();
        }
        line_.closeMaster();
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    // Answers "V:0" with an identification and each poll with a data line; ignores the rest.
    void playDevice() {
        std::string pending;
        while (!quit_.load()) {
            pending += line_.receive(1, 20);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                if (line == "V:0") {
                    deviceSends("V3.1_0_1\r\n");
                } else if (line == "D\r") {
                    ++polls_;
                    deviceSends("D00001,00002\r\n");
                }
            }
        }
    }

    void deviceSends(const std::string& bytes) const { line_.send(bytes); }

    int connect() {
        const int panel = LoadPanel(0, "TestReplies.uir", 1);
        EXPECT_GT(panel, 0);
        EXPECT_EQ(PortWork_Init(&PortWork, port_), 1);
        MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
        return panel;
    }

    // Serves the loop until the device has been polled count times in all.
    bool waitPolls(int count, std::chrono::milliseconds limit = 20s) {
        return cvi::headless::runUntil([&] { return polls_.load() >= count; }, limit);
    }

    // Serves the loop until the last answer has been read and nothing waits in the input queue or
    // for an answer: bytes the device sends now come after the line end of everything before them.
    bool waitQuiet() const {
        return cvi::headless::runUntil(
            [this] {
                StatusWriteState s{1, 0};
                GetStatusWrite(&s);
                return s.waiting == 0 && GetInQLen(port_) == 0;
            },
            20s);
    }

    const int port_ = testsupport::nextComNumber();
    testsupport::PtyPair line_{testsupport::PtyPair::Line::AsOpened};
    std::atomic<bool> quit_{false};
    std::atomic<int> polls_{0};
    std::thread device_;
};

} // namespace

TEST_F(StrayInput, BytesWithoutALineEndAreDiscardedAndThePollGoesOn) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a lone CR", "\r"},       {"a NUL", std::string(1, '\0')}, {"an XOFF", "\x13"},
        {"a glitch byte", "\xFF"}, {"a reply cut short", "D0123"},  {"a lone LF", "\n"},
    };
    connect();
    ASSERT_TRUE(waitPolls(2));
    for (const Case& c : cases) {
        ASSERT_TRUE(waitQuiet()) << c.name;
        const int before = polls_.load();
        deviceSends(c.bytes);
        EXPECT_TRUE(waitPolls(before + 3)) << c.name << ": the poll stopped";
    }
}

TEST_F(StrayInput, ALineThatWaitsOnlyForTheUserInterfaceThreadIsNotTakenForABrokenOne) {
    const int panel = connect();
    ASSERT_TRUE(waitPolls(2));
    ASSERT_TRUE(waitQuiet());
    deviceSends("V27\r\n");
    // The user-interface thread is busy for longer than the reply limit while the line waits for
    // it in the input queue, and the send thread watches the queue all that time.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] {
            int shown = 0;
            GetCtrlVal(panel, id(panel, "V_D_OUO_2"), &shown);
            return shown == 7;
        },
        10s));
}
