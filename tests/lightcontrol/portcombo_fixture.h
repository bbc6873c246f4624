#pragma once
// The port-selection panel's tests: the engine records as main prepares them, and two
// pseudo-terminals listed as COM7 and COM8 (the machine's own serial devices left out), so that
// choosing a port really opens one.

#include "enginefixture.h"

#include "dinamiccontrol.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "support/pty.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

class PortPanelTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PortWork_INIT_POINTERS();
        resetPortCombo();
        PortCombo_INIT_POINTERS(nullptr);
        DinamicControl_INIT_POINTERS(nullptr);
        com7 = std::make_unique<testsupport::PtyPair>();
        com8 = std::make_unique<testsupport::PtyPair>();
        testsupport::PtyPair::hideMachinePorts();
        setenv("ORRISDECK_PORTS", ("COM7=" + com7->path() + ",COM8=" + com8->path() + extraPorts()).c_str(),
               1);
    }

    void TearDown() override {
        // Whatever a connect started ends with the stop flag before the run-time goes.
        stopRunAndClosePort(std::chrono::seconds(5));
        cvi::headless::runPending();
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    // Ports listed after COM7 and COM8 (",COMn=path...").
    virtual std::string extraPorts() const { return ""; }

    static void resetPortCombo() {
        struct PortComboWork& r = PortComboWork;
        r.placeholder = r.portPanel = r.mainPanel = r.portList = 0;
        r.portPanelHeight = r.portPanelWidth = r.mainHeight = r.mainWidth = r.status = 0;
    }

    // Loads panel 1 of file as the main panel and attaches the port panel as start-up does.
    int attach(const char* file) {
        mainPanel = LoadPanel(0, file, 1);
        EXPECT_GT(mainPanel, 0) << file;
        DisplayPanel(mainPanel);
        PortCombo_InitPanelUI(&PortComboWork, mainPanel, id(mainPanel, "PORTCOMBOUI"));
        portPanel = PortComboWork.portPanel;
        EXPECT_GT(portPanel, 0);
        list = PortComboWork.portList;
        return mainPanel;
    }

    static int panelAttr(int panel, int attribute) {
        int value = 0;
        GetPanelAttribute(panel, attribute, &value);
        return value;
    }

    static int ctrlAttr(int panel, int control, int attribute) {
        int value = 0;
        GetCtrlAttribute(panel, control, attribute, &value);
        return value;
    }

    static std::string text(int panel, int control) {
        char buffer[256] = {};
        GetCtrlVal(panel, control, buffer);
        return buffer;
    }

    std::string statusText() const { return text(portPanel, PortComboWork.status); }
    int statusColour() const { return ctrlAttr(portPanel, PortComboWork.status, ATTR_TEXT_COLOR); }

    int listIndex() const {
        int index = -1;
        GetCtrlIndex(portPanel, list, &index);
        return index;
    }

    std::unique_ptr<testsupport::PtyPair> com7;
    std::unique_ptr<testsupport::PtyPair> com8;
    int mainPanel = 0;
    int portPanel = 0;
    int list = 0;
};
