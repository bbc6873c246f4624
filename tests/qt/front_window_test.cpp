// The main panels as a user sees them, connected to the device simulator: the test chooses the
// simulator's port in the port list, and the engine's own modules connect, identify the device,
// create the LED rows and plot the strip chart. Each case then checks its window: the size the
// model holds (on the X server's side too, when it runs under one), every control inside its
// panel, none covered by another or cut, and what must be drawn.
//
// The binary runs under a display of its own (Xvfb with openbox) when both are installed, so that a
// window manager answers the front end's requests as on a desktop; without them it runs on Qt's
// offscreen platform and the cases that need a window manager skip. With ORRIS_SCREENSHOT_DIR set
// each case also saves its window there as a PNG (scripts/screenshots.sh).
#include "front_env.h"
#include "xdesk.h"

#include "qt/front/customplot.h"
#include "qt/front/cviqt.h"

#include "cyclic.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "devicesim/simlaunch.h"
#include "support/pty.h"
#include "support/waitfor.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace fronttest;

namespace {

std::unique_ptr<xdesk::XDesk> xsession; // the display the binary runs on; null offscreen
std::string noWindowManager;            // why there is none

constexpr int kPort = 71;
constexpr int kSecondPort = 72;

int attribute(int panel, int control, int attr) {
    int v = 0;
    GetCtrlAttribute(panel, control, attr, &v);
    return v;
}

int panelAttribute(int panel, int attr) {
    int v = 0;
    GetPanelAttribute(panel, attr, &v);
    return v;
}

class MainPanels : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        MainWorking_INIT_POINTERS();
        GraphWorking_INIT_POINTERS();
        LogFile_INIT_POINTERS();
        MenuStruct_INIT_POINTERS();
        PortCombo_INIT_POINTERS(nullptr);
        DinamicControl_INIT_POINTERS(nullptr);
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(5);
        testsupport::PtyPair::hideMachinePorts();
        // A message box (the spectrometer support's, for one) is acknowledged as a user would.
        closer_ = std::make_unique<QTimer>();
        QObject::connect(closer_.get(), &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = dynamic_cast<QMessageBox*>(w); box && box->isVisible()) {
                    box->accept();
                }
            }
        });
        closer_->start(100);
    }

    void TearDown() override {
        MainWork.stop.store(1);
        waitFor(
            [] {
                return MainWork.sendThreadRunning.load() == 0 && MainWork.receiveThreadRunning.load() == 0;
            },
            std::chrono::seconds(20));
        PortWork_Close(&PortWork);
        StatusWriteFinish();
        ProcessSystemEvents();
        closer_.reset();
        sims_.clear();
        unsetenv("ORRISDECK_PORTS");
        FrontTest::TearDown();
    }

    // Starts a simulator on COM<port>; every started one is listed in ORRISDECK_PORTS.
    bool simulator(int port, std::vector<std::string> options) {
        std::vector<std::string> args = {"--com", std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        std::string error;
        auto sim = devicesim::SimProcess::start(args, &error);
        EXPECT_TRUE(sim) << error;
        if (!sim) {
            return false;
        }
        ports_ += (ports_.empty() ? "" : ",") + sim->portEntry();
        setenv("ORRISDECK_PORTS", ports_.c_str(), 1);
        sims_.push_back(std::move(sim));
        return true;
    }

    // The start-up's steps for a main panel (the simulators already run).
    int load(const char* file) {
        const int main = LoadPanel(0, file, 1);
        EXPECT_GT(main, 0);
        SetPanelAttribute(main, ATTR_TITLE, "Light Control - 1.2.3.4");
        MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
        DisplayPanel(main);
        PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
        cviqt::sync();
        return main;
    }

    // The user moves to the port list's item COM<port> (0: "Select Port / Refresh") with the arrow
    // keys, which chooses it.
    void pickInList(int port) {
        auto* list = widgetAs<QComboBox>(PortComboWork.portPanel, PortComboWork.portList);
        ASSERT_NE(list, nullptr);
        const int index = port == 0 ? 0 : list->findText(QStringLiteral("COM%1").arg(port));
        ASSERT_GE(index, 0);
        MainWork.identified.store(0);
        list->setFocus();
        while (list->currentIndex() < index) {
            QTest::keyClick(list, Qt::Key_Down);
        }
        while (list->currentIndex() > index) {
            QTest::keyClick(list, Qt::Key_Up);
        }
    }

    // The user chooses COM<port> in the port list with the arrow keys; the device identifies
    // itself and the user-interface thread completes the identification.
    void choosePort(int port) {
        ASSERT_NO_FATAL_FAILURE(pickInList(port));
        ASSERT_TRUE(waitFor([] { return MainWork.identified.load() == 1; }, std::chrono::seconds(20)));
        // The completion restores the main panel to its full size, with the port panel over its
        // placeholder: that is when the port panel's top leaves 20.
        ASSERT_TRUE(waitFor([] { return panelAttribute(PortComboWork.portPanel, ATTR_TOP) != 20; },
                            std::chrono::seconds(20)));
    }

    int start(const char* file, std::vector<std::string> simOptions = {}) {
        if (!simulator(kPort, std::move(simOptions))) {
            return 0;
        }
        const int main = load(file);
        choosePort(kPort);
        return main;
    }

    // The window's size on the X server (client area with its menu bar), or the widget's offscreen.
    static QSize shownSize(QWidget* window) {
        if (!xsession) {
            return window->size();
        }
        int w = -1, h = -1;
        if (!xsession->windowSize(window->winId(), &w, &h)) {
            return {};
        }
        return {w, h};
    }

    // The window holds the model's size, on screen and in its client area.
    static bool atModelSize(int panel) {
        QWidget* window = cviqt::panelWidget(panel);
        QWidget* canvas = cviqt::panelCanvas(panel);
        if (!window || !canvas) {
            return false;
        }
        const QSize model(panelAttribute(panel, ATTR_WIDTH), panelAttribute(panel, ATTR_HEIGHT));
        const int menu = window->height() - canvas->height();
        return canvas->size() == model && shownSize(window) == QSize(model.width(), model.height() + menu);
    }

    // What a failed size check saw: the window on the X server, the widgets and the model.
    static std::string sizes(int panel) {
        QWidget* window = cviqt::panelWidget(panel);
        QWidget* canvas = cviqt::panelCanvas(panel);
        if (!window || !canvas) {
            return "no window";
        }
        const auto text = [](QSize s) {
            return std::to_string(s.width()) + "x" + std::to_string(s.height());
        };
        std::string shown = window->isVisible() ? "" : " (widget hidden)";
        if (xsession) {
            const std::string state = xsession->windowMapState(window->winId());
            if (state != "IsViewable") {
                shown += " (not shown: " + (state.empty() ? std::string("no map state") : state) + ")";
            }
        }
        return "window " + text(shownSize(window)) + shown + ", widget " + text(window->size()) +
               ", canvas " + text(canvas->size()) + ", model " +
               std::to_string(panelAttribute(panel, ATTR_WIDTH)) + "x" +
               std::to_string(panelAttribute(panel, ATTR_HEIGHT));
    }

    static std::string describe(QWidget* w, const std::map<QWidget*, std::string>& names) {
        if (auto it = names.find(w); it != names.end()) {
            return it->second;
        }
        std::string text;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = " \"" + l->text().toStdString() + "\"";
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = " \"" + b->text().toStdString() + "\"";
        }
        std::ostringstream out;
        out << w->metaObject()->className() << text << " at " << w->x() << "," << w->y() << " " << w->width()
            << "x" << w->height();
        return out.str();
    }

    // What of a widget's text its own area does not show, or empty.
    static std::string cutText(QWidget* w) {
        QString text;
        QRect room;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            room = l->contentsRect();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text().remove(QLatin1Char('&'));
            room = b->rect().adjusted(3, 2, -3, -2);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(c);
            text = c->currentText();
            room = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
        } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            text = s->text();
            if (auto* edit = s->findChild<QLineEdit*>()) {
                room = edit->geometry();
            }
        } else {
            return {};
        }
        if (text.isEmpty()) {
            return {};
        }
        const QFontMetrics metrics(w->font());
        const QSize need(metrics.horizontalAdvance(text), metrics.height());
        if (need.width() <= room.width() && need.height() <= room.height() + 2) {
            return {};
        }
        std::ostringstream out;
        out << "cuts \"" << text.toStdString() << "\": it needs " << need.width() << "x" << need.height()
            << ", has " << room.width() << "x" << room.height();
        return out.str();
    }

    // Every visible widget on area (a panel's client area) lies inside it, shows all of its text
    // and covers no other one; decorations (frames, placeholders) lie under the controls by design.
    // Child panels are checked the same way inside their frames.
    static void expectLaidOut(int panel, QWidget* area, const std::string& where) {
        std::map<QWidget*, std::string> names;
        std::vector<QWidget*> decorations;
        for (int c = panelAttribute(panel, ATTR_PANEL_FIRST_CTRL); c != 0;
             c = attribute(panel, c, ATTR_NEXT_CTRL)) {
            char name[128] = {};
            GetCtrlAttribute(panel, c, ATTR_CONSTANT_NAME, name);
            QWidget* w = cviqt::controlWidget(panel, c);
            if (!w) {
                continue;
            }
            names[w] = name;
            const int style = attribute(panel, c, ATTR_CTRL_STYLE);
            if (style == CTRL_FRAME || style == CTRL_PLACEHOLDER) {
                decorations.push_back(w);
            }
        }
        std::vector<QWidget*> shown;
        std::map<QWidget*, int> childPanels;
        for (QObject* o : area->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisibleTo(area) ||
                std::find(decorations.begin(), decorations.end(), w) != decorations.end()) {
                continue;
            }
            shown.push_back(w);
        }
        const QRect inside = area->rect();
        for (size_t i = 0; i < shown.size(); ++i) {
            QWidget* w = shown[i];
            const std::string what = where + ": " + describe(w, names);
            EXPECT_TRUE(inside.contains(w->geometry()))
                << what << " (" << w->x() << "," << w->y() << " " << w->width() << "x" << w->height()
                << ") leaves its panel of " << inside.width() << "x" << inside.height();
            if (const std::string cut = cutText(w); !cut.empty()) {
                ADD_FAILURE() << what << " " << cut;
            }
            for (size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(w->geometry().intersects(shown[j]->geometry()))
                    << what << " overlaps " << describe(shown[j], names);
            }
        }
        // The child panels lying on this one.
        for (int child : cvi::loadedPanels()) {
            if (panelAttribute(child, ATTR_PANEL_PARENT) != panel) {
                continue;
            }
            QWidget* frame = cviqt::panelWidget(child);
            if (frame && frame->isVisibleTo(area)) {
                char name[128] = {};
                GetPanelAttribute(child, ATTR_CONSTANT_NAME, name);
                expectLaidOut(child, frame, where + " > " + name);
            }
        }
    }

    // The whole check of a connected main panel, and its picture for a person when asked for.
    void expectShownWhole(int panel, const char* picture) {
        EXPECT_TRUE(waitFor([panel] { return atModelSize(panel); }, std::chrono::seconds(10)))
            << sizes(panel);
        expectLaidOut(panel, cviqt::panelCanvas(panel), picture);
        savePicture(panel, picture);
    }

    static void savePicture(int panel, const char* name) {
        const char* dir = std::getenv("ORRIS_SCREENSHOT_DIR");
        if (!dir || !*dir) {
            return;
        }
        std::filesystem::create_directories(dir);
        const auto path = std::filesystem::path(dir) / (std::string(name) + ".png");
        QWidget* window = cviqt::panelWidget(panel);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()))) << path;
    }

    void click(int panel, const char* name) {
        QWidget* w = widget(panel, find(panel, name));
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

    // The user drags a slide to a value and lets it go.
    void slide(int panel, const char* name, int value) {
        auto* s = widgetAs<QSlider>(panel, find(panel, name));
        ASSERT_NE(s, nullptr);
        s->setSliderDown(true);
        s->setValue(value);
        s->setSliderDown(false);
    }

    // How many pixels of a plot's picture are drawn near colour.
    static int pixelsNear(QWidget* plot, const QColor& colour) {
        const QImage image = plot->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                        std::abs(p.blue() - colour.blue()) <
                    60) {
                    ++n;
                }
            }
        }
        return n;
    }

    std::vector<std::unique_ptr<devicesim::SimProcess>> sims_;
    std::string ports_;
    std::unique_ptr<QTimer> closer_;
};

