/*
 * Implements the program's single graph record: start-up wiring, laying a graph panel over a
 * placeholder, a strip chart fed one reply line at a time, and replacing whole x/y traces for the
 * spectrum graph. GraphWorking_INIT_POINTERS runs first and fills the operation table and callback
 * slots. InitAndUI loads the panel, binds its controls and hands the graph to Init, which sizes
 * `plots`, `names` and `series` for the mode. After that, AddPoints appends to `series` and
 * replots each trace, while AddXYArrayDouble swaps one trace's plot. The public functions take
 * `lock` around their record access, and the helpers in the anonymous namespace are called with it
 * already held.
 */
#include "graphworking.h"

#include "ctrlaccess.h"
#include "dateclock.h"
#include "logfile.h"
#include "parsebuf.h"

#include "cvi/utility.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The one instance; other modules reach it through its `operations` table.
struct GraphWork GraphWork;

namespace {

// Spectrum mode always has this many traces, whatever traceCount the caller passes.
constexpr int kSpectrumTraces = 20;
// Points kept per strip-chart trace when the panel has no TIME_GRAPH control or could not be
// loaded.
constexpr int kPlaceholderCapacity = 500;

// InitData copies this table into record->colours, so colour index 0 draws red, 1 white, and so
// on.
constexpr int kColours[GRAPHWORKING_COLOURS] = {VAL_RED,  VAL_WHITE,   VAL_YELLOW, VAL_GREEN,   VAL_BLUE,
                                                VAL_CYAN, VAL_MAGENTA, VAL_DK_RED, VAL_DK_BLUE, VAL_DK_GREEN};

using Guard = std::lock_guard<std::mutex>;

// Wraps any index, negative ones included, into the table: 13 gives colours[3], and -3 gives -3 %
// 10 = -3, then 7.
int colourOf(const struct GraphWork* record, int index) {
    const int k = index % GRAPHWORKING_COLOURS;
    return record->colours[k < 0 ? k + GRAPHWORKING_COLOURS : k];
}

bool graphValid(const struct GraphWork* record) {
    return record->graphPanel > 0 && record->graph > 0;
}

// The trace must lie inside `plots`. Resetting the handle to -1 keeps a later call from deleting a
// handle the graph may since have given to another plot.
void deleteTracePlot(struct GraphWork* record, int trace) {
    int& plot = record->plots[static_cast<std::size_t>(trace)];
    // A handle of -1 would ask the graph to delete every plot.
    if (plot > 0) {
        DeleteGraphPlot(record->graphPanel, record->graph, plot, VAL_NO_DRAW);
    }
    plot = -1;
}

// Does nothing for a trace out of range or one that has no plot yet, so a name stored earlier only
// appears once the trace is plotted.
void setNameLocked(struct GraphWork* record, int trace) {
    if (trace < 0 || trace >= record->traceCount) {
        return;
    }
    const int plot = record->plots[static_cast<std::size_t>(trace)];
    if (plot <= 0) {
        return;
    }
    const std::string& name = record->names[static_cast<std::size_t>(trace)];
    SetPlotAttribute(record->graphPanel, record->graph, plot, ATTR_PLOT_LG_TEXT,
                     name.empty() ? "No_Name" : name.c_str());
    SetPlotAttribute(record->graphPanel, record->graph, plot, ATTR_TRACE_COLOR, colourOf(record, trace));
}

// Returns the graph's plot handle; callers store anything not positive as -1, meaning no plot.
int plotPoints(struct GraphWork* record, const double* x, const double* y, std::size_t n, int colour) {
    return PlotXY(record->graphPanel, record->graph, x, y, n, VAL_DOUBLE, VAL_DOUBLE, VAL_CONNECTED_POINTS,
                  VAL_NO_POINT, VAL_SOLID, 1, colour);
}

// Sets the x axis to mode (and the range for manual scaling) unless it has them already.
void keepXAxis(struct GraphWork* record, int mode, double min, double max) {
    // Reads the current scaling first so the axis is only reset on a change, not on every data
    // line. The exact comparison works because startTime and window stay the same from one point
    // to the next.
    int current = -1;
    double lo = 0, hi = 0;
    GetAxisScalingMode(record->graphPanel, record->graph, VAL_XAXIS, &current, &lo, &hi);
    if (mode == VAL_AUTOSCALE) {
        if (current != VAL_AUTOSCALE) {
            SetAxisScalingMode(record->graphPanel, record->graph, VAL_XAXIS, VAL_AUTOSCALE, 0, 0);
        }
    } else if (current != VAL_MANUAL || lo != min || hi != max) {
        SetAxisScalingMode(record->graphPanel, record->graph, VAL_XAXIS, VAL_MANUAL, min, max);
    }
}

// Zeroing startTime makes the next AddPoints restart the time base and pointCount. The tracked
// plots go first, then handle -1 removes any plot the graph still holds.
void clearLocked(struct GraphWork* record) {
    record->startTime = 0;
    for (int j = 0; j < record->traceCount; ++j) {
        deleteTracePlot(record, j);
    }
    if (graphValid(record)) {
        DeleteGraphPlot(record->graphPanel, record->graph, -1, VAL_NO_DRAW);
        RefreshGraph(record->graphPanel, record->graph);
    }
}

} // namespace

