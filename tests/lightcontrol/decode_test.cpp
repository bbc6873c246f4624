/*
 * Checks how InitAllControls turns the control names of a panel into the main record's tables:
 * command groups, periodic groups, reply bindings, log columns and graph settings, along with the
 * callback and callback data each control is given. Each test loads a panel file, makes it the
 * record's panel, decodes it and reads MainWork.mainRecord, LogWork and GraphWork back. Decoding
 * adds to program state, so the table of cases resets that state before every case. The last tests
 * decode a panel again and check what is rebuilt, what is kept, and that a thread reading under
 * tablesLock never sees half-built tables.
 */
#include "enginefixture.h"

#include "envelop.h"
#include "mainworking_product.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class Decode : public EngineTest {
protected:
    // Decodes panel `number` of file as the main panel; the checks read the record.
    // Names a panel file cannot hold (a minus sign) are given at run time, as controls built by the
    // program are named.
    int decode(const char* file, int number, int* result,
               const std::vector<std::pair<std::string, std::string>>& renames = {}) {
        // Renames are applied after loading and before decoding, since decoding reads the names
        // the panel holds at that moment.
        const int panel = LoadPanel(0, file, number);
        EXPECT_GT(panel, 0) << file << " " << number;
        for (const auto& [from, to] : renames) {
            SetCtrlAttribute(panel, id(panel, from), ATTR_CONSTANT_NAME, to.c_str());
        }
        MainWork.mainRecord.panel.store(panel);
        *result = MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);
        return panel;
    }

    static const PanelWork& rec() { return MainWork.mainRecord; }

    // Finds the nth group with this letter, counting from 0; nth only counts down on a letter
    // match because && skips it otherwise. With groups V, G, V, groupOf('V', 1) passes index 0
    // with nth 1 and returns 2; with too few matches it gives -1.
    static int groupOf(char letter, int nth = 0) {
        for (int g = 0; g < rec().groupCount; ++g) {
            if (rec().groups[g].letter == letter && nth-- == 0) {
                return g;
            }
        }
        return -1;
    }

    // Some prefixes store a control id as callback data instead of a pointer; this widens the id
    // to a pointer so it compares with dataOf.
    static void* asData(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

    // Only the first columnCount entries hold columns, so the copy stops there.
    static std::vector<int> logColumns() {
        return std::vector<int>(LogWork.columns, LogWork.columns + LogWork.columnCount);
    }
};

} // namespace

