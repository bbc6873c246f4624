// Graphs: plots with their own copies of the points, plot and cursor attributes, axis scaling.
#include "model.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <variant>

namespace cvi::detail {

namespace {

// Converts n elements of the given type to doubles. An unknown type fails only when n > 0, so with
// n = 0 any type and a null pointer are accepted.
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

namespace {

// A graph's own attribute: where the graph holds it and the values a set takes (outside them it
// fails with UIEValueInvalid); a switch stores any value but 0 as 1.
struct GraphAttributeRule {
    int attribute;
    // A double member takes any value; min, max and isSwitch are used only for int members.
    std::variant<int GraphState::*, double GraphState::*> field;
    int min, max;
    bool isSwitch;
};

// clang-format off
constexpr GraphAttributeRule graphRules[] = {
    // attribute                       field                            min      max      switch
    {ATTR_XFORMAT,                     &GraphState::xFormat,            INT_MIN, INT_MAX, false},
    {ATTR_XAXIS_OFFSET,                &GraphState::xAxisOffset,        INT_MIN, INT_MAX, false},
    {ATTR_ENABLE_ZOOM_AND_PAN,         &GraphState::enableZoomAndPan,   INT_MIN, INT_MAX, true},
    {ATTR_LEGEND_NUM_VISIBLE_ITEMS,    &GraphState::legendVisibleItems, 0,       INT_MAX, false},
    {ATTR_NUM_CURSORS,                 &GraphState::numCursors,         0,       10,      false},
};
// clang-format on

const GraphAttributeRule* findGraphRule(int attribute) {
    for (const GraphAttributeRule& r : graphRules) {
        if (r.attribute == attribute) {
            return &r;
        }
    }
    return nullptr;
}

// A plot's attribute that is a whole number.
struct PlotAttributeRule {
    int attribute;
    int PlotState::*field;
};

// A plot attribute stores any int without a range check.
constexpr PlotAttributeRule plotRules[] = {
    {ATTR_TRACE_COLOR, &PlotState::color},
    {ATTR_PLOT_STYLE, &PlotState::plotStyle},
    {ATTR_TRACE_POINT_STYLE, &PlotState::pointStyle},
    {ATTR_LINE_STYLE, &PlotState::lineStyle},
};

const PlotAttributeRule* findPlotRule(int attribute) {
    for (const PlotAttributeRule& r : plotRules) {
        if (r.attribute == attribute) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

// Graph attributes that are not in graphRules fail with UIEAttributeInvalid before their argument
// is read.
int setGraphAttribute(Transaction& t, int panel, Control& c, int attribute, va_list& ap) {
    const GraphAttributeRule* r = findGraphRule(attribute);
    if (r == nullptr) {
        return UIEAttributeInvalid;
    }
    GraphState& g = c.s.graph;
    double recorded = 0;
    if (const auto* field = std::get_if<double GraphState::*>(&r->field)) {
        recorded = g.** field = va_arg(ap, double);
    } else {
        int v = va_arg(ap, int);
        // Bounds are inclusive. ATTR_NUM_CURSORS takes 0 to 10, so 11 fails, and
        // ATTR_LEGEND_NUM_VISIBLE_ITEMS fails for -1.
        if (v < r->min || v > r->max) {
            return UIEValueInvalid;
        }
        if (r->isSwitch) {
            // A switch given 5 is stored and recorded as 1.
            v = v ? 1 : 0;
        }
        g.*std::get<int GraphState::*>(r->field) = v;
        recorded = v;
    }
    // The cursors follow their count.
    g.cursors.resize(static_cast<std::size_t>(g.numCursors));
    // The cursors are resized after every successful set, not only a set of ATTR_NUM_CURSORS. The
    // stored number is recorded as a double.
    recordGraph(t, panel, c.s.id, attribute, recorded);
    return 0;
}

// Writes an int or a double according to the member, so the caller's buffer must match.
int getGraphAttribute(const ControlState& c, int attribute, void* value) {
    const GraphAttributeRule* r = findGraphRule(attribute);
    if (r == nullptr) {
        return UIEAttributeInvalid;
    }
    if (const auto* field = std::get_if<double GraphState::*>(&r->field)) {
        *static_cast<double*>(value) = c.graph.**field;
    } else {
        *static_cast<int*>(value) = c.graph.*std::get<int GraphState::*>(r->field);
    }
    return 0;
}

namespace {

// Runs op only on a graph control, passing UIEPlotInvalid to withControlOfKind.
template <class Op> int withGraph(int panel, int control, Op op) {
    return withControlOfKind(panel, control, CTRL_GRAPH, UIEPlotInvalid, op);
}

// Looks a plot up by its handle and gives null when none matches. The pointer points into the
// plots vector.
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
    // A manual axis, and the right Y axis in either mode, come back as stored.
    if (a.mode != VAL_AUTOSCALE || axis == VAL_RIGHT_YAXIS) {
        return a;
    }
    bool any = false;
    double lo = 0, hi = 0;
    for (auto& p : g.plots) {
        // The right axis has already returned, so every axis other than X reads the y values.
        const auto& values = axis == VAL_XAXIS ? p.points->x : p.points->y;
        for (double v : values) {
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    }
    // With no points in any plot, the stored range is kept.
    if (!any) {
        return a;
    }
    // A flat set of data is widened by 1 on each side, so y values that are all 5 give 4..6.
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
    // Null arrays are refused only when there are points to read.
    if (n > 0 && (!x || !y)) {
        return UIENullPointer;
    }
    auto data = std::make_shared<PlotData>();
    // The points are converted before the transaction, so a bad type fails without touching the
    // graph.
    if (!detail::readArray(x, xDataType, n, data->x) || !detail::readArray(y, yDataType, n, data->y)) {
        return UIEValueInvalid;
    }
    return detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control& c) -> int {
        GraphState& g = c.s.graph;
        PlotState p;
        p.handle = g.nextPlotHandle++;
        p.points = std::move(data);
        p.plotStyle = plotStyle;
        p.pointStyle = pointStyle;
        p.lineStyle = lineStyle;
        // A frequency below 1 is stored as 1.
        p.pointFrequency = pointFrequency < 1 ? 1 : pointFrequency;
        p.color = color;
        // The model keeps a copy and the change takes p; both share one PlotData through the
        // shared pointer.
        g.plots.push_back(p);
        ModelChange ch = detail::change(ChangeKind::PlotAdded, panel, graphCtrl);
        ch.plot = p.handle;
        ch.plotState = std::move(p);
        t.record(std::move(ch));
        // Returns the new plot's handle; handles come from nextPlotHandle, which goes up with each
        // plot.
        return g.plots.back().handle;
    });
}

int DeleteGraphPlot(int panel, int graphCtrl, int plot, int refresh) {
    return detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control& c) -> int {
        auto& plots = c.s.graph.plots;
        // A plot of -1 removes every plot, and the change is recorded with -1 as well.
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
    });
}

int RefreshGraph(int panel, int graphCtrl) {
    // Only records a refresh; the model does not change.
    return detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control&) -> int {
        t.record(detail::change(ChangeKind::GraphRefreshed, panel, graphCtrl));
        return 0;
    });
}