// Runs under the global lock. Freeing `columns` is harmless while it is still null. The two
// callback slots are what InitAndUI installs on the clear and time controls.
void GraphWorking_INIT_POINTERS(void) {
    Guard guard(GraphWork.lock);
    GraphWork.graphPanel = 0;
    GraphWork.graph = 0;
    GraphWork.setUp.store(0);
    GraphWork.running.store(0);
    GraphWork.spectrumMode = 0;
    GraphWork.window = 0;
    GraphWork.parentPanel = 0;
    GraphWork.placeholder = 0;
    GraphWork.startTime = 0;
    GraphWork.traceCount = 0;
    GraphWork.capacity = 0;
    GraphWork.pointCount = 0;
    std::free(GraphWork.columns);
    GraphWork.columns = nullptr;
    GraphWork.plots.clear();
    GraphWork.names.clear();
    GraphWork.series.clear();
    GraphWork.windowOperation = GraphWorking_TimeChange;
    GraphWork.clearOperation = GraphWorking_ClearGraph;
    GraphWork.operations.Init = GraphWorking_Init;
    GraphWork.operations.InitAndUI = GraphWorking_InitAndUI;
    GraphWork.operations.AddPoints = GraphWorking_AddPoints;
    GraphWork.operations.InitName = GraphWorking_InitName;
    GraphWork.operations.SetName = GraphWorking_SetName;
    GraphWork.operations.DeleteGraphes = GraphWorking_DeleteGraphes;
    GraphWork.clock = dateclock::now;
}

// A negative trace count is treated as zero traces.
void GraphWorking_InitData(struct GraphWork* record) {
    const auto traces = static_cast<std::size_t>(record->traceCount > 0 ? record->traceCount : 0);
    record->plots.assign(traces, -1);
    record->names.assign(traces, std::string());
    std::memcpy(record->colours, kColours, sizeof kColours);
}

