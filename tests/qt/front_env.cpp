/*
 * Sets up the Qt front end once per process through a global test environment, and starts and
 * closes the run-time around each test. A test loads a panel with show, which syncs the widgets
 * before it returns. It then looks controls up by name and maps them to their Qt widgets. The
 * record callback, installed by recorded, appends each control event to a shared list under
 * eventsLock, together with the control's value at that moment. SetUp clears that list before
 * every test, and eventsOf copies matching entries under the same lock. waitFor drives both the
 * run-time's and Qt's event handling while it polls a condition.
 */
#include "front_env.h"

#include "qt/front/cviqt.h"

#include "cvi/headless.h"

#include "support/waitfor.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QWidget>

#include <mutex>

namespace fronttest {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The arguments are static so they outlive this call, as the process-wide application
        // object needs its argc and argv to stay valid.
        static int argc = 1;
        static char name[] = "test_qt_front";
        static char* argv[] = {name, nullptr};
        cviqt::install(argc, argv);
    }
};

// Registering at static initialisation makes Google Test run SetUp before the first test; Google
// Test owns the environment object from here on.
[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::mutex eventsLock; // protects recordedEvents (callbacks run on the user-interface thread only,
                       // but a test may read while a worker thread asks for a popup)
std::vector<Event> recordedEvents;

} // namespace

std::vector<Event>& events() {
    return recordedEvents;
}

std::vector<Event> eventsOf(int event) {
    std::lock_guard<std::mutex> g(eventsLock);
    std::vector<Event> out;
    for (const auto& e : recordedEvents) {
        if (e.event == event) {
            out.push_back(e);
        }
    }
    return out;
}

// The value is read before the lock is taken, so only the append is serialised. Command buttons
// carry no value and keep number 0 and empty text.
int CVICALLBACK record(int panel, int control, int event, void*, int data1, int) {
    Event e{panel, control, event, data1, 0, {}};
    int type = 0;
    GetCtrlAttribute(panel, control, ATTR_DATA_TYPE, &type);
    int style = 0;
    GetCtrlAttribute(panel, control, ATTR_CTRL_STYLE, &style);
    if (style != CTRL_COMMAND_BUTTON) {
        if (type == VAL_STRING) {
            // String values are read into a zeroed 1024-byte buffer, so a value that fills nothing
            // still gives an empty text.
            char buf[1024] = {};
            GetCtrlVal(panel, control, buf);
            e.text = buf;
        } else {
            double d = 0;
            int i = 0;
            unsigned u = 0;
            unsigned short us = 0;
            float f = 0;
            // Each numeric kind is read into a variable of its own width and then widened to
            // double, so a VAL_INTEGER control holding 5 records number 5.0; any other kind is
            // read as a double.
            switch (type) {
            case VAL_INTEGER:
                GetCtrlVal(panel, control, &i);
                d = i;
                break;
            case VAL_UNSIGNED_INTEGER:
                GetCtrlVal(panel, control, &u);
                d = u;
                break;
            case VAL_UNSIGNED_SHORT_INTEGER:
                GetCtrlVal(panel, control, &us);
                d = us;
                break;
            case VAL_FLOAT:
                GetCtrlVal(panel, control, &f);
                d = f;
                break;
            default:
                GetCtrlVal(panel, control, &d);
                break;
            }
            e.number = d;
        }
    }
    std::lock_guard<std::mutex> g(eventsLock);
    recordedEvents.push_back(e);
    return 0;
}

void FrontTest::SetUp() {
    {
        std::lock_guard<std::mutex> g(eventsLock);
        recordedEvents.clear();
    }
    static char name[] = "test_qt_front";
    static char* argv[] = {name, nullptr};
    // ASSERT_EQ stops the test at once unless the start returns 1.
    ASSERT_EQ(InitCVIRTEEx(0, argv, nullptr), 1);
}

void FrontTest::TearDown() {
    CloseCVIRTE();
}

int FrontTest::show(const char* file, int number, int parent) {
    const int panel = LoadPanel(parent, file, number);
    // EXPECT rather than ASSERT lets the test go on and report further failures; the file name is
    // printed on failure.
    EXPECT_GT(panel, 0) << file;
    DisplayPanel(panel);
    cviqt::sync();
    return panel;
}

int FrontTest::find(int panel, const std::string& name) {
    const int c = cvi::headless::findControl(panel, name);
    EXPECT_GT(c, 0) << name;
    return c;
}

int FrontTest::recorded(int panel, const std::string& name) {
    const int c = find(panel, name);
    InstallCtrlCallback(panel, c, record, nullptr);
    return c;
}

QWidget* FrontTest::widget(int panel, int control) {
    return cviqt::controlWidget(panel, control);
}

QLabel* FrontTest::labelOf(int panel, int control) {
    QWidget* main = widget(panel, control);
    if (!main || !main->parentWidget()) {
        return nullptr;
    }
    // Only direct children of the control's parent are searched; the label is the one whose buddy
    // is the control's widget.
    for (auto* l : main->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (l->buddy() == main) {
            return l;
        }
    }
    return nullptr;
}

QDoubleSpinBox* FrontTest::slideDisplay(int panel, int slide) {
    QWidget* s = widget(panel, slide);
    if (!s || !s->parentWidget()) {
        return nullptr;
    }
    // Probes a point 10 pixels below the slide's bottom edge at its centre: for a slide whose
    // centre x is 50 and bottom is 120, that is (50, 130). The first sibling spin box containing
    // it is taken.
    const QPoint below(s->geometry().center().x(), s->geometry().bottom() + 10);
    for (auto* box : s->parentWidget()->findChildren<QDoubleSpinBox*>(Qt::FindDirectChildrenOnly)) {
        if (box->geometry().contains(below)) {
            return box;
        }
    }
    return nullptr;
}

bool FrontTest::waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    // Each poll step handles system events, syncs the widgets and sleeps 2 ms before the condition
    // is checked again.
    return testsupport::waitUntil(cond, timeout, [](std::chrono::milliseconds) {
        ProcessSystemEvents();
        cviqt::sync();
        QThread::msleep(2);
    });
}

} // namespace fronttest
