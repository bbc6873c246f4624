#pragma once
// The Qt front end for the tests: one QApplication for the process (offscreen platform), a started
// run-time per test, and a recording callback that shows what reaches the program.

#include "cvi/frontend.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// 1 in a build under AddressSanitizer, else 0. GCC says that a build runs under AddressSanitizer
// with a macro, Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORRIS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORRIS_UNDER_ASAN 1
#endif
#endif
#ifndef ORRIS_UNDER_ASAN
#define ORRIS_UNDER_ASAN 0
#endif

class QDoubleSpinBox;
class QLabel;
class QWidget;

namespace fronttest {

struct Event {
    int panel = 0, control = 0, event = 0, data1 = 0;
    double number = 0; // the control's value when the event came (numeric kinds)
    std::string text;  // the control's text (string kinds)
};

// Every control event the recording callback saw, oldest first.
std::vector<Event>& events();
std::vector<Event> eventsOf(int event);
int CVICALLBACK record(int panel, int control, int event, void* data, int data1, int data2);

class FrontTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads panel number of a stored file (under parent, or top level), shows it and mirrors it.
    int show(const char* file, int number = 1, int parent = 0);
    // The control of that constant name, with the recording callback installed.
    int recorded(int panel, const std::string& name);
    static int find(int panel, const std::string& name);
    static QWidget* widget(int panel, int control);
    template <class W> static W* widgetAs(int panel, int control) {
        return dynamic_cast<W*>(widget(panel, control));
    }
    // The label shown for a control, or null.
    static QLabel* labelOf(int panel, int control);
    // The value display under a slide, or null.
    static QDoubleSpinBox* slideDisplay(int panel, int slide);
    // Serves the loop until cond holds or the time is up.
    static bool waitFor(const std::function<bool()>& cond,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

} // namespace fronttest