TEST_F(MainPanels, ControllerWithRunningStripChart) {
    const int main = start("Morrowick.uir", {"--leds", "1"});
    ASSERT_EQ(GraphWork.setUp.load(), 1);
    const int graphPanel = GraphWork.graphPanel;
    // The user narrows the chart to one minute and starts it.
    auto* minutes = widgetAs<QDoubleSpinBox>(graphPanel, find(graphPanel, "TIME_GRAPH"));
    ASSERT_NE(minutes, nullptr);
    minutes->setFocus();
    minutes->selectAll();
    QTest::keyClicks(minutes, "1");
    QTest::keyClick(minutes, Qt::Key_Return);
    click(graphPanel, "RUN_STOP_GRAPH");
    // The LED on at 40 %: the device's data lines, one a second, draw the chart.
    click(main, "1_P_F_INW");
    slide(main, "P_F_INW", 40);
    ASSERT_TRUE(waitFor([] { return GraphWork.pointCount >= 3; }, std::chrono::seconds(30)));
    auto* plot = widgetAs<QCustomPlot>(graphPanel, find(graphPanel, "GRAPH1"));
    ASSERT_NE(plot, nullptr);
    ASSERT_GT(plot->graphCount(), 0);
    const QColor line = plot->graph(0)->pen().color();
    // The trace is drawn: a line across three points is dozens of pixels of its colour.
    EXPECT_TRUE(waitFor([&] { return pixelsNear(plot, line) >= 30; }, std::chrono::seconds(10)))
        << pixelsNear(plot, line) << " pixels of the trace's colour";
    expectShownWhole(main, "Morrowick");
}

