// Graphs: plots with their own copies of the points, plot and cursor attributes, axis scaling.
#include "model.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace cvi::detail {

namespace {

bool readArray(const void* data, int dataType, std::size_t n, std::vector<double>& out) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (dataType) {
        case VAL_INTEGER:
            out[i] = static_cast<const int*>(data)[i];
            break;
        case VAL_UNSIGNED_INTEGER:
            out[i] = static_cast<const unsigned*>(data)[i];
            break;
        case VAL_UNSIGNED_SHORT_INTEGER:
            out[i] = static_cast<const unsigned short*>(data)[i];
            break;
        case VAL_FLOAT:
            out[i] = static_cast<const float*>(data)[i];
            break;
        case VAL_DOUBLE:
            out[i] = static_cast<const double*>(data)[i];
            break;
        default:
            return false;
        }
    }
    return true;
}

void recordGraph(Transaction& t, int panel, int control, int attribute, Value v) {
    ModelChange ch = change(ChangeKind::GraphAttribute, panel, control);
    ch.attribute = attribute;
    ch.value = std::move(v);
    t.record(std::move(ch));
}

} // namespace

int setGraphAttribute(Transaction& t, int panel, Control& c, int attribute, va_list& ap) {
    GraphState& g = c.s.graph;
    if (attribute == ATTR_XAXIS_OFFSET) {
        g.xAxisOffset = va_arg(ap, double);
        recordGraph(t, panel, c.s.id, attribute, g.xAxisOffset);
        return 0;
    }
    int v = va_arg(ap, int);
    switch (attribute) {
    case ATTR_XFORMAT:
        g.xFormat = v;
        break;
    case ATTR_ENABLE_ZOOM_AND_PAN:
        g.enableZoomAndPan = v ? 1 : 0;
        v = g.enableZoomAndPan;
        break;
    case ATTR_LEGEND_NUM_VISIBLE_ITEMS:
        if (v < 0) {
            return UIEValueInvalid;
        }
        g.legendVisibleItems = v;
        break;
    case ATTR_NUM_CURSORS:
        if (v < 0 || v > 10) {
            return UIEValueInvalid;
        }
        g.numCursors = v;
        g.cursors.resize(v);
        break;
    default:
        return UIEAttributeInvalid;
    }
    recordGraph(t, panel, c.s.id, attribute, static_cast<double>(v));
    return 0;
}

int getGraphAttribute(const ControlState& c, int attribute, void* value) {
    const GraphState& g = c.graph;
    int* out = static_cast<int*>(value);
    switch (attribute) {
    case ATTR_XAXIS_OFFSET:
        *static_cast<double*>(value) = g.xAxisOffset;
        return 0;
    case ATTR_XFORMAT:
        *out = g.xFormat;
        return 0;
    case ATTR_ENABLE_ZOOM_AND_PAN:
        *out = g.enableZoomAndPan;
        return 0;
    case ATTR_LEGEND_NUM_VISIBLE_ITEMS:
        *out = g.legendVisibleItems;
        return 0;
    case ATTR_NUM_CURSORS:
        *out = g.numCursors;
        return 0;
    default:
        return UIEAttributeInvalid;
    }
}

namespace {

Control* graph(Transaction& t, int panel, int control, int& error) {
    Control* c = t.control(panel, control, error);
    if (c && c->s.style != CTRL_GRAPH) {
        error = UIEPlotInvalid;
        return nullptr;
    }
    return c;
}

PlotState* plot(Control& c, int handle) {
    for (auto& p : c.s.graph.plots) {
        if (p.handle == handle) {
            return &p;
        }
    }
    return nullptr;
}

AxisState effective(const GraphState& g, int axis) {
    AxisState a = g.axes[axis];
    if (a.mode != VAL_AUTOSCALE || axis == VAL_RIGHT_YAXIS) {
        return a;
    }
    bool any = false;
    double lo = 0, hi = 0;
    for (auto& p : g.plots) {
        const auto& values = axis == VAL_XAXIS ? p.points->x : p.points->y;
        for (double v : values) {
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    }
    if (!any) {
        return a;
    }
    if (lo == hi) {
        lo -= 1;
        hi += 1;
    }
    a.min = lo;
    a.max = hi;
    return a;
}

} // namespace

} // namespace cvi::detail

using namespace cvi;
using cvi::detail::Control;
using cvi::detail::Transaction;

int PlotXY(int panel, int graphCtrl, const void* x, const void* y, std::size_t n, int xDataType,
           int yDataType, int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color) {
    if (n > 0 && (!x || !y)) {
        return UIENullPointer;
    }
    auto data = std::make_shared<PlotData>();
    if (!detail::readArray(x, xDataType, n, data->x) || !detail::readArray(y, yDataType, n, data->y)) {
        return UIEValueInvalid;
    }
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    GraphState& g = c->s.graph;
    PlotState p;
    p.handle = g.nextPlotHandle++;
    p.points = std::move(data);
    p.plotStyle = plotStyle;
    p.pointStyle = pointStyle;
    p.lineStyle = lineStyle;
    p.pointFrequency = pointFrequency < 1 ? 1 : pointFrequency;
    p.color = color;
    g.plots.push_back(p);
    ModelChange ch = detail::change(ChangeKind::PlotAdded, panel, graphCtrl);
    ch.plot = p.handle;
    ch.plotState = std::move(p);
    t.record(std::move(ch));
    return g.plots.back().handle;
}

