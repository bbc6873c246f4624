// A send cycle without an open port: what it consumes; and the signal to a waiting measurement, with
// a port and without.
#include "enginefixture.h"

#include "envelop.h"
#include "portwork.h"

#include "win/sync.h"

#include "support/pty.h"

#include <string>

namespace {

class SendCycle : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PortWork_INIT_POINTERS();
        panel = decodeMain("TestCallbacks.uir"); // on-demand groups B and P
    }

    void TearDown() override {
        if (SpectrumParam.event != nullptr) {
            CloseHandle(SpectrumParam.event);
            SpectrumParam.event = nullptr;
        }
        SpectrumParam.state.store(0);
        EngineTest::TearDown();
    }

    int panel = 0;
};

} // namespace

TEST_F(SendCycle, WithoutPortEverythingQueuedIsConsumed) {
    PanelWork& record = MainWork.mainRecord;
    record.queue[0].store('B');
    record.queue[1].store('P');
    record.rawSend[0].store(id(panel, "STOPCOMAND"));
    record.rawSend[1].store(id(panel, "STOPCOMAND"));
    record.sendAll.store(1);
    MainWork.operations.SendInComands(&MainWork);
    EXPECT_EQ(record.sendAll.load(), 0);
    EXPECT_EQ(queued(record), 0);
    EXPECT_EQ(record.rawSend[0].load(), 0);
    EXPECT_EQ(record.rawSend[1].load(), 0);
}

// The event tells a waiting measurement that its LED command went out: a P line that no port took
// tells it nothing.
TEST_F(SendCycle, SendingPWhileAMeasurementWaitsSetsTheEvent) {
    struct Case {
        bool portOpen;
        int state;
        char letter;
        bool signalled;
    };
    testsupport::PtyPair device;
    ASSERT_TRUE(device.ok());
    const int port = device.map();
    const Case cases[] = {
        {true, 4, 'P', true}, {true, 3, 'P', false}, {true, 4, 'B', false}, {false, 4, 'P', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.portOpen ? "port open, " : "no port, ") + std::to_string(c.state) + " " +
                     c.letter);
        if (c.portOpen) {
            ASSERT_EQ(PortWork_Init(&PortWork, port), 1);
        } else {
            PortWork_Close(&PortWork);
        }
        SpectrumParam.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SpectrumParam.state.store(c.state);
        MainWork.mainRecord.queue[0].store(c.letter);
        MainWork.mainRecord.sendAll.store(1);
        MainWork.operations.SendInComands(&MainWork);
        EXPECT_EQ(WaitForSingleObject(SpectrumParam.event, 0) == WAIT_OBJECT_0, c.signalled);
        CloseHandle(SpectrumParam.event);
        SpectrumParam.event = nullptr;
    }
    PortWork_Close(&PortWork);
    cvi::headless::runPending();
}