TEST_F(MainPanels, LedSourceWithFourLedRows) {
    const int main = start("DINAMIC_LEDS.uir", {"--leds", "4", "--no-photosensor"});
    // The user sets the LEDs' powers and switches on the ones that shine.
    const int powers[] = {75, 40, 0, 100};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        slide(main, ("P_F_INW_" + n).c_str(), powers[i]);
        if (powers[i] > 0) {
            click(main, ("1_P_F_INW_" + n).c_str());
        }
    }
    EXPECT_EQ(panelAttribute(main, ATTR_WIDTH), 442);
    expectShownWhole(main, "DINAMIC_LEDS");
}

// The user switches LED 0 on, clicks the display under its slide, presses End there (which must
// not move the slide to 100) and types 37: the device gets the power the slide would have sent.
TEST_F(MainPanels, TypedLedPowerIsSentAsTheSlideWouldSendIt) {
    const std::string transcript = ::testing::TempDir() + "orris_typed_power.transcript";
    std::remove(transcript.c_str());
    const int main =
        start("DINAMIC_LEDS.uir", {"--leds", "2", "--no-photosensor", "--transcript", transcript});
    ASSERT_GT(main, 0);
    click(main, "1_P_F_INW_0");
    const int slide = find(main, "P_F_INW_0");
    QDoubleSpinBox* display = slideDisplay(main, slide);
    ASSERT_NE(display, nullptr);
    QTest::mouseClick(display, Qt::LeftButton, {}, display->rect().center());
    ASSERT_TRUE(display->hasFocus());
    QTest::keyClick(display, Qt::Key_End);
    display->selectAll();
    QTest::keyClicks(display, "37");
    QTest::keyClick(display, Qt::Key_Return);
    const auto sent = [&transcript] {
        std::ifstream in(transcript);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    // 37 % of 4095, truncated.
    EXPECT_TRUE(
        waitFor([&] { return sent().find("P:1515,0") != std::string::npos; }, std::chrono::seconds(20)))
        << sent();
    EXPECT_EQ(sent().find("P:4095"), std::string::npos) << sent();
    cviqt::sync();
    EXPECT_EQ(widgetAs<QSlider>(main, slide)->value(), 37);
    expectShownWhole(main, "DINAMIC_LEDS_typed_power");
    std::remove(transcript.c_str());
}

// Identified with 2 LEDs on one port, then with 4 on another: the window widens in a quick series
// of size changes, and a window manager that answers late must not leave it at an earlier one.
TEST_F(MainPanels, ReconnectWidensTheWindowUnderAWindowManager) {
    if (!xsession) {
        GTEST_SKIP() << noWindowManager;
    }
    ASSERT_TRUE(simulator(kPort, {"--leds", "2", "--no-photosensor"}));
    ASSERT_TRUE(simulator(kSecondPort, {"--leds", "4", "--no-photosensor"}));
    const int main = load("DINAMIC_LEDS.uir");
    choosePort(kPort);
    ASSERT_TRUE(waitFor([main] { return atModelSize(main); }, std::chrono::seconds(10)));
    // The window manager answers late: it is held while the program makes its series of size
    // changes, and answers all of them once the last has been asked for.
    xsession->holdWindowManager(true);
    choosePort(kSecondPort);
    const bool built = waitFor(
        [main] {
            return cvi::headless::findControl(main, "1_P_F_INW_3") > 0 &&
                   panelAttribute(main, ATTR_WIDTH) == 442;
        },
        std::chrono::seconds(10));
    cviqt::sync();
    xsession->holdWindowManager(false);
    ASSERT_TRUE(built);
    // The program's own size for four LEDs, which the window manager's answers must not change.
    EXPECT_TRUE(waitFor([main] { return atModelSize(main); }, std::chrono::seconds(10)))
        << "window " << shownSize(cviqt::panelWidget(main)).width() << " wide, model "
        << panelAttribute(main, ATTR_WIDTH);
    EXPECT_EQ(panelAttribute(main, ATTR_WIDTH), 442);
    EXPECT_EQ(PortComboWork.mainWidth, 442);
    expectShownWhole(main, "DINAMIC_LEDS_reconnected");
}

// The window manager answers a size request only after the front end has made the next one: the
// late answer must not undo the later request, neither on screen nor in the model.
TEST_F(MainPanels, LateAnswerOfTheWindowManagerLeavesTheLatestSize) {
    if (!xsession) {
        GTEST_SKIP() << noWindowManager;
    }
    const int panel = show("DINAMIC_LEDS.uir");
    QWidget* window = cviqt::panelWidget(panel);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([panel] { return atModelSize(panel); }));
    const int height = panelAttribute(panel, ATTR_HEIGHT);
    for (int round = 0; round < 3; ++round) {
        const int narrow = 300 + 20 * round, wide = 442 + 20 * round;
        SetPanelAttribute(panel, ATTR_WIDTH, narrow);
        cviqt::sync();
        // The server has the narrow window, and its answer waits unread in the front end's queue
        // while the program widens the panel.
        int w = 0, h = 0;
        for (int i = 0; i < 500 && !(xsession->windowSize(window->winId(), &w, &h) && w == narrow); ++i) {
            QThread::msleep(5);
        }
        ASSERT_EQ(w, narrow);
        SetPanelAttribute(panel, ATTR_WIDTH, wide);
        EXPECT_TRUE(waitFor([panel] { return atModelSize(panel); }, std::chrono::seconds(10)));
        EXPECT_EQ(panelAttribute(panel, ATTR_WIDTH), wide) << "round " << round;
        EXPECT_EQ(shownSize(window),
                  QSize(wide, height + window->height() - cviqt::panelCanvas(panel)->height()))
            << "round " << round;
    }
}