int SetPlotAttribute(int panel, int graphCtrl, int plot, int attribute, ...) {
    va_list ap;
    // The va_list is opened outside the lambda, which reads it by reference; a bad plot fails
    // before any argument is read.
    va_start(ap, attribute);
    const int result = detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control& c) -> int {
        PlotState* p = detail::plot(c, plot);
        if (!p) {
            return UIEPlotInvalid;
        }
        Value recorded;
        if (attribute == ATTR_PLOT_LG_TEXT) {
            const char* text = va_arg(ap, const char*);
            if (!text) {
                return UIENullPointer;
            }
            p->legendText = text;
            recorded = p->legendText;
        } else {
            // The int is read before the lookup, so an unknown attribute fails only after its
            // argument has been consumed.
            const int v = va_arg(ap, int);
            const detail::PlotAttributeRule* r = detail::findPlotRule(attribute);
            if (r == nullptr) {
                return UIEAttributeInvalid;
            }
            p->*r->field = v;
            recorded = static_cast<double>(v);
        }
        ModelChange ch = detail::change(ChangeKind::PlotAttribute, panel, graphCtrl);
        ch.plot = plot;
        ch.attribute = attribute;
        ch.value = std::move(recorded);
        t.record(std::move(ch));
        return 0;
    });
    va_end(ap);
    return result;
}

