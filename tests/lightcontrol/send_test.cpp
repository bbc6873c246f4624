// A send cycle without an open port: what it consumes, and the signal to a waiting measurement.
#include "enginefixture.h"

#include "envelop.h"
#include "portwork.h"

#include "win/sync.h"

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

TEST_F(SendCycle, SendingPWhileAMeasurementWaitsSetsTheEvent) {
    struct Case {
        int state;
        char letter;
        bool signalled;
    };
    for (const Case& c : {Case{4, 'P', true}, Case{3, 'P', false}, Case{4, 'B', false}}) {
        SpectrumParam.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SpectrumParam.state.store(c.state);
        MainWork.mainRecord.queue[0].store(c.letter);
        MainWork.mainRecord.sendAll.store(1);
        MainWork.operations.SendInComands(&MainWork);
        EXPECT_EQ(WaitForSingleObject(SpectrumParam.event, 0) == WAIT_OBJECT_0, c.signalled)
            << c.state << " " << c.letter;
        CloseHandle(SpectrumParam.event);
        SpectrumParam.event = nullptr;
    }
}
