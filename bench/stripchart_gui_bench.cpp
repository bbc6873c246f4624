// The GUI thread's cost of a running strip chart at its largest window: 120 minutes, two traces,
// the chart's full capacity of stored points, a data line every 50 ms from a feeding thread (the
// receive thread's part). Every line replots both traces completely; the front end collects the
// plots and draws them on its redraw timer. Reported: the GUI thread's CPU time per data line and
// its share of the wall time.
#include "qt/front/cviqt.h"

#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"

#include "cvi/headless.h"
#include "cvi/mainqueue.h"
#include "cvi/userint.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void dataLine(int i, char* out, std::size_t size) {
    std::snprintf(out, size, "D%05d,%05d\r\n", 2000 + i % 700, 40000 + (i * 7) % 5000);
}

void addLine(int i) {
    char line[64];
    dataLine(i, line, sizeof line);
    GraphWork.operations.AddPoints(&GraphWork, line, static_cast<int>(std::strlen(line)));
}

struct Chart {
    int main = 0;
    int lines = 0;

    Chart() {
        static char name[] = "bench_stripchart_gui";
        static char* argv[] = {name, nullptr};
        InitCVIRTEEx(0, argv, nullptr);
        MainWorking_INIT_POINTERS();
        GraphWorking_INIT_POINTERS();
        LogFile_INIT_POINTERS();
        MenuStruct_INIT_POINTERS();
        main = LoadPanel(0, "Morrowick.uir", 1);
        DisplayPanel(main);
        MainWork.mainRecord.panel.store(main);
        MainWork.operations.InitAllControls(&MainWork.mainRecord, main, nullptr);
        const int graphPanel = GraphWork.graphPanel;
        // The user sets the largest window and starts the chart.
        cvi::input::commitValue(graphPanel, cvi::headless::findControl(graphPanel, "TIME_GRAPH"),
                                cvi::Value{120.0});
        cvi::input::commitValue(graphPanel, cvi::headless::findControl(graphPanel, "RUN_STOP_GRAPH"),
                                cvi::Value{1.0});
        // Fill the chart to its capacity, drawing as it goes so that no plot waits long.
        for (; lines < GraphWork.capacity + 4; ++lines) {
            addLine(lines);
            if (lines % 64 == 0) {
                cviqt::sync();
            }
        }
        cviqt::sync();
    }
    ~Chart() { CloseCVIRTE(); }
};

void BM_StripChartGuiPerLine(benchmark::State& state) {
    static Chart chart;
    const int linesPerRun = 40; // 2 s of data lines
    double cpu = 0, wall = 0;
    int total = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        const int first = chart.lines;
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = threadCpuSeconds();
        std::thread feeder([&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < linesPerRun; ++i) {
                addLine(first + i);
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
            }
            done = true;
            cvi::postToMainThread([] {}); // wakes the waiting GUI thread
        });
        // The GUI thread sleeps until an event comes, as in the program's loop.
        while (!done.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        feeder.join();
        ProcessSystemEvents();
        cviqt::sync();
        cpu += threadCpuSeconds() - cpuBegin;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        chart.lines += linesPerRun;
        total += linesPerRun;
    }
    state.counters["gui_cpu_ms_per_line"] = benchmark::Counter(cpu * 1e3 / total);
    state.counters["gui_busy_percent"] = benchmark::Counter(100 * cpu / wall);
    state.counters["points_per_trace"] = benchmark::Counter(GraphWork.pointCount);
}
BENCHMARK(BM_StripChartGuiPerLine)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int qtArgc = 1;
    static char name[] = "bench_stripchart_gui";
    static char* qtArgv[] = {name, nullptr};
    cviqt::install(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
