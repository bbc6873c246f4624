// Screenshots of the main panels as the program lays them out, written to
// <build>/screenshots/*.png for a person to look at. The engine's own modules attach the port panel,
// lay the graph panels over their placeholders and create the LED rows; what a connected device
// would show (the port, the status, the chart's points, the spectra) is filled in by the test.
#include "front_env.h"

#include "qt/front/cviqt.h"

#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace fronttest;

namespace {

class Screenshots : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        MainWorking_INIT_POINTERS();
        GraphWorking_INIT_POINTERS();
        LogFile_INIT_POINTERS();
        MenuStruct_INIT_POINTERS();
        PortCombo_INIT_POINTERS(nullptr);
        DinamicControl_INIT_POINTERS(nullptr);
    }

    // The start-up's steps: the main panel with its title and menu bar, the port panel attached,
    // the panel decoded as at a connect.
    int start(const char* file) {
        const int main = LoadPanel(0, file, 1);
        EXPECT_GT(main, 0);
        SetPanelAttribute(main, ATTR_TITLE, "Light Control - 1.2.3.4");
        MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
        DisplayPanel(main);
        PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
        MainWork.mainRecord.panel.store(main);
        MainWork.operations.InitAllControls(&MainWork.mainRecord, main, nullptr);
        return main;
    }

    // What the identification shows: the port in the list, "Connected" in green, the full window.
    static void connected(const char* port) {
        const int panel = PortComboWork.portPanel;
        InsertListItem(panel, PortComboWork.portList, -1, port, port);
        SetCtrlVal(panel, PortComboWork.portList, port);
        SetCtrlAttribute(panel, PortComboWork.status, ATTR_TEXT_COLOR, 0x00FF00);
        SetCtrlVal(panel, PortComboWork.status, "Connected");
        PortCombo_RestoreAll(&PortComboWork);
    }

    // The user ticks "Y Axis Auto" / "Axis Auto" again, which the graph's own callback applies.
    static void autoScale() {
        const int panel = GraphWork.graphPanel;
        cvi::input::commitValue(panel, find(panel, "AUTO_SCAL"), cvi::Value{1.0});
    }

    static std::filesystem::path save(int panel, const char* name) {
        cviqt::sync();
        QTest::qWait(120); // the graphs' redraw timer
        cviqt::sync();
        const auto dir = std::filesystem::path(std::getenv("ORRIS_BINARY_DIR")) / "screenshots";
        std::filesystem::create_directories(dir);
        const auto path = dir / name;
        QWidget* window = cviqt::panelWidget(panel);
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string())));
        }
        return path;
    }
};

TEST_F(Screenshots, ControllerWithRunningStripChart) {
    const int main = start("Morrowick.uir");
    connected("COM3");
    ASSERT_EQ(GraphWork.setUp.load(), 1);
    const int graphPanel = GraphWork.graphPanel, graph = GraphWork.graph;
    SetCtrlVal(graphPanel, find(graphPanel, "RUN_STOP_GRAPH"), 1);
    SetCtrlVal(main, find(main, "D_S_OUT_0"), "02350");
    SetCtrlVal(main, find(main, "D_D_OUT_1"), 41210);

    // Seven minutes of data lines, one a second, drawn as the strip chart draws them.
    const double start = 3.9e9;
    std::vector<double> t, dac, light;
    for (int i = 0; i <= 420; ++i) {
        t.push_back(start + i);
        dac.push_back(2000 + 350 * std::sin(i / 40.0));
        light.push_back(40000 + 2500 * std::sin(i / 40.0 + 0.6) + 300 * std::sin(i / 3.0));
    }
    SetCtrlAttribute(graphPanel, graph, ATTR_XFORMAT, VAL_RELATIVE_TIME_FORMAT);
    SetCtrlAttribute(graphPanel, graph, ATTR_XAXIS_OFFSET, -start);
    SetAxisScalingMode(graphPanel, graph, VAL_XAXIS, VAL_MANUAL, start, start + 600);
    const char* names[] = {"DAC", "Light Sensor"};
    const int colours[] = {0xFF0000, 0xFFFFFF};
    const std::vector<double>* values[] = {&dac, &light};
    for (int j = 0; j < 2; ++j) {
        const int plot = PlotXY(graphPanel, graph, t.data(), values[j]->data(), t.size(), VAL_DOUBLE,
                                VAL_DOUBLE, VAL_CONNECTED_POINTS, VAL_NO_POINT, VAL_SOLID, 1, colours[j]);
        SetPlotAttribute(graphPanel, graph, plot, ATTR_PLOT_LG_TEXT, names[j]);
    }
    autoScale();
    save(main, "Morrowick.png");
}

TEST_F(Screenshots, LedSourceWithFourLedRows) {
    const int main = start("DINAMIC_LEDS.uir");
    connected("COM3");
    DinamicControl_AddGroupLeds(&DinamicUI, main, 4);
    const double powers[] = {75, 40, 0, 100};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        SetCtrlVal(main, find(main, "P_F_INW_" + n), powers[i]);
        SetCtrlVal(main, find(main, "1_P_F_INW_" + n), i == 2 ? 0 : 1);
    }
    save(main, "DINAMIC_LEDS.png");
}

TEST_F(Screenshots, PulseGenerator) {
    const int main = start("DOLMARIN.UIR");
    connected("COM3");
    save(main, "DOLMARIN.png");
}

TEST_F(Screenshots, SpectrometerPanelWithTwoSpectra) {
    const int main = LoadPanel(0, "MAINUISPECTRA.UIR", 1);
    ASSERT_GT(main, 0);
    SetPanelAttribute(main, ATTR_TITLE, "Light Control - 1.2.3.4");
    MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
    DisplayPanel(main);
    PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
    // The spectrum graph over its placeholder, as the decoding lays it.
    const int placeholder = find(main, "GRAPH_SPC");
    GraphWork.operations.InitAndUI(&GraphWork, main, placeholder, -1, 50, 50, "GRAPH_SPC");
    connected("COM3");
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
    SetCtrlVal(main, find(main, "SPC_INT_TIM0"), 100);
    SetCtrlVal(main, find(main, "SPC_INT_TIM1"), 100);
    autoScale();
    save(main, "MAINUISPECTRA.png");
}

} // namespace
