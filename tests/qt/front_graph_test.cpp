// Graphs: plots in their colours, the strip chart's elapsed-time axis and legend, the spectrum
// graph without a legend, manual and automatic scaling, redraws coalesced, and a stream of plots
// from another thread drawn as it comes.
#include "front_env.h"

#include "qt/front/customplot.h"
#include "qt/front/cviqt.h"

#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <vector>

using namespace fronttest;

namespace {

using Graphs = FrontTest;

QCustomPlot* plotOf(int panel, int graph) {
    return dynamic_cast<QCustomPlot*>(cviqt::controlWidget(panel, graph));
}

int plotLine(int panel, int graph, const std::vector<double>& x, const std::vector<double>& y, int color) {
    return PlotXY(panel, graph, x.data(), y.data(), x.size(), VAL_DOUBLE, VAL_DOUBLE, VAL_CONNECTED_POINTS,
                  VAL_NO_POINT, VAL_SOLID, 1, color);
}

TEST_F(Graphs, StripChartShowsElapsedTimeAndLegend) {
    const int panel = show("GraphUI.uir", 2);
    const int graph = find(panel, "GRAPH1");
    const double start = 3.9e9; // clock seconds
    SetCtrlAttribute(panel, graph, ATTR_LEGEND_NUM_VISIBLE_ITEMS, 2);
    SetCtrlAttribute(panel, graph, ATTR_XFORMAT, VAL_RELATIVE_TIME_FORMAT);
    SetCtrlAttribute(panel, graph, ATTR_XAXIS_OFFSET, -start);
    SetAxisScalingMode(panel, graph, VAL_XAXIS, VAL_MANUAL, start, start + 600);
    std::vector<double> t{start, start + 1, start + 2}, dac{10, 20, 30}, light{300, 310, 305};
    const int p0 = plotLine(panel, graph, t, dac, VAL_RED);
    const int p1 = plotLine(panel, graph, t, light, VAL_WHITE);
    SetPlotAttribute(panel, graph, p0, ATTR_PLOT_LG_TEXT, "DAC");
    SetPlotAttribute(panel, graph, p1, ATTR_PLOT_LG_TEXT, "Light Sensor");
    cviqt::sync();

    QCustomPlot* plot = plotOf(panel, graph);
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->graphCount(), 2);
    EXPECT_EQ(plot->graph(0)->name(), "DAC");
    EXPECT_EQ(plot->graph(1)->name(), "Light Sensor");
    EXPECT_EQ(plot->graph(0)->pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(plot->graph(1)->pen().color(), QColor(255, 255, 255));
    EXPECT_TRUE(plot->legend->visible());
    // x shows the seconds since the first point: 0 .. 600 for the manual window.
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 600);
    EXPECT_DOUBLE_EQ(plot->graph(0)->data()->at(2)->key, 2);
    EXPECT_NE(dynamic_cast<QCPAxisTickerTime*>(plot->xAxis->ticker().data()), nullptr);

    // Automatic scaling follows the data; deleting every plot empties the chart.
    SetAxisScalingMode(panel, graph, VAL_XAXIS, VAL_AUTOSCALE, 0, 0);
    SetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0, 0);
    cviqt::sync();
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(plot->xAxis->range().upper, 2);
    EXPECT_LE(plot->yAxis->range().lower, 10);
    EXPECT_GE(plot->yAxis->range().upper, 310);
    DeleteGraphPlot(panel, graph, -1, VAL_IMMEDIATE_DRAW);
    cviqt::sync();
    EXPECT_EQ(plot->graphCount(), 0);
}

TEST_F(Graphs, SpectrumGraphHasNoLegend) {
    const int panel = show("GraphSpectrum.uir");
    const int graph = find(panel, "GRAPH1");
    SetCtrlAttribute(panel, graph, ATTR_NUM_CURSORS, 1);
    SetCtrlAttribute(panel, graph, ATTR_LEGEND_NUM_VISIBLE_ITEMS, 0);
    plotLine(panel, graph, {300, 400, 500}, {5, 80, 20}, VAL_YELLOW);
    cviqt::sync();
    QCustomPlot* plot = plotOf(panel, graph);
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_FALSE(plot->legend->visible());
    // Its "Axis Auto" box starts ticked, and both axes start scaling to the data.
    EXPECT_LE(plot->xAxis->range().lower, 300);
    EXPECT_GE(plot->xAxis->range().upper, 500);
    EXPECT_LT(plot->xAxis->range().upper, 700);
}

