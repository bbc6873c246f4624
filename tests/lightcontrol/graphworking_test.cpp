// The strip chart (set-up over its placeholder, the point window and capacity, clear, port change)
// and the spectrum graph (array plots with cuts, chosen files, axis scaling).
#include "enginefixture.h"

#include "cvi/frontend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The graph reads time through fakeClock, so each test sets the clock by storing here; it is
// atomic because the receive-thread test stores it from a second thread while the graph reads it.
std::atomic<double> fakeNow{0};
double fakeClock() {
    return fakeNow.load();
}

constexpr double kStart = 3.9e9; // clock seconds, as the run-time's clock gives them today

} // namespace

class GraphTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Every test starts at kStart, whatever clock value an earlier test left behind.
        fakeNow.store(kStart);
    }

    // Decodes panel 1 of file as the main panel and points the graph at the fake clock.
    int setUp(const char* file) {
        const int p = decodeMain(file);
        // This is set after decodeMain, so every line added after setUp is timed by fakeNow and
        // not by the real clock.
        GraphWork.clock = fakeClock;
        return p;
    }

    // If there is no snapshot, this records a failure but still returns an empty vector, so the
    // caller's own checks go on.
    static std::vector<cvi::PlotState> plots() {
        auto graph = cvi::controlSnapshot(GraphWork.graphPanel, GraphWork.graph);
        EXPECT_TRUE(graph.has_value());
        return graph ? graph->graph.plots : std::vector<cvi::PlotState>{};
    }
    // Unlike plots(), a missing snapshot is not flagged here; it just yields a default GraphState.
    static cvi::GraphState graphState() {
        auto graph = cvi::controlSnapshot(GraphWork.graphPanel, GraphWork.graph);
        return graph ? graph->graph : cvi::GraphState{};
    }
    static int child(const char* name) { return id(GraphWork.graphPanel, name); }

    static void line(const char* text) {
        // The length excludes the terminating null, so AddPoints gets only the characters of the
        // line.
        GraphWork.operations.AddPoints(&GraphWork, text, int(std::strlen(text)));
    }
};

TEST_F(GraphTest, StripChartIsLaidOverItsPlaceholderAndPlotsOnlyWhileRunning) {
    const int p = setUp("TestMorrowick.uir");
    const int g = GraphWork.graphPanel;
    ASSERT_GT(g, 0);
    ASSERT_NE(g, p);
    EXPECT_EQ(GraphWork.graph, child("GRAPH1"));
    const auto panel = cvi::panelSnapshot(g);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->panel.parent, p);
    EXPECT_TRUE(panel->panel.visible);
    EXPECT_EQ(panel->panel.scaleContentsOnResize, 1);
    // The placeholder is 460 x 744 at 37, 288.
    EXPECT_EQ(panel->panel.height, 456);
    EXPECT_EQ(panel->panel.width, 740);
    EXPECT_EQ(panel->panel.top, 39);
    EXPECT_EQ(panel->panel.left, 288);
    // The window is in seconds (10 minutes times 60), and the capacity holds twice as many points
    // (10 times 120).
    EXPECT_EQ(GraphWork.window, 600);
    EXPECT_EQ(GraphWork.capacity, 1200);
    EXPECT_EQ(graphState().legendVisibleItems, 2);
    for (const char* name : {"CLEAR_GRAPH", "RUN_STOP_GRAPH", "TIME_GRAPH", "AUTO_SCAL"}) {
        EXPECT_EQ(dataOf(g, name), &GraphWork) << name;
    }
    EXPECT_EQ(callbackOf(g, "TIME_GRAPH"), &GraphWorking_TimeChange);

    line("D01234,00345");
    // The chart is not running yet, so the line draws nothing and leaves the time base unset.
    EXPECT_TRUE(plots().empty());
    EXPECT_EQ(GraphWork.startTime, 0);

    // The first commit of RUN_STOP_GRAPH starts the chart; the second commit further down stops it
    // again.
    cvi::headless::commit(g, child("RUN_STOP_GRAPH"));
    ASSERT_EQ(GraphWork.running.load(), 1);
    GraphWork.names[1].clear(); // a trace without a bound label
    const std::string text = "D     ,00345";
    line(text.c_str());
    // AddPoints leaves the text it is given unchanged.
    EXPECT_EQ(text, "D     ,00345");
    // The first point while running sets startTime to the current clock. The x axis is then offset
    // by minus that time, so the relative-time labels count from the start.
    EXPECT_EQ(GraphWork.startTime, kStart);
    EXPECT_EQ(graphState().xFormat, VAL_RELATIVE_TIME_FORMAT);
    EXPECT_EQ(graphState().xAxisOffset, -kStart);
    auto drawn = plots();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].color, VAL_RED);
    EXPECT_EQ(drawn[0].legendText, "DAC");
    EXPECT_EQ(drawn[0].points->y, std::vector<double>{0}); // a field of blanks
    EXPECT_EQ(drawn[1].color, VAL_WHITE);
    EXPECT_EQ(drawn[1].legendText, "No_Name");
    EXPECT_EQ(drawn[1].points->y, std::vector<double>{345});
    // Each trace is drawn as a plain connected line, with no point markers.
    EXPECT_EQ(drawn[1].plotStyle, VAL_CONNECTED_POINTS);
    EXPECT_EQ(drawn[1].pointStyle, VAL_NO_POINT);

    cvi::headless::commit(g, child("RUN_STOP_GRAPH"));
    line("D01234,00345");
    // The chart is stopped, so the count stays at the single point added while running.
    EXPECT_EQ(GraphWork.pointCount, 1);
}

