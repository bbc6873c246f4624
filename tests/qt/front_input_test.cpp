// The user's actions in the windows reach the program as its events: commits with the values the
// user chose, key presses with their key codes, lost focus, the close box; dimmed controls are inert.
#include "front_env.h"

#include "qt/front/cviqt.h"

#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace fronttest;

namespace {

using UserInput = FrontTest;

TEST_F(UserInput, SlideCommitsOnReleaseOnly) {
    const int panel = show("Sindervale.UIR");
    const int slide = recorded(panel, "I_D_INR_0");
    auto* s = widgetAs<QSlider>(panel, slide);
    ASSERT_NE(s, nullptr);
    // With the slider held down, value changes stand for a drag; only setSliderDown(false) stands
    // for the release, and it must yield exactly one commit with the last value, 40.
    s->setSliderDown(true);
    s->setValue(25);
    s->setValue(40);
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty()) << "a drag commits before the release";
    s->setSliderDown(false); // the release
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].control, slide);
    EXPECT_FLOAT_EQ(commits[0].number, 40);
}

// The value display under a slide takes the focus on a click and a typed number, which Enter
// commits as the slide's value; the keys typed there never move the slide, and a refused number
// (beyond the range) cannot be typed.
TEST_F(UserInput, SlideDisplayTakesATypedNumber) {
    const int panel = show("Sindervale.UIR");
    const int slide = recorded(panel, "I_D_INR_2");
    auto* s = widgetAs<QSlider>(panel, slide);
    QDoubleSpinBox* display = slideDisplay(panel, slide);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(display, nullptr);
    // The window is activated first so that the click can give the display the keyboard focus.
    cviqt::panelWidget(panel)->activateWindow();
    QTest::mouseClick(display, Qt::LeftButton, {}, display->rect().center());
    EXPECT_TRUE(display->hasFocus()) << "the click left the focus elsewhere";
    // These keys would move a slider, so the slide must stay at its minimum while they go to the
    // display.
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_Up, Qt::Key_PageUp}) {
        QTest::keyClick(display, key);
    }
    EXPECT_EQ(s->value(), s->minimum()) << "keys in the display moved the slide";
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty());
    display->selectAll();
    // The range 0..100 makes the display refuse the last digit of "370", so Return commits 37.
    QTest::keyClicks(display, "370");
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty()) << "typing commits";
    QTest::keyClick(display, Qt::Key_Return);
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].control, slide);
    EXPECT_EQ(commits[0].number, 37) << "0..100: the last digit is refused";
    // The keys reached the program as the slide's own.
    ASSERT_FALSE(eventsOf(EVENT_KEYPRESS).empty());
    // The Return pressed in the display must be recorded as a key press of the slide, with the
    // Enter key code.
    EXPECT_EQ(eventsOf(EVENT_KEYPRESS).back().control, slide);
    EXPECT_EQ(eventsOf(EVENT_KEYPRESS).back().data1, VAL_ENTER_VKEY);
    cviqt::sync();
    EXPECT_EQ(s->value(), 37);
    EXPECT_EQ(display->value(), 37);
    // Leaving it unchanged commits nothing more.
    s->setFocus();
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
}

TEST_F(UserInput, ToggleButtonAndRingCommitTheChosenValue) {
    const int sind = show("Sindervale.UIR");
    const int toggle = recorded(sind, "1_I_D_INR_0");
    // Two clicks toggle on and off, so the first two commits carry 1 and then 0 before the ring's
    // commit.
    QTest::mouseClick(widget(sind, toggle), Qt::LeftButton);
    QTest::mouseClick(widget(sind, toggle), Qt::LeftButton);

    const int mor = show("Morrowick.uir");
    const int ring = recorded(mor, "G_D_INQ_1");
    auto* combo = widgetAs<QComboBox>(mor, ring);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // from "X48" to "X96"
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].number, 1);
    EXPECT_EQ(commits[1].number, 0);
    EXPECT_EQ(commits[2].control, ring);
    // One step down in the ring commits value 6, and the arrow key is recorded as the last key
    // press.
    EXPECT_EQ(commits[2].number, 6);
    auto keys = eventsOf(EVENT_KEYPRESS);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back().data1, VAL_DOWN_ARROW_VKEY);
}

