// The shipped panels as windows: every control a widget of its kind with its value, hidden controls
// never shown, child panels over their parents, controls made and discarded at run time, and
// values set by the program (on any thread) shown without being reported back.
#include "front_env.h"

#include "qt/front/customplot.h"
#include "qt/front/cviqt.h"

#include "cvi/headless.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QWindow>

#include <map>
#include <thread>

using namespace fronttest;

namespace {

// Gives the Qt class each control style is expected to become. It is checked with inherits(), so
// subclasses pass. Styles not listed map to QWidget, which any widget matches.
const char* kindClass(int style) {
    switch (style) {
    case CTRL_TEXT_MSG:
        return "QLabel";
    case CTRL_STRING:
        return "QLineEdit";
    case CTRL_TEXT_BOX:
        return "QPlainTextEdit";
    case CTRL_NUMERIC:
        return "QDoubleSpinBox";
    case CTRL_NUMERIC_SLIDE:
        return "QSlider";
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
        return "QPushButton";
    case CTRL_CHECK_BOX:
        return "QCheckBox";
    case CTRL_BINARY_SWITCH:
        return "QAbstractButton";
    case CTRL_RING:
        return "QComboBox";
    case CTRL_GRAPH:
        return "QCustomPlot";
    default:
        return "QWidget";
    }
}

// A panel file and the number of the panel within it. GraphUI.uir is opened both as panel 1 and as
// panel 2.
struct PanelFile {
    const char* file;
    int number;
};

class ShippedPanels : public FrontTest, public ::testing::WithParamInterface<PanelFile> {};

TEST_P(ShippedPanels, OpenWithEveryControlAsItsWidget) {
    const int panel = show(GetParam().file, GetParam().number);
    // The snapshot holds the control data loaded from the file. Each widget is compared with it,
    // so the expectations come from the file rather than from this test.
    auto snap = cvi::panelSnapshot(panel);
    ASSERT_TRUE(snap);
    QWidget* window = cviqt::panelWidget(panel);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    for (const auto& c : snap->controls) {
        SCOPED_TRACE(c.constantName);
        QWidget* w = widget(panel, c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(kindClass(c.style))) << w->metaObject()->className();
        EXPECT_EQ(w->isVisible(), c.visible);
        EXPECT_EQ(w->objectName().toStdString(), c.constantName);
        // QPoint takes x first, so a control's left becomes x and its top becomes y.
        if (c.visible && c.style != CTRL_PLACEHOLDER && c.style != CTRL_FRAME) {
            EXPECT_EQ(w->geometry().topLeft(), QPoint(c.left, c.top));
        }
        // Each widget matches at most one branch. A ring's item count is asserted before its
        // selection is compared.
        if (auto* ring = qobject_cast<QComboBox*>(w)) {
            ASSERT_EQ(ring->count(), static_cast<int>(c.items.size()));
            EXPECT_EQ(ring->currentIndex(), c.selectedIndex);
        } else if (auto* num = qobject_cast<QDoubleSpinBox*>(w)) {
            EXPECT_EQ(num->value(), c.number);
            EXPECT_EQ(num->minimum(), c.minValue);
            EXPECT_EQ(num->maximum(), c.maxValue);
        } else if (auto* str = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(str->text().toStdString(), c.text);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            // A check box shows checked only when its value equals its on value. Any other value
            // shows unchecked.
            EXPECT_EQ(box->isChecked(), c.number == c.onValue);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedPanels,
                         ::testing::Values(PanelFile{"GetProduct.uir", 1}, PanelFile{"GetProductIn.uir", 1},
                                           PanelFile{"Morrowick.uir", 1}, PanelFile{"Morrowick-QELD.UIR", 1},
                                           PanelFile{"DINAMIC_LEDS.uir", 1}, PanelFile{"Sindervale.UIR", 1},
                                           PanelFile{"DOLMARIN.UIR", 1}, PanelFile{"MAINUISPECTRA.UIR", 1},
                                           PanelFile{"TESTOPTIONS.UIR", 1}, PanelFile{"COMCombo.uir", 1},
                                           PanelFile{"GraphUI.uir", 1}, PanelFile{"GraphUI.uir", 2},
                                           PanelFile{"GraphSpectrum.uir", 1}, PanelFile{"DebugFile.uir", 1},
                                           PanelFile{"AboutFile.uir", 1}, PanelFile{"AboutSoft.uir", 1}),
                         [](const auto& info) {
                             // Builds the test's name from the file and the panel number, with
                             // every other character made '_'. For example, GraphUI.uir with 2
                             // becomes GraphUI_uir2. The cast to unsigned char keeps isalnum
                             // defined for bytes above 127.
                             std::string n = std::string(info.param.file) + std::to_string(info.param.number);
                             for (auto& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return n;
                         });

using PanelLook = FrontTest;

TEST_F(PanelLook, LabelsTextsAndShortcutsAsStored) {
    const int port = show("COMCombo.uir");
    // The '&' in the button text marks the keyboard shortcut Qt underlines.
    EXPECT_EQ(widgetAs<QPushButton>(port, find(port, "EXIT_BUTTON"))->text(), "&Exit");
    const int dol = show("DOLMARIN.UIR");
    EXPECT_EQ(widgetAs<QPushButton>(dol, find(dol, "4_O"))->text(), "Start");
    QStringList labels;
    // Only visible labels are collected, so a hidden control's label must not be among them.
    for (auto* l : cviqt::panelWidget(dol)->findChildren<QLabel*>()) {
        if (l->isVisible()) {
            labels << l->text();
        }
    }
    EXPECT_TRUE(labels.contains("Pulse Durration (uS)"));
    EXPECT_TRUE(labels.contains(" Sync Out "));
    EXPECT_FALSE(labels.contains("StopCommand")) << "a hidden control's label shows";

    const int sind = show("Sindervale.UIR");
    auto* all = widgetAs<QPushButton>(sind, find(sind, "2_ALL"));
    EXPECT_EQ(all->text(), "OFF All");
    // Switching the toggle on changes both its shown text and its checked state.
    SetCtrlVal(sind, find(sind, "2_ALL"), 1);
    cviqt::sync();
    EXPECT_EQ(all->text(), "ON All");
    EXPECT_TRUE(all->isChecked());
}

// The bold text of the side that is on is as wide as it is drawn: neither the "On" of the data-log
// switch nor its "Off" is cut at the switch's edges.
TEST_F(PanelLook, BinarySwitchTextsStayInsideTheSwitch) {
    const int main = show("Morrowick.uir");
    const int control = find(main, "LGFILD_1_2_0");
    QWidget* sw = widget(main, control);
    ASSERT_NE(sw, nullptr);
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        SetCtrlVal(main, control, on);
        cviqt::sync();
        const QImage image = sw->grab().toImage();
        // Only the first and the last column are checked. Each pixel there must be transparent or
        // lighter than mid grey, so dark text reaching an edge fails.
        for (int x : {0, image.width() - 1}) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                EXPECT_TRUE(pixel.alpha() == 0 || qGray(pixel.rgb()) > 128)
                    << "text drawn up to column " << x << " at row " << y;
            }
        }
    }
}

TEST_F(PanelLook, WindowSizeTitlePositionAndMenuBar) {
    const int main = show("Morrowick-QELD.UIR");
    QWidget* w = cviqt::panelWidget(main);
    // The panel has no menu bar until one is loaded onto it.
    EXPECT_EQ(w->findChild<QMenuBar*>(), nullptr);
    const int menuBar = LoadMenuBar(main, "DEFAULTMENU.UIR", 1);
    ASSERT_GT(menuBar, 0);
    cviqt::sync();
    auto* bar = w->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (QAction* a : bar->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, QStringList({"File", "Options", "About"}));

    SetPanelAttribute(main, ATTR_TITLE, "Orrisdeck 1.2.3.4");
    // SetPanelSize takes the height first and SetPanelPos the top first. So a size of 300, 400 is
    // 400 wide, and a position of 40, 60 puts the left edge at x 60.
    SetPanelSize(main, 300, 400);
    SetPanelPos(main, 40, 60);
    cviqt::sync();
    EXPECT_EQ(w->windowTitle(), "Orrisdeck 1.2.3.4");
    // The panel's size is its client area below the menu bar.
    EXPECT_EQ(w->geometry().size(), QSize(400, 300 + bar->sizeHint().height()));
    EXPECT_EQ(w->geometry().topLeft(), QPoint(60, 40));

    SetPanelPos(main, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
    cviqt::sync();
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_NEAR(w->geometry().center().x(), screen.center().x(), 2);
    // The vertical tolerance is wider because the menu bar adds to the window's height.
    EXPECT_NEAR(w->geometry().center().y(), screen.center().y(), 40); // the menu bar sits above
}

TEST_F(PanelLook, UserResizeScalesTheContents) {
    const int panel = show("DOLMARIN.UIR");
    SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    const int delay = find(panel, "O_F_IN0_5");
    int width = 0, height = 0, panelWidth = 0, panelHeight = 0;
    GetCtrlAttribute(panel, delay, ATTR_WIDTH, &width);
    GetPanelAttribute(panel, ATTR_WIDTH, &panelWidth);
    GetPanelAttribute(panel, ATTR_HEIGHT, &panelHeight);
    cviqt::sync();
    // The window system resizes the window, as a user dragging its edge does.
    cviqt::panelWidget(panel)->windowHandle()->resize(QSize(panelWidth * 2, panelHeight));
    ASSERT_TRUE(waitFor([&] {
        GetPanelAttribute(panel, ATTR_WIDTH, &panelWidth);
        // 247 is the width this panel loads with, so the resize to twice its width has arrived
        // when the panel reports 494.
        return panelWidth == 2 * 247;
    }));
    cviqt::sync();
    int scaled = 0;
    GetCtrlAttribute(panel, delay, ATTR_WIDTH, &scaled);
    // The control's width follows the panel's width, within one pixel of rounding. The panel's
    // height is left unchanged.
    EXPECT_NEAR(scaled, 2 * width, 1);
    EXPECT_EQ(widget(panel, delay)->width(), scaled);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    EXPECT_EQ(height, panelHeight);
}

TEST_F(PanelLook, ChildPanelLiesOverThePlaceholder) {
    const int main = show("Morrowick.uir");
    // The port panel is made a child of the main panel, so its widget lies inside the main window.
    const int port = show("COMCombo.uir", 1, main);
    SetPanelPos(port, 356, 101);
    SetPanelSize(port, 126, 176);
    cviqt::sync();
    QWidget* frame = cviqt::panelWidget(port);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(cviqt::panelWidget(main)->isAncestorOf(frame));
    // The position 356, 101 and the size 126, 176 are both given top or height first. This yields
    // x 101, y 356, a width of 176 and a height of 126.
    EXPECT_EQ(frame->geometry(), QRect(101, 356, 176, 126));
    // The panel scales its contents with it: its controls follow the new size.
    SetPanelAttribute(port, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    SetPanelSize(port, 260, 352);
    cviqt::sync();
    const int ring = find(port, "PORTCOMBO");
    int width = 0;
    GetCtrlAttribute(port, ring, ATTR_WIDTH, &width);
    // After scaling, the widget's width matches the width the run-time reports for the control.
    EXPECT_EQ(widget(port, ring)->width(), width);
    DiscardPanel(port);
    cviqt::sync();
    EXPECT_EQ(cviqt::panelWidget(port), nullptr);
}

TEST_F(PanelLook, ControlsMadeAtRunTimeAppearAndVanishAtOnce) {
    const int panel = show("DINAMIC_LEDS.uir");
    // NewCtrl takes the top before the left, so this slide lands at x 53, y 55.
    const int slide = NewCtrl(panel, CTRL_NUMERIC_SLIDE, "Power_0", 55, 53);
    SetCtrlAttribute(panel, slide, ATTR_WIDTH, 13);
    SetCtrlAttribute(panel, slide, ATTR_HEIGHT, 300);
    const int toggle = NewCtrl(panel, CTRL_TOGGLE_BUTTON, "", 400, 20);
    SetCtrlAttribute(panel, toggle, ATTR_ON_TEXT, "OFF/ON");
    SetCtrlAttribute(panel, toggle, ATTR_OFF_TEXT, "OFF/ON");
    cviqt::sync();
    auto* s = widgetAs<QSlider>(panel, slide);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->geometry(), QRect(53, 55, 13, 300));
    EXPECT_EQ(widgetAs<QPushButton>(panel, toggle)->text(), "OFF/ON");

    DiscardCtrl(panel, slide);
    cviqt::sync();
    EXPECT_EQ(widget(panel, slide), nullptr);
    // Discarding one control leaves the other control's widget in place.
    EXPECT_NE(widget(panel, toggle), nullptr);
}

// A dimmed control of any kind looks dimmed: what it shows of its value and its label turns from
// dark text to grey, and a field's white background to the panel's grey.
TEST_F(PanelLook, DimmedControlsLookDimmed) {
    const struct {
        const char* file;
        const char* name;
        const char* text; // set as the control's value, or null
        int number;       // set as its value unless a text is given (0: left as loaded)
        bool floating;    // a control of a floating-point type takes the number as a double
    } cases[] = {
        {"MAINUISPECTRA.UIR", "6_P_D_INQ_0", nullptr, 60, false},       // numeric, with its label
        {"DebugFile.uir", "COMMANDSEND", "P:100", 0, false},            // string
        {"DebugFile.uir", "3_ALL_OUT", "line one\nline two", 0, false}, // text box
        {"DOLMARIN.UIR", "TEXTMSG", nullptr, 0, false},                 // text message
        {"DOLMARIN.UIR", "O_D_IN0_6", nullptr, 1, false},               // check box
        {"DOLMARIN.UIR", "4_O", nullptr, 0, false},                     // command button
        {"Sindervale.UIR", "1_I_D_INR_0", nullptr, 1, false},           // toggle button
        {"Sindervale.UIR", "I_D_INR_0", nullptr, 40, true},             // numeric slide and its value display
        {"Morrowick.uir", "G_D_INQ_1", nullptr, 5, false},              // ring
        {"Morrowick.uir", "LGFILD_1_2_0", nullptr, 1, false},           // binary switch
        {"GraphSpectrum.uir", "GRAPH1", nullptr, 0, false},             // graph, dark as shipped
    };
    // Pixels of w within area (all of w when empty) whose grey is below or at least a level.
    const auto pixels = [](QWidget* w, QRect area, bool below, int level) {
        // Counts the pixels whose grey, compared with level, falls on the asked side. With below
        // true and level 72 it counts grey under 72. With below false and level 252 it counts grey
        // of 252 or more.
        const QImage image = w->grab().toImage();
        if (area.isEmpty()) {
            area = image.rect();
        }
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += (qGray(image.pixel(x, y)) < level) == below;
            }
        }
        return n;
    };
    // Dark: text drawn dark; the darkest grey a dimmed control draws (its text, its outlines) is
    // lighter. White: a field's background, where its text is (a numeric's arrows are a button).
    const auto darkPixels = [&](QWidget* w) { return pixels(w, {}, true, 72); };
    const auto whitePixels = [&](QWidget* w) {
        // For a spin box only its line edit's area is measured. Any other widget is measured
        // whole.
        QWidget* edit = qobject_cast<QAbstractSpinBox*>(w) ? w->findChild<QLineEdit*>() : nullptr;
        return pixels(w, edit ? edit->geometry() : QRect(), false, 252);
    };
    std::map<std::string, int> panels;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!panels.count(c.file)) {
            // Each file is shown once. Later cases on the same file reuse its panel.
            panels[c.file] = show(c.file);
        }
        const int panel = panels[c.file];
        const int control = find(panel, c.name);
        // A value is set where needed so that there is text to turn grey. A number of 0 with no
        // text leaves the loaded value.
        if (c.text) {
            SetCtrlVal(panel, control, c.text);
        } else if (c.floating) {
            SetCtrlVal(panel, control, static_cast<double>(c.number));
        } else if (c.number != 0) {
            SetCtrlVal(panel, control, c.number);
        }
        cviqt::sync();
        // The control is always first, followed by its label when visible and by a slide's value
        // display when it has one.
        std::vector<std::pair<std::string, QWidget*>> parts = {{"control", widget(panel, control)}};
        if (QLabel* label = labelOf(panel, control); label && label->isVisible()) {
            parts.emplace_back("label", label);
        }
        if (QDoubleSpinBox* display = slideDisplay(panel, control)) {
            parts.emplace_back("value display", display);
        }
        // Whether the control is a field is decided from the control's own widget, not from its
        // label or value display.
        const bool field = qobject_cast<QDoubleSpinBox*>(parts[0].second) ||
                           qobject_cast<QLineEdit*>(parts[0].second) ||
                           qobject_cast<QPlainTextEdit*>(parts[0].second);
        // The dark and white counts are taken before dimming, so each widget is compared with
        // itself.
        std::map<QWidget*, int> dark, white;
        for (const auto& [what, w] : parts) {
            ASSERT_NE(w, nullptr);
            dark[w] = darkPixels(w);
            white[w] = whitePixels(w);
        }
        SetCtrlAttribute(panel, control, ATTR_DIMMED, 1);
        cviqt::sync();
        for (const auto& [what, w] : parts) {
            SCOPED_TRACE(what);
            // A slide shows no text, so it alone may start with no dark pixels. It must still have
            // none once dimmed.
            if (!qobject_cast<QSlider*>(w)) { // the slide itself shows no text
                EXPECT_GT(dark[w], 0) << "shows no dark text to begin with";
            }
            EXPECT_EQ(darkPixels(w), 0) << "dimmed, it still draws dark text";
            // The white background is checked only where one is drawn: a field's control and a
            // slide's value display.
            if ((field && what == "control") || what == "value display") {
                EXPECT_GT(white[w], 0);
                EXPECT_EQ(whitePixels(w), 0) << "dimmed, it keeps its white background";
            }
        }
    }
}