// The window manager's late answer to a move reaches the front end after the program has asked
// for a new size: Qt's window then holds the answer's old size, and the next move must not ask for
// that size again, or the window stays at it while the front end believes it has the new one.
TEST_F(MainPanels, MoveAfterALateAnswerKeepsTheLatestSize) {
    if (!xsession) {
        GTEST_SKIP() << noWindowManager;
    }
    const int panel = show("DINAMIC_LEDS.uir");
    QWidget* window = cviqt::panelWidget(panel);
    ASSERT_NE(window, nullptr);
    const unsigned long id = window->winId();
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    QSignalSpy placed(handle, &QWindow::xChanged);
    // The front end has read a window manager's answer that puts the window at x.
    const auto answered = [&placed](int x) { return !placed.isEmpty() && placed.last().at(0).toInt() == x; };
    // The server has the window at a place; the front end's queue is not served meanwhile.
    const auto serverPlaces = [id](int x, int y) {
        return testsupport::waitUntil(
            [&] {
                const auto g = xsession->windowGeometry(id);
                return g && g->x == x && g->y == y;
            },
            std::chrono::seconds(20), [](std::chrono::milliseconds) { QThread::msleep(5); });
    };
    const auto loaded = std::chrono::seconds(20);
    ASSERT_TRUE(waitFor([panel, id] { return xsession->windowShown(id) && atModelSize(panel); }, loaded))
        << sizes(panel);
    const int left = panelAttribute(panel, ATTR_LEFT), top = panelAttribute(panel, ATTR_TOP);
    const int wide = panelAttribute(panel, ATTR_WIDTH) + 32;
    // A first move, answered and read: the front end and the server agree on the window.
    SetPanelAttribute(panel, ATTR_LEFT, left + 20);
    ASSERT_TRUE(waitFor([&] { return answered(left + 20) && atModelSize(panel); }, loaded));
    // The program moves the window (only the posted model change is served): the window manager's
    // answer waits unread.
    SetPanelAttribute(panel, ATTR_LEFT, left + 40);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(serverPlaces(left + 40, top));
    // The program widens the window while the window manager is busy, and the front end then reads
    // the answer to the move, which has the narrow size.
    xsession->holdWindowManager(true);
    SetPanelAttribute(panel, ATTR_WIDTH, wide);
    QCoreApplication::sendPostedEvents();
    const bool answerRead = waitFor([&] { return answered(left + 40); }, loaded);
    // The program moves the window again before the window manager has answered the widening.
    SetPanelAttribute(panel, ATTR_LEFT, left + 80);
    QCoreApplication::sendPostedEvents();
    xsession->holdWindowManager(false);
    ASSERT_TRUE(answerRead) << "the answer to the move did not reach the front end";
    ASSERT_TRUE(serverPlaces(left + 80, top));
    EXPECT_TRUE(waitFor([panel] { return atModelSize(panel); }, loaded))
        << "window " << shownSize(window).width() << " wide, model " << panelAttribute(panel, ATTR_WIDTH);
    EXPECT_EQ(panelAttribute(panel, ATTR_WIDTH), wide);
    EXPECT_EQ(panelAttribute(panel, ATTR_LEFT), left + 80);
}