int GetPlotAttribute(int panel, int graphCtrl, int plot, int attribute, void* value) {
    if (!value) {
        return UIENullPointer;
    }
    return detail::withGraph(panel, graphCtrl, [&](Transaction&, Control& c) -> int {
        PlotState* p = detail::plot(c, plot);
        if (!p) {
            return UIEPlotInvalid;
        }
        int* out = static_cast<int*>(value);
        if (attribute == ATTR_PLOT_LG_TEXT) {
            // The legend text is copied with its terminator, while ATTR_PLOT_LG_TEXT_LENGTH leaves
            // the terminator out.
            std::memcpy(value, p->legendText.c_str(), p->legendText.size() + 1);
        } else if (attribute == ATTR_PLOT_LG_TEXT_LENGTH) {
            *out = static_cast<int>(p->legendText.size());
        } else if (const detail::PlotAttributeRule* r = detail::findPlotRule(attribute)) {
            *out = p->*r->field;
        } else {
            return UIEAttributeInvalid;
        }
        return 0;
    });
}

int SetCursorAttribute(int panel, int graphCtrl, int cursor, int attribute, ...) {
    va_list ap;
    va_start(ap, attribute);
    const int result = detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control& c) -> int {
        GraphState& g = c.s.graph;
        // Cursors are numbered from 1 to numCursors, and the cursors vector has been resized to
        // match in setGraphAttribute.
        if (cursor < 1 || cursor > g.numCursors) {
            return UIEIndexOutOfRange;
        }
        if (attribute != ATTR_CURSOR_MODE) {
            return UIEAttributeInvalid;
        }
        const int v = va_arg(ap, int);
        // Cursor 1 is stored at index 0.
        g.cursors[cursor - 1].mode = v;
        ModelChange ch = detail::change(ChangeKind::CursorAttribute, panel, graphCtrl);
        ch.item = cursor;
        ch.attribute = attribute;
        ch.value = static_cast<double>(v);
        t.record(std::move(ch));
        return 0;
    });
    va_end(ap);
    return result;
}

int SetAxisScalingMode(int panel, int graphCtrl, int axis, int mode, double min, double max) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS || (mode != VAL_MANUAL && mode != VAL_AUTOSCALE)) {
        return UIEValueInvalid;
    }
    // min and max must be strictly ordered, so min = max = 5 fails. Autoscale leaves the stored
    // range as it is.
    if (mode == VAL_MANUAL && !(min < max)) {
        return UIEValueInvalid;
    }
    return detail::withGraph(panel, graphCtrl, [&](Transaction& t, Control& c) -> int {
        AxisState& a = c.s.graph.axes[axis];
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
    });
}

int GetAxisScalingMode(int panel, int graphCtrl, int axis, int* mode, double* min, double* max) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS) {
        return UIEValueInvalid;
    }
    return detail::withGraph(panel, graphCtrl, [&](Transaction&, Control& c) -> int {
        // Reports the effective range, so an autoscaled X or left Y axis gives its data's range.
        // Null output pointers are skipped.
        const AxisState a = detail::effective(c.s.graph, axis);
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
    });
}

std::optional<AxisState> cvi::effectiveAxis(int panel, int graphCtrl, int axis) {
    if (axis < VAL_XAXIS || axis > VAL_RIGHT_YAXIS) {
        return std::nullopt;
    }
    std::optional<AxisState> a;
    // The result of withGraph is ignored; if op does not run, a stays empty and nullopt is
    // returned.
    detail::withGraph(panel, graphCtrl, [&](Transaction&, Control& c) -> int {
        a = detail::effective(c.s.graph, axis);
        return 0;
    });
    return a;
}