using ProgramValues = FrontTest;

TEST_F(ProgramValues, ValuesSetByTheProgramShowWithoutEcho) {
    const int sind = show("Sindervale.UIR");
    // The controls read through recorded() are the ones whose events events() returns. The test
    // expects none to come back from values the program set.
    const int slide = recorded(sind, "I_D_INR_0");
    const int toggle = recorded(sind, "1_I_D_INR_0");
    const int mor = show("Morrowick.uir");
    const int ring = recorded(mor, "G_D_INQ_1");
    const int light = recorded(mor, "D_D_OUT_1");
    const int dac = recorded(mor, "D_S_OUT_0");
    SetCtrlVal(sind, slide, 40.0);
    SetCtrlVal(sind, toggle, 1);
    SetCtrlVal(mor, ring, 2);
    SetCtrlVal(mor, light, 345);
    SetCtrlVal(mor, dac, "00123");
    cviqt::sync();
    EXPECT_EQ(widgetAs<QSlider>(sind, slide)->value(), 40);
    EXPECT_TRUE(widgetAs<QPushButton>(sind, toggle)->isChecked());
    // Selecting index 2 of the ring shows the item text X2.
    EXPECT_EQ(widgetAs<QComboBox>(mor, ring)->currentText(), "X2");
    EXPECT_EQ(widgetAs<QDoubleSpinBox>(mor, light)->value(), 345);
    EXPECT_EQ(widgetAs<QLineEdit>(mor, dac)->text(), "00123");
    EXPECT_TRUE(events().empty()) << "a value the program set came back as an event";
}