TEST_F(MainPanels, PulseGenerator) {
    const int main = start("DOLMARIN.UIR");
    expectShownWhole(main, "DOLMARIN");
}

TEST_F(MainPanels, LedFamilyPanel) {
    const int main = start("Sindervale.UIR", {"--leds", "3"});
    expectShownWhole(main, "Sindervale");
}

TEST_F(MainPanels, SpectrometerPanelWithTwoSpectra) {
    const int main = start("MAINUISPECTRA.UIR");
    ASSERT_EQ(GraphWork.spectrumMode, 1);
    std::vector<double> x, led0, led1;
    for (double w = 200; w <= 800; w += 0.5) {
        x.push_back(w);
        led0.push_back(52000 * std::exp(-std::pow((w - 455) / 11.0, 2)) + 700 + 90 * std::sin(w));
        led1.push_back(38000 * std::exp(-std::pow((w - 590) / 16.0, 2)) + 650 + 80 * std::cos(w * 1.3));
    }
    GraphWorking_AddXYArrayDouble(&GraphWork, x.data(), led0.data(), static_cast<int>(x.size()), 0, 0, 250,
                                  700);
    GraphWorking_AddXYArrayDouble(&GraphWork, x.data(), led1.data(), static_cast<int>(x.size()), 1, 1, 250,
                                  700);
    SetCtrlVal(main, find(main, "6_P_D_INQ_0"), 60);
    SetCtrlVal(main, find(main, "6_P_D_INQ_1"), 45);
    expectShownWhole(main, "MAINUISPECTRA");
}

