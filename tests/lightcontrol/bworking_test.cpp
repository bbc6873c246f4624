/*
 * Tests the group lists of the B command. InitB_Command reads the text of a list control, shaped
 * like "ON=names;OFF=names;", and turns it into the control ids of one table entry's on and off
 * slots. SetOnOff takes a state line such as "B0,1" and dims or undims the controls of the lists
 * in that entry. The fixture loads a test panel, makes it the main record's panel, and finds the
 * list control that parse writes text into before each parse.
 */
#include "enginefixture.h"

#include "bworking.h"

#include <string>
#include <vector>

namespace {

class Groups : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        panel = LoadPanel(0, "TestGroups.uir", 1);
        ASSERT_GT(panel, 0);
        MainWork.mainRecord.panel.store(panel);
        list = id(panel, "B_OUD_0");
    }

    void parse(const std::string& text, int entry = 0) {
        SetCtrlVal(panel, list, text.c_str());
        B_work.InitB_Command(&B_work, &MainWork.mainRecord, list, entry);
    }

    std::vector<int> ids(const std::vector<std::string>& names) {
        std::vector<int> out;
        for (const auto& name : names) {
            out.push_back(id(panel, name));
        }
        // Unused slots read as 0, so the expected ids are padded, or cut, to the slot count before
        // they are compared.
        out.resize(B_WORKING_LIST, 0);
        return out;
    }

    // The slots are atomics, so their values are copied into a plain vector that EXPECT_EQ can
    // compare and print.
    static std::vector<int> listOf(const std::atomic<int> (&slots)[B_WORKING_LIST]) {
        std::vector<int> out;
        for (const auto& slot : slots) {
            out.push_back(slot.load());
        }
        return out;
    }

    int dimmed(const char* name) {
        int value = -1;
        GetCtrlAttribute(panel, id(panel, name), ATTR_DIMMED, &value);
        return value;
    }

    static bool allEmpty() {
        for (const auto& entry : B_work.entries) {
            for (int i = 0; i < B_WORKING_LIST; ++i) {
                if (entry.on[i].load() != 0 || entry.off[i].load() != 0) {
                    return false;
                }
            }
        }
        return true;
    }

    int panel = 0;
    int list = 0;
};

} // namespace

TEST_F(Groups, ListsAreParsedIntoIdsOfTheNamedControls) {
    const struct {
        const char* text;
        std::vector<std::string> on, off;
    } cases[] = {
        {"ON=A;B;OFF=C;", {"A", "B"}, {"C"}},
        {"ON=A;B;OFF=C", {"A", "B"}, {}}, // text after the last ';' is not a name
        {"ON=A;NOSUCH;B;OFF=;", {"A", "B"}, {}},
        {"ON=;OFF=C;D;", {}, {"C", "D"}},
        {"XY=E;OFF=F;", {"E"}, {"F"}}, // the first two characters are not looked at
        {"ON=A;B;C;D;E;F;G;OFF=A;", {"A", "B", "C", "D", "E"}, {"A"}},
        {"ON=A;B;", {"A", "B"}, {}}, // no ";OFF=": all of it is the ON list
        {"ON=A;;B;OFF=;", {"A", "B"}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        // This parse first fills the slots with G, so any slot the real parse fails to clear shows
        // up as a stray G id.
        parse("ON=G;OFF=G;G;"); // leftovers of an earlier parse must not survive
        parse(c.text);
        // For example, "ON=A;NOSUCH;B;OFF=;" gives A and B and then zeros: an unknown name is
        // skipped without leaving a gap. Seven ON names keep only the first five.
        EXPECT_EQ(listOf(B_work.entries[0].on), ids(c.on)) << c.text;
        EXPECT_EQ(listOf(B_work.entries[0].off), ids(c.off)) << c.text;
    }
}

TEST_F(Groups, EntryOutsideTheTableChangesNothing) {
    // Entries -1, 4 and 9 all lie outside the table, so no slot of any entry may be filled.
    for (const int entry : {-1, 4, 9}) {
        parse("ON=A;B;OFF=C;", entry);
    }
    EXPECT_TRUE(allEmpty());
}

TEST_F(Groups, StateLinesDimTheOnListAndUndimTheOffList) {
    parse("ON=A;C;OFF=B;D;");
    PanelWork* record = &MainWork.mainRecord;

    // "B0,1" selects entry 0 with state 1: its on list is dimmed and its off list undimmed. State
    // 0 reverses both.
    B_work.SetOnOff(&B_work, record, "B0,1");
    EXPECT_EQ(dimmed("A"), 1);
    EXPECT_EQ(dimmed("C"), 1);
    EXPECT_EQ(dimmed("B"), 0);
    EXPECT_EQ(dimmed("D"), 0);
    EXPECT_EQ(dimmed("E"), 0) << "controls no list names are left alone";

    B_work.SetOnOff(&B_work, record, "B0,0");
    EXPECT_EQ(dimmed("A"), 0);
    EXPECT_EQ(dimmed("C"), 0);
    EXPECT_EQ(dimmed("B"), 1);
    EXPECT_EQ(dimmed("D"), 1);
}

TEST_F(Groups, MalformedOrUnfilledStateLinesChangeNothing) {
    parse("ON=A;OFF=B;");
    // "B1,1" names an entry that was never parsed. The others lack parts, name entry 4 or a
    // non-digit, or give a state other than 0 or 1.
    for (const char* line : {"B1,1", "B", "B0", "B0,", "B4,1", "B/,1", "B0,2", "B0,x", ""}) {
        B_work.SetOnOff(&B_work, &MainWork.mainRecord, line);
        EXPECT_EQ(dimmed("A"), 0) << line;
        EXPECT_EQ(dimmed("B"), 0) << line;
    }
}

// The pulse generator's list, as decoding hands it over.
TEST_F(Groups, DecodingThePulseGeneratorFillsEntryZero) {
    // decodeMain returns the panel it decoded. Entry 0 then holds just one id in each list, with
    // the other four slots zero.
    const int p = decodeMain("DOLMARIN.UIR");
    EXPECT_EQ(listOf(B_work.entries[0].on), (std::vector<int>{id(p, "4_O"), 0, 0, 0, 0}));
    EXPECT_EQ(listOf(B_work.entries[0].off), (std::vector<int>{id(p, "9_STOPCOMAND"), 0, 0, 0, 0}));
}