TEST_F(GraphTest, WindowFixesTheAxisUntilItFillsAndCapacityDropsTheOldestPoint) {
    struct Case {
        int minutes;
        double period;  // seconds between data lines
        int fixedUntil; // the last line with the fixed x axis
        int capacity;
    };
    for (const Case& c : {Case{10, 1.0, 600, 1200}, Case{1, 0.1, 117, 120}}) {
        SCOPED_TRACE(c.minutes);
        GraphWorking_INIT_POINTERS();
        setUp("TestMorrowick.uir");
        if (c.minutes != 10) {
            // A chart whose window control starts at this value.
            GraphWorking_Init(&GraphWork, GraphWork.graphPanel, GraphWork.graph, -1, c.minutes * 120,
                              c.minutes * 120, "GRAPHUI_0_1");
            GraphWork.window = c.minutes * 60;
        }
        ASSERT_EQ(GraphWork.capacity, c.capacity);
        GraphWork.running.store(1);
        // The five lines beyond the capacity exercise dropping the oldest point.
        const int lines = c.capacity + 5;
        for (int i = 1; i <= lines; ++i) {
            const double now = kStart + (i - 1) * c.period;
            fakeNow.store(now);
            line("D00001,00002");
            const auto x = cvi::effectiveAxis(GraphWork.graphPanel, GraphWork.graph, VAL_XAXIS);
            ASSERT_TRUE(x.has_value());
            if (i <= c.fixedUntil) {
                ASSERT_EQ(x->mode, VAL_MANUAL) << i;
                ASSERT_EQ(x->min, kStart);
                ASSERT_EQ(x->max, kStart + c.minutes * 60);
            } else {
                ASSERT_EQ(x->mode, VAL_AUTOSCALE) << i;
            }
            const auto drawn = plots();
            ASSERT_EQ(drawn.size(), 2u);
            const std::vector<double>& xs = drawn[0].points->x;
            ASSERT_EQ(xs.back(), now);
            // The plot begins with the newest point outside the window, or the oldest kept one.
            const int kept = std::min(i, c.capacity + 1);
            int outside = 0;
            while (outside + 1 < kept &&
                   now - (kStart + (i - kept + outside + 1) * c.period) > c.minutes * 60) {
                ++outside;
            }
            ASSERT_EQ(xs.front(), kStart + (i - kept + outside) * c.period) << i;
            ASSERT_EQ(GraphWork.pointCount, std::min(i, c.capacity));
        }
        if (c.minutes == 10) {
            // 100 lines after the window filled, the plot spans the last 600 s plus one point.
            fakeNow.store(kStart + 700);
            GraphWorking_ClearGraphFunc(&GraphWork);
            for (int i = 0; i <= 700; ++i) {
                fakeNow.store(kStart + i);
                line("D00001,00002");
            }
            const auto xs = plots()[0].points->x;
            EXPECT_EQ(xs.front(), kStart + 99);
            EXPECT_EQ(xs.size(), 602u);
        }
    }
}