// The hardware about box shows a product name of 40 characters in full.
TEST_F(MainPanels, AboutHardwareWithALongProductName) {
    const std::string product = "Tavenholt LED Light Source Model 4000-XT";
    ASSERT_EQ(product.size(), 40u);
    const int main = start("DINAMIC_LEDS.uir", {"--leds", "2", "--no-photosensor", "--product", product});
    MenuStruct_LoadUIDialog(&MenuWorking, "AboutFile.uir", 0);
    const int about = MainWork.dialogRecord.panel.load();
    ASSERT_GT(about, 0);
    const int name = find(about, "V_S_OUO_1");
    char text[256] = {};
    EXPECT_TRUE(waitFor(
        [&] {
            GetCtrlVal(about, name, text);
            // The reply's text as it came, with its line end.
            return std::string(text).rfind(product, 0) == 0;
        },
        std::chrono::seconds(20)))
        << "shows \"" << text << "\"";
    cviqt::sync();
    auto* label = widgetAs<QLabel>(about, name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), product);
    expectShownWhole(about, "AboutHardware");
    (void)main;
}

// While the device has not identified itself, and again after "Select Port / Refresh", the window
// is shrunk to the port panel: the window on screen has the model's size, and every point of the
// port panel shows the port panel itself, above the other child panels (the spectrum graph's lies
// partly in the small window), so that its list, status and Exit button take the user's clicks.
struct ShrinkCase {
    const char* file;
    std::vector<std::string> simOptions;
};

