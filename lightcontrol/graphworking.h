#pragma once
// The one graph of the program (`GraphWork`): a strip chart of reply fields against time, or the
// spectrum graph. Decoding sets it up from the first control whose name contains "GRAPH"; once set
// up it stays for the rest of the run.
//
// Threads: set-up and legend names run on the user-interface thread during decoding; points are
// added by the receive thread and array plots by the spectrum thread. lock keeps these from
// overlapping. setUp and running are atomic because other threads test them without the lock.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct GraphWork {
    int graphPanel;                 // panel that holds the graph control
    int graph;                      // the graph control
    std::atomic<int> setUp;         // 1 once a graph has been set up; never cleared
    std::atomic<int> running;       // strip chart: 1 while reply lines are plotted
    int spectrumMode;               // 1 spectrum graph, 0 strip chart
    int window;                     // strip chart: time window in seconds
    int parentPanel;                // the decoded panel that holds the placeholder
    int placeholder;                // control over which the graph panel is laid
    double startTime;               // strip chart: clock seconds of the first point, 0 = none yet
    int traceCount;                 // number of traces
    int capacity;                   // strip chart: points kept per trace
    int pointCount;                 // strip chart: points stored
    std::vector<int> plots;         // current plot of each trace, -1 = none
    int* columns;                   // strip chart: reply field of each trace (ParseBuf entries, owned)
    std::vector<std::string> names; // legend name of each trace, empty at first
    std::mutex lock;                // protects everything above but setUp and running
};

extern struct GraphWork GraphWork;

// Clears the record: not set up, not running, strip mode, no traces. Called once at program start.
void GraphWorking_INIT_POINTERS(void);

// Lays the graph panel over placeholder of parentPanel and sets the graph up (the three ints are
// not read; decoding passes -1, 50, 50).
void GraphWorking_InitAndUI(struct GraphWork* record, int parentPanel, int placeholder, int unused1,
                            int unused2, int unused3, const char* name);
// Sets the graph up on graph of graphPanel in the mode name selects: "GRAPH_SPC" the spectrum
// graph with 20 traces, otherwise a strip chart with one trace per number after the first "_"
// field of name. traceCount is replaced; capacity2 is not read.
void GraphWorking_Init(struct GraphWork* record, int graphPanel, int graph, int traceCount, int capacity,
                       int capacity2, const char* name);
// Adds one point per trace for a reply line that begins with "D" while the strip chart runs
// (receive thread).
void GraphWorking_AddPoints(struct GraphWork* record, const char* line, int length);
// Gives the first trace that plots reply field `field` a copy of label as its legend name.
void GraphWorking_InitName(struct GraphWork* record, const char* label, int field);