TEST_F(UserInput, ButtonClickCommits) {
    const int panel = show("DOLMARIN.UIR");
    const int start = recorded(panel, "4_O");
    QTest::mouseClick(widget(panel, start), Qt::LeftButton);
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].control, start);
}

TEST_F(UserInput, NumericCommitsOnEnterAndOnLeavingWithAChange) {
    const int panel = show("DOLMARIN.UIR");
    const int width = recorded(panel, "O_F_IN0_0");
    const int interval = recorded(panel, "O_D_IN0_1");
    auto* box = widgetAs<QDoubleSpinBox>(panel, width);
    // The panel's window is activated so that the focus moves below produce lost-focus events.
    cviqt::panelWidget(panel)->activateWindow();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "12.5");
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty()) << "typing commits";
    QTest::keyClick(box, Qt::Key_Return);
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_FLOAT_EQ(commits[0].number, 12.5f);
    EXPECT_EQ(eventsOf(EVENT_KEYPRESS).back().data1, VAL_ENTER_VKEY);

    // Leaving the field unchanged commits nothing; leaving it after an edit commits the edit.
    widget(panel, interval)->setFocus();
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "20");
    widget(panel, interval)->setFocus();
    commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_FLOAT_EQ(commits[1].number, 20);
    // The field's focus moves came as lost-focus events.
    EXPECT_FALSE(eventsOf(EVENT_LOST_FOCUS).empty());
}

TEST_F(UserInput, StringCommitsItsText) {
    const int panel = show("DebugFile.uir");
    const int command = recorded(panel, "COMMANDSEND");
    auto* edit = widgetAs<QLineEdit>(panel, command);
    edit->setFocus();
    QTest::keyClicks(edit, "P:100");
    // Qt::Key_Enter is used here, the keypad key, whereas the numeric test uses Key_Return; both
    // must commit.
    QTest::keyClick(edit, Qt::Key_Enter);
    auto commits = eventsOf(EVENT_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].text, "P:100");
}

