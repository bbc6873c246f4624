// Windows on a screen smaller than the one the panels were laid out for: a window larger than the
// screen's free area opens with its whole frame, title bar first, on the screen, and its panel (or
// dialog page) scrolls so that every control can be brought into view; a window that fits opens at
// the size and place the program asks for.
//
// The screen is the binary's own: ORRIS_TEST_SCREEN (WIDTHxHEIGHT, in pixels of the screen) with
// Qt's scale factor ORRIS_TEST_SCALE. It is an X server with a window manager (Xvfb and openbox)
// where both are installed, else Qt's offscreen platform with a screen of that size; the
// AddressSanitizer build always runs offscreen (see front_window_test.cpp).
#include "front_env.h"
#include "xdesk.h"

#include "qt/dialog/dlg_qt.h"
#include "qt/front/cviqt.h"
#include "serialtest/quillotrendlg.h"

#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/headless.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

using namespace fronttest;

#define ORRIS_TEXT(x) #x
#define ORRIS_STRING(x) ORRIS_TEXT(x)

namespace {

namespace fs = std::filesystem;

std::unique_ptr<xdesk::XDesk> xsession; // the display the binary runs on; null offscreen
const double kScale = ORRIS_TEST_SCALE;

int panelAttribute(int panel, int attr) {
    int v = 0;
    GetPanelAttribute(panel, attr, &v);
    return v;
}

std::string text(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << " at " << r.x() << "," << r.y();
    return out.str();
}

// The window with its frame, in Qt's pixels: as the X server and its window manager hold it, or as
// Qt holds it offscreen.
std::optional<QRect> framedOnServer(QWidget* window) {
    if (!xsession) {
        return window->frameGeometry();
    }
    const auto g = xsession->windowGeometry(window->winId());
    const auto e = xsession->frameExtents(window->winId());
    if (!g || !e) {
        return std::nullopt;
    }
    const QRect device(g->x - e->left, g->y - e->top, g->width + e->left + e->right,
                       g->height + e->top + e->bottom);
    // The server counts the screen's pixels, Qt its own, kScale of them each.
    const auto qt = [](int v) { return static_cast<int>(std::lround(v / kScale)); };
    return QRect(qt(device.x()), qt(device.y()), qt(device.width()), qt(device.height()));
}

// The client area with the menu bar as the X server holds it, in Qt's pixels (offscreen: Qt's).
std::optional<QRect> clientOnServer(QWidget* window) {
    if (!xsession) {
        return window->geometry();
    }
    const auto g = xsession->windowGeometry(window->winId());
    if (!g) {
        return std::nullopt;
    }
    const auto qt = [](int v) { return static_cast<int>(std::lround(v / kScale)); };
    return QRect(qt(g->x), qt(g->y), qt(g->width), qt(g->height));
}

// The window lies with its frame on the screen's free area (a pixel of rounding aside).
bool frameOnScreen(QWidget* window, std::string* seen) {
    if (xsession && !xsession->windowShown(window->winId())) {
        *seen = "not shown";
        return false;
    }
    const auto framed = framedOnServer(window);
    const QRect free = window->screen()->availableGeometry().adjusted(-1, -1, 1, 1);
    *seen = framed ? "frame " + text(*framed) + " on a free area of " + text(free.adjusted(1, 1, -1, -1))
                   : "no frame on the server";
    return framed && framed->height() > window->height() && free.contains(*framed);
}

// The scroll bar's value that brings the stretch [start, start + length) of the page into a view
// of `view` pixels from where it is, as a user drags the bar: no further than needed.
int scrolledTo(int value, int start, int length, int view) {
    if (start + length > value + view) {
        value = start + length - view;
    }
    return std::min(value, start);
}

// Every widget can be scrolled wholly into the area's view with its scroll bars, and the view lies
// in the window.
void expectReachable(QScrollArea* area, const std::vector<std::pair<QWidget*, std::string>>& widgets) {
    QWidget* view = area->viewport();
    QWidget* page = area->widget();
    EXPECT_TRUE(area->window()->rect().contains(QRect(view->mapTo(area->window(), QPoint()), view->size())));
    for (const auto& [w, name] : widgets) {
        const QRect on(w->mapTo(page, QPoint()), w->size());
        QScrollBar* across = area->horizontalScrollBar();
        QScrollBar* down = area->verticalScrollBar();
        across->setValue(scrolledTo(across->value(), on.x(), on.width(), view->width()));
        down->setValue(scrolledTo(down->value(), on.y(), on.height(), view->height()));
        QApplication::processEvents();
        const QRect shown(w->mapTo(view, QPoint()), w->size());
        EXPECT_TRUE(view->rect().contains(shown)) << name << " (" << text(on) << " on its page) scrolled to "
                                                  << text(shown) << ", view " << text(view->rect());
    }
}

// The visible controls of a panel, decorations left out, as a user sees them.
std::vector<std::pair<QWidget*, std::string>> controlsOf(int panel) {
    std::vector<std::pair<QWidget*, std::string>> out;
    for (int c = panelAttribute(panel, ATTR_PANEL_FIRST_CTRL); c != 0;) {
        char name[128] = {};
        GetCtrlAttribute(panel, c, ATTR_CONSTANT_NAME, name);
        int style = 0;
        GetCtrlAttribute(panel, c, ATTR_CTRL_STYLE, &style);
        QWidget* w = cviqt::controlWidget(panel, c);
        if (w && w->isVisible() && style != CTRL_FRAME && style != CTRL_PLACEHOLDER) {
            out.emplace_back(w, name);
        }
        GetCtrlAttribute(panel, c, ATTR_NEXT_CTRL, &c);
    }
    return out;
}

QScrollArea* scrollAreaOf(QWidget* page) {
    for (QWidget* w = page; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

struct PanelCase {
    const char* file;
    bool fits; // on this binary's screen
};

void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.file;
}

class LargePanels : public FrontTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(LargePanels, OpenOnTheScreenWithEveryControlInReach) {
    const int panel = show(GetParam().file);
    QWidget* window = cviqt::panelWidget(panel);
    QWidget* canvas = cviqt::panelCanvas(panel);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(canvas, nullptr);
    const QSize model(panelAttribute(panel, ATTR_WIDTH), panelAttribute(panel, ATTR_HEIGHT));
    const QPoint place(panelAttribute(panel, ATTR_LEFT), panelAttribute(panel, ATTR_TOP));
    std::string seen;
    EXPECT_TRUE(waitFor([&] { return frameOnScreen(window, &seen); }, std::chrono::seconds(20))) << seen;
    QScrollArea* area = scrollAreaOf(canvas);
    ASSERT_NE(area, nullptr);
    // The window's placement is the front end's alone: the panel keeps the size and place the
    // program gave it, and shows all of it.
    cviqt::sync();
    EXPECT_EQ(QSize(panelAttribute(panel, ATTR_WIDTH), panelAttribute(panel, ATTR_HEIGHT)), model);
    EXPECT_EQ(QPoint(panelAttribute(panel, ATTR_LEFT), panelAttribute(panel, ATTR_TOP)), place);
    EXPECT_EQ(canvas->size(), model);
    const auto client = clientOnServer(window);
    ASSERT_TRUE(client);
    if (GetParam().fits) {
        EXPECT_EQ(*client, QRect(place, model)) << "the window is " << text(*client);
        EXPECT_FALSE(area->verticalScrollBar()->isVisible());
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    } else {
        // Smaller than the panel in one direction at least, with a scroll bar along each.
        const bool narrower = client->width() < model.width(), shorter = client->height() < model.height();
        EXPECT_TRUE(narrower || shorter) << "the window is " << text(*client);
        EXPECT_TRUE(!narrower || area->horizontalScrollBar()->isVisible())
            << "the window is " << text(*client);
        EXPECT_TRUE(!shorter || area->verticalScrollBar()->isVisible()) << "the window is " << text(*client);
    }
    const auto controls = controlsOf(panel);
    EXPECT_FALSE(controls.empty());
    expectReachable(area, controls);
}

// The main window as the program's own modules size it: with its menu bar and its port panel,
// shrunk to the port panel and restored to the whole panel, as a connection and the device's
// identification do; the window manager answers each of those size changes.
class MainWindow : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        MainWorking_INIT_POINTERS();
        MenuStruct_INIT_POINTERS();
        PortCombo_INIT_POINTERS(nullptr);
        PortWork_INIT_POINTERS();
    }
};