TEST_F(Graphs, PointsOutOfOrderAreJoinedAsPlotted) {
    const int panel = show("GraphSpectrum.uir");
    const int graph = find(panel, "GRAPH1");
    plotLine(panel, graph, {300, 600, 450}, {10, 20, 30}, VAL_CYAN);
    plotLine(panel, graph, {300, 400, 500}, {1, 2, 3}, VAL_GREEN);
    cviqt::sync();
    QCustomPlot* plot = plotOf(panel, graph);
    ASSERT_EQ(plot->plottableCount(), 2);
    auto* curve = qobject_cast<QCPCurve*>(plot->plottable(0));
    ASSERT_NE(curve, nullptr) << "unordered points were sorted by x";
    ASSERT_EQ(curve->dataCount(), 3);
    EXPECT_DOUBLE_EQ(curve->data()->at(1)->key, 600);
    EXPECT_DOUBLE_EQ(curve->data()->at(2)->key, 450);
    EXPECT_NE(qobject_cast<QCPGraph*>(plot->plottable(1)), nullptr);
}

TEST_F(Graphs, BurstOfPlotsCostsOneRepaint) {
    const int panel = show("GraphUI.uir", 2);
    const int graph = find(panel, "GRAPH1");
    QCustomPlot* plot = plotOf(panel, graph);
    cviqt::sync();
    QTest::qWait(100);
    int replots = 0;
    QObject::connect(plot, &QCustomPlot::afterReplot, plot, [&] { ++replots; });
    std::vector<double> x, y;
    int last = 0;
    for (int i = 0; i < 100; ++i) {
        x.push_back(i);
        y.push_back(i * 2);
        DeleteGraphPlot(panel, graph, last, VAL_NO_DRAW);
        last = plotLine(panel, graph, x, y, VAL_GREEN);
    }
    ASSERT_TRUE(waitFor([&] { return replots > 0; }));
    QTest::qWait(150);
    EXPECT_LE(replots, 2);
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->dataCount(), 100);
}

// A device's stream as the receive thread writes it: every line replots the chart and sets a field,
// from a thread of its own. Without a sync, the window comes to show the last line's points and
// value together, and keeps up with the stream while it lasts.
TEST_F(Graphs, AStreamFromAnotherThreadShowsItsLatestPointsAndValue) {
    const int panel = show("GraphUI.uir", 2);
    const int graph = find(panel, "GRAPH1");
    const int minutes = find(panel, "TIME_GRAPH");
    QCustomPlot* plot = plotOf(panel, graph);
    ASSERT_NE(plot, nullptr);
    auto* field = cviqt::controlWidget(panel, minutes);
    ASSERT_NE(field, nullptr);
    constexpr int kLines = 40;
    std::atomic<bool> seen{false};
    std::thread device([&] {
        std::vector<double> x, y;
        int last = 0;
        for (int i = 1; i <= kLines; ++i) {
            x.push_back(i);
            y.push_back(i % 7);
            if (last > 0) {
                DeleteGraphPlot(panel, graph, last, VAL_NO_DRAW);
            }
            last = plotLine(panel, graph, x, y, VAL_GREEN);
            SetCtrlVal(panel, minutes, i);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Half way, the stream goes on once the window has shown some of it.
            for (int wait = 0; i == kLines / 2 && !seen && wait < 2000; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    // While the stream goes on, the chart is drawn, not only at its end.
    const bool drawnMeanwhile =
        waitFor([&] { return plot->graphCount() == 1 && plot->graph(0)->dataCount() > 1; });
    seen = true;
    device.join();
    EXPECT_TRUE(drawnMeanwhile);
    EXPECT_TRUE(waitFor([&] { return plot->graphCount() == 1 && plot->graph(0)->dataCount() == kLines; }));
    EXPECT_TRUE(waitFor([&] {
        return field->findChild<QLineEdit*>() &&
               field->findChild<QLineEdit*>()->text() == QString::number(kLines);
    })) << "the field shows the last value";
    EXPECT_DOUBLE_EQ(plot->graph(0)->data()->at(kLines - 1)->value, kLines % 7);
}

} // namespace
