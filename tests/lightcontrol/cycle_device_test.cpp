// Send cycles and the reply dispatch against the device simulator, and the field rule on lines put
// into the receive ring directly.
#include "devicefixture.h"

#include "bworking.h"

#include "cvi/utility.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The texts the device received after its identifying request's answer (after "E:15"), without
// the identifying requests: one that waited for the pacing while the answer came in still goes
// out after it.
std::vector<std::string> afterIdentification(const std::vector<TranscriptLine>& lines) {
    std::vector<std::string> out;
    bool seen = false;
    for (const TranscriptLine& l : lines) {
        if (seen && l.text != "V:0") {
            out.push_back(l.text);
        }
        seen = seen || l.text == "E:15";
    }
    return out;
}

std::size_t countOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

} // namespace

TEST_F(DeviceTest, SendCycleBuildsTheGroupLinesAndRawTexts) {
    startSim();
    const int panel = connect("TestSendCycle.uir");
    ASSERT_TRUE(waitIdentified());
    EXPECT_TRUE(afterIdentification(transcript()).empty()); // nothing asked for, nothing sent

    // The stop button queues its raw text and asks for a cycle.
    cvi::headless::commit(panel, id(panel, "9_STOPCOMAND"));
    ASSERT_TRUE(waitReceived("Y:7", 2));
    ASSERT_TRUE(mark("cycle"));
    EXPECT_EQ(afterIdentification(transcript()),
              (std::vector<std::string>{"P:2047,0", "I:511", "Y:7", "K", "O:0", "Y:7", "#cycle"}));

    SetCtrlVal(panel, id(panel, "P_D_IN0_0"), 100);
    SetCtrlVal(panel, id(panel, "P_D_IN0_1"), 1);
    SetCtrlVal(panel, id(panel, "1_P_D_IN0_1"), 1);
    MainWork.mainRecord.sendAll.store(1);
    EXPECT_TRUE(waitReceived("P:4095,40"));
}

TEST_F(DeviceTest, OnDemandGroupGoesOnlyWhileItsLetterIsQueued) {
    startSim();
    connect("TestSendCycle.uir");
    ASSERT_TRUE(waitIdentified());
    PanelWork& record = MainWork.mainRecord;
    record.queue[0].store('A');
    record.queue[1].store('A');
    record.queue[2].store('Z'); // no on-demand group Z: stays
    record.sendAll.store(1);
    ASSERT_TRUE(waitReceived("Y:7", 2));
    // The cycle takes its letter before it sends the last group: the queue is as it left it.
    ASSERT_TRUE(mark("first"));
    EXPECT_EQ(countOf(afterIdentification(transcript()), "A:3"), 1u);
    EXPECT_EQ(queued(record), 2);

    record.sendAll.store(1);
    ASSERT_TRUE(waitReceived("Y:7", 4));
    ASSERT_TRUE(mark("second"));
    EXPECT_EQ(countOf(afterIdentification(transcript()), "A:3"), 2u);
    EXPECT_EQ(queued(record), 1);
    EXPECT_EQ(record.queue[2].load(), 'Z');
}

TEST_F(DeviceTest, MasterSwitchOffSilencesTheCycleUntilSwitchedOn) {
    startSim();
    const int panel = connect("TestPollCycle.uir");
    ASSERT_TRUE(waitIdentified());
    // Switched off, neither the poll (due at once) nor the letter due every 100 ms goes out: the
    // mark written afterwards is the first line behind the identification.
    serve(1500ms);
    ASSERT_TRUE(mark("off"));
    EXPECT_EQ(afterIdentification(transcript()), std::vector<std::string>{"#off"});

    const auto switchedOn = Clock::now();
    cvi::headless::commitValue(panel, id(panel, "ALL_2_ALL"), 1.0);
    ASSERT_TRUE(waitReceived("D\\r", 2, 30s));
    ASSERT_TRUE(waitReceived("W", 5, 30s));
    cvi::headless::runUntil([&] { return msSince(switchedOn) >= 3200; }, 30s);
    // Everything counted was sent between the switch and the reading of the transcript: the poll
    // at most once a second, the periodic letter at most once in its 100 ms period.
    const std::size_t polls = received("D\\r").size();
    const std::size_t periodic = received("W").size();
    const long window = msSince(switchedOn);
    EXPECT_LE(polls, atMostOnePer(1000, window)) << window << " ms";
    EXPECT_LE(periodic, atMostOnePer(100, window)) << window << " ms";
}