TEST_F(ProgramValues, WorkerThreadChangesArriveInOrder) {
    const int debug = show("DebugFile.uir");
    const int out = find(debug, "3_ALL_OUT");
    const int opt = recorded(debug, "DEBUG_OPT");
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        // The worker writes "\r\n" endings, and the box is expected to hold each line with a
        // single "\n".
        expected += "D 00" + std::to_string(i) + "\n";
    }
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            SetCtrlVal(debug, out, ("D 00" + std::to_string(i) + "\r\n").c_str());
            // The numeric changes 200 times between the text writes. Its final -7 must be what
            // remains, so no earlier write may arrive after it.
            SetCtrlVal(debug, opt, i % 20);
        }
        SetCtrlVal(debug, opt, -7);
    });
    // The worker is joined before the wait, so every change has been issued. The wait then covers
    // only their arrival in the widgets.
    worker.join();
    auto* box = widgetAs<QPlainTextEdit>(debug, out);
    auto* num = widgetAs<QDoubleSpinBox>(debug, opt);
    ASSERT_TRUE(waitFor([&] { return box->toPlainText().toStdString() == expected && num->value() == -7; }))
        << box->toPlainText().right(80).toStdString();
    EXPECT_TRUE(events().empty());
}

TEST_F(ProgramValues, TextBoxScrollPositionReadAndSet) {
    const int debug = show("DebugFile.uir");
    const int out = find(debug, "3_ALL_OUT");
    for (int i = 0; i < 100; ++i) {
        SetCtrlVal(debug, out, ("line " + std::to_string(i) + "\n").c_str());
    }
    cviqt::sync();
    auto* bar = widgetAs<QPlainTextEdit>(debug, out)->verticalScrollBar();
    int first = 0;
    GetCtrlAttribute(debug, out, ATTR_FIRST_VISIBLE_LINE, &first);
    // After 100 appended lines the view has followed the end, so the first visible line is past
    // 50.
    EXPECT_GT(first, 50) << "appending brings the last line into view";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the last line is not shown";
    SetCtrlAttribute(debug, out, ATTR_FIRST_VISIBLE_LINE, 3);
    cviqt::sync();
    // The first visible line equals the scroll bar's value, here 3.
    EXPECT_EQ(bar->value(), 3);
    bar->setValue(10); // the user scrolls
    // The user's scroll is read back as the first visible line, with no sync in between.
    GetCtrlAttribute(debug, out, ATTR_FIRST_VISIBLE_LINE, &first);
    EXPECT_EQ(first, 10);

    // A reset replaces the text, it does not append to it.
    SetCtrlVal(debug, out, "pending line\n");
    // The line set just before the reset must not remain, so the result is only the reset text.
    ResetTextBox(debug, out, "fresh\n");
    cviqt::sync();
    EXPECT_EQ(widgetAs<QPlainTextEdit>(debug, out)->toPlainText(), "fresh\n");
}

} // namespace
