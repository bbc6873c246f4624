// Observation: ordered change records, wake-ups that never block the changing thread, snapshots.
#include "uitest.h"

#include "cvi/frontend.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using Observers = UiTest;

TEST_F(Observers, ChangesOfOneControlArriveInOrderFromAnyThread) {
    std::atomic<int> wakes{0};
    // addModelObserver returns an id for takeModelChanges and removeModelObserver. Its callback is
    // the wake-up, here only counted.
    int observer = cvi::addModelObserver([&] { ++wakes; });
    int panel = LoadPanel(0, "Kinds.uir", 1);
    int num = ctrl(panel, "DOUBLE_NUM");
    int box = ctrl(panel, "LOG");
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            SetCtrlVal(panel, num, static_cast<double>(i));
            SetCtrlVal(panel, box, "a");
        }
    });
    std::vector<cvi::ModelChange> all;
    // Polls until all 500 value records of num have arrived. The whole collection is recounted
    // each pass, so records that arrive in different batches are all counted.
    while (true) {
        auto batch = cvi::takeModelChanges(observer);
        all.insert(all.end(), batch.begin(), batch.end());
        int values = 0;
        for (auto& c : all) {
            values += c.kind == cvi::ChangeKind::ControlValue && c.control == num;
        }
        if (values == 500) {
            break;
        }
        std::this_thread::yield();
    }
    writer.join();
    // seq must strictly increase across the records of both controls, as one ordered stream.
    std::uint64_t lastSeq = 0;
    double lastValue = -1;
    int appended = 0;
    for (auto& c : all) {
        EXPECT_GT(c.seq, lastSeq);
        lastSeq = c.seq;
        if (c.kind == cvi::ChangeKind::ControlValue && c.control == num) {
            double v = std::get<double>(c.value);
            // lastValue starts at -1, so the values must come as 0, 1, ..., 499, each exactly one
            // above the last.
            EXPECT_EQ(v, lastValue + 1);
            lastValue = v;
        }
        if (c.kind == cvi::ChangeKind::TextAppended) {
            appended += c.text == "a";
        }
    }
    // Text records written after num's last value may not have been taken when the polling loop
    // stopped. After the join, one more take collects them.
    for (auto& c : cvi::takeModelChanges(observer)) {
        appended += c.kind == cvi::ChangeKind::TextAppended;
    }
    EXPECT_EQ(appended, 500);
    // One wake for each time the queue went from empty to non-empty, never one per change.
    EXPECT_GE(wakes.load(), 1);
    // There is at most one wake per record taken.
    EXPECT_LE(wakes.load(), static_cast<int>(all.size()));
    cvi::removeModelObserver(observer);
}

TEST_F(Observers, ASnapshotAndTheChangesAfterItRebuildThePanel) {
    // This observer gets an empty wake callback; the test only reads its records.
    int observer = cvi::addModelObserver([] {});
    int panel = LoadPanel(0, "GetProduct.uir", 1);
    DisplayPanel(panel);
    // The snapshot carries the seq it was taken at. Records with a higher seq are exactly the
    // changes it lacks.
    auto snap = cvi::panelSnapshot(panel);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->panel.title, "Untitled Panel");
    ASSERT_EQ(snap->controls.size(), 5u);
    EXPECT_EQ(snap->controls[4].text, "Configration Hardware");
    SetPanelAttribute(panel, ATTR_TITLE, "Light Control - 1.2.3.4");
    SetCtrlAttribute(panel, ctrl(panel, "TEXTMSG"), ATTR_TEXT_COLOR, VAL_RED);

    std::vector<cvi::ModelChange> after;
    for (auto& c : cvi::takeModelChanges(observer)) {
        // This drops earlier records, such as those from loading and displaying, which the
        // snapshot already holds.
        if (c.seq > snap->seq) {
            after.push_back(c);
        }
    }
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, cvi::ChangeKind::PanelAttribute);
    EXPECT_EQ(after[0].attribute, ATTR_TITLE);
    EXPECT_EQ(std::get<std::string>(after[0].value), "Light Control - 1.2.3.4");
    EXPECT_EQ(after[1].kind, cvi::ChangeKind::ControlAttribute);
    EXPECT_EQ(after[1].attribute, ATTR_TEXT_COLOR);
    // The colour attribute arrives as a double in the record's value.
    EXPECT_EQ(std::get<double>(after[1].value), VAL_RED);

    DiscardPanel(panel);
    auto last = cvi::takeModelChanges(observer);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().kind, cvi::ChangeKind::PanelDiscarded);
    // Once the panel is discarded there is no snapshot for its handle.
    EXPECT_FALSE(cvi::panelSnapshot(panel));
    cvi::removeModelObserver(observer);
}