// The controller panel with light sensor, decoded at connect.
TEST_F(Decode, FirstDecodeOfTheControllerPanel) {
    int result = -1;
    const int p = decodeMain("TestMorrowick.uir", &result);
    const PanelWork& r = rec();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(MainWork.pollPeriodMs.load(), 1000);
    EXPECT_EQ(MainWork.ledLeftPixCtrl, id(p, "LED_LEFTPIX"));
    EXPECT_EQ(callbackOf(p, "RESIZE_V_920"), &MainWorking_Resize);
    EXPECT_EQ(dataOf(p, "RESIZE_V_920"), &MainWork.mainRecord);
    EXPECT_EQ(callbackOf(p, "PORTCOMBOUI"), nullptr);
    EXPECT_EQ(MainWork.sendEnabled.load(), 1);
    EXPECT_EQ(MainWork.masterCtrl.load(), 0);
    EXPECT_EQ(r.periodicCount, 0);
    EXPECT_EQ(r.sendAll.load(), 0);

    // The replies table keeps the panel's order; a name without a trailing number, D_S_OUT, is
    // stored with index -1, and none of these four sets isOUO or option.
    ASSERT_EQ(r.replyCount, 4);
    const struct {
        char letter, type;
        int index;
        const char* control;
    } bindings[] = {{'D', 'S', 0, "D_S_OUT_0"},
                    {'D', 'S', -1, "D_S_OUT"},
                    {'Y', 'D', 0, "Y_D_OUT_0"},
                    {'D', 'D', 1, "D_D_OUT_1"}};
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(bindings[b].control);
        EXPECT_EQ(r.replies[b].letter, bindings[b].letter);
        EXPECT_EQ(r.replies[b].type, bindings[b].type);
        EXPECT_EQ(r.replies[b].index, bindings[b].index);
        EXPECT_EQ(r.replies[b].isOUO, 0);
        EXPECT_EQ(r.replies[b].ctrl, id(p, bindings[b].control));
        EXPECT_EQ(r.replies[b].option, 0);
    }

    // Three groups in the order Z, G, Y; Z has one control, so ctrl[1] stays 0. The on-demand
    // groups get CallBackSetSend, while the send-twice group Y gets CallBackAllIN.
    ASSERT_EQ(r.groupCount, 3);
    const CommandGroup& z = r.groups[0];
    EXPECT_EQ(z.letter, 'Z');
    EXPECT_EQ(z.type[0], 'D');
    EXPECT_EQ(z.ctrl[0], id(p, "Z_D_INQ"));
    EXPECT_EQ(z.ctrl[1], 0);
    EXPECT_EQ(z.flags, MAINWORKING_FLAG_ON_DEMAND);
    EXPECT_EQ(z.waitAck, 0);
    EXPECT_EQ(z.factor[0], 1.0f);
    EXPECT_EQ(callbackOf(p, "Z_D_INQ"), &MainWorking_CallBackSetSend);

    const CommandGroup& g = r.groups[1];
    EXPECT_EQ(g.letter, 'G');
    EXPECT_EQ(g.ctrl[0], id(p, "G_D_INQ_0"));
    EXPECT_EQ(g.ctrl[1], id(p, "G_D_INQ_1"));
    EXPECT_EQ(g.type[0], 'D');
    EXPECT_EQ(g.type[1], 'D');
    EXPECT_EQ(g.flags, MAINWORKING_FLAG_ON_DEMAND);
    EXPECT_EQ(callbackOf(p, "G_D_INQ_1"), &MainWorking_CallBackSetSend);
    EXPECT_EQ(callbackOf(p, "G_D_INQ_0"), &MainWorking_CallBackSetSend);
    EXPECT_EQ(dataOf(p, "G_D_INQ_0"), &MainWork.mainRecord);

    const CommandGroup& y = r.groups[2];
    EXPECT_EQ(y.letter, 'Y');
    EXPECT_EQ(y.type[0], 'S');
    EXPECT_EQ(y.flags, MAINWORKING_FLAG_SEND_TWICE);
    EXPECT_EQ(y.waitAck, 0);
    EXPECT_EQ(callbackOf(p, "Y_S_INL"), &MainWorking_CallBackAllIN);

    // LGFILD_1_2_0 gives the log columns 1, 2, 0 in the order of its name, and its browse callback
    // carries LogWork as data.
    EXPECT_EQ(logColumns(), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(LogWork.timeColumn.load(), 1);
    EXPECT_EQ(callbackOf(p, "LGFILD_1_2_0"), &MainWorking_BrowseCB);
    EXPECT_EQ(dataOf(p, "LGFILD_1_2_0"), &LogWork);

    // GRAPHUI_0_1 is the graph placeholder; its two numbers become two traces on columns 0 and 1.
    EXPECT_EQ(GraphWork.setUp.load(), 1);
    EXPECT_EQ(GraphWork.parentPanel, p);
    EXPECT_EQ(GraphWork.placeholder, id(p, "GRAPHUI_0_1"));
    EXPECT_EQ(GraphWork.spectrumMode, 0);
    ASSERT_EQ(GraphWork.traceCount, 2);
    EXPECT_EQ(GraphWork.columns[0], 0);
    EXPECT_EQ(GraphWork.columns[1], 1);
    EXPECT_EQ(GraphWork.names, (std::vector<std::string>{"DAC", "Light Sensor"}));
}

