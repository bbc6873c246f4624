// Panels: a top-level panel is a window with its menu bar over the client area; a child panel is a
// frame laid on its parent's client area.
#include "qt/front/look.h"
#include "qt/screenfit.h"
#include "views.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace cviqt {

namespace {

// The window of a top-level panel; it hands the window system's events to its view.
class PanelWindow : public QWidget {
public:
    PanelView* view = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override {
        // The program decides: its panel callback gets the close event and may discard the panel.
        e->ignore();
        if (view) {
            view->windowCloseRequested();
        }
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (view && e->spontaneous()) {
            view->windowGeometryChanged();
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (view && e->spontaneous()) {
            view->windowGeometryChanged();
        }
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (view && e->type() == QEvent::ActivationChange && isActiveWindow()) {
            view->windowActivated();
        }
    }
};

QWidget* makeCanvas(QWidget* parent) {
    auto* canvas = new QWidget(parent);
    canvas->setAutoFillBackground(true);
    QPalette pal = canvas->palette();
    pal.setColor(QPalette::Window, toColor(panelBackground));
    canvas->setPalette(pal);
    return canvas;
}

} // namespace

PanelView::PanelView(Mirror& mirror, const cvi::PanelSnapshot& snapshot, PanelView* parent)
    : mirror_(mirror), parent_(parent), state_(snapshot.panel) {
    if (parent_) {
        auto* f = new QFrame(parent_->canvas());
        f->setFrameStyle(QFrame::Panel | QFrame::Raised);
        f->setLineWidth(1);
        f->setProperty("cviqtPanel", true);
        f->setAutoFillBackground(true);
        QPalette pal = f->palette();
        pal.setColor(QPalette::Window, toColor(panelBackground));
        f->setPalette(pal);
        f->hide();
        frame_ = f;
        canvas_ = f;
    } else {
        auto* w = new PanelWindow;
        w->view = this;
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The panel's size is the model's: no layout minimum may override it.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // The client area scrolls where the window is smaller than the panel (a panel larger than
        // the screen); elsewhere the canvas fills it, as the window's size is the panel's.
        scroll_ = new QScrollArea(w);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        // The controls take the focus and the keys; the area scrolls to a control tabbed to.
        scroll_->setFocusPolicy(Qt::NoFocus);
        canvas_ = makeCanvas(nullptr);
        scroll_->setWidget(canvas_);
        layout->addWidget(scroll_);
        frame_ = w;
    }
    frame_->setObjectName(QString::fromStdString(state_.constantName));
    frame_->setWindowTitle(QString::fromLatin1(state_.title.c_str()));
    for (const auto& c : snapshot.controls) {
        addControl(c, snapshot.seq);
    }
    placeFrame();
}

PanelView::~PanelView() {
    retire();
}

void PanelView::retire() {
    if (retired_) {
        return;
    }
    retired_ = true;
    for (auto& [id, c] : controls_) {
        c->retire();
    }
    if (auto* w = dynamic_cast<PanelWindow*>(frame_)) {
        w->view = nullptr;
    }
    bury(frame_);
}

QRect PanelView::wantedGeometry() const {
    const int menuHeight = topLevel() && menu_ ? menu_->sizeHint().height() : 0;
    return {state_.left, state_.top, state_.width, state_.height + menuHeight};
}

QRect PanelView::shownGeometry() const {
    const QRect want = wantedGeometry();
    if (!topLevel()) {
        return want;
    }
    if (userPlaced_ && want == userWanted_) {
        return userShown_;
    }
    const QWindow* window = frame_->windowHandle();
    const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    return qtscreen::fitOnScreen(want, qtscreen::freeAreaFor(want, window), qtscreen::frameOf(window), bar);
}

void PanelView::placeFrame() {
    const QRect want = shownGeometry();
    lastShown_ = want;
    if (scroll_) {
        // A window made smaller than its panel shows the panel whole, scrolled; a window of the
        // panel's size gives the canvas its own size, as the user's resizing does.
        const bool cut = want.size() != wantedGeometry().size();
        canvas_->setMinimumSize(cut ? QSize(state_.width, state_.height) : QSize(0, 0));
    }
    if (topLevel() && (requested_.empty() || requested_.back() != want)) {
        requested_.push_back(want);
        if (requested_.size() > kRequestsKept) {
            requested_.erase(requested_.begin());
        }
    }
    placing_ = true;
    // Qt's window holds the geometry the window manager reported last, which may be the answer to
    // an older request while the widget already holds a newer one. The widget hands a move alone or
    // a resize alone to the window, which completes it with that stale size or place and asks the
    // window manager for it; the widget keeps the newer geometry and hears of no change, so nothing
    // asks again. A shown window is therefore asked for the whole geometry first.
    if (QWindow* window = frame_->windowHandle();
        window && topLevel() && frame_->isVisible() && window->geometry() != want) {
        window->setGeometry(want);
    }
    frame_->setGeometry(want);
    placing_ = false;
}

bool PanelView::placed() const {
    const QRect want = shownGeometry();
    const QWindow* window = frame_->windowHandle();
    return frame_->geometry() == want && (!window || window->geometry() == want);
}

void PanelView::setShown(bool shown) {
    state_.visible = shown;
    if (!shown) {
        frame_->hide();
        return;
    }
    placeFrame();
    if (topLevel() && shownOrder == 0) {
        shownOrder = mirror_.nextShownOrder();
    }
    frame_->show();
    if (!topLevel()) {
        frame_->raise();
    }
}

void PanelView::activate() {
    if (!topLevel() || !frame_->isVisible()) {
        return;
    }
    frame_->raise();
    frame_->activateWindow();
}

void PanelView::applyAttribute(int attribute, const cvi::Value& value) {
    if (attribute == ATTR_TITLE) {
        if (auto* t = std::get_if<std::string>(&value)) {
            state_.title = *t;
            frame_->setWindowTitle(QString::fromLatin1(t->c_str()));
        }
        return;
    }
    const double* v = std::get_if<double>(&value);
    if (!v) {
        return;
    }
    const int n = static_cast<int>(*v);
    switch (attribute) {
    case ATTR_TOP:
        state_.top = n;
        break;
    case ATTR_LEFT:
        state_.left = n;
        break;
    case ATTR_HEIGHT:
        state_.height = n;
        break;
    case ATTR_WIDTH:
        state_.width = n;
        break;
    case ATTR_SCALE_CONTENTS_ON_RESIZE:
        state_.scaleContentsOnResize = n;
        return;
    default:
        return;
    }
    placeFrame();
}

void PanelView::addControl(const cvi::ControlState& state, std::uint64_t seq) {
    removeControl(state.id);
    auto view = makeControlView(*this, state, seq);
    view->init();
    controls_[state.id] = std::move(view);
}

void PanelView::removeControl(int id) {
    auto it = controls_.find(id);
    if (it == controls_.end()) {
        return;
    }
    it->second->retire();
    keepRetired(std::move(it->second));
    controls_.erase(it);
}

ControlView* PanelView::control(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.get();
}

void PanelView::flush() {
    for (auto& [id, c] : controls_) {
        c->flush();
    }
}

void PanelView::raiseChildren() {
    for (QObject* o : canvas_->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->property("cviqtPanel").toBool()) {
            w->raise();
        }
    }
}