TEST_F(MainWindow, RestoredToALargePanelOpensOnTheScreenWithEveryControlInReach) {
    const char* file = kScale == 1 ? "MAINUISPECTRA.UIR" : "Morrowick.uir";
    const int main = LoadPanel(0, file, 1);
    ASSERT_GT(main, 0);
    MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
    DisplayPanel(main);
    PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
    cviqt::sync();
    QWidget* window = cviqt::panelWidget(main);
    ASSERT_NE(window, nullptr);
    std::string seen;
    ASSERT_TRUE(waitFor([&] { return frameOnScreen(window, &seen); }, std::chrono::seconds(20))) << seen;
    PortCombo_RestoreAll(&PortComboWork);
    cviqt::sync();
    EXPECT_EQ(panelAttribute(main, ATTR_WIDTH), PortComboWork.mainWidth);
    EXPECT_EQ(panelAttribute(main, ATTR_HEIGHT), PortComboWork.mainHeight);
    // The window is larger than the port panel's once the window manager has answered.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto client = clientOnServer(window);
            return client && client->width() > 400 && frameOnScreen(window, &seen);
        },
        std::chrono::seconds(20)))
        << seen;
    QWidget* canvas = cviqt::panelCanvas(main);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->size(), QSize(PortComboWork.mainWidth, PortComboWork.mainHeight));
    QScrollArea* area = scrollAreaOf(canvas);
    ASSERT_NE(area, nullptr);
    auto controls = controlsOf(main);
    const auto port = controlsOf(PortComboWork.portPanel);
    controls.insert(controls.end(), port.begin(), port.end());
    // The port panel's Exit button among them.
    EXPECT_TRUE(
        std::any_of(port.begin(), port.end(), [](const auto& c) { return c.second == "EXIT_BUTTON"; }));
    expectReachable(area, controls);
}