// The lock is held only while record fields are written, so loading the panel and walking its
// controls run without it.
void GraphWorking_InitAndUI(struct GraphWork* record, int parentPanel, int placeholder, int /*unused1*/,
                            int /*unused2*/, int /*unused3*/, const char* name) {
    if (record == nullptr) {
        return;
    }
    const bool spectrum = ctrlaccess::contains(name, "GRAPH_SPC");
    {
        Guard guard(record->lock);
        record->parentPanel = parentPanel;
        record->placeholder = placeholder;
    }
    const int child =
        spectrum ? LoadPanel(parentPanel, "GraphSpectrum.uir", 1) : LoadPanel(parentPanel, "GraphUI.uir", 2);
    // TIME_GRAPH below overrides this. Its value in minutes gives window = minutes·60 seconds and
    // capacity = minutes·120 points, two per second. For example, 5 minutes gives 300 s and 600
    // points.
    int capacity = kPlaceholderCapacity;
    int graph = 0;
    if (child > 0) {
        for (int control = ctrlaccess::firstControl(child); control > 0;
             control = ctrlaccess::nextControl(child, control)) {
            char ctrlName[ctrlaccess::kNameSize];
            ctrlaccess::constantName(child, control, ctrlName);
            if (std::strcmp(ctrlName, "GRAPH1") == 0) {
                graph = control;
                // The child panel is sized to the placeholder less 4 pixels and moved down 2; its
                // left edge is taken unchanged.
                int height = 0, left = 0, top = 0, width = 0;
                GetCtrlAttribute(parentPanel, placeholder, ATTR_HEIGHT, &height);
                GetCtrlAttribute(parentPanel, placeholder, ATTR_LEFT, &left);
                GetCtrlAttribute(parentPanel, placeholder, ATTR_TOP, &top);
                GetCtrlAttribute(parentPanel, placeholder, ATTR_WIDTH, &width);
                SetPanelAttribute(child, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
                SetPanelAttribute(child, ATTR_HEIGHT, height - 4);
                SetPanelAttribute(child, ATTR_LEFT, left);
                SetPanelAttribute(child, ATTR_TOP, top + 2);
                SetPanelAttribute(child, ATTR_WIDTH, width - 4);
            } else if (ctrlaccess::beginsWith(ctrlName, "GRAPH_ADD_FILE")) {
                InstallCtrlCallback(child, control, GraphWorking_AddFile, record);
            } else if (ctrlaccess::beginsWith(ctrlName, "AUTO_SCAL")) {
                InstallCtrlCallback(child, control, GraphWorking_AutoScal, record);
            } else if (ctrlaccess::beginsWith(ctrlName, "CLEAR_GRAPH")) {
                InstallCtrlCallback(child, control, record->clearOperation, record);
            } else if (ctrlaccess::beginsWith(ctrlName, "RUN_STOP_GRAPH")) {
                InstallCtrlCallback(child, control, GraphWorking_RunGraph, record);
            } else if (ctrlaccess::beginsWith(ctrlName, "TIME_GRAPH")) {
                InstallCtrlCallback(child, control, record->windowOperation, record);
                const int minutes = ctrlaccess::intValue(child, control);
                const int v = minutes > 0 ? minutes : 0;
                Guard guard(record->lock);
                record->window = v * 60;
                capacity = v * 120;
            }
        }
        DisplayPanel(child);
    }
    // Called even when the panel failed to load. The graph is then 0, graphValid stays false, and
    // nothing is drawn, yet setUp becomes 1.
    GraphWorking_Init(record, child > 0 ? child : 0, graph, -1, capacity, capacity, name);
}

void GraphWorking_Init(struct GraphWork* record, int graphPanel, int graph, int /*traceCount*/, int capacity,
                       int /*capacity2*/, const char* name) {
    if (record == nullptr) {
        return;
    }
    // pointCount and startTime restart, and any earlier column list is freed before a new one
    // replaces it.
    Guard guard(record->lock);
    record->graphPanel = graphPanel;
    record->graph = graph;
    record->capacity = capacity > 0 ? capacity : 0;
    record->pointCount = 0;
    record->startTime = 0;
    record->setUp.store(1);
    std::free(record->columns);
    record->columns = nullptr;
    // Spectrum graph: one free cursor, the legend hidden, and zoom and pan allowed.
    if (ctrlaccess::contains(name, "GRAPH_SPC")) {
        record->traceCount = kSpectrumTraces;
        record->spectrumMode = 1;
        GraphWorking_InitData(record);
        SetCtrlAttribute(graphPanel, graph, ATTR_NUM_CURSORS, 1);
        SetCtrlAttribute(graphPanel, graph, ATTR_LEGEND_NUM_VISIBLE_ITEMS, 0);
        SetCtrlAttribute(graphPanel, graph, ATTR_ENABLE_ZOOM_AND_PAN, 1);
        SetCursorAttribute(graphPanel, graph, 1, ATTR_CURSOR_MODE, 0);
    } else {
        record->spectrumMode = 0;
        // The record takes ownership of the parsed entries as its column list. With no entries,
        // the chart has zero traces.
        ParseBuf parsed{};
        HelpParseBuf(&parsed, name);
        record->columns = parsed.entries;
        record->traceCount = parsed.entries != nullptr ? parsed.count : 0;
        GraphWorking_InitData(record);
        SetCtrlAttribute(graphPanel, graph, ATTR_LEGEND_NUM_VISIBLE_ITEMS, record->traceCount);
    }
    // Slot 0 holds the times and slot 1 + j holds trace j. AddPoints writes index pointCount,
    // which can reach capacity, so each vector needs at least capacity + 1 entries. For example,
    // capacity 600 gives vectors of 604.
    record->series.assign(static_cast<std::size_t>(record->traceCount) + 1,
                          std::vector<double>(static_cast<std::size_t>(record->capacity) + 4, 0.0));
}

void GraphWorking_AddPoints(struct GraphWork* record, const char* line, int length) {
    // `running` is atomic and tested before the lock; setUp is tested again under it.
    if (record == nullptr || line == nullptr || length < 1 || line[0] != 'D' || record->running.load() != 1) {
        return;
    }
    Guard guard(record->lock);
    if (record->setUp.load() != 1 || record->spectrumMode != 0 || !graphValid(record) ||
        record->series.empty()) {
        return;
    }
    const double now = record->clock();
    // The first point sets the x offset so the axis reads time relative to that point.
    if (record->startTime == 0) {
        record->startTime = now;
        SetCtrlAttribute(record->graphPanel, record->graph, ATTR_XFORMAT, VAL_RELATIVE_TIME_FORMAT);
        SetCtrlAttribute(record->graphPanel, record->graph, ATTR_XAXIS_OFFSET, -record->startTime);
        record->pointCount = 0;
    }
    // n is the slot the new point goes into. At n == capacity it is the last slot, and the shifts
    // below free it again.
    const int n = record->pointCount;
    const double window = record->window > 0 ? record->window : 0;
    std::vector<double>& times = record->series[0];
    times[static_cast<std::size_t>(n)] = now;

    // The plot begins with the newest point outside the window, so the line reaches the left edge.
    int first = 0;
    // Example with window 300: times[0] = 1000 and now = 1400. The first i with times[i] ≥ 1100 is
    // found, and first = i − 1. The loop always stops, at the latest at i = n, because times[n] =
    // now.
    if (now - times[0] > window) {
        for (int i = 1; i <= n; ++i) {
            if (now - times[static_cast<std::size_t>(i)] <= window) {
                first = i - 1;
                break;
            }
        }
    }
    // The fixed window stays while the plot's start is inside it and there is room. With capacity
    // 600 that lasts until n reaches 597; after that the axis autoscales.
    if (now - times[static_cast<std::size_t>(first)] < window && n < record->capacity - 3) {
        keepXAxis(record, VAL_MANUAL, record->startTime, record->startTime + window);
    } else {
        keepXAxis(record, VAL_AUTOSCALE, 0, 0);
    }

    for (int j = 0; j < record->traceCount; ++j) {
        const int column = record->columns[j];
        // A trace with a negative column is skipped, and its old plot stays on the graph.
        if (column < 0) {
            continue;
        }
        deleteTracePlot(record, j);
        long long start = 0, size = 0;
        // Locates field `column` in the line; the field is copied so `line` itself is never
        // changed.
        logfile::replyField(length, column, &start, &size);
        const std::string field(line + start, static_cast<std::size_t>(size));
        std::vector<double>& values = record->series[static_cast<std::size_t>(j) + 1];
        // Read as a decimal and cut to 32 unsigned bits; text that is not a number gives 0.
        values[static_cast<std::size_t>(n)] =
            static_cast<std::uint32_t>(std::strtoul(field.c_str(), nullptr, 10));
        const int points = n - first + 1;
        const int plot = plotPoints(record, times.data() + first, values.data() + first,
                                    static_cast<std::size_t>(points), colourOf(record, j));
        record->plots[static_cast<std::size_t>(j)] = plot > 0 ? plot : -1;
        setNameLocked(record, j);
        // Once full, each trace's values shift down one place after plotting, dropping the oldest.
        // The times shift only after the loop, because every trace is plotted against them.
        if (n == record->capacity) {
            std::memmove(values.data(), values.data() + 1, static_cast<std::size_t>(n) * sizeof(double));
        }
    }
    if (n == record->capacity) {
        std::memmove(times.data(), times.data() + 1, static_cast<std::size_t>(n) * sizeof(double));
    } else {
        record->pointCount = n + 1;
    }
}

// Only the first trace plotting this field gets the name. In spectrum mode there is no column
// list, so nothing is named.
void GraphWorking_InitName(struct GraphWork* record, const char* label, int field) {
    if (record == nullptr) {
        return;
    }
    Guard guard(record->lock);
    if (record->columns == nullptr) {
        return;
    }
    for (int trace = 0; trace < record->traceCount; ++trace) {
        if (record->columns[trace] == field) {
            record->names[static_cast<std::size_t>(trace)] = label != nullptr ? label : "";
            return;
        }
    }
}

void GraphWorking_SetName(struct GraphWork* record, int trace) {
    if (record == nullptr) {
        return;
    }
    Guard guard(record->lock);
    setNameLocked(record, trace);
}

// Plot handles that match, or all of them for -1, are cleared so deleteTracePlot never deletes
// them a second time.
void GraphWorking_DeleteGraphes(struct GraphWork* record, int plot) {
    if (record == nullptr) {
        return;
    }
    Guard guard(record->lock);
    if (record->graph <= 0) {
        return;
    }
    DeleteGraphPlot(record->graphPanel, record->graph, plot, VAL_IMMEDIATE_DRAW);
    for (int& p : record->plots) {
        if (plot == -1 || p == plot) {
            p = -1;
        }
    }
}

int GraphWorking_AddXYArrayDouble(struct GraphWork* record, const double* x, const double* y, int n, int t,
                                  int k, int lowerLimit, int upperLimit) {
    if (record == nullptr) {
        return -1;
    }
    Guard guard(record->lock);
    if (record->traceCount <= 0 || record->plots.empty()) {
        return -1;
    }
    // The trace wraps by the trace count: t = 22 with 20 traces gives 2, and t = −1 gives 19.
    int trace = t % record->traceCount;
    if (trace < 0) {
        trace += record->traceCount;
    }
    if (k < 0) {
        k = trace % GRAPHWORKING_COLOURS;
    }
    // The old plot is deleted before the inputs are checked, so a rejected call leaves the trace
    // empty.
    deleteTracePlot(record, trace);
    if (n > 0 && (x == nullptr || y == nullptr)) {
        return -1;
    }
    int begin = 0;
    int end = n > 0 ? n : 0;
    // Trimming assumes x is ascending. For example, x = 400…900 with limits 500 and 800 keeps only
    // the points from 500 to 800.
    if (lowerLimit > 0) {
        while (begin < end && x[begin] < lowerLimit) {
            ++begin;
        }
    }
    if (upperLimit > 0 && upperLimit > lowerLimit) {
        while (end > begin && x[end - 1] > upperLimit) {
            --end;
        }
    }
    // With nothing left after trimming, plotPoints is still called with zero points, and its
    // result decides the return.
    const int plot = plotPoints(record, begin < end ? x + begin : x, begin < end ? y + begin : y,
                                static_cast<std::size_t>(end - begin), colourOf(record, k));
    record->plots[static_cast<std::size_t>(trace)] = plot > 0 ? plot : -1;
    return plot > 0 ? plot : -1;
}

void GraphWorking_ClearGraphFunc(struct GraphWork* record) {
    if (record == nullptr) {
        return;
    }
    Guard guard(record->lock);
    clearLocked(record);
}

int GraphWorking_ReadCSVFileD(struct GraphWork* record) {
    if (record == nullptr) {
        return 1;
    }
    // The lock is released before plotting because AddXYArrayDouble takes it itself, and
    // std::mutex cannot be taken twice by one thread.
    int traces = 0;
    {
        Guard guard(record->lock);
        traces = record->traceCount;
    }
    for (int i = 0; i < LogWork.chosenCount && i < traces; ++i) {
        double* x = nullptr;
        double* y = nullptr;
        int count = 0;
        // A negative read result skips the file; its trace keeps whatever it showed before.
        if (LogFile_ReadBufToDouble(&LogWork, LogWork.chosenFiles[i], &x, &y, &count, 0, 0) < 0) {
            continue;
        }
        GraphWorking_AddXYArrayDouble(record, x, y, count, i, i, 0, 0);
        std::free(x);
        std::free(y);
    }
    return 1;
}

int CVICALLBACK GraphWorking_AddFile(int /*panel*/, int /*control*/, int event, void* callbackData,
                                     int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT && callbackData != nullptr) {
        // ReadCSVFileD then plots whatever LogWork's chosen list holds after this call.
        LogFile_OpenMUltipleFiles(&LogWork);
        GraphWorking_ReadCSVFileD(static_cast<struct GraphWork*>(callbackData));
    }
    return 0;
}

