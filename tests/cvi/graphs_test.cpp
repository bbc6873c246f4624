// Graphs: plots keep their own points; deletion; axis scaling; graph, cursor and plot attributes.
#include "uitest.h"

#include "cvi/frontend.h"

#include <vector>

namespace {

// Each test uses GRAPH1 on panel 2 of TwoPanels.uir.
class Graphs : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        panel = LoadPanel(0, "TwoPanels.uir", 2);
        ASSERT_GT(panel, 0);
        graph = ctrl(panel, "GRAPH1");
    }
    // Takes a fresh copy of the plot list from the snapshot on every call, so it must be called
    // again after each change.
    std::vector<cvi::PlotState> plots() { return cvi::controlSnapshot(panel, graph)->graph.plots; }
    int panel = 0, graph = 0;
};

} // namespace

// Overwriting x and freeing y's storage after PlotXY leaves the stored points unchanged, which
// shows the graph keeps copies.
TEST_F(Graphs, PlotXYKeepsItsOwnCopyOfThePoints) {
    std::vector<double> x{1, 2, 3}, y{10, 20, 30};
    int plot = PlotXY(panel, graph, x.data(), y.data(), x.size(), VAL_DOUBLE, VAL_DOUBLE,
                      VAL_CONNECTED_POINTS, VAL_NO_POINT, VAL_SOLID, 1, VAL_RED);
    ASSERT_GT(plot, 0);
    x.assign(3, -1);
    y.clear();
    y.shrink_to_fit();
    auto p = plots();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].points->x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p[0].points->y, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(p[0].plotStyle, VAL_CONNECTED_POINTS);
    EXPECT_EQ(p[0].pointStyle, VAL_NO_POINT);

    // Other element types are read as such.
    float fx[2] = {1.5f, 2.5f};
    unsigned uy[2] = {4000000000u, 7};
    int second = PlotXY(panel, graph, fx, uy, 2, VAL_FLOAT, VAL_UNSIGNED_INTEGER, VAL_THIN_LINE, VAL_NO_POINT,
                        VAL_SOLID, 1, VAL_WHITE);
    ASSERT_GT(second, plot);
    // The unsigned value is read as unsigned, so 4000000000 comes back exactly, not as a negative
    // int.
    EXPECT_EQ(plots()[1].points->y[0], 4000000000.0);
    // The cuts of a spectrum may leave nothing: an empty plot is still a plot.
    EXPECT_GT(PlotXY(panel, graph, nullptr, nullptr, 0, VAL_DOUBLE, VAL_DOUBLE, 5, 18, 0, 1, 0), 0);

    // A deleted handle is invalid for a second delete; the float plot and the empty plot remain,
    // and -1 deletes them all.
    EXPECT_EQ(DeleteGraphPlot(panel, graph, plot, VAL_NO_DRAW), 0);
    EXPECT_EQ(DeleteGraphPlot(panel, graph, plot, VAL_NO_DRAW), UIEPlotInvalid);
    EXPECT_EQ(plots().size(), 2u);
    EXPECT_EQ(DeleteGraphPlot(panel, graph, -1, VAL_IMMEDIATE_DRAW), 0);
    EXPECT_TRUE(plots().empty());
    EXPECT_EQ(RefreshGraph(panel, graph), 0);
    // TIME_GRAPH does not take XY plots, so PlotXY fails there with UIEPlotInvalid.
    EXPECT_EQ(PlotXY(panel, ctrl(panel, "TIME_GRAPH"), fx, fx, 2, VAL_FLOAT, VAL_FLOAT, 0, 0, 0, 1, 0),
              UIEPlotInvalid);
}

