#include "enginefixture.h"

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

TEST_F(Values, InitialisationLeavesTheRecordsReady) {
    EXPECT_EQ(MainWork.sendEnabled.load(), 1);
    EXPECT_EQ(MainWork.exposeTime.load(), -1);
    EXPECT_EQ(MainWork.mainRecord.owner, &MainWork);
    EXPECT_EQ(MainWork.dialogRecord.owner, &MainWork);
    EXPECT_EQ(MainWork.mainRecord.groupCount + MainWork.mainRecord.replyCount +
                  MainWork.mainRecord.periodicCount,
              0);
    EXPECT_EQ(MainWork.dialogRecord.groupCount + MainWork.dialogRecord.replyCount, 0);
    const MainWorkingOperations& ops = MainWork.operations;
    EXPECT_EQ(ops.InitAllControls, &MainWorking_InitAllControls);
    EXPECT_EQ(ops.InitAllControlsBegin, &MainWorking_InitAllControlsBegin);
    EXPECT_EQ(ops.ArriveOutBuf, &MainWorking_ArriveOutBuf);
    EXPECT_EQ(ops.SendInComands, &MainWorking_SendInComands);
    EXPECT_EQ(ops.GetCtrlValAsInt, &MainWorking_GetCtrlValAsInt);
    EXPECT_EQ(ops.GetCtrlValAsChar, &MainWorking_GetCtrlValAsChar);
    EXPECT_EQ(ops.SetCtrlValAsChar, &MainWorking_SetCtrlValAsChar);
    EXPECT_EQ(ops.CheckVersionStatus, &MainWorking_CheckVersionStatus);
    EXPECT_EQ(ops.GetIdCtrlFromName, &MainWorking_GetIdCtrlFromName);
    EXPECT_EQ(ops.BrowseCB, &MainWorking_BrowseCB);
    EXPECT_EQ(ops.QuitCallback, &MainWorking_QuitCallback);
    EXPECT_EQ(ops.CallBackAllIN, &MainWorking_CallBackAllIN);
    EXPECT_EQ(ops.Resize, &MainWorking_Resize);
    EXPECT_NE(ops.DEBUG_OPT, nullptr);
    EXPECT_EQ(ops.Mapping, &MainWorking_Mapping);
    EXPECT_EQ(ops.CloseOtherPanel, &MainWorking_CloseOtherPanel);
    EXPECT_EQ(ops.InitOtherPanel, &MainWorking_InitOtherPanel);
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
