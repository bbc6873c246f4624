#include "enginefixture.h"

#include "ctrlaccess.h"
#include "cyclic.h"

#include <cstring>
#include <string>

namespace {

class Values : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        panel = LoadPanel(0, "TestValues.uir", 1);
        ASSERT_GT(panel, 0);
    }

    CommandGroup group(char letter, const char* control, char type, float factor = 1.0f) {
        CommandGroup g{};
        g.letter = letter;
        g.ctrl[0] = id(panel, control);
        g.type[0] = type;
        g.factor[0] = factor;
        return g;
    }

    std::string text(CommandGroup g) {
        char dst[MAINWORKING_VALUE_TEXT_SIZE];
        std::memset(dst, '#', sizeof dst);
        dst[sizeof dst - 1] = '\0';
        MainWork.operations.GetCtrlValAsChar(panel, 0, &g, dst);
        return dst;
    }

    int panel = 0;
};

} // namespace

// Every module reads a control's whole-number value the same way, whatever the control's type: a
// text control gives the number its text begins with; a control that does not exist gives 0.
TEST_F(Values, IntValueTruncatesEveryDataType) {
    SetCtrlVal(panel, id(panel, "TEXT_ROOM"), "-12.9 mm");
    const struct {
        const char* control;
        int expected;
    } cases[] = {{"INT_VALUE", 50},  {"FLOAT_VALUE", 0}, {"DOUBLE_SLIDE", 2},
                 {"SHORT_VALUE", 7}, {"TEXT_VALUE", 0},  {"TEXT_ROOM", -12}};
    for (const auto& c : cases) {
        EXPECT_EQ(ctrlaccess::intValue(panel, id(panel, c.control)), c.expected) << c.control;
    }
    EXPECT_EQ(ctrlaccess::intValue(panel, 9999), 0);
}

// The name tests the decoders, menus and port lists share: a prefix only at the start, a word
// anywhere, and a name that could not be read (null) matches nothing.
TEST(NameTests, PrefixAtTheStartWordAnywhereNullNever) {
    EXPECT_TRUE(ctrlaccess::beginsWith("SPC_CALCULATE_0", "SPC_"));
    EXPECT_FALSE(ctrlaccess::beginsWith("X_SPC_", "SPC_"));
    EXPECT_FALSE(ctrlaccess::beginsWith("SPC", "SPC_"));
    EXPECT_TRUE(ctrlaccess::beginsWith("", ""));
    EXPECT_TRUE(ctrlaccess::contains("1_I_D_OUT_2", "_OUT"));
    EXPECT_FALSE(ctrlaccess::contains("1_I_D_OU", "_OUT"));
    EXPECT_FALSE(ctrlaccess::beginsWith(nullptr, "SPC_"));
    EXPECT_FALSE(ctrlaccess::contains(nullptr, "GRAPH"));
}

TEST_F(Values, InitialisationLeavesTheRecordsReady) {
    EXPECT_EQ(MainWork.sendEnabled.load(), 1);
    EXPECT_EQ(MainWork.exposeTime.load(), -1);
    EXPECT_EQ(MainWork.mainRecord.owner, &MainWork);
    EXPECT_EQ(MainWork.dialogRecord.owner, &MainWork);
    EXPECT_EQ(MainWork.mainRecord.groupCount + MainWork.mainRecord.replyCount +
                  MainWork.mainRecord.periodicCount,
              0);
    EXPECT_EQ(MainWork.dialogRecord.groupCount + MainWork.dialogRecord.replyCount, 0);
}