TEST_F(UserInput, PortListGetsEnterAndF10WithTheirKeyCodes) {
    const int main = show("Morrowick.uir");
    // The port panel is loaded as a child of the main panel, so its list lives inside the main
    // window.
    const int port = show("COMCombo.uir", 1, main);
    const int list = recorded(port, "PORTCOMBO");
    QWidget* w = widget(port, list);
    w->setFocus();
    ASSERT_TRUE(w->hasFocus());
    QTest::keyClick(w, Qt::Key_F10);
    QTest::keyClick(w, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
    std::vector<int> codes;
    for (const auto& e : eventsOf(EVENT_KEYPRESS)) {
        codes.push_back(e.data1);
    }
    // Shift adds 0x10000 to the code, pairing 0x1800 with 0x11800 and 0x0500 with 0x10500; keypad
    // Enter yields the same code as Return.
    EXPECT_EQ(codes, (std::vector<int>{0x1800, 0x11800, 0x0500, 0x10500, 0x0500}));
}

int CVICALLBACK swallowKeys(int, int, int event, void*, int, int) {
    // Returning 1 for a key press swallows the key, so the line edit must stay empty after typing.
    return event == EVENT_KEYPRESS ? 1 : 0;
}

TEST_F(UserInput, SwallowedKeyHasNoEffect) {
    const int panel = show("DebugFile.uir");
    const int command = find(panel, "COMMANDSEND");
    InstallCtrlCallback(panel, command, swallowKeys, nullptr);
    auto* edit = widgetAs<QLineEdit>(panel, command);
    edit->setFocus();
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(edit->text(), "");
}

TEST_F(UserInput, DimmedControlIgnoresClicks) {
    const int panel = show("DOLMARIN.UIR");
    const int start = recorded(panel, "4_O");
    const int invert = recorded(panel, "O_D_IN0_4");
    // Both a button and a second control are dimmed. The second is clicked at (6, 6) so the click
    // lands on it, yet its value must stay 0 and nothing is recorded.
    SetCtrlAttribute(panel, start, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel, invert, ATTR_DIMMED, 1);
    cviqt::sync();
    EXPECT_FALSE(widget(panel, start)->isEnabled());
    QTest::mouseClick(widget(panel, start), Qt::LeftButton);
    QTest::mouseClick(widget(panel, invert), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(events().empty());
    int value = 0;
    GetCtrlVal(panel, invert, &value);
    EXPECT_EQ(value, 0);

    // Undimming the button restores its clicks, proving that the earlier silence came from the
    // dimming.
    SetCtrlAttribute(panel, start, ATTR_DIMMED, 0);
    cviqt::sync();
    QTest::mouseClick(widget(panel, start), Qt::LeftButton);
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
}

int closeEvents = 0;
int CVICALLBACK countClose(int, int event, void*, int, int) {
    // Adding the comparison's result counts only close events and ignores any other panel event.
    closeEvents += event == EVENT_CLOSE;
    return 0;
}

TEST_F(UserInput, CloseBoxAsksTheProgram) {
    const int panel = show("AboutSoft.uir");
    InstallPanelCallback(panel, countClose, nullptr);
    // The counter is reset after the callback is installed, because it is a global shared across
    // tests.
    closeEvents = 0;
    cviqt::panelWidget(panel)->close();
    EXPECT_EQ(closeEvents, 1);
    cviqt::sync();
    // The callback returns 0 and discards nothing, so the window must still be visible after the
    // sync.
    EXPECT_TRUE(cviqt::panelWidget(panel)->isVisible()) << "the window closed itself";
}

// The engine itself gets the commit: a click on "Start" queues the pulse command's letter.
TEST_F(UserInput, ButtonClickReachesTheEngineQueue) {
    // The engine's pointers are set up, and its record is given the panel, before InitAllControls
    // binds the controls to the engine.
    MainWorking_INIT_POINTERS();
    const int panel = show("DOLMARIN.UIR");
    MainWork.mainRecord.panel.store(panel);
    MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);
    cviqt::sync();
    QTest::mouseClick(widget(panel, find(panel, "4_O")), Qt::LeftButton);
    bool queued = false;
    // Every queue slot is scanned, since the test does not rely on which slot holds the queued
    // 'O'.
    for (const auto& slot : MainWork.mainRecord.queue) {
        queued = queued || slot.load() == 'O';
    }
    EXPECT_TRUE(queued);
}

// The menu opens the hardware about box; clicking the main window gives the focus back to the box,
// and its OK button closes it.
TEST_F(UserInput, DialogFromTheMenuKeepsTheFocusUntilClosed) {
    MainWorking_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    const int main = show("DOLMARIN.UIR");
    MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
    cviqt::sync();
    auto* about = cviqt::panelWidget(main)->findChild<QAction*>(QStringLiteral("LOAD0_AboutFile"));
    ASSERT_NE(about, nullptr);
    // Triggering the menu action opens the dialog; its panel handle is read back from the engine's
    // dialog record.
    about->trigger();
    cviqt::sync();
    const int dialog = MainWork.dialogRecord.panel.load();
    ASSERT_GT(dialog, 0);
    QWidget* box = cviqt::panelWidget(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "About Hardware");

    cviqt::panelWidget(main)->activateWindow();
    // Activating the main window must hand the activation back to the dialog; waitFor is needed
    // because that hand-back comes through the event loop.
    EXPECT_TRUE(waitFor([&] { return cvi::activePanel() == dialog && box->isActiveWindow(); }));

    QTest::mouseClick(widget(dialog, find(dialog, "EXIT_PAGE")), Qt::LeftButton);
    cviqt::sync();
    // After OK the dialog record is zeroed and the panel no longer maps to a widget.
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0);
    EXPECT_EQ(cviqt::panelWidget(dialog), nullptr);
}