TEST_F(GraphTest, WindowChangeGrowsTheCapacityAndKeepsThePoints) {
    setUp("TestMorrowick.uir");
    GraphWork.running.store(1);
    for (int i = 0; i < 3; ++i) {
        fakeNow.store(kStart + i);
        line("D00007,00008");
    }
    const int time = child("TIME_GRAPH");
    // 20 minutes gives a window of 1200 s and a capacity of 2400.
    cvi::headless::commitValue(GraphWork.graphPanel, time, 20.0);
    EXPECT_EQ(GraphWork.window, 1200);
    EXPECT_EQ(GraphWork.capacity, 2400);
    for (const auto& points : GraphWork.series) {
        EXPECT_EQ(points.size(), 2404u);
    }
    // The three points survive the growth. series[0] holds the times (the third point is at kStart
    // + 2) and series[2] holds field 1 (8).
    EXPECT_EQ(GraphWork.series[0][2], kStart + 2);
    EXPECT_EQ(GraphWork.series[2][1], 8);
    // Narrowing to 5 minutes shrinks the window to 300 s but leaves the capacity at 2400.
    cvi::headless::commitValue(GraphWork.graphPanel, time, 5.0);
    EXPECT_EQ(GraphWork.window, 300);
    EXPECT_EQ(GraphWork.capacity, 2400);
    fakeNow.store(kStart + 3);
    line("D00007,00009");
    // The three kept 8s are followed by the new 9 on the same trace.
    EXPECT_EQ(plots()[1].points->y, (std::vector<double>{8, 8, 8, 9}));
}

TEST_F(GraphTest, ClearStartsANewTimeBaseWhileAPortChangeKeepsTheHistory) {
    setUp("TestMorrowick.uir");
    GraphWork.running.store(1);
    for (int i = 0; i < 3; ++i) {
        fakeNow.store(kStart + i);
        line("D00001,00002");
    }
    // DeleteGraphes(-1) removes every plot and marks every slot -1, but keeps the points. The next
    // line therefore redraws all four times.
    GraphWork.operations.DeleteGraphes(&GraphWork, -1);
    EXPECT_TRUE(plots().empty());
    for (int plot : GraphWork.plots) {
        EXPECT_EQ(plot, -1);
    }
    fakeNow.store(kStart + 3);
    line("D00001,00002");
    EXPECT_EQ(plots()[0].points->x, (std::vector<double>{kStart, kStart + 1, kStart + 2, kStart + 3}));

    // CLEAR_GRAPH drops the points and resets startTime to 0, so the next point starts a new time
    // base at kStart + 10.
    cvi::headless::commit(GraphWork.graphPanel, child("CLEAR_GRAPH"));
    EXPECT_TRUE(plots().empty());
    EXPECT_EQ(GraphWork.startTime, 0);
    fakeNow.store(kStart + 10);
    line("D00001,00002");
    EXPECT_EQ(GraphWork.startTime, kStart + 10);
    EXPECT_EQ(graphState().xAxisOffset, -(kStart + 10));
    EXPECT_EQ(plots()[0].points->x, std::vector<double>{kStart + 10});
}