void PanelView::setMenuBar(const cvi::MenuBarState& bar) {
    if (!topLevel()) {
        return;
    }
    if (menu_) {
        removeMenuBar(menuBar_);
    }
    menuBar_ = bar.handle;
    menu_ = new QMenuBar(frame_);
    for (const auto& m : bar.menus) {
        QMenu* menu = menu_->addMenu(mnemonicText(m.text));
        menu->setObjectName(QString::fromStdString(m.constantName));
        menuActions_[m.id] = menu->menuAction();
        for (const auto& item : m.items) {
            QAction* a = menu->addAction(mnemonicText(item.text));
            a->setObjectName(QString::fromStdString(item.constantName));
            menuActions_[item.id] = a;
            const int barHandle = bar.handle, itemId = item.id;
            QObject::connect(a, &QAction::triggered, a, [barHandle, itemId] {
                InputScope scope;
                cvi::input::chooseMenuItem(barHandle, itemId);
            });
        }
    }
    static_cast<QVBoxLayout*>(frame_->layout())->setMenuBar(menu_);
    placeFrame();
}

void PanelView::removeMenuBar(int bar) {
    if (!menu_ || bar != menuBar_) {
        return;
    }
    frame_->layout()->setMenuBar(nullptr);
    bury(menu_);
    menu_ = nullptr;
    menuBar_ = 0;
    menuActions_.clear();
    placeFrame();
}