// The connection test tool's dialog: larger than the scaled screen, it fits the small one.
class LargeDialog : public FrontTest {};

TEST_F(LargeDialog, OpensOnTheScreenWithEveryControlInReach) {
    const bool fits = kScale == 1;
    CQuillotrenDlg dialog;
    ASSERT_TRUE(dialog.Create());
    QDialog* window = dlg::windowOf(dialog);
    ASSERT_NE(window, nullptr);
    std::string seen;
    EXPECT_TRUE(waitFor([&] { return frameOnScreen(window, &seen); }, std::chrono::seconds(20))) << seen;
    QWidget* exit = dlg::controlWidget(dialog, IDOK);
    ASSERT_NE(exit, nullptr);
    QScrollArea* area = scrollAreaOf(exit);
    ASSERT_NE(area, nullptr);
    std::vector<std::pair<QWidget*, std::string>> controls;
    for (QObject* o : area->widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isVisibleTo(area->widget())) {
            controls.emplace_back(w, w->metaObject()->className() + std::string(" ") + text(w->geometry()));
        }
    }
    if (fits) {
        EXPECT_EQ(window->size(), area->widget()->size()) << "a dialog that fits shows its whole page";
    } else {
        EXPECT_GT(area->widget()->height(), area->viewport()->height()) << "nothing to scroll";
        EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    }
    expectReachable(area, controls);
    dialog.DestroyWindow();
}

// Each binary's screen has a panel larger than it and one that fits.
const PanelCase kPanels[] = {
#if ORRIS_TEST_SCALE == 1
    {"MAINUISPECTRA.UIR", false},
    {"DOLMARIN.UIR", true},
    {"Morrowick.uir", true},
#else
    {"Morrowick.uir", false},
    {"GetProduct.uir", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Screen, LargePanels, ::testing::ValuesIn(kPanels), [](const auto& info) {
    std::string n = info.param.file;
    return n.substr(0, n.find('.'));
});

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string screen = ORRIS_STRING(ORRIS_TEST_SCREEN);
    // The tool's trace log goes to a folder of the binary's own.
    const fs::path folder = fs::temp_directory_path() / ("orris_bigwindow_" + std::to_string(getpid()));
    fs::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);
    if (kScale != 1) {
        setenv("QT_SCALE_FACTOR", ORRIS_STRING(ORRIS_TEST_SCALE), 1);
    }
    if (!ORRIS_UNDER_ASAN && !::testing::GTEST_FLAG(list_tests)) {
        xsession = std::make_unique<xdesk::XDesk>();
        std::string why;
        if (xsession->start(&why, {.screen = screen + "x24", .windowManager = true, .xdotool = false})) {
            setenv("DISPLAY", xsession->display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            std::cerr << "offscreen: " << why << "\n";
            xsession.reset();
        }
    }
    if (!xsession) {
        // Qt's offscreen platform with a screen of that size.
        const auto x = screen.find('x');
        const fs::path config = folder / "screen.json";
        std::ofstream(config) << "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": "
                              << screen.substr(0, x) << ", \"height\": " << screen.substr(x + 1)
                              << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1.0}]}\n";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    }
    const int result = RUN_ALL_TESTS();
    xsession.reset();
    fs::remove_all(folder);
    return result;
}