TEST_F(GraphTest, ArrayPlotsCutTheirEndsAndReplaceTheirTrace) {
    std::vector<double> x, y;
    // The data is 13 points, with x from 200 to 800 in steps of 50 and y = x / 10.
    for (int v = 200; v <= 800; v += 50) {
        x.push_back(v);
        y.push_back(v / 10.0);
    }
    const int n = static_cast<int>(x.size());
    // Before setUp there is no graph, so the call returns -1.
    EXPECT_EQ(GraphWorking_AddXYArrayDouble(&GraphWork, x.data(), y.data(), n, 0, 0, 0, 0),
              -1); // no graph yet

    setUp("TestGraph.uir");
    ASSERT_EQ(GraphWork.spectrumMode, 1);
    const cvi::GraphState state = graphState();
    EXPECT_EQ(state.numCursors, 1);
    EXPECT_EQ(state.legendVisibleItems, 0);
    EXPECT_EQ(state.enableZoomAndPan, 1);
    EXPECT_EQ(state.cursors.at(0).mode, 0);

    struct Case {
        int trace, colour, lower, upper;
        double first, last; // x of the first and the last plotted point
        int slot, rgb;
    };
    // An upper bound of 0, or one below the lower bound, leaves the top end uncut (cases 4 and 5
    // end at 800). A lower bound of 0 or -1 leaves the bottom end uncut. Trace 25 lands in slot 5,
    // and colour -1 still yields a colour.
    for (const Case& c :
         {Case{0, 0, 250, 700, 250, 700, 0, VAL_RED}, Case{1, 1, -1, -1, 200, 800, 1, VAL_WHITE},
          Case{25, 2, 0, 700, 200, 700, 5, VAL_YELLOW}, Case{13, -1, 300, 0, 300, 800, 13, VAL_GREEN},
          Case{5, 4, 300, 250, 300, 800, 5, VAL_BLUE}}) {
        SCOPED_TRACE(c.trace);
        const int plot = GraphWorking_AddXYArrayDouble(&GraphWork, x.data(), y.data(), n, c.trace, c.colour,
                                                       c.lower, c.upper);
        ASSERT_GT(plot, 0);
        EXPECT_EQ(GraphWork.plots[c.slot], plot);
        const auto drawn = plots();
        const auto it = std::find_if(drawn.begin(), drawn.end(), [&](auto& s) { return s.handle == plot; });
        ASSERT_NE(it, drawn.end());
        EXPECT_EQ(it->points->x.front(), c.first);
        EXPECT_EQ(it->points->x.back(), c.last);
        EXPECT_EQ(it->color, c.rgb);
        EXPECT_EQ(it->legendText, "");
    }
    // Trace 5 was plotted twice: the second plot replaced the first.
    EXPECT_EQ(plots().size(), 4u);
    // A range of 900 to 1000 lies beyond every x value. It still returns a plot handle, but with
    // no points.
    const int empty = GraphWorking_AddXYArrayDouble(&GraphWork, x.data(), y.data(), n, 2, 2, 900, 1000);
    ASSERT_GT(empty, 0);
    EXPECT_TRUE(plots().back().points->x.empty());

    GraphWorking_ClearGraphFunc(&GraphWork);
    EXPECT_TRUE(plots().empty());
}

