#pragma once
// A started run-time with the headless front end and freshly initialised engine records, as main
// leaves them before the first panel is loaded.

#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"

#include "cvi/headless.h"
#include "cvi/userint.h"

#include <gtest/gtest.h>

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

    static int queued(const PanelWork& record) {
        int n = 0;
        for (const auto& slot : record.queue) {
            n += slot.load() != 0;
        }
        return n;
    }
};
