#pragma once
// The one graph of the program (`GraphWork`): a strip chart of reply fields against time, or the
// spectrum graph with up to 20 traces of x/y arrays. Decoding sets it up from the first control
// whose name contains "GRAPH"; once set up it stays for the rest of the run.
//
// Strip chart: every data line ("D...") adds one point per trace while the chart runs. At most
// `capacity` points are kept per trace (the oldest is dropped); the plot starts with the newest
// point outside the time window. The x axis shows the fixed window from the first point while the
// points fit in it, and scales automatically afterwards.
//
// Threads: set-up, legend names, the control callbacks and the port panel's delete run on the
// user-interface thread; points are added by the receive thread; the spectrum thread clears the
// graph and plots arrays. `lock` keeps all of these from overlapping (the window change enlarges
// the arrays the receive thread writes). setUp and running are atomic because decoding and the
// shutdown test and set them without the lock. No popup or other wait for the user runs under
// the lock.

#include "cvi/userint.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct GraphWork;

// The operations other modules reach the graph through, in this order.
struct GraphWorkOperations {
    void (*Init)(struct GraphWork* record, int graphPanel, int graph, int traceCount, int capacity,
                 int capacity2, const char* name);
    void (*InitAndUI)(struct GraphWork* record, int parentPanel, int placeholder, int unused1, int unused2,
                      int unused3, const char* name);
    void (*AddPoints)(struct GraphWork* record, const char* line, int length);
    void (*InitName)(struct GraphWork* record, const char* label, int field);
    void (*SetName)(struct GraphWork* record, int trace);
    void (*DeleteGraphes)(struct GraphWork* record, int plot);
};

constexpr int GRAPHWORKING_COLOURS = 10;

struct GraphWork {
    int graphPanel;                    // panel that holds the graph control
    int graph;                         // the graph control
    std::atomic<int> setUp;            // 1 once a graph has been set up; never cleared
    std::atomic<int> running;          // strip chart: 1 while reply lines are plotted
    int spectrumMode;                  // 1 spectrum graph, 0 strip chart
    int window;                        // strip chart: time window in seconds, 0 until set
    int parentPanel;                   // the decoded panel that holds the placeholder
    int placeholder;                   // control over which the graph panel is laid
    double startTime;                  // strip chart: clock seconds of the first point, 0 = none yet
    int traceCount;                    // number of traces
    int capacity;                      // strip chart: points kept per trace
    int pointCount;                    // strip chart: points stored, at most capacity
    std::vector<int> plots;            // current plot of each trace, -1 = none
    int* columns;                      // strip chart: reply field of each trace (ParseBuf entries, owned)
    std::vector<std::string> names;    // legend name of each trace, empty at first
    CtrlCallbackPtr windowOperation;   // GraphWorking_TimeChange
    CtrlCallbackPtr clearOperation;    // GraphWorking_ClearGraph
    int colours[GRAPHWORKING_COLOURS]; // colour index k draws in colours[k % 10]
    std::vector<std::vector<double>> series; // strip chart: [0] the times, [1 + j] trace j's values;
                                             // capacity + 4 points each
    GraphWorkOperations operations;
    double (*clock)(void); // the date-and-time clock the points are stamped with (tests replace it)
    std::mutex lock;       // protects every field above but setUp and running
};

extern struct GraphWork GraphWork;

// Clears the record (not set up, not running, strip mode, no series, no parent) and fills the
// operations and the two callback slots. Called once at program start.
void GraphWorking_INIT_POINTERS(void);

// Lays the graph panel over placeholder of parentPanel ("GRAPH_SPC" in name: panel 1 of
// "GraphSpectrum.uir", otherwise panel 2 of "GraphUI.uir"), binds its controls and sets the graph
// up. The three ints are not read (decoding passes -1, 50, 50). A panel that cannot be loaded
// still counts as set up; nothing is plotted then.
void GraphWorking_InitAndUI(struct GraphWork* record, int parentPanel, int placeholder, int unused1,
                            int unused2, int unused3, const char* name);
// Sets the graph up on graph of graphPanel in the mode name selects: "GRAPH_SPC" the spectrum
// graph with 20 traces, otherwise a strip chart with one trace per number after the first "_"
// field of name. traceCount is replaced; capacity2 is not read.
void GraphWorking_Init(struct GraphWork* record, int graphPanel, int graph, int traceCount, int capacity,
                       int capacity2, const char* name);
// Adds one point per trace to a running strip chart for a line beginning with "D" and replots
// every trace. line is not changed.
void GraphWorking_AddPoints(struct GraphWork* record, const char* line, int length);
// Gives the first trace that plots reply field `field` a copy of label as its legend name.
void GraphWorking_InitName(struct GraphWork* record, const char* label, int field);
// Applies the trace's legend name ("No_Name" when it has none) and colour to its current plot.
void GraphWorking_SetName(struct GraphWork* record, int trace);
// Deletes plot (every plot for -1) with an immediate redraw; the stored points and the time base
// stay, so the next data line draws the kept history again.
void GraphWorking_DeleteGraphes(struct GraphWork* record, int plot);
// Plots n points as trace t modulo the trace count, replacing that trace's plot, in colour index
// k (k < 0: the trace modulo 10). lowerLimit > 0 drops the leading points below it; upperLimit > 0
// and above lowerLimit drops the trailing points above it (x ascending). Returns the new plot,
// -1 when no graph is set up or nothing could be plotted.
int GraphWorking_AddXYArrayDouble(struct GraphWork* record, const double* x, const double* y, int n, int t,
                                  int k, int lowerLimit, int upperLimit);
// Deletes every plot and restarts the strip chart's time base.
void GraphWorking_ClearGraphFunc(struct GraphWork* record);
// Plots each chosen spectrum file (LogWork's list) i as trace i in colour index i, for i below the
// trace count; a file that cannot be read is skipped. Returns 1.
int GraphWorking_ReadCSVFileD(struct GraphWork* record);

// Control callbacks of the graph panel (callback data: the record; commit only; return 0).
int CVICALLBACK GraphWorking_AddFile(int panel, int control, int event, void* callbackData, int eventData1,
                                     int eventData2);
int CVICALLBACK GraphWorking_AutoScal(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
int CVICALLBACK GraphWorking_ClearGraph(int panel, int control, int event, void* callbackData, int eventData1,
                                        int eventData2);
int CVICALLBACK GraphWorking_RunGraph(int panel, int control, int event, void* callbackData, int eventData1,
                                      int eventData2);
int CVICALLBACK GraphWorking_TimeChange(int panel, int control, int event, void* callbackData, int eventData1,
                                        int eventData2);

// Creates the plots (all -1) and names (all empty) for the current trace count and fills the
// colour table. Called with the lock held.
void GraphWorking_InitData(struct GraphWork* record);
