#include "graphworking.h"

#include "parsebuf.h"

#include <cstdlib>
#include <cstring>

struct GraphWork GraphWork;

namespace {

constexpr int kSpectrumTraces = 20;
constexpr int kPlaceholderCapacity = 500;

void resetTraces(struct GraphWork* record, int traces) {
    record->traceCount = traces;
    record->plots.assign(static_cast<std::size_t>(traces), -1);
    record->names.assign(static_cast<std::size_t>(traces), std::string());
}

} // namespace

void GraphWorking_INIT_POINTERS(void) {
    std::lock_guard<std::mutex> guard(GraphWork.lock);
    GraphWork.graphPanel = 0;
    GraphWork.graph = 0;
    GraphWork.setUp.store(0);
    GraphWork.running.store(0);
    GraphWork.spectrumMode = 0;
    GraphWork.window = 0;
    GraphWork.parentPanel = 0;
    GraphWork.placeholder = 0;
    GraphWork.startTime = 0;
    GraphWork.capacity = 0;
    GraphWork.pointCount = 0;
    std::free(GraphWork.columns);
    GraphWork.columns = nullptr;
    resetTraces(&GraphWork, 0);
}

// Loading the graph panel over the placeholder and binding its controls is not built yet: the graph
// is set up on the placeholder's record alone, without a graph control.
void GraphWorking_InitAndUI(struct GraphWork* record, int parentPanel, int placeholder, int /*unused1*/,
                            int /*unused2*/, int /*unused3*/, const char* name) {
    if (record == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(record->lock);
        record->parentPanel = parentPanel;
        record->placeholder = placeholder;
    }
    GraphWorking_Init(record, 0, 0, -1, kPlaceholderCapacity, kPlaceholderCapacity, name);
}

// The plots, the series and the platform's graph settings come with the plotting operations, which
// are not built yet; this keeps what decoding and the legend names rely on.
void GraphWorking_Init(struct GraphWork* record, int graphPanel, int graph, int /*traceCount*/, int capacity,
                       int /*capacity2*/, const char* name) {
    if (record == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(record->lock);
    record->graphPanel = graphPanel;
    record->graph = graph;
    record->capacity = capacity;
    record->pointCount = 0;
    record->startTime = 0;
    record->setUp.store(1);
    std::free(record->columns);
    record->columns = nullptr;
    if (name != nullptr && std::strstr(name, "GRAPH_SPC") != nullptr) {
        record->spectrumMode = 1;
        resetTraces(record, kSpectrumTraces);
        return;
    }
    record->spectrumMode = 0;
    ParseBuf parsed{};
    HelpParseBuf(&parsed, name);
    record->columns = parsed.entries;
    resetTraces(record, parsed.entries != nullptr ? parsed.count : 0);
}

void GraphWorking_InitName(struct GraphWork* record, const char* label, int field) {
    if (record == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(record->lock);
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

// Plotting strip-chart points is not built yet: reply lines leave the graph as it is.
void GraphWorking_AddPoints(struct GraphWork* /*record*/, const char* /*line*/, int /*length*/) {}