void PrintTo(const ShrinkCase& c, std::ostream* out) {
    *out << c.file;
}

class ShrunkWindow : public MainPanels, public ::testing::WithParamInterface<ShrinkCase> {
protected:
    // Every 5th pixel of the port panel, as the canvas hands a click there: to a widget of the port
    // panel. Lists what takes the points that another widget takes instead.
    static std::string coveredPoints(QWidget* canvas, QWidget* portFrame) {
        std::map<std::string, int> takers;
        for (int y = 0; y < portFrame->height(); y += 5) {
            for (int x = 0; x < portFrame->width(); x += 5) {
                const QPoint at = portFrame->mapTo(canvas, QPoint(x, y));
                QWidget* hit = canvas->childAt(at);
                if (hit == portFrame || portFrame->isAncestorOf(hit)) {
                    continue;
                }
                std::string what = hit ? hit->metaObject()->className() : std::string("the canvas");
                for (QWidget* w = hit; w && w != canvas; w = w->parentWidget()) {
                    if (w->property("cviqtPanel").toBool()) {
                        what = "a child panel at " + std::to_string(w->x()) + "," + std::to_string(w->y());
                        break;
                    }
                }
                ++takers[what];
            }
        }
        std::string out;
        for (const auto& [what, n] : takers) {
            out += (out.empty() ? "" : ", ") + what + ": " + std::to_string(n) + " points";
        }
        return out;
    }

    void expectSmallWithThePortPanelOnTop(int main, const std::string& picture) {
        EXPECT_EQ(panelAttribute(main, ATTR_HEIGHT), 150);
        EXPECT_EQ(panelAttribute(main, ATTR_WIDTH), 180);
        EXPECT_TRUE(waitFor([main] { return atModelSize(main); }, std::chrono::seconds(10))) << sizes(main);
        cviqt::sync();
        QWidget* canvas = cviqt::panelCanvas(main);
        QWidget* portFrame = cviqt::panelWidget(PortComboWork.portPanel);
        ASSERT_NE(canvas, nullptr);
        ASSERT_NE(portFrame, nullptr);
        EXPECT_TRUE(portFrame->isVisible());
        EXPECT_EQ(portFrame->geometry(), QRect(0, 20, 180, 130));
        EXPECT_TRUE(canvas->rect().contains(portFrame->geometry()))
            << "the port panel is cut by the window's canvas of " << canvas->width() << "x"
            << canvas->height();
        const std::string covered = coveredPoints(canvas, portFrame);
        EXPECT_TRUE(covered.empty()) << "the port panel is covered: " << covered;
        expectLaidOut(PortComboWork.portPanel, portFrame, picture + " > port panel");
        std::string name = picture;
        std::replace(name.begin(), name.end(), '.', '_');
        savePicture(main, name.c_str());
    }
};