// The x axis loads in manual mode with the range 300 to 700 from the panel file.
TEST_F(Graphs, AxesScaleManuallyOrToThePlottedData) {
    int mode = -1;
    double lo = 0, hi = 0;
    GetAxisScalingMode(panel, graph, VAL_XAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(lo, 300);
    EXPECT_EQ(hi, 700);

    double x[3] = {0, 1, 2}, y[3] = {5, 80, 40};
    PlotXY(panel, graph, x, y, 3, VAL_DOUBLE, VAL_DOUBLE, 5, 18, 0, 1, VAL_RED);
    // Autoscale takes the y range from the data: 5 to 80 for the points 5, 80 and 40.
    SetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, VAL_AUTOSCALE, 0, 0);
    GetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 80);
    // Turning autoscale off at the shown range with its lower end lowered to 0.
    SetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, VAL_MANUAL, lo > 0 ? 0 : lo, hi);
    GetAxisScalingMode(panel, graph, VAL_LEFT_YAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 80);
    // A range whose two ends are equal is rejected, and so is 7, which names no axis.
    EXPECT_EQ(SetAxisScalingMode(panel, graph, VAL_XAXIS, VAL_MANUAL, 5, 5), UIEValueInvalid);
    EXPECT_EQ(SetAxisScalingMode(panel, graph, 7, VAL_MANUAL, 0, 1), UIEValueInvalid);
}

// Cursor 1 cannot be set while the graph has no cursors; after ATTR_NUM_CURSORS is set to 1 it
// can, and it is stored as cursors.at(0).
TEST_F(Graphs, GraphCursorAndPlotAttributesAreKeptForTheFrontEnd) {
    EXPECT_EQ(SetCtrlAttribute(panel, graph, ATTR_XFORMAT, VAL_RELATIVE_TIME_FORMAT), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, graph, ATTR_XAXIS_OFFSET, -1234.5), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, graph, ATTR_LEGEND_NUM_VISIBLE_ITEMS, 2), 0);
    EXPECT_EQ(SetCursorAttribute(panel, graph, 1, ATTR_CURSOR_MODE, VAL_FREE_FORM), UIEIndexOutOfRange);
    EXPECT_EQ(SetCtrlAttribute(panel, graph, ATTR_NUM_CURSORS, 1), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, graph, ATTR_ENABLE_ZOOM_AND_PAN, 1), 0);
    EXPECT_EQ(SetCursorAttribute(panel, graph, 1, ATTR_CURSOR_MODE, VAL_SNAP_TO_POINT), 0);
    double x[1] = {1}, y[1] = {2};
    int plot = PlotXY(panel, graph, x, y, 1, VAL_DOUBLE, VAL_DOUBLE, 5, 18, 0, 1, VAL_RED);
    EXPECT_EQ(SetPlotAttribute(panel, graph, plot, ATTR_PLOT_LG_TEXT, "Light Sensor"), 0);
    EXPECT_EQ(SetPlotAttribute(panel, graph, plot, ATTR_TRACE_COLOR, VAL_WHITE), 0);
    // plot + 1 names no plot on this graph.
    EXPECT_EQ(SetPlotAttribute(panel, graph, plot + 1, ATTR_TRACE_COLOR, VAL_WHITE), UIEPlotInvalid);

    auto g = cvi::controlSnapshot(panel, graph)->graph;
    EXPECT_EQ(g.xFormat, VAL_RELATIVE_TIME_FORMAT);
    EXPECT_EQ(g.xAxisOffset, -1234.5);
    EXPECT_EQ(g.legendVisibleItems, 2);
    EXPECT_EQ(g.numCursors, 1);
    EXPECT_EQ(g.cursors.at(0).mode, VAL_SNAP_TO_POINT);
    EXPECT_EQ(g.plots.at(0).legendText, "Light Sensor");
    EXPECT_EQ(g.plots.at(0).color, VAL_WHITE);
    double offset = 0;
    char legend[32] = {};
    GetCtrlAttribute(panel, graph, ATTR_XAXIS_OFFSET, &offset);
    GetPlotAttribute(panel, graph, plot, ATTR_PLOT_LG_TEXT, legend);
    EXPECT_EQ(offset, -1234.5);
    EXPECT_STREQ(legend, "Light Sensor");
    // TIME_GRAPH does not accept ATTR_XFORMAT, unlike GRAPH1.
    EXPECT_EQ(SetCtrlAttribute(panel, ctrl(panel, "TIME_GRAPH"), ATTR_XFORMAT, 0), UIEAttributeInvalid);
}