TEST_F(DeviceTest, PollWaitsForTheAnswerToThePreviousOne) {
    // Poll period 300 ms, answers 1200 ms late. The poll goes out only while no answer is
    // outstanding, and only a line read from the device ends that (the first identifying request
    // takes the state the program starts in): so the k-th poll needs k lines read before it, each
    // sent before the device received that poll. Both are stamped on the simulator's clock, a sent
    // line before the program can read it. Unpaced, four polls would be on their way per 1200 ms
    // against the three identifying answers, and the polls would run one ahead of the lines.
    startSim({"--reply-delay", "1200"});
    connect("TestReplies.uir");
    ASSERT_TRUE(waitIdentified());
    ASSERT_TRUE(waitReceived("D\\r", 8, 60s));
    const std::vector<TranscriptLine> polls = received("D\\r");
    const std::vector<TranscriptLine> lines = sent();
    for (std::size_t k = 1; k <= polls.size(); ++k) {
        const auto sentBefore = static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const TranscriptLine& l) { return l.ms <= polls[k - 1].ms; }));
        EXPECT_LE(k, sentBefore) << "poll " << k << " received at " << polls[k - 1].ms << " ms";
    }
}

// Replies of the simulator in each of its line forms, dispatched to the bound controls.
struct ReplyCase {
    std::string name;
    std::vector<std::string> args;
    std::string wholeLine; // what the whole-line binding of the poll's reply shows
};

class DeviceReply : public DeviceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DeviceReply, FieldsAndBindingsShowTheReplies) {
    startSim(GetParam().args);
    const int panel = connect("TestReplies.uir");
    ASSERT_TRUE(waitIdentified());
    // The cycle sends V:2 and P:2047. The serial callback empties the input queue after reading,
    // so the answer to V:2 can be lost beside a poll's reply: the cycle is asked for again then.
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        MainWork.mainRecord.sendAll.store(1);
        answered = cvi::headless::runUntil([&] { return intOf(panel, "V_D_OUO_2") == 1; }, 5s);
    }
    ASSERT_TRUE(answered);
    ASSERT_TRUE(cvi::headless::runUntil([&] { return textOf(panel, "D_S_OUT_0") == "02047"; }, 15s));
    // The whole-line binding is filled after the fields of the same line.
    EXPECT_TRUE(
        cvi::headless::runUntil([&] { return textOf(panel, "D_S_OUT") == GetParam().wholeLine; }, 15s))
        << textOf(panel, "D_S_OUT");
    EXPECT_EQ(textOf(panel, "D_S_OUT_2"), "00001");
    EXPECT_EQ(intOf(panel, "D_D_OUT_1"), 512);
    EXPECT_EQ(intOf(panel, "D_D_OUT_5"), 0); // a field beyond the line is empty

    // Every line in the debug box behind its time stamp (field bindings before it have put their
    // commas into the line). The receive thread appends the line to the box after it has filled
    // the bound controls, so the box may still be one line behind them.
    std::string box;
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] {
            box = textOf(panel, "3_ALL_OUT");
            return box.find("  ,    D02047,00512,00001,") != std::string::npos;
        },
        15s))
        << box;

    // The answer B0,0 goes to the LED-group lists only. Sent on its own: a burst of long lines
    // would overrun the receive ring.
    // The serial callback empties the input queue after reading, so an answer that lands in that
    // moment beside a poll's reply is lost: ask again rather than wait for it.
    B_work.entries[0].off[0].store(id(panel, "LIST_BUTTON"));
    const auto listDimmed = [&] {
        int dimmed = 0;
        GetCtrlAttribute(panel, id(panel, "LIST_BUTTON"), ATTR_DIMMED, &dimmed);
        return dimmed == 1;
    };
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        PortWork_Write(&PortWork, "O:0", PORTWORK_NO_PACING);
        shown = cvi::headless::runUntil(listDimmed, 3s);
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(textOf(panel, "B_S_OUT"), "");
}