int CVICALLBACK GraphWorking_AutoScal(int panel, int control, int event, void* callbackData,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT || callbackData == nullptr) {
        return 0;
    }
    auto* record = static_cast<struct GraphWork*>(callbackData);
    const int automatic = ctrlaccess::intValue(panel, control);
    Guard guard(record->lock);
    if (!graphValid(record)) {
        return 0;
    }
    int mode = 0;
    double min = 0, max = 0;
    // In manual mode a positive minimum is lowered to 0 so the y axis keeps zero in view. The x
    // axis follows only on the spectrum graph.
    GetAxisScalingMode(record->graphPanel, record->graph, VAL_LEFT_YAXIS, &mode, &min, &max);
    if (min > 0) {
        min = 0;
    }
    SetAxisScalingMode(record->graphPanel, record->graph, VAL_LEFT_YAXIS,
                       automatic == 1 ? VAL_AUTOSCALE : VAL_MANUAL, min, max);
    if (record->spectrumMode == 1) {
        GetAxisScalingMode(record->graphPanel, record->graph, VAL_XAXIS, &mode, &min, &max);
        SetAxisScalingMode(record->graphPanel, record->graph, VAL_XAXIS,
                           automatic == 1 ? VAL_AUTOSCALE : VAL_MANUAL, min, max);
    }
    return 0;
}

