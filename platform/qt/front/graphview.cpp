// Graphs: the model's plots drawn with QCustomPlot. Plot calls only record what to draw; the graph
// is drawn once the mirror has applied the changes that came with them (a strip chart replots every
// trace for each data line), so that the burst costs one repaint, in the same repaint of the window
// as the fields that changed with it. A graph is drawn at most once a frame (kFrameMs): changes
// that follow a draw closely wait for a drain once the frame is over, or for the frame timer.
#include "qt/front/customplot.h"
#include "qt/front/look.h"
#include "views.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace cviqt {

namespace {

constexpr int kFrameMs = 200;

class GraphView;
std::vector<GraphView*> waitingDraw; // GUI thread

QPen plotPen(const cvi::PlotState& p) {
    QPen pen(toColor(p.color));
    pen.setWidthF(p.plotStyle == VAL_FAT_LINE ? 2.5 : 1.3);
    switch (p.lineStyle) {
    case VAL_DASH:
        pen.setStyle(Qt::DashLine);
        break;
    case VAL_DOT:
        pen.setStyle(Qt::DotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

QCPScatterStyle scatterOf(const cvi::PlotState& p) {
    const QColor c = toColor(p.color);
    switch (p.pointStyle) {
    case VAL_EMPTY_SQUARE:
        return QCPScatterStyle(QCPScatterStyle::ssSquare, c, 5);
    case VAL_SOLID_SQUARE:
        return QCPScatterStyle(QCPScatterStyle::ssSquare, c, c, 5);
    case VAL_SIMPLE_DOT:
        return QCPScatterStyle(QCPScatterStyle::ssDot, c, 3);
    case VAL_SOLID_CIRCLE:
        return QCPScatterStyle(QCPScatterStyle::ssDisc, c, 5);
    default:
        return p.plotStyle == VAL_SCATTER ? QCPScatterStyle(QCPScatterStyle::ssDisc, c, 3)
                                          : QCPScatterStyle(QCPScatterStyle::ssNone);
    }
}

// Elapsed time as the strip chart's x axis shows it: m:ss, or h:mm:ss past an hour.
class ElapsedTicker final : public QCPAxisTickerTime {
protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
        setTimeFormat(std::abs(tick) >= 3600 ? QStringLiteral("%h:%m:%s") : QStringLiteral("%m:%s"));
        return QCPAxisTickerTime::getTickLabel(tick, locale, formatChar, precision);
    }
};

// A dimmed graph is drawn under a veil of the panel's colour.
class Plot final : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;

protected:
    void paintEvent(QPaintEvent* e) override {
        QCustomPlot::paintEvent(e);
        if (isEnabled()) {
            return;
        }
        QPainter p(this);
        QColor veil = toColor(panelBackground);
        veil.setAlpha(150);
        p.fillRect(rect(), veil);
    }
    void changeEvent(QEvent* e) override {
        QCustomPlot::changeEvent(e);
        if (e->type() == QEvent::EnabledChange) {
            update();
        }
    }
};

class GraphView final : public ControlView {
public:
    using ControlView::ControlView;
    ~GraphView() override { std::erase(waitingDraw, this); }

    // The frame since the last draw is over (give or take a tenth of it).
    bool frameOver() const { return !sinceDraw.isValid() || sinceDraw.elapsed() >= kFrameMs - kFrameMs / 10; }

    void flush() override {
        timer.stop();
        if (!dirty) {
            return;
        }
        dirty = false;
        std::erase(waitingDraw, this);
        draw();
    }

protected:
    QWidget* build(QWidget* canvas) override {
        plot = new Plot(canvas);
        plot->setNoAntialiasingOnDrag(true);
        plot->setPlottingHint(QCP::phFastPolylines, true);
        // A replot is painted with the window's next repaint, together with whatever else of it
        // changed, rather than in a repaint of its own at once.
        plot->setPlottingHint(QCP::phImmediateRefresh, false);
        style();
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { flush(); });
        scheduleDraw();
        return plot;
    }

    void graphChange(const cvi::ModelChange& c) override {
        using cvi::ChangeKind;
        cvi::GraphState& g = s_.graph;
        switch (c.kind) {
        case ChangeKind::PlotAdded:
            g.plots.push_back(c.plotState);
            break;
        case ChangeKind::PlotDeleted:
            if (c.plot == -1) {
                g.plots.clear();
            } else {
                std::erase_if(g.plots, [&](const cvi::PlotState& p) { return p.handle == c.plot; });
            }
            break;
        case ChangeKind::PlotAttribute:
            for (auto& p : g.plots) {
                if (p.handle != c.plot) {
                    continue;
                }
                const double* n = std::get_if<double>(&c.value);
                const std::string* t = std::get_if<std::string>(&c.value);
                if (c.attribute == ATTR_PLOT_LG_TEXT && t) {
                    p.legendText = *t;
                } else if (c.attribute == ATTR_TRACE_COLOR && n) {
                    p.color = static_cast<int>(*n);
                } else if (c.attribute == ATTR_PLOT_STYLE && n) {
                    p.plotStyle = static_cast<int>(*n);
                } else if (c.attribute == ATTR_TRACE_POINT_STYLE && n) {
                    p.pointStyle = static_cast<int>(*n);
                } else if (c.attribute == ATTR_LINE_STYLE && n) {
                    p.lineStyle = static_cast<int>(*n);
                }
            }
            break;
        case ChangeKind::AxisChanged:
            if (c.axisIndex >= VAL_XAXIS && c.axisIndex <= VAL_RIGHT_YAXIS) {
                g.axes[c.axisIndex] = c.axis;
            }
            break;
        case ChangeKind::GraphAttribute: {
            const double* n = std::get_if<double>(&c.value);
            if (!n) {
                break;
            }
            if (c.attribute == ATTR_XFORMAT) {
                g.xFormat = static_cast<int>(*n);
            } else if (c.attribute == ATTR_XAXIS_OFFSET) {
                g.xAxisOffset = *n;
            } else if (c.attribute == ATTR_ENABLE_ZOOM_AND_PAN) {
                g.enableZoomAndPan = static_cast<int>(*n);
            } else if (c.attribute == ATTR_LEGEND_NUM_VISIBLE_ITEMS) {
                g.legendVisibleItems = static_cast<int>(*n);
            } else if (c.attribute == ATTR_NUM_CURSORS) {
                g.numCursors = static_cast<int>(*n);
            }
            break;
        }
        default:
            break;
        }
        scheduleDraw();
    }

private:
    // A plot whose x values ascend is a graph (fast, sampled when dense); any other is a curve,
    // which joins its points in the order plotted.
    struct Drawn {
        QCPAbstractPlottable* item = nullptr;
        bool curve = false;
        std::shared_ptr<const cvi::PlotData> points;
        double offset = 0;
    };

    void scheduleDraw() {
        if (!dirty) {
            waitingDraw.push_back(this);
        }
        dirty = true;
        if (!timer.isActive()) {
            // Late enough for the drain that comes once the frame is over to draw first.
            const qint64 since = sinceDraw.isValid() ? sinceDraw.elapsed() : kFrameMs;
            timer.start(static_cast<int>(std::max<qint64>(0, kFrameMs - since)) + kFrameMs / 2);
        }
    }

    void style() {
        const QColor back(0x16, 0x1A, 0x20), axis(0xA8, 0xB0, 0xBB), text(0xD6, 0xDB, 0xE2);
        plot->setBackground(back);
        plot->axisRect()->setBackground(QColor(0x0C, 0x0F, 0x13));
        for (QCPAxis* a : {plot->xAxis, plot->yAxis}) {
            a->setBasePen(QPen(axis, 1));
            a->setTickPen(QPen(axis, 1));
            a->setSubTickPen(QPen(axis, 1));
            a->setTickLabelColor(text);
            a->setLabelColor(text);
            a->setTickLabelFont(panelFont(11));
            a->grid()->setPen(QPen(QColor(0x33, 0x3A, 0x44), 1, Qt::DotLine));
            a->grid()->setSubGridVisible(false);
        }
        plot->legend->setBrush(QColor(0x1E, 0x23, 0x2B, 220));
        plot->legend->setBorderPen(QPen(QColor(0x5A, 0x62, 0x6E)));
        plot->legend->setTextColor(text);
        plot->legend->setFont(panelFont(12));
        plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    }

    double xOffset() const { return s_.graph.xAxisOffset; }

    void draw() {
        const cvi::GraphState& g = s_.graph;
        const double offset = xOffset();
        // Plots that are gone lose their graphs; the rest keep theirs, so that a replot of a trace
        // reuses its graph object.
        std::vector<Drawn> next;
        std::vector<Drawn> spare = std::move(drawn);
        drawn.clear();
        for (const auto& p : g.plots) {
            Drawn d;
            if (!spare.empty()) {
                d = std::move(spare.front());
                spare.erase(spare.begin());
            }
            if (!d.item || d.points != p.points || d.offset != offset) {
                QVector<double> x, y;
                if (p.points) {
                    const auto& pts = *p.points;
                    const std::size_t n = std::min(pts.x.size(), pts.y.size());
                    x.resize(static_cast<qsizetype>(n));
                    y.resize(static_cast<qsizetype>(n));
                    for (std::size_t i = 0; i < n; ++i) {
                        x[static_cast<qsizetype>(i)] = pts.x[i] + offset;
                        y[static_cast<qsizetype>(i)] = pts.y[i];
                    }
                }
                const bool curve = !std::is_sorted(x.begin(), x.end());
                if (d.item && d.curve != curve) {
                    plot->removePlottable(d.item);
                    d.item = nullptr;
                }
                if (!d.item) {
                    d.item = curve
                                 ? static_cast<QCPAbstractPlottable*>(new QCPCurve(plot->xAxis, plot->yAxis))
                                 : plot->addGraph();
                    d.curve = curve;
                }
                if (auto* c = qobject_cast<QCPCurve*>(d.item)) {
                    QVector<double> order(x.size());
                    for (qsizetype i = 0; i < order.size(); ++i) {
                        order[i] = static_cast<double>(i);
                    }
                    c->setData(order, x, y, true);
                } else {
                    static_cast<QCPGraph*>(d.item)->setData(x, y, true);
                }
                d.points = p.points;
                d.offset = offset;
            }
            d.item->setPen(plotPen(p));
            const bool line = p.plotStyle != VAL_SCATTER;
            if (auto* c = qobject_cast<QCPCurve*>(d.item)) {
                c->setScatterStyle(scatterOf(p));
                c->setLineStyle(line ? QCPCurve::lsLine : QCPCurve::lsNone);
            } else if (auto* gr = qobject_cast<QCPGraph*>(d.item)) {
                gr->setScatterStyle(scatterOf(p));
                gr->setLineStyle(line ? QCPGraph::lsLine : QCPGraph::lsNone);
            }
            d.item->setName(p.legendText.empty() ? QStringLiteral(" ")
                                                 : QString::fromLatin1(p.legendText.c_str()));
            next.push_back(std::move(d));
        }
        for (auto& d : spare) {
            plot->removePlottable(d.item);
        }
        drawn = std::move(next);

        const bool legend = g.legendVisibleItems > 0 && !drawn.empty();
        plot->legend->setVisible(legend);

        if (g.xFormat == VAL_RELATIVE_TIME_FORMAT) {
            if (!dynamic_cast<ElapsedTicker*>(plot->xAxis->ticker().data())) {
                plot->xAxis->setTicker(QSharedPointer<ElapsedTicker>::create());
            }
        } else if (dynamic_cast<ElapsedTicker*>(plot->xAxis->ticker().data())) {
            plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
        }
        scale(plot->xAxis, g.axes[VAL_XAXIS], offset, true);
        scale(plot->yAxis, g.axes[VAL_LEFT_YAXIS], 0, false);
        plot->setInteractions(g.enableZoomAndPan ? QCP::Interactions(QCP::iRangeDrag | QCP::iRangeZoom)
                                                 : QCP::Interactions());
        sinceDraw.start();
        // Drawn now, at the end of the drain, and painted with the window's next repaint.
        plot->replot(QCustomPlot::rpQueuedRefresh);
    }

    void scale(QCPAxis* axis, const cvi::AxisState& a, double offset, bool keys) {
        if (a.mode == VAL_AUTOSCALE) {
            bool found = false;
            QCPRange all;
            for (const auto& d : drawn) {
                bool ok = false;
                QCPRange r = keys ? d.item->getKeyRange(ok) : d.item->getValueRange(ok);
                if (!ok) {
                    continue;
                }
                all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
                found = true;
            }
            if (!found) {
                return;
            }
            if (all.size() <= 0) {
                all = QCPRange(all.lower - 1, all.upper + 1);
            } else if (!keys) {
                all = QCPRange(all.lower - all.size() * 0.04, all.upper + all.size() * 0.04);
            }
            axis->setRange(all);
        } else {
            const double lo = std::min(a.min, a.max), hi = std::max(a.min, a.max);
            axis->setRange(lo + offset, hi > lo ? hi + offset : lo + offset + 1);
        }
    }

    QCustomPlot* plot = nullptr;
    QTimer timer;
    bool dirty = false;
    QElapsedTimer sinceDraw;
    std::vector<Drawn> drawn;
};

} // namespace

void drawChangedGraphs() {
    std::vector<GraphView*> due;
    for (GraphView* g : waitingDraw) {
        if (g->frameOver()) {
            due.push_back(g);
        }
    }
    // A draw changes no model state and deletes no view.
    for (GraphView* g : due) {
        g->flush();
    }
}

std::unique_ptr<ControlView> makeGraphView(PanelView& panel, const cvi::ControlState& state,
                                           std::uint64_t seq) {
    return std::make_unique<GraphView>(panel, state, seq);
}

} // namespace cviqt
