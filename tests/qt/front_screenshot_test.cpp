// Screenshots of the main panels connected to the device simulator, written to
// <build>/screenshots/*.png for a person to look at. The test acts as the user: it chooses the
// simulator's port in the port list, and the engine's own modules connect, identify the device,
// create the LED rows and plot the strip chart's data lines. Only the spectra are drawn by the test
// (a measurement needs the spectrometer).
#include "front_env.h"

#include "qt/front/cviqt.h"

#include "cyclic.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"
#include "portwork.h"

#include "devicesim/simlaunch.h"
#include "win/ptypair.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPixmap>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace fronttest;

namespace {

constexpr int kPort = 71;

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
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(5);
        PtyPair::hideMachinePorts();
        // A message box (the spectrometer support's, for one) is acknowledged as a user would.
        closer_ = std::make_unique<QTimer>();
        QObject::connect(closer_.get(), &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<QMessageBox*>(w); box && box->isVisible())
                    box->accept();
        });
        closer_->start(200);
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
        if (sim_)
            sim_->stop();
        unsetenv("ORRISDECK_PORTS");
        FrontTest::TearDown();
    }

    // The start-up's steps, then the user chooses the simulator's port in the port list and the
    // device identifies itself.
    int start(const char* file, std::vector<std::string> simOptions = {}) {
        std::vector<std::string> args = {"--com", std::to_string(kPort)};
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        std::string error;
        sim_ = devicesim::SimProcess::start(args, &error);
        EXPECT_TRUE(sim_) << error;
        if (!sim_)
            return 0;
        setenv("ORRISDECK_PORTS", sim_->portEntry().c_str(), 1);
        const int main = LoadPanel(0, file, 1);
        EXPECT_GT(main, 0);
        SetPanelAttribute(main, ATTR_TITLE, "Light Control - 1.2.3.4");
        MenuStruct_Init(&MenuWorking, main, "DEFAULTMENU.UIR", 1);
        DisplayPanel(main);
        PortCombo_InitPanelUI(&PortComboWork, main, find(main, "PORTCOMBOUI"));
        cviqt::sync();
        auto* list = widgetAs<QComboBox>(PortComboWork.portPanel, PortComboWork.portList);
        EXPECT_NE(list, nullptr);
        if (!list)
            return main;
        const int index = list->findText(QStringLiteral("COM%1").arg(kPort));
        EXPECT_GT(index, 0);
        list->setFocus();
        while (index > 0 && list->currentIndex() < index)
            QTest::keyClick(list, Qt::Key_Down);
        EXPECT_TRUE(waitFor([] { return MainWork.identified.load() == 1; }, std::chrono::seconds(20)));
        // The identification completes on the user-interface thread 200 ms later.
        serve(std::chrono::milliseconds(800));
        return main;
    }

    // Serves the user-interface loop for a while.
    static void serve(std::chrono::milliseconds time) {
        waitFor([] { return false; }, time);
        cviqt::sync();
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

    static std::filesystem::path save(int panel, const char* name) {
        serve(std::chrono::milliseconds(150)); // the graphs' redraw timer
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

    std::unique_ptr<devicesim::SimProcess> sim_;
    std::unique_ptr<QTimer> closer_;
};

TEST_F(Screenshots, ControllerWithRunningStripChart) {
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
    // The LED on at 40 %, later at 85 %: the device's data lines, one a second, draw the steps.
    click(main, "1_P_F_INW");
    slide(main, "P_F_INW", 40);
    ASSERT_TRUE(waitFor([] { return GraphWork.pointCount >= 6; }, std::chrono::seconds(30)));
    slide(main, "P_F_INW", 85);
    ASSERT_TRUE(waitFor([] { return GraphWork.pointCount >= 14; }, std::chrono::seconds(30)));
    save(main, "Morrowick.png");
}

TEST_F(Screenshots, LedSourceWithFourLedRows) {
    const int main = start("DINAMIC_LEDS.uir", {"--leds", "4", "--no-photosensor"});
    // The user sets the LEDs' powers and switches on the ones that shine.
    const int powers[] = {75, 40, 0, 100};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        slide(main, ("P_F_INW_" + n).c_str(), powers[i]);
        if (powers[i] > 0)
            click(main, ("1_P_F_INW_" + n).c_str());
    }
    save(main, "DINAMIC_LEDS.png");
}

TEST_F(Screenshots, PulseGenerator) {
    const int main = start("DOLMARIN.UIR");
    save(main, "DOLMARIN.png");
}

TEST_F(Screenshots, SpectrometerPanelWithTwoSpectra) {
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
    SetCtrlVal(main, find(main, "SPC_INT_TIM0"), 100);
    SetCtrlVal(main, find(main, "SPC_INT_TIM1"), 100);
    save(main, "MAINUISPECTRA.png");
}

} // namespace