TEST_F(GraphTest, ChosenFilesArePlottedUpToTheTraceCount) {
    std::string pattern = (fs::temp_directory_path() / "orris-graph-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then names the created
    // folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    setUp("TestGraph.uir");
    const double x3[] = {1, 2};
    const double y3[] = {3, 4};
    // This plot occupies slot 3. Because file 3 is never written, it cannot be read and leaves
    // this plot in place.
    const int earlier = GraphWorking_AddXYArrayDouble(&GraphWork, x3, y3, 2, 3, 3, 0, 0);

    std::vector<std::string> paths;
    for (int i = 0; i < 25; ++i) {
        paths.push_back((dir / ("s" + std::to_string(i) + ".csv")).string());
        const double x[] = {400.0 + i, 500.0 + i};
        const double y[] = {1.0 * i, 2.0 * i};
        if (i != 3) { // file 3 cannot be read
            ASSERT_EQ(LogFile_OpenWriteDouble(&LogWork, x, y, 2, paths.back().c_str(), 0, 0), 1);
        }
    }
    cvi::headless::queueFiles(paths);
    cvi::headless::commit(GraphWork.graphPanel, child("GRAPH_ADD_FILE"));
    // All 25 chosen files are counted, but only slots 0 to 19 get plots: 19 files plus the earlier
    // plot in slot 3 make the 20.
    EXPECT_EQ(LogWork.chosenCount, 25);
    const auto drawn = plots();
    ASSERT_EQ(drawn.size(), 20u);
    EXPECT_EQ(GraphWork.plots[3], earlier);
    for (int i = 0; i < 20; ++i) {
        const auto it =
            std::find_if(drawn.begin(), drawn.end(), [&](auto& s) { return s.handle == GraphWork.plots[i]; });
        ASSERT_NE(it, drawn.end()) << i;
        if (i != 3) {
            EXPECT_EQ(it->points->x.front(), 400.0 + i);
        }
    }
    // Files 10 to 19 take the colours 0 to 9 again.
    const auto colourOf = [&](int trace) {
        for (const auto& plot : drawn) {
            if (plot.handle == GraphWork.plots[trace]) {
                return plot.color;
            }
        }
        return -1;
    };
    EXPECT_EQ(colourOf(10), VAL_RED);
    EXPECT_EQ(colourOf(12), VAL_YELLOW);
    EXPECT_EQ(colourOf(19), VAL_DK_GREEN);
    fs::remove_all(dir);
}

TEST_F(GraphTest, AutoScaleOffFixesTheYRangeFromZero) {
    setUp("TestGraph.uir");
    const int panel = GraphWork.graphPanel;
    const int graph = GraphWork.graph;
    SetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, VAL_MANUAL, 5, 80);
    SetAxisScalingMode(panel, graph, VAL_XAXIS, VAL_MANUAL, 300, 700);
    const int box = child("AUTO_SCAL");
    // Turning autoscale off fixes the left y axis at 0 to its current maximum (80, replacing the
    // minimum of 5). The x axis keeps its manual 300 to 700.
    cvi::headless::commitValue(panel, box, 0.0);
    int mode = -1;
    double min = 0, max = 0;
    GetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 80);
    GetAxisScalingMode(panel, graph, VAL_XAXIS, &mode, &min, &max);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(min, 300);
    EXPECT_EQ(max, 700);

    cvi::headless::commitValue(panel, box, 1.0);
    GetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, &mode, nullptr, nullptr);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
    GetAxisScalingMode(panel, graph, VAL_XAXIS, &mode, nullptr, nullptr);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
}

TEST_F(GraphTest, PointsFromTheReceiveThreadBesideWindowChangesAndClears) {
    setUp("TestMorrowick.uir");
    GraphWork.running.store(1);
    std::atomic<bool> done{false};
    // The receive thread advances the clock by 1 s per line. Meanwhile the UI thread widens the
    // window from 11 to 40 minutes and clears the chart on every fifth step.
    std::thread receiver([&] {
        double t = kStart;
        while (!done.load()) {
            fakeNow.store(t += 1);
            GraphWorking_AddPoints(&GraphWork, "D00001,00002", 12);
        }
    });
    const int time = child("TIME_GRAPH");
    for (int minutes = 11; minutes <= 40; ++minutes) {
        cvi::headless::commitValue(GraphWork.graphPanel, time, double(minutes));
        if (minutes % 5 == 0) {
            GraphWorking_ClearGraphFunc(&GraphWork);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    receiver.join();
    // The last window, 40 minutes, sets the capacity to 40 * 120. The point count never exceeds
    // the capacity, however the threads interleave.
    EXPECT_EQ(GraphWork.capacity, 40 * 120);
    EXPECT_LE(GraphWork.pointCount, GraphWork.capacity);
}