// What the engine's own operations do when called through the record's table. The callbacks that
// the decoder installs from the table are tested through the controls they end up on.
TEST_F(Values, TheOperationsTableReachesTheEngine) {
    const MainWorkingOperations& ops = MainWork.operations;
    PanelWork& record = MainWork.mainRecord;
    record.panel.store(panel);

    EXPECT_EQ(ops.GetIdCtrlFromName(&record, "TEXT_VALUE"), id(panel, "TEXT_VALUE"));
    EXPECT_EQ(ops.GetIdCtrlFromName(&record, "TEXT"), -1); // whole names only

    // A reply line goes into the receive ring as the serial callback passes it.
    CYCLICK_BUF_INIT_POINTERS();
    ops.ArriveOutBuf(0, "D00042,", 7);
    char line[16] = "";
    EXPECT_EQ(CYCLIC_Read(&BufWork, line, sizeof line - 1), 7);
    EXPECT_STREQ(line, "D00042,");

    // A control that is not the master switch asks for a send cycle; the cycle takes the request.
    EXPECT_EQ(ops.CallBackAllIN(panel, id(panel, "INT_VALUE"), EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(record.sendAll.load(), 1);
    ops.SendInComands(&MainWork);
    EXPECT_EQ(record.sendAll.load(), 0);

    // A factor control's commit stores its value in the group's factor slot.
    float factor = 0;
    EXPECT_EQ(ops.Mapping(panel, id(panel, "FLOAT_VALUE"), EVENT_COMMIT, &factor, 0, 0), 0);
    EXPECT_FLOAT_EQ(factor, 0.55f);

    // A first line that is no identification leaves the device unidentified.
    ops.CheckVersionStatus(&MainWork, "ERR", 3);
    EXPECT_EQ(MainWork.identified.load(), 0);

    // A panel without command names decodes to nothing.
    EXPECT_EQ(ops.InitAllControls(&record, panel, nullptr), 0);
    EXPECT_EQ(record.groupCount + record.replyCount + record.periodicCount, 0);
}

TEST_F(Values, IntegerValuesScaleByFactorOrLetter) {
    struct Case {
        char letter;
        const char* control;
        char type;
        float factor;
        int value;
    };
    SetCtrlVal(panel, id(panel, "SHORT_VALUE"), 1);
    const Case cases[] = {
        {'P', "INT_VALUE", 'D', 1.0f, 2047}, // 50 of 100 on 12 bits
        {'P', "INT_VALUE", 'D', 0.0f, 2047}, {'I', "INT_VALUE", 'D', 1.0f, 511},
        {'X', "INT_VALUE", 'D', 1.0f, 50},   {'X', "INT_VALUE", 'D', 0.0f, 50},
        {'P', "INT_VALUE", 'D', 2.5f, 125},  // a factor replaces the letter scaling
        {'P', "SHORT_VALUE", 'D', 1.0f, 40}, // 1 of 100 is 40.95
        {'X', "DOUBLE_SLIDE", 'D', 1.0f, 2}, // read in its own type, truncated
        {'X', "TEXT_VALUE", 'D', 1.0f, 0},   {'X', "BUTTON", 'D', 1.0f, 0}, // holds no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + c.control);
        CommandGroup g = group(c.letter, c.control, c.type, c.factor);
        EXPECT_EQ(MainWork.operations.GetCtrlValAsInt(panel, 0, &g), c.value);
    }
    SetCtrlVal(panel, id(panel, "INT_VALUE"), 100);
    CommandGroup p = group('P', "INT_VALUE", 'D');
    EXPECT_EQ(MainWork.operations.GetCtrlValAsInt(panel, 0, &p), 4095);
    SetCtrlVal(panel, id(panel, "INT_VALUE"), 3);
    CommandGroup d = group('X', "INT_VALUE", 'D', 2.5f);
    EXPECT_EQ(text(d), "7");
    EXPECT_EQ(MainWork.operations.GetCtrlValAsInt(panel, 40, &d), 0);
}

TEST_F(Values, ValueTextFollowsTheTypeLetter) {
    EXPECT_EQ(text(group('X', "FLOAT_VALUE", 'F', 10.0f)), "5");
    EXPECT_EQ(text(group('X', "FLOAT_VALUE", 'F', 1.0f)), "0");
    EXPECT_EQ(text(group('X', "DOUBLE_SLIDE", 'F', 1.0f)), "2");
    EXPECT_EQ(text(group('X', "TEXT_VALUE", 'S')), "hello");
    EXPECT_EQ(text(group('X', "INT_VALUE", '0')), "");
    // Any other type letter writes nothing at all.
    const std::string untouched = text(group('X', "INT_VALUE", '_'));
    EXPECT_EQ(untouched, std::string(MAINWORKING_VALUE_TEXT_SIZE - 1, '#'));
}

TEST_F(Values, LongTextIsCutToTheValueBuffer) {
    const std::string longText(400, 'z');
    SetCtrlVal(panel, id(panel, "TEXT_ROOM"), longText.c_str());
    EXPECT_EQ(text(group('X', "TEXT_ROOM", 'S')), std::string(MAINWORKING_VALUE_TEXT_SIZE - 1, 'z'));
}

TEST_F(Values, ReplyTextIsShownByTheBindingType) {
    ReplyBinding integer{'D', 'D', 0, 0, id(panel, "SHORT_VALUE"), 0};
    MainWork.operations.SetCtrlValAsChar(panel, &integer, "00567");
    unsigned short shortValue = 0;
    GetCtrlVal(panel, integer.ctrl, &shortValue);
    EXPECT_EQ(shortValue, 567);

    // The whole line of a 'D' binding begins with its letter, which reads as 0.
    ReplyBinding whole{'X', 'D', -1, 0, id(panel, "INT_VALUE"), 0};
    MainWork.operations.SetCtrlValAsChar(panel, &whole, "X123");
    int intValue = -1;
    GetCtrlVal(panel, whole.ctrl, &intValue);
    EXPECT_EQ(intValue, 0);

    ReplyBinding text{'D', 'S', 1, 0, id(panel, "TEXT_VALUE"), 0};
    MainWork.operations.SetCtrlValAsChar(panel, &text, "01234");
    char buffer[32] = "";
    GetCtrlVal(panel, text.ctrl, buffer);
    EXPECT_STREQ(buffer, "01234");

    ReplyBinding none{'5', '_', -1, 0, id(panel, "TEXT_VALUE"), 0};
    MainWork.operations.SetCtrlValAsChar(panel, &none, "ignored");
    GetCtrlVal(panel, text.ctrl, buffer);
    EXPECT_STREQ(buffer, "01234");

    ReplyBinding toDouble{'D', 'D', 0, 0, id(panel, "DOUBLE_SLIDE"), 0};
    MainWork.operations.SetCtrlValAsChar(panel, &toDouble, "42,");
    double doubleValue = 0;
    GetCtrlVal(panel, toDouble.ctrl, &doubleValue);
    EXPECT_EQ(doubleValue, 42.0);
}