// The about boxes open with the focus on their OK button, drawn as the default button; Enter and Esc
// close them as they close a dialog.
TEST_F(UserInput, AboutBoxesCloseOnEnterAndEscape) {
    MainWorking_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    const int main = show("DOLMARIN.UIR");
    MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
    cviqt::sync();
    const struct {
        const char* item;
        Qt::Key key;
    } cases[] = {{"LOAD0_AboutSoft", Qt::Key_Return},
                 {"LOAD0_AboutSoft", Qt::Key_Escape},
                 {"LOAD0_AboutFile", Qt::Key_Enter},
                 {"LOAD0_AboutFile", Qt::Key_Escape}};
    for (const auto& c : cases) {
        // Each case's item name and numeric key code label any failure inside this loop iteration.
        SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.key));
        auto* open = cviqt::panelWidget(main)->findChild<QAction*>(QString::fromLatin1(c.item));
        ASSERT_NE(open, nullptr);
        open->trigger();
        cviqt::sync();
        const int dialog = MainWork.dialogRecord.panel.load();
        ASSERT_GT(dialog, 0);
        auto* ok = qobject_cast<QPushButton*>(widget(dialog, find(dialog, "EXIT_PAGE")));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        // The focus reaches the OK button through the event loop, so the test waits for it before
        // sending the key.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == ok; }));
        QTest::keyClick(QApplication::focusWidget(), c.key);
        cviqt::sync();
        EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0);
        EXPECT_EQ(cviqt::panelWidget(dialog), nullptr);
    }
}

// F10 in the port list reaches the engine, which opens the debug window as a window of its own.
TEST_F(UserInput, F10InThePortListOpensTheDebugWindow) {
    MainWorking_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    PortCombo_INIT_POINTERS(nullptr);
    const int main = show("DOLMARIN.UIR");
    MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
    PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
    cviqt::sync();
    QWidget* list = widget(PortComboWork.portPanel, PortComboWork.portList);
    ASSERT_NE(list, nullptr);
    list->setFocus();
    // Shift+F10 must leave the dialog record at 0; only plain F10 opens the debug window.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    cviqt::sync();
    EXPECT_EQ(MainWork.dialogRecord.panel.load(), 0) << "Shift+F10 opened the debug window";
    QTest::keyClick(list, Qt::Key_F10);
    cviqt::sync();
    const int debug = MainWork.dialogRecord.panel.load();
    ASSERT_GT(debug, 0);
    QWidget* window = cviqt::panelWidget(debug);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // isWindow checks that the debug panel is a top-level window, not a child of the main window.
    EXPECT_TRUE(window->isWindow());
    EXPECT_NE(widget(debug, find(debug, "3_ALL_OUT")), nullptr);
    QTest::mouseClick(widget(debug, find(debug, "EXIT_PAGE")), Qt::LeftButton);
    cviqt::sync();
    EXPECT_EQ(cviqt::panelWidget(debug), nullptr);
}

// -1 marks that no popup has been asked yet; askFirst overwrites it with the popup's answer.
int asked = -1;
int CVICALLBACK askFirst(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        asked = ConfirmPopup("Spectrum", "Go on?");
    }
    return 0;
}

// A popup asked inside a commit's callback serves the loop while it waits: the widgets keep
// following the model, even when the model discards the very panel whose field is being handled.
TEST_F(UserInput, PopupInACallbackServesTheLoop) {
    const int panel = show("DOLMARIN.UIR");
    const int width = find(panel, "O_F_IN0_0");
    const int pulses = find(panel, "O_D_IN0_2");
    InstallCtrlCallback(panel, width, askFirst, nullptr);
    asked = -1;
    bool shownMeanwhile = false;
    // The lambda polls for a visible message box and, when none is found, reschedules itself every
    // 20 ms. It captures itself by reference so it can do so. When the box shows, it changes the
    // model, checks the widget followed, discards the panel, and only then clicks Yes.
    std::function<void()> answer = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                SetCtrlVal(panel, pulses, 25);
                cviqt::sync();
                shownMeanwhile = widgetAs<QDoubleSpinBox>(panel, pulses)->value() == 25;
                DiscardPanel(panel);
                cviqt::sync();
                box->button(QMessageBox::Yes)->click();
                return;
            }
        }
        QTimer::singleShot(20, answer);
    };
    QTimer::singleShot(50, answer);
    auto* field = widgetAs<QDoubleSpinBox>(panel, width);
    field->setFocus();
    // keyClick returns only after the callback's popup has been answered, so the timers above fire
    // inside the popup's wait.
    QTest::keyClick(field, Qt::Key_Up); // the arrow commits at once
    // The Yes click must come back from ConfirmPopup as 1.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shownMeanwhile) << "a change made while the popup waited did not show";
    cviqt::sync();
    // The panel discarded during the popup must have no widget left once the loop has been synced.
    EXPECT_EQ(cviqt::panelWidget(panel), nullptr);
}

} // namespace