TEST_F(Decode, CasesThatSetNamesApart) {
    // Each case names a panel file and number, checks the record given the panel and result, and
    // may rename controls before decoding.
    struct Case {
        const char* what;
        const char* file;
        int number;
        std::function<void(int panel, int result)> check;
        std::vector<std::pair<std::string, std::string>> renames = {};
    };
    const std::vector<Case> cases = {
        {"a name shorter than 9 characters always opens a group of its own", "TestShort.uir", 1,
         [](int p, int result) {
             EXPECT_EQ(result, 0);
             // The short names V_S_IN1 and V_S_IN0 each open a group, so G, Z and two V groups
             // make four, the first V group holding V_S_IN1.
             ASSERT_EQ(rec().groupCount, 4);
             const CommandGroup& g = rec().groups[groupOf('G')];
             EXPECT_EQ(g.ctrl[0], id(p, "G_D_INQ_0"));
             EXPECT_EQ(g.ctrl[1], id(p, "G_D_INQ_1"));
             // Asserted first, so a missing second V group cannot index groups with -1.
             ASSERT_GE(groupOf('V', 1), 0);
             EXPECT_EQ(rec().groups[groupOf('V', 0)].ctrl[0], id(p, "V_S_IN1"));
             EXPECT_EQ(rec().groups[groupOf('V', 1)].ctrl[0], id(p, "V_S_IN0"));
             // A long name joins the first group of its letter, also one that a short name opened.
             const CommandGroup& z = rec().groups[groupOf('Z')];
             EXPECT_EQ(z.ctrl[0], id(p, "Z_D_INQ"));
             EXPECT_EQ(z.ctrl[3], id(p, "Z_D_INQ_3"));
         }},
        {"TIMER and TIME_GRAPH set no poll; TIME_GRAPH makes itself the strip chart", "TestShort.uir", 1,
         [](int p, int) {
             EXPECT_EQ(MainWork.pollPeriodMs.load(), 0);
             EXPECT_EQ(GraphWork.setUp.load(), 1);
             EXPECT_EQ(GraphWork.graphPanel, p);
             EXPECT_EQ(GraphWork.graph, id(p, "TIME_GRAPH"));
         }},
        {"TIME sets the poll; LG_FILD starts no log; LGFILE drops the time column; DEBUG_OPT hides _ONE; "
         "the master switch disables sending",
         "TestShort.uir", 2,
         [](int p, int result) {
             // TIME on this panel sets a 250 ms poll; the log columns end as 0 and 7, and the time
             // column falls from the 1 stored before the case to 0.
             EXPECT_EQ(MainWork.pollPeriodMs.load(), 250);
             EXPECT_EQ(callbackOf(p, "LG_FILD_1_2_0"), nullptr);
             EXPECT_EQ(callbackOf(p, "LGFILD_3_4"), &MainWorking_BrowseCB);
             EXPECT_EQ(logColumns(), (std::vector<int>{0, 7}));
             EXPECT_EQ(LogWork.timeColumn.load(), 0);
             EXPECT_EQ(result, 0);
             // A _ONE control gets the record's DEBUG_OPT operation as callback; the master switch
             // ALL_2_ALL is kept in masterCtrl and sendEnabled drops to 0.
             EXPECT_EQ(callbackOf(p, "X_D_DEBUG_OPT_ONE"), MainWork.operations.DEBUG_OPT);
             EXPECT_EQ(MainWork.sendEnabled.load(), 0);
             EXPECT_EQ(MainWork.masterCtrl.load(), id(p, "ALL_2_ALL"));
             EXPECT_EQ(callbackOf(p, "ALL_2_ALL"), &MainWorking_CallBackAllIN);
             EXPECT_EQ(rec().sendAll.load(), 1);
             EXPECT_EQ(callbackOf(p, "SAVE_LOAD"), &MainWorking_SaveAndReload);
         }},
        {"9_ binds the later of two names that both follow it; 1_ prefers the command group; "
         "1_ keeps AllIN when 4_ comes later; 5_ and 5O_ copy their values",
         "TestRefs.uir", 1,
         [](int p, int) {
             EXPECT_EQ(callbackOf(p, "9_STOPCOMAND"), &MainWorking_ControNmPointer);
             EXPECT_EQ(dataOf(p, "9_STOPCOMAND"), asData(id(p, "STOPCOMAND")));
             EXPECT_EQ(callbackOf(p, "9_NOSUCH"), nullptr);

             // Three periodic groups with periods 100, 50 and 2047 ms; W's enable control is
             // stored in its command group, so the periodic group's enableCtrl and factor stay 0.
             ASSERT_EQ(rec().periodicCount, 3);
             const PeriodicGroup& w = rec().periodic[0];
             EXPECT_EQ(w.letter, 'W');
             EXPECT_EQ(w.periodMs, 100);
             EXPECT_EQ(w.enableCtrl[0], 0);
             EXPECT_EQ(w.factor[0], 0.0f);
             EXPECT_EQ(rec().groups[groupOf('W')].enableCtrl[0], id(p, "1_W_D_AL0_0"));
             EXPECT_EQ(callbackOf(p, "1_W_D_AL0_0"), &MainWorking_CallBackAllIN);
             EXPECT_EQ(rec().periodic[1].enableCtrl[0], id(p, "1_T_D_AL0_0"));
             EXPECT_EQ(rec().periodic[1].periodMs, 50);
             EXPECT_EQ(callbackOf(p, "1_T_D_AL0_0"), nullptr);
             EXPECT_EQ(callbackOf(p, "W_D_AL0_0"), nullptr);
             EXPECT_EQ(rec().periodic[2].periodMs, 2047); // the letter P scales the period too

             // The 1_ control of the O group gets CallBackAllIN on this panel, and the 4_ controls
             // get CallBackSetSend.
             const CommandGroup& o = rec().groups[groupOf('O')];
             EXPECT_EQ(o.flags & MAINWORKING_FLAG_ON_DEMAND, MAINWORKING_FLAG_ON_DEMAND);
             EXPECT_EQ(o.enableCtrl[0], id(p, "1_O_D_IN0_0"));
             EXPECT_EQ(callbackOf(p, "1_O_D_IN0_0"), &MainWorking_CallBackAllIN);
             EXPECT_EQ(callbackOf(p, "4_O"), &MainWorking_CallBackSetSend);
             EXPECT_EQ(callbackOf(p, "4_Q"), &MainWorking_CallBackSetSend);

             // 5_O_F_IN0_5 sets factor 5 to 10 while factor 0 keeps 1, and its callback data is
             // the address of that factor inside the record.
             EXPECT_EQ(o.factor[5], 10.0f);
             EXPECT_EQ(o.factor[0], 1.0f);
             const int go = groupOf('O');
             EXPECT_EQ(dataOf(p, "5_O_F_IN0_5"), &MainWork.mainRecord.groups[go].factor[5]);

             // 5O_3_ALL_OUT binds reply letter 3 with option 1 and gives Mapping the address of
             // that option.
             ASSERT_EQ(rec().replyCount, 2);
             EXPECT_EQ(rec().replies[0].letter, '3');
             EXPECT_EQ(rec().replies[0].option, 1);
             EXPECT_EQ(dataOf(p, "5O_3_ALL_OUT"), &MainWork.mainRecord.replies[0].option);
             EXPECT_EQ(callbackOf(p, "5O_3_ALL_OUT"), &MainWorking_Mapping);
             EXPECT_EQ(rec().replies[1].letter, '5');
             EXPECT_EQ(rec().replies[1].type, '_');
         }},
        {"9_ binds STOP when it comes later; 1_ after 4_ queues; 6_ finds its exact target", "TestRefs.uir",
         2,
         [](int p, int) {
             // On the second panel the names come in another order: STOP follows 9_, 1_ after 4_
             // gets CallBackSetSend, and 6_ carries the id of its exact target O_D_IN0_0.
             EXPECT_EQ(dataOf(p, "9_STOPCOMAND"), asData(id(p, "STOP")));
             EXPECT_EQ(callbackOf(p, "1_O_D_IN0_0"), &MainWorking_CallBackSetSend);
             EXPECT_EQ(callbackOf(p, "6_O_D_IN0_0"), &MainWorking_UpdateValOtherCnrl);
             EXPECT_EQ(dataOf(p, "6_O_D_IN0_0"), asData(id(p, "O_D_IN0_0")));
             EXPECT_EQ(callbackOf(p, "6_NOSUCH"), nullptr);
         }},
        {"a seventeenth group ends decoding: no later control, no prefixed control attached, the result "
         "before it",
         "TestLimits.uir", 1,
         [](int p, int result) {
             // Groups stop at 16: the seventeenth ends decoding, so group A keeps flags 0 and
             // later controls get no callback, while the result is still 0.
             EXPECT_EQ(result, 0);
             EXPECT_EQ(rec().groupCount, 16);
             EXPECT_EQ(rec().replyCount, 0);
             EXPECT_EQ(rec().groups[groupOf('A')].flags, 0);
             EXPECT_EQ(callbackOf(p, "4_A"), nullptr);
             EXPECT_EQ(callbackOf(p, "Q_D_IN0_ONE"), nullptr);
         }},
        {"an eleventh binding ends decoding and keeps the result of earlier controls", "TestLimits.uir", 2,
         [](int p, int result) {
             // Ten reply bindings fill the table; the eleventh ends decoding, the result 1 set by
             // earlier controls stays and no group is made.
             EXPECT_EQ(result, 1);
             EXPECT_EQ(rec().replyCount, 10);
             EXPECT_EQ(rec().groupCount, 0);
             EXPECT_EQ(callbackOf(p, "L_D_IN0"), nullptr);
         }},
        {"indexes outside 0..31 and a seventeenth periodic group write nothing; decoding goes on",
         "TestRanges.uir",
         1,
         [](int p, int) {
             // Only indexes 0 to 31 are stored: A_D_IN0_31 fills the last slot and gives factor 31
             // its default 1, while 32, -1, 40 and -3 leave every other slot 0 and get no
             // callback.
             ASSERT_EQ(rec().groupCount, 1);
             const CommandGroup& a = rec().groups[0];
             EXPECT_EQ(a.ctrl[31], id(p, "A_D_IN0_31"));
             EXPECT_EQ(a.ctrl[0], 0);
             EXPECT_EQ(a.enableCtrl[31], id(p, "1_A_D_IN0_31"));
             EXPECT_EQ(callbackOf(p, "A_D_IN0_32"), nullptr);
             // The names with a minus sign exist only through this case's renames from M1 and M3.
             EXPECT_EQ(callbackOf(p, "A_D_IN0_-1"), nullptr);
             EXPECT_EQ(callbackOf(p, "1_A_D_IN0_40"), nullptr);
             EXPECT_EQ(callbackOf(p, "5_A_D_IN0_-3"), nullptr);
             for (int i = 0; i < MAINWORKING_MAX_PARAMS; ++i) {
                 EXPECT_EQ(a.factor[i], i == 31 ? 1.0f : 0.0f) << i;
             }
             // Periodic groups stop at 16, the last one P, and decoding still reaches the one
             // reply binding.
             EXPECT_EQ(rec().periodicCount, 16);
             EXPECT_EQ(rec().periodic[15].letter, 'P');
             EXPECT_EQ(rec().replyCount, 1);
         },
         {{"A_D_IN0_M1", "A_D_IN0_-1"}, {"5_A_D_IN0_M3", "5_A_D_IN0_-3"}}},
        {"a COM_POWER ring with ten bindings in use gets nothing; decoding goes on", "TestRanges.uir", 2,
         [](int p, int) {
             // With ten bindings in use, COM_POWER is neither bound nor filled, and decoding still
             // reaches the Y group.
             EXPECT_EQ(rec().replyCount, 10);
             EXPECT_EQ(callbackOf(p, "COM_POWER"), nullptr);
             int items = -1;
             GetNumListItems(p, id(p, "COM_POWER"), &items);
             EXPECT_EQ(items, 0);
             EXPECT_GE(groupOf('Y'), 0);
         }},
        {"a name with GRAPH_SPC and GRAPHUI is the spectrum graph and goes on to the letter rules",
         "TestGraph.uir", 1,
         [](int p, int) {
             // GRAPH_SPC together with GRAPHUI makes the spectrum graph with 20 traces.
             EXPECT_EQ(GraphWork.spectrumMode, 1);
             EXPECT_EQ(GraphWork.placeholder, id(p, "GRAPH_SPC_GRAPHUI"));
             EXPECT_EQ(GraphWork.traceCount, 20);
             // The spectrum graph has no columns, so no legend name is given.
             EXPECT_EQ(GraphWork.names[0], "");
         }},
        {"SPC_ names go to the spectrometer and skip the letter rules; COM_POWER is listed and bound; "
         "SET_SOFTNAME shows the main window's title",
         "TestGraph.uir", 1,
         [](int p, int) {
             // SPC_ controls go to SpectrumParam and make no reply binding, so only two replies
             // exist; COM_POWER becomes binding '-' of type S, index 0, with Select Port / Refresh
             // as its first item, and SET_SOFTNAME is filled with Graphs.
             EXPECT_EQ(SpectrumParam.paramCtrl[SPECTRUM_PARAM_INT_TIME][0], id(p, "SPC_INT_TIM0"));
             ASSERT_EQ(rec().replyCount, 2); // D_S_OUT_0 and the port ring, not SPC_S_OUT
             const ReplyBinding& ring = rec().replies[1];
             EXPECT_EQ(ring.letter, '-');
             EXPECT_EQ(ring.type, 'S');
             EXPECT_EQ(ring.index, 0);
             EXPECT_EQ(ring.ctrl, id(p, "COM_POWER"));
             EXPECT_EQ(callbackOf(p, "COM_POWER"), &MainWorking_COMSELECT_ONLY);
             char first[64] = "";
             GetCtrlVal(p, id(p, "COM_POWER"), first);
             EXPECT_STREQ(first, "Select Port / Refresh");
             char title[128] = "";
             GetCtrlVal(p, id(p, "SET_SOFTNAME"), title);
             EXPECT_STREQ(title, "Graphs");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a program that has decoded nothing yet.
        MainWorking_INIT_POINTERS();
        // The INIT calls clear what the previous case decoded; timeColumn is set to 1 so a case
        // can show LGFILE lowering it to 0.
        GraphWorking_INIT_POINTERS();
        LogWork.timeColumn.store(1);
        int result = -1;
        const int panel = decode(c.file, c.number, &result, c.renames);
        c.check(panel, result);
    }
}

// Marks the queue, raw send, sendAll and a flag bit, then decodes the same panel again: counts and
// flags are rebuilt from the names, while the three slots keep their values.
TEST_F(Decode, EveryDecodeRebuildsTheTablesButKeepsQueueAndRawSlots) {
    const int p = decodeMain("TestMorrowick.uir");
    MainWork.mainRecord.queue[0].store('G');
    MainWork.mainRecord.rawSend[0].store(7);
    MainWork.mainRecord.sendAll.store(1);
    MainWork.mainRecord.groups[0].flags |= 0x40;
    MainWork.operations.InitAllControls(&MainWork.mainRecord, p, nullptr);
    EXPECT_EQ(MainWork.mainRecord.groupCount, 3);
    EXPECT_EQ(MainWork.mainRecord.replyCount, 4);
    EXPECT_EQ(MainWork.mainRecord.groups[0].flags, MAINWORKING_FLAG_ON_DEMAND);
    EXPECT_EQ(MainWork.mainRecord.queue[0].load(), 'G');
    EXPECT_EQ(MainWork.mainRecord.rawSend[0].load(), 7);
    EXPECT_EQ(MainWork.mainRecord.sendAll.load(), 1);
    // The graph is set up once per run: a second decode leaves it where the first put it.
    EXPECT_EQ(GraphWork.placeholder, id(p, "GRAPHUI_0_1"));
}

TEST_F(Decode, MasterSwitchDisablesSendingAtEveryDecode) {
    int result = 0;
    const int p = decode("TestShort.uir", 2, &result);
    EXPECT_EQ(MainWork.sendEnabled.load(), 0);
    // sendEnabled is set back to 1 between decodes, and the second decode clears it again.
    MainWork.sendEnabled.store(1);
    MainWork.operations.InitAllControls(&MainWork.mainRecord, p, nullptr);
    EXPECT_EQ(MainWork.sendEnabled.load(), 0);
}

// The main panel is decoded again after identification while the send and receive threads read
// its record: a reader that takes tablesLock sees either the old or the new tables, whole.
TEST_F(Decode, DecodeBesideAThreadThatReadsTheTables) {
    const int p = decodeMain("TestMorrowick.uir");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The reader copies the count, the first three letters and the reply count under tablesLock,
    // then compares outside it; any mismatch means it saw tables in the middle of a rebuild.
    std::thread reader([&] {
        while (!done.load()) {
            int count = 0;
            char letters[3] = {};
            int replies = 0;
            {
                std::lock_guard<std::mutex> guard(MainWork.tablesLock);
                count = MainWork.mainRecord.groupCount;
                // g < 3 bounds the letters array whatever count holds.
                for (int g = 0; g < 3 && g < count; ++g) {
                    letters[g] = MainWork.mainRecord.groups[g].letter;
                }
                replies = MainWork.mainRecord.replyCount;
            }
            if (count != 3 || letters[0] != 'Z' || letters[1] != 'G' || letters[2] != 'Y' || replies != 4) {
                ++torn;
            }
            (void)MainWork.mainRecord.sendAll.load();
            std::this_thread::yield();
        }
    });
    // Fifty decodes give the reader many chances to land inside one.
    for (int i = 0; i < 50; ++i) {
        MainWork.operations.InitAllControls(&MainWork.mainRecord, p, nullptr);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