TEST_F(Observers, ARemovedObserverIsNotWokenAgain) {
    std::atomic<int> wakes{0};
    int observer = cvi::addModelObserver([&] { ++wakes; });
    int panel = LoadPanel(0, "COMCombo.uir", 1);
    int before = wakes.load();
    // Loading the panel moves the queue from empty to non-empty once, giving exactly one wake.
    EXPECT_EQ(before, 1);
    cvi::removeModelObserver(observer);
    SetCtrlVal(panel, ctrl(panel, "CONNECT_STATUS"), "Connected");
    // Draining between the two sets means a still-registered observer would see the queue go from
    // empty to non-empty again and be woken.
    cvi::takeModelChanges(observer);
    SetCtrlVal(panel, ctrl(panel, "CONNECT_STATUS"), "Fail connect");
    EXPECT_EQ(wakes.load(), before);
}

// A device that repeats its reading sets the same value every second: the program's SetCtrlVal
// records a change, and wakes the front end, only when the control's value is another one. The
// user's own commit is always recorded, so that a view showing a refused entry shows the model's
// value again.
TEST_F(Observers, TheProgramsUnchangedValueRecordsNothing) {
    std::atomic<int> wakes{0};
    int observer = cvi::addModelObserver([&] { ++wakes; });
    int panel = LoadPanel(0, "Kinds.uir", 1);
    DisplayPanel(panel);
    struct Case {
        const char* control;
        std::function<int(int, int)> setSame;  // the value the control already holds
        std::function<int(int, int)> setOther; // another value
    };
    const std::vector<Case> cases = {
        {"INT_NUM", [](int p, int c) { return SetCtrlVal(p, c, -5); },
         [](int p, int c) { return SetCtrlVal(p, c, 4); }},
        // Beyond the range: coerced to the maximum it already holds.
        {"USHORT_NUM", [](int p, int c) { return SetCtrlVal(p, c, 70000); },
         [](int p, int c) { return SetCtrlVal(p, c, 3); }},
        {"DOUBLE_NUM", [](int p, int c) { return SetCtrlVal(p, c, 2.25); },
         [](int p, int c) { return SetCtrlVal(p, c, 2.5); }},
        {"NAME", [](int p, int c) { return SetCtrlVal(p, c, "abc"); },
         [](int p, int c) { return SetCtrlVal(p, c, "abd"); }},
        {"MSG", [](int p, int c) { return SetCtrlVal(p, c, " "); },
         [](int p, int c) { return SetCtrlVal(p, c, "Connected"); }},
        {"GAIN", [](int p, int c) { return SetCtrlVal(p, c, 5); },
         [](int p, int c) { return SetCtrlVal(p, c, 2); }},
        {"LAMP", [](int p, int c) { return SetCtrlVal(p, c, 1); },
         [](int p, int c) { return SetCtrlVal(p, c, 0); }},
    };
    // For each control: drain, then set the held value and expect no record and no wake. Then set
    // another value and expect exactly one ControlValue record for that control and a new wake.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.control);
        const int control = ctrl(panel, k.control);
        // Draining first makes the empty check below concern only the setSame call.
        cvi::takeModelChanges(observer);
        const int wakesBefore = wakes.load();
        ASSERT_EQ(k.setSame(panel, control), 0);
        EXPECT_TRUE(cvi::takeModelChanges(observer).empty());
        EXPECT_EQ(wakes.load(), wakesBefore);

        ASSERT_EQ(k.setOther(panel, control), 0);
        auto changes = cvi::takeModelChanges(observer);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, cvi::ChangeKind::ControlValue);
        EXPECT_EQ(changes[0].control, control);
        EXPECT_GT(wakes.load(), wakesBefore);
    }

    // A text box appends whatever it is given, the same text again included.
    const int log = ctrl(panel, "LOG");
    // The first "x" is drained, so the second one alone must give a TextAppended record; the box
    // then holds "xx".
    SetCtrlVal(panel, log, "x");
    cvi::takeModelChanges(observer);
    SetCtrlVal(panel, log, "x");
    auto appended = cvi::takeModelChanges(observer);
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0].kind, cvi::ChangeKind::TextAppended);
    char text[16] = {};
    GetCtrlVal(panel, log, text);
    EXPECT_STREQ(text, "xx");

    // The user's entry of the value the control holds, or of one coerced to it, is recorded.
    const int ushort = ctrl(panel, "USHORT_NUM");
    SetCtrlVal(panel, ushort, 65534);
    cvi::takeModelChanges(observer);
    // The commit of 99999 is coerced to 65534, the value already held, yet a record carrying 65534
    // still appears.
    ASSERT_EQ(cvi::headless::commitValue(panel, ushort, 99999.0), 0);
    auto committed = cvi::takeModelChanges(observer);
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(committed[0].kind, cvi::ChangeKind::ControlValue);
    EXPECT_EQ(std::get<double>(committed[0].value), 65534);
    cvi::removeModelObserver(observer);
}