int CVICALLBACK GraphWorking_ClearGraph(int /*panel*/, int /*control*/, int event, void* callbackData,
                                        int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT && callbackData != nullptr) {
        GraphWorking_ClearGraphFunc(static_cast<struct GraphWork*>(callbackData));
    }
    return 0;
}

int CVICALLBACK GraphWorking_RunGraph(int /*panel*/, int /*control*/, int event, void* callbackData,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT && callbackData != nullptr) {
        // Toggles 0 and 1 without the lock; AddPoints reads the flag before locking.
        static_cast<struct GraphWork*>(callbackData)->running.fetch_xor(1);
    }
    return 0;
}

int CVICALLBACK GraphWorking_TimeChange(int panel, int control, int event, void* callbackData,
                                        int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT || callbackData == nullptr) {
        return 0;
    }
    auto* record = static_cast<struct GraphWork*>(callbackData);
    const int minutes = ctrlaccess::intValue(panel, control);
    const int v = minutes > 0 ? minutes : 0;
    Guard guard(record->lock);
    record->window = v * 60;
    // Capacity only ever grows: a shorter window keeps the larger arrays. For example, 10 minutes
    // with capacity 600 raises it to 1200 and the vectors to 1204.
    if (v * 120 > record->capacity) {
        record->capacity = v * 120;
        // resize keeps the stored points: the receive thread cannot be writing, it waits for the lock.
        for (std::vector<double>& points : record->series) {
            points.resize(static_cast<std::size_t>(record->capacity) + 4, 0.0);
        }
    }
    return 0;
}
