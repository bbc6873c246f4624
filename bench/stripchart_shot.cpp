// A picture of a filled strip chart, the same whatever the machine: Morrowick.uir's chart with its
// 10-minute window, two traces fed 2000 data lines 1/21 s apart on a clock of its own, drawn by the
// Qt front end (offscreen unless QT_QPA_PLATFORM names another platform) and saved as PNG. Two
// builds' pictures compare pixel for pixel (compare -metric AE).
//
//     build/release/bench/stripchart_shot chart.png
#include "qt/front/cviqt.h"

#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"

#include "cvi/headless.h"
#include "cvi/userint.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

double fakeNow = 4.0e9; // clock seconds

double fakeClock() {
    return fakeNow;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stripchart_shot FILE.png\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int qtArgc = 1;
    static char name[] = "stripchart_shot";
    static char* qtArgv[] = {name, nullptr};
    cviqt::install(qtArgc, qtArgv);
    InitCVIRTEEx(0, qtArgv, nullptr);
    MainWorking_INIT_POINTERS();
    GraphWorking_INIT_POINTERS();
    LogFile_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    const int main = LoadPanel(0, "Morrowick.uir", 1);
    DisplayPanel(main);
    MainWork.mainRecord.panel.store(main);
    MainWork.operations.InitAllControls(&MainWork.mainRecord, main, nullptr);
    GraphWork.clock = fakeClock;
    const int graphPanel = GraphWork.graphPanel;
    cvi::input::commitValue(graphPanel, cvi::headless::findControl(graphPanel, "RUN_STOP_GRAPH"),
                            cvi::Value{1.0});
    for (int i = 0; i < 2000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "D%05d,%05d\r\n", 2000 + (i * 13) % 700, 40000 + (i * 7) % 5000);
        GraphWork.operations.AddPoints(&GraphWork, line, static_cast<int>(std::strlen(line)));
        fakeNow += 1.0 / 21;
        if (i % 64 == 0) {
            cviqt::sync();
        }
    }
    cviqt::sync();
    QWidget* window = cviqt::panelWidget(main);
    const bool saved = window != nullptr && window->grab().save(QString::fromLocal8Bit(argv[1]));
    CloseCVIRTE();
    return saved ? 0 : 1;
}