TEST_P(ShrunkWindow, AfterRefreshShowsTheWholePortPanel) {
    const int main = start(GetParam().file, GetParam().simOptions);
    ASSERT_GT(main, 0);
    ASSERT_NO_FATAL_FAILURE(pickInList(0));
    ASSERT_TRUE(waitFor([] { return panelAttribute(PortComboWork.portPanel, ATTR_TOP) == 20; }));
    // A reply still on its way (the first-run panel's to "V:2") identifies no device once the
    // port is being closed: the window stays small and the status red. The loop is served past
    // the 200 ms an identification takes to complete.
    ASSERT_TRUE(waitFor([] { return MainWork.receiveThreadRunning.load() == 0; }, std::chrono::seconds(20)));
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    char status[64] = {};
    GetCtrlVal(PortComboWork.portPanel, PortComboWork.status, status);
    EXPECT_STREQ(status, "Fail connect");
    EXPECT_EQ(MainWork.identified.load(), 0);
    expectSmallWithThePortPanelOnTop(main, std::string("shrunk_") + GetParam().file);
}

// A port chosen in the small window connects and decodes the main panel, which lays its graph
// panel; a device that does not answer keeps the window small.
TEST_P(ShrunkWindow, BeforeIdentificationShowsTheWholePortPanel) {
    auto options = GetParam().simOptions;
    options.push_back("--silent");
    ASSERT_TRUE(simulator(kPort, options));
    const int main = load(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(pickInList(kPort));
    ASSERT_TRUE(waitFor([] { return MainWork.sendThreadRunning.load() == 1; }));
    expectSmallWithThePortPanelOnTop(main, std::string("unidentified_") + GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    MainPanels, ShrunkWindow,
    ::testing::Values(ShrinkCase{"GetProduct.uir", {}}, ShrinkCase{"Morrowick.uir", {"--leds", "1"}},
                      ShrinkCase{"Morrowick-QELD.UIR", {"--leds", "1"}},
                      ShrinkCase{"DINAMIC_LEDS.uir", {"--leds", "2", "--no-photosensor"}},
                      ShrinkCase{"Sindervale.UIR", {"--leds", "3"}}, ShrinkCase{"DOLMARIN.UIR", {}},
                      ShrinkCase{"MAINUISPECTRA.UIR", {}},
                      ShrinkCase{"TESTOPTIONS.UIR", {"--leds", "2", "--no-photosensor"}}),
    [](const auto& info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A display of its own, unless the list of cases is all that is asked for. The AddressSanitizer
    // build stays offscreen: on X, Qt's accessibility bridge starts a D-Bus thread that looks for a
    // session bus (the tests have none), and LeakSanitizer now and then finds allocations of Qt's
    // D-Bus library unreferenced when the process ends.
#if ORRIS_UNDER_ASAN
    noWindowManager = "AddressSanitizer build: offscreen (Qt's D-Bus thread on X trips its leak check)";
    const bool wantDisplay = false;
#else
    const bool wantDisplay = true;
#endif
    if (wantDisplay && !::testing::GTEST_FLAG(list_tests)) {
        // The screen the panels were laid out for, with a window manager; no xdotool.
        xsession = std::make_unique<xdesk::XDesk>();
        if (!xsession->start(&noWindowManager,
                             {.screen = "1920x1080x24", .windowManager = true, .xdotool = false})) {
            xsession.reset();
        }
        if (xsession) {
            setenv("DISPLAY", xsession->display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    const int result = RUN_ALL_TESTS();
    xsession.reset();
    return result;
}
