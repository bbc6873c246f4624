#pragma once
// A started run-time with the headless front end and freshly initialised engine records, as main
// leaves them before the first panel is loaded.

#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvi::headless::install();
        ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);
        MainWorking_INIT_POINTERS();
        GraphWorking_INIT_POINTERS();
        LogFile_INIT_POINTERS();
        MenuStruct_INIT_POINTERS();
    }

    void TearDown() override { CloseCVIRTE(); }

    // Loads panel 1 of file as the main panel and decodes it as the connect does.
    int decodeMain(const char* file, int* result = nullptr) {
        const int panel = LoadPanel(0, file, 1);
        EXPECT_GT(panel, 0) << file;
        MainWork.mainRecord.panel.store(panel);
        const int r = MainWork.operations.InitAllControls(&MainWork.mainRecord, panel, nullptr);
        if (result != nullptr) {
            *result = r;
        }
        return panel;
    }

    static int id(int panel, const std::string& name) {
        const int control = cvi::headless::findControl(panel, name);
        EXPECT_GT(control, 0) << name;
        return control;
    }

    // Raises the stop flag, serves the loop until the send and receive threads have ended (or the
    // time is up) and closes the port: what a connect started is over before the next step.
    static void stopRunAndClosePort(std::chrono::milliseconds limit) {
        MainWork.stop.store(1);
        cvi::headless::runUntil(
            [] {
                return MainWork.sendThreadRunning.load() == 0 && MainWork.receiveThreadRunning.load() == 0;
            },
            limit);
        PortWork_Close(&PortWork);
    }

    // A text control's whole text, its size from the text-length attribute.
    // One snapshot of the control: the receive thread may append to a text box between a read of
    // its length and a read of its text, and the longer text would overrun a buffer of that length.
    static std::string textIn(int panel, int control) {
        const auto state = cvi::controlSnapshot(panel, control);
        return state ? state->text : std::string();
    }

    // The line a text box shows at its top.
    static int firstVisibleLineIn(int panel, int box) {
        int line = -1;
        GetCtrlAttribute(panel, box, ATTR_FIRST_VISIBLE_LINE, &line);
        return line;
    }

    static CtrlCallbackPtr callbackOf(int panel, const std::string& name) {
        CtrlCallbackPtr callback = nullptr;
        GetCtrlAttribute(panel, id(panel, name), ATTR_CALLBACK_FUNCTION_POINTER, &callback);
        return callback;
    }

    static void* dataOf(int panel, const std::string& name) {
        void* data = nullptr;
        GetCtrlAttribute(panel, id(panel, name), ATTR_CALLBACK_DATA, &data);
        return data;
    }

    // Serves the loop for a while.
    static void serve(std::chrono::milliseconds time) {
        cvi::headless::runUntil([] { return false; }, time);
    }

    // The status line of the port panel: its text and its text colour.
    static std::string statusTextOf(int portPanel) {
        char text[64] = {};
        GetCtrlVal(portPanel, PortComboWork.status, text);
        return text;
    }

    static int statusColourOf(int portPanel) {
        int colour = 0;
        GetCtrlAttribute(portPanel, PortComboWork.status, ATTR_TEXT_COLOR, &colour);
        return colour;
    }

    // Restores counted once the device is identified (restoreAndCount as the port panel's
    // RestoreAll): only the identification's completion restores then, as its last step. The first
    // restore also comes while a panel grows, before the identification.
    static std::atomic<int>& completions() {
        static std::atomic<int> count{0};
        return count;
    }

    static void restoreAndCount(struct PortComboWork* record) {
        if (MainWork.identified.load() == 1) {
            ++completions();
        }
        PortCombo_RestoreAll(record);
    }

    static int queued(const PanelWork& record) {
        int n = 0;
        for (const auto& slot : record.queue) {
            n += slot.load() != 0;
        }
        return n;
    }
};