int DeleteGraphPlot(int panel, int graphCtrl, int plot, int refresh) {
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    auto& plots = c->s.graph.plots;
    if (plot == -1) {
        plots.clear();
    } else {
        auto it = std::find_if(plots.begin(), plots.end(), [&](auto& p) { return p.handle == plot; });
        if (it == plots.end()) {
            return UIEPlotInvalid;
        }
        plots.erase(it);
    }
    ModelChange ch = detail::change(ChangeKind::PlotDeleted, panel, graphCtrl);
    ch.plot = plot;
    ch.redraw = refresh;
    t.record(std::move(ch));
    return 0;
}

int RefreshGraph(int panel, int graphCtrl) {
    Transaction t;
    int error = 0;
    if (!detail::graph(t, panel, graphCtrl, error)) {
        return error;
    }
    t.record(detail::change(ChangeKind::GraphRefreshed, panel, graphCtrl));
    return 0;
}

int SetPlotAttribute(int panel, int graphCtrl, int plot, int attribute, ...) {
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    PlotState* p = detail::plot(*c, plot);
    if (!p) {
        return UIEPlotInvalid;
    }
    va_list ap;
    va_start(ap, attribute);
    int result = 0;
    Value recorded;
    if (attribute == ATTR_PLOT_LG_TEXT) {
        const char* text = va_arg(ap, const char*);
        if (text) {
            p->legendText = text;
            recorded = p->legendText;
        } else {
            result = UIENullPointer;
        }
    } else {
        int v = va_arg(ap, int);
        recorded = static_cast<double>(v);
        switch (attribute) {
        case ATTR_TRACE_COLOR:
            p->color = v;
            break;
        case ATTR_PLOT_STYLE:
            p->plotStyle = v;
            break;
        case ATTR_TRACE_POINT_STYLE:
            p->pointStyle = v;
            break;
        case ATTR_LINE_STYLE:
            p->lineStyle = v;
            break;
        default:
            result = UIEAttributeInvalid;
        }
    }
    va_end(ap);
    if (result == 0) {
        ModelChange ch = detail::change(ChangeKind::PlotAttribute, panel, graphCtrl);
        ch.plot = plot;
        ch.attribute = attribute;
        ch.value = std::move(recorded);
        t.record(std::move(ch));
    }
    return result;
}

int GetPlotAttribute(int panel, int graphCtrl, int plot, int attribute, void* value) {
    if (!value) {
        return UIENullPointer;
    }
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    PlotState* p = detail::plot(*c, plot);
    if (!p) {
        return UIEPlotInvalid;
    }
    int* out = static_cast<int*>(value);
    switch (attribute) {
    case ATTR_PLOT_LG_TEXT:
        std::memcpy(value, p->legendText.c_str(), p->legendText.size() + 1);
        return 0;
    case ATTR_PLOT_LG_TEXT_LENGTH:
        *out = static_cast<int>(p->legendText.size());
        return 0;
    case ATTR_TRACE_COLOR:
        *out = p->color;
        return 0;
    case ATTR_PLOT_STYLE:
        *out = p->plotStyle;
        return 0;
    case ATTR_TRACE_POINT_STYLE:
        *out = p->pointStyle;
        return 0;
    case ATTR_LINE_STYLE:
        *out = p->lineStyle;
        return 0;
    default:
        return UIEAttributeInvalid;
    }
}

int SetCursorAttribute(int panel, int graphCtrl, int cursor, int attribute, ...) {
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    GraphState& g = c->s.graph;
    if (cursor < 1 || cursor > g.numCursors) {
        return UIEIndexOutOfRange;
    }
    if (attribute != ATTR_CURSOR_MODE) {
        return UIEAttributeInvalid;
    }
    va_list ap;
    va_start(ap, attribute);
    int v = va_arg(ap, int);
    va_end(ap);
    g.cursors[cursor - 1].mode = v;
    ModelChange ch = detail::change(ChangeKind::CursorAttribute, panel, graphCtrl);
    ch.item = cursor;
    ch.attribute = attribute;
    ch.value = static_cast<double>(v);
    t.record(std::move(ch));
    return 0;
}

int SetAxisScalingMode(int panel, int graphCtrl, int axis, int mode, double min, double max) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS || (mode != VAL_MANUAL && mode != VAL_AUTOSCALE)) {
        return UIEValueInvalid;
    }
    if (mode == VAL_MANUAL && !(min < max)) {
        return UIEValueInvalid;
    }
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    AxisState& a = c->s.graph.axes[axis];
    a.mode = mode;
    if (mode == VAL_MANUAL) {
        a.min = min;
        a.max = max;
    }
    ModelChange ch = detail::change(ChangeKind::AxisChanged, panel, graphCtrl);
    ch.axisIndex = axis;
    ch.axis = a;
    t.record(std::move(ch));
    return 0;
}

int GetAxisScalingMode(int panel, int graphCtrl, int axis, int* mode, double* min, double* max) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS) {
        return UIEValueInvalid;
    }
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return error;
    }
    AxisState a = detail::effective(c->s.graph, axis);
    if (mode) {
        *mode = a.mode;
    }
    if (min) {
        *min = a.min;
    }
    if (max) {
        *max = a.max;
    }
    return 0;
}

std::optional<AxisState> cvi::effectiveAxis(int panel, int graphCtrl, int axis) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS) {
        return std::nullopt;
    }
    Transaction t;
    int error = 0;
    Control* c = detail::graph(t, panel, graphCtrl, error);
    if (!c) {
        return std::nullopt;
    }
    return detail::effective(c->s.graph, axis);
}