void PanelView::menuAttribute(int item, int attribute, const cvi::Value& value) {
    auto it = menuActions_.find(item);
    const auto* text = std::get_if<std::string>(&value);
    if (it != menuActions_.end() && text && (attribute == ATTR_MENU_NAME || attribute == ATTR_ITEM_NAME)) {
        it->second->setText(mnemonicText(*text));
    }
}

void PanelView::windowGeometryChanged() {
    if (retired_ || !topLevel() || !frame_->isVisible()) {
        return;
    }
    if (placing_ || mirror_.applying()) {
        // An answer that comes while the front end places windows is looked at once it is done.
        QTimer::singleShot(0, frame_, [this] { windowGeometryChanged(); });
        return;
    }
    const QRect g = frame_->geometry();
    const QRect want = shownGeometry();
    if (g == lastShown_ && want != lastShown_) {
        // The window manager has framed the window where the front end asked, and its frame is not
        // the one the place was chosen for: the window is placed again for its real frame.
        QTimer::singleShot(0, frame_, [this] {
            if (!retired_ && frame_->isVisible()) {
                placeFrame();
            }
        });
        return;
    }
    if (g == want) {
        return;
    }
    // A window manager answers each of the front end's requests in its own time: a size or place
    // that the front end asked for before its latest request is a late answer, not the user's, and
    // must not undo the later request. Only what no request explains is the user's.
    const auto asked = [this](auto&& same) {
        return std::any_of(requested_.begin(), requested_.end(), same);
    };
    const bool lateSize =
        g.size() != want.size() && asked([&g](const QRect& r) { return r.size() == g.size(); });
    const bool latePlace =
        g.topLeft() != want.topLeft() && asked([&g](const QRect& r) { return r.topLeft() == g.topLeft(); });
    if (lateSize || latePlace) {
        // Asks again once this event is over: a manager that has merged requests sends no answer
        // to the latest one.
        QTimer::singleShot(0, frame_, [this] {
            if (!retired_ && frame_->isVisible() && !placed()) {
                placeFrame();
            }
        });
    }
    // A place or size that is the one the front end gave the window is the model's own, also where
    // the front end moved or shrank the window onto the screen.
    const bool keepPlace = latePlace || g.topLeft() == want.topLeft();
    const bool keepSize = lateSize || g.size() == want.size();
    const int top = keepPlace ? state_.top : g.y();
    const int left = keepPlace ? state_.left : g.x();
    const int height = keepSize ? state_.height : canvas_->height();
    const int width = keepSize ? state_.width : canvas_->width();
    if (top == state_.top && left == state_.left && height == state_.height && width == state_.width) {
        return;
    }
    state_.top = top;
    state_.left = left;
    state_.height = height;
    state_.width = width;
    // The user's geometry is the model's from now on; earlier requests explain nothing further.
    requested_.clear();
    // Where the user put the window it stays, even partly off the screen, and a window smaller
    // than its panel keeps the size the user gave it, until the program places it anew.
    userPlaced_ = !lateSize && !latePlace;
    userWanted_ = wantedGeometry();
    userShown_ = g;
    InputScope scope;
    cvi::input::reportPanelGeometry(handle(), top, left, height, width);
}

void PanelView::windowActivated() {
    if (mirror_.applying() || cvi::activePanel() == handle()) {
        return;
    }
    InputScope scope;
    cvi::input::activatePanel(handle());
}

void PanelView::windowCloseRequested() {
    InputScope scope;
    cvi::input::closePanel(handle());
}

} // namespace cviqt