INSTANTIATE_TEST_SUITE_P(LineForms, DeviceReply,
                         ::testing::Values(ReplyCase{"LfCr", {}, "D02047,00512,00001,\n"},
                                           ReplyCase{"CrLf", {"--eol", "crlf"}, "D02047,00512,00001,"},
                                           ReplyCase{"Bit7", {"--bit7"}, "D02047,00512,00001,\n"},
                                           ReplyCase{"Long",
                                                     {"--long-lines", "150"},
                                                     "D02047,00512,00001," + std::string(81, '.')}),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// The field rule on lines that no simulator reply has, put into the ring as the serial callback
// would, with the receive thread running and the device identified.
TEST_F(DeviceTest, FieldRuleCountsPositionsNotSeparators) {
    const int panel = decodeMain("TestReplyFields.uir");
    MainWork.identified.store(1);
    MainWork.receiveThreadRunning.store(1);
    CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, DataAcqThreadOutFunction, &MainWork, nullptr);

    struct Case {
        std::string line;
        std::string field0, field1, field2;
        int field3;
        std::string whole;
    };
    const Case cases[] = {
        {"D01234,00567,00089", "01234", "00567", "00089", 0, "D01234,00567,00089"},
        {"D01234,00567,00089\n", "01234", "00567", "00089", 0, "D01234,00567,00089,"},
        {"D12,34567", "12,34", "67", "", 0, "D12,34,67"},
        {"D01234,00567", "01234", "00567", "", 0, "D01234,00567"},
        {"D00001,00002,00003,00042,", "00001", "00002", "00003", 42, "D00001,00002,00003,00042,"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CYCLIC_Write(&BufWork, c.line.data(), static_cast<unsigned>(c.line.size())), 1);
        // The whole-line binding comes last: once it shows the line, the fields are shown too.
        EXPECT_TRUE(cvi::headless::runUntil([&] { return textOf(panel, "D_S_OUT") == c.whole; }, 5s))
            << c.line << " shows " << textOf(panel, "D_S_OUT");
        EXPECT_EQ(textOf(panel, "D_S_OUT_0"), c.field0) << c.line;
        EXPECT_EQ(textOf(panel, "D_S_OUT_1"), c.field1) << c.line;
        EXPECT_EQ(textOf(panel, "D_S_OUT_2"), c.field2) << c.line;
        EXPECT_EQ(intOf(panel, "D_D_OUT_3"), c.field3) << c.line;
    }

    const std::string x = "X123";
    CYCLIC_Write(&BufWork, x.data(), static_cast<unsigned>(x.size()));
    EXPECT_TRUE(cvi::headless::runUntil([&] { return intOf(panel, "X_D_OUT") == 0; }, 5s));

    // The debug box shows every line and, with its option on, stays where the user scrolled it.
    const int box = id(panel, "3_ALL_OUT");
    SetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, 0);
    const std::string kept = "D00009,";
    CYCLIC_Write(&BufWork, kept.data(), static_cast<unsigned>(kept.size()));
    // The box is filled after the other bindings and scrolled back once its text is in, so the
    // position is looked at until the line has gone through it.
    int firstVisible = -1;
    EXPECT_TRUE(cvi::headless::runUntil(
        [&] {
            GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &firstVisible);
            return textOf(panel, "3_ALL_OUT").find("  ,    " + kept) != std::string::npos &&
                   firstVisible == 0;
        },
        5s))
        << "first visible line " << firstVisible;
    EXPECT_EQ(textOf(panel, "D_S_OUT"), kept);
    EXPECT_NE(textOf(panel, "3_ALL_OUT").find("  ,    X123"), std::string::npos);

    // With the master switch off the lines are dropped. Once the receive thread has taken the
    // line behind it from the ring, it is done with the first.
    MainWork.sendEnabled.store(0);
    for (const std::string dropped : {"D77777,", "D77778,"}) {
        ASSERT_EQ(CYCLIC_Write(&BufWork, dropped.data(), static_cast<unsigned>(dropped.size())), 1);
    }
    ASSERT_TRUE(
        cvi::headless::runUntil([] { return BufWork.readPos.load() == BufWork.writePos.load(); }, 5s));
    EXPECT_EQ(textOf(panel, "D_S_OUT"), kept);
    EXPECT_EQ(textOf(panel, "3_ALL_OUT").find("77777"), std::string::npos);
}
