// The control kinds as widgets. Each view shows the model's state and reports the user's completed
// changes as commits: a string or numeric on Enter or when it loses the focus with a changed value,
// a numeric's arrows at once, a slide when it is released, a button on click, a ring on selection.
#include "qt/front/look.h"
#include "views.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace cviqt {

namespace {

QString fromModel(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toModel(const QString& s) {
    return s.toLatin1().toStdString();
}

bool isIntegerType(int dataType) {
    return dataType == VAL_INTEGER || dataType == VAL_UNSIGNED_INTEGER ||
           dataType == VAL_UNSIGNED_SHORT_INTEGER;
}

int decimalsOf(const cvi::ControlState& s) {
    return isIntegerType(s.dataType) ? 0 : std::clamp(s.precision, 0, 15);
}

QString formatNumber(const cvi::ControlState& s, double v) {
    return QString::number(v, 'f', decimalsOf(s));
}

bool isOn(const cvi::ControlState& s) {
    return s.number == s.onValue;
}

// The control's own text colour; dimmed, it shows the dimmed one.
void setTextColor(QWidget* w, int rgb, QPalette::ColorRole role = QPalette::WindowText) {
    QPalette pal = w->palette();
    setEnabledColor(pal, role, toColor(rgb));
    w->setPalette(pal);
}

// ---- text message -------------------------------------------------------------------------------
class TextMessageView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        label = new QLabel(canvas);
        // The program's texts are shown as they are, never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }
    void showLook() override {
        label->setFont(panelFont(s_.textPointSize, s_.textPointSize >= 16));
        setTextColor(label, s_.textColor);
    }
    void showValue() override {
        // A reply shown as it came keeps the line end it came with: that ends the line, it starts
        // no empty one below it.
        QString text = fromModel(s_.text);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
            text.chop(1);
        }
        label->setText(text);
        place();
    }
    void place() override {
        // A text message grows with its text, as the panel's own text messages do.
        const QSize hint = label->sizeHint();
        label->setGeometry(s_.left, s_.top, std::max(s_.width, hint.width()),
                           std::max(s_.height, hint.height()));
    }

private:
    QLabel* label = nullptr;
};

// ---- string --------------------------------------------------------------------------------------
class StringView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        edit = new QLineEdit(canvas);
        // Enter, or leaving the field after an edit, completes the change.
        QObject::connect(edit, &QLineEdit::editingFinished, this,
                         [this] { commitValue(toModel(edit->text())); });
        return edit;
    }
    void showLook() override {
        edit->setFont(panelFont(s_.textPointSize));
        setTextColor(edit, s_.textColor, QPalette::Text);
    }
    void showValue() override {
        if (edit->text() != fromModel(s_.text)) {
            edit->setText(fromModel(s_.text));
        }
    }

private:
    QLineEdit* edit = nullptr;
};

// ---- text box ------------------------------------------------------------------------------------
class TextBoxView final : public ControlView {
public:
    using ControlView::ControlView;

    void flush() override {
        timer.stop();
        if (pending.isEmpty()) {
            return;
        }
        QTextCursor c = box->textCursor();
        c.movePosition(QTextCursor::End);
        c.insertText(pending);
        pending.clear();
        scrollToFirstLine();
    }

protected:
    QWidget* build(QWidget* canvas) override {
        box = new QPlainTextEdit(canvas);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setUndoRedoEnabled(false);
        // Appends are collected and drawn together: a burst of lines costs one layout.
        timer.setSingleShot(true);
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { flush(); });
        QObject::connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int line) {
            if (!mirroring() && !scrolling) {
                s_.firstVisibleLine = line;
                InputScope scope;
                cvi::input::reportFirstVisibleLine(panel_.handle(), s_.id, line);
            }
        });
        return box;
    }
    void showLook() override {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(std::max(9, s_.textPointSize));
        box->setFont(f);
        setTextColor(box, s_.textColor, QPalette::Text);
    }
    void textReplaced() override { replaced = true; }
    void showValue() override {
        // Only a replaced text is laid out anew; appends keep going through the batch.
        if (replaced) {
            replaced = false;
            pending.clear();
            timer.stop();
            box->setPlainText(clean(s_.text));
        }
        if (pending.isEmpty()) {
            scrollToFirstLine();
        }
    }
    void appendText(const std::string& text) override {
        pending += clean(text);
        if (!timer.isActive()) {
            timer.start();
        }
    }

private:
    // The scroll range follows the document's layout, which may come after the text: scroll again
    // once it has.
    void scrollToFirstLine() {
        auto scroll = [this] {
            scrolling = true;
            // The model's first line of a box that follows its end may lie beyond what this font
            // lets the widget scroll to; the last line then shows at the bottom.
            QScrollBar* bar = box->verticalScrollBar();
            bar->setValue(followsEnd() ? bar->maximum() : s_.firstVisibleLine);
            scrolling = false;
        };
        scroll();
        QMetaObject::invokeMethod(this, scroll, Qt::QueuedConnection);
    }

    // The model's rule: a box shows its last line when its first line is the last full page's.
    bool followsEnd() const {
        const int total = 1 + static_cast<int>(std::count(s_.text.begin(), s_.text.end(), '\n'));
        const int visible = std::max(1, (s_.height - 4) / std::max(1, s_.textPointSize + 3));
        return s_.firstVisibleLine > 0 && s_.firstVisibleLine >= total - visible;
    }

    // Lines end at the line feed; a carriage return before it would show as a second break.
    static QString clean(const std::string& s) {
        QString q = fromModel(s);
        q.remove(QLatin1Char('\r'));
        return q;
    }

    QPlainTextEdit* box = nullptr;
    bool scrolling = false; // the view itself scrolls: no user's scroll to report
    bool replaced = true;   // the model's text replaces the widget's (at first, and by a reset)
    QString pending;
    QTimer timer;
};

// ---- numeric -------------------------------------------------------------------------------------
class NumericBox final : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    std::function<void()> committed;
    // Whether the arrows and the arrow keys step the value (a slide's display takes typed numbers
    // only: its slide is what steps).
    bool steps = true;

    void stepBy(int n) override {
        if (!steps) {
            return;
        }
        QDoubleSpinBox::stepBy(n);
        if (committed) {
            committed();
        }
    }

protected:
    StepEnabled stepEnabled() const override {
        return steps ? QDoubleSpinBox::stepEnabled() : StepEnabled(StepNone);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && committed) {
            interpretText();
            committed();
            e->accept();
            return;
        }
        QDoubleSpinBox::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        // Scrolling the panel over a field must not change it.
        if (!hasFocus()) {
            e->ignore();
            return;
        }
        QDoubleSpinBox::wheelEvent(e);
    }
};

// A field that takes a typed number: Enter commits it, as does leaving the field with a value other
// than shown() (the model's value as the field rounds it); the arrows commit at once.
NumericBox* numericBox(QWidget* canvas, const std::function<double()>& shown,
                       const std::function<void(double)>& commit) {
    auto* box = new NumericBox(canvas);
    box->setFocusPolicy(Qt::StrongFocus);
    box->setKeyboardTracking(false);
    box->setAccelerated(true);
    box->committed = [box, commit] { commit(box->value()); };
    QObject::connect(box, &QAbstractSpinBox::editingFinished, box, [box, shown, commit] {
        if (box->value() != shown()) {
            commit(box->value());
        }
    });
    return box;
}

// The model's value v as box shows it, so that an unchanged field does not commit.
double roundedAsShown(const QDoubleSpinBox* box, double v) {
    const double scale = std::pow(10.0, box->decimals());
    return std::round(v * scale) / scale;
}

void showNumericLook(QDoubleSpinBox* box, const cvi::ControlState& s) {
    box->setFont(panelFont(s.textPointSize));
    setTextColor(box, s.textColor, QPalette::Text);
    // A new value comes with its look again: setting decimals or a range reformats and repaints the
    // field even when they stay, so only what differs is set.
    const int decimals = decimalsOf(s);
    if (box->decimals() != decimals) {
        box->setDecimals(decimals);
    }
    const double low = std::min(s.minValue, s.maxValue), high = std::max(s.minValue, s.maxValue);
    if (box->minimum() != low || box->maximum() != high) {
        box->setRange(low, high);
    }
    box->setSingleStep(s.increment > 0 ? s.increment : 1);
}

class NumericView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        box = numericBox(
            canvas, [this] { return roundedAsShown(box, s_.number); }, [this](double v) { commitValue(v); });
        return box;
    }
    void showLook() override { showNumericLook(box, s_); }
    void showValue() override { box->setValue(s_.number); }

private:
    NumericBox* box = nullptr;
};

// ---- numeric slide -------------------------------------------------------------------------------
class SlideView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        slider = new QSlider(Qt::Vertical, canvas);
        slider->setFocusPolicy(Qt::StrongFocus);
        // The value display takes a typed number and commits it as the slide's value on Enter, as a
        // numeric field does; it takes the focus on a click, so that keys typed into it never move
        // the slide, and it has no arrows of its own.
        display = numericBox(
            canvas, [this] { return roundedAsShown(display, s_.number); },
            [this](double v) { commitValue(v); });
        display->steps = false;
        display->setButtonSymbols(QAbstractSpinBox::NoButtons);
        display->setAlignment(Qt::AlignCenter);
        top = new QLabel(canvas);
        bottom = new QLabel(canvas);
        for (QLabel* l : {top, bottom}) {
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        addExtra(display);
        addExtra(top);
        addExtra(bottom);
        watch(display);
        // Dragging only shows the value; releasing commits it. Keys and clicks beside the handle
        // move it without a drag and commit at once.
        QObject::connect(slider, &QSlider::valueChanged, this, [this](int pos) {
            display->setValue(valueAt(pos));
            if (!slider->isSliderDown()) {
                commitValue(valueAt(pos));
            }
        });
        QObject::connect(slider, &QSlider::sliderReleased, this,
                         [this] { commitValue(valueAt(slider->value())); });
        return slider;
    }
    void showLook() override {
        const double range = s_.maxValue - s_.minValue;
        const double step = s_.increment > 0 ? s_.increment : 1;
        steps = range > 0 ? static_cast<int>(std::clamp(std::round(range / step), 1.0, 100000.0)) : 1;
        slider->setRange(0, steps);
        slider->setPageStep(std::max(1, steps / 10));
        const QString fill = cssColor(s_.fillColor);
        slider->setStyleSheet(
            QStringLiteral(
                "QSlider::groove:vertical { background: #cfd3d8; border: 1px solid #7d8490; width: 5px;"
                " border-radius: 2px; }"
                "QSlider::add-page:vertical { background: %1; border: 1px solid #7d8490; width: 5px;"
                " border-radius: 2px; }"
                "QSlider::sub-page:vertical { background: #f7f8fa; border: 1px solid #7d8490; width: 5px;"
                " border-radius: 2px; }"
                "QSlider::handle:vertical { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
                "#ffffff,"
                " stop:1 #bfc5ce); border: 1px solid #4f5663; height: 9px; margin: 0 -4px; border-radius: "
                "2px; }"
                "QSlider::add-page:vertical:disabled { background: #b8bcc3; border-color: #a3a9b2; }"
                "QSlider::sub-page:vertical:disabled { background: #e9ebee; border-color: #a3a9b2; }"
                "QSlider::handle:vertical:disabled { background: #dcdfe3; border-color: #a3a9b2; }")
                .arg(fill));
        const QFont small = panelFont(11);
        top->setFont(small);
        bottom->setFont(small);
        top->setText(formatNumber(s_, s_.maxValue));
        bottom->setText(formatNumber(s_, s_.minValue));
        showNumericLook(display, s_);
    }
    void showValue() override {
        const double range = s_.maxValue - s_.minValue;
        const int pos =
            range > 0 ? static_cast<int>(std::lround((s_.number - s_.minValue) / range * steps)) : 0;
        slider->setValue(std::clamp(pos, 0, steps));
        display->setValue(s_.number);
    }
    void place() override {
        slider->setGeometry(s_.left, s_.top, std::max(1, s_.width), std::max(1, s_.height));
        const int w = std::max(44, s_.width + 24);
        display->setGeometry(s_.left + s_.width / 2 - w / 2, s_.top + s_.height + 4, w, 20);
        top->setGeometry(s_.left - 46, s_.top - 2, 42, 14);
        bottom->setGeometry(s_.left - 46, s_.top + s_.height - 12, 42, 14);
    }

private:
    double valueAt(int pos) const {
        return s_.minValue + (s_.maxValue - s_.minValue) * pos / std::max(1, steps);
    }

    QSlider* slider = nullptr;
    NumericBox* display = nullptr;
    QLabel* top = nullptr;
    QLabel* bottom = nullptr;
    int steps = 100;
};

// ---- command button ------------------------------------------------------------------------------
class CommandButtonView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        button = new QPushButton(canvas);
        QObject::connect(button, &QPushButton::clicked, this, [this] { commitButton(); });
        return button;
    }
    bool drawsOwnLabel() const override { return true; }
    void showLook() override {
        button->setText(mnemonicText(s_.label));
        button->setFont(panelFont(s_.labelPointSize));
        // Drawn as a dialog's default button; the model itself commits it on Enter.
        button->setDefault(s_.shortcutKey == VAL_ENTER_VKEY);
    }

private:
    QPushButton* button = nullptr;
};

// ---- toggle button -------------------------------------------------------------------------------
class ToggleView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        button = new QPushButton(canvas);
        button->setCheckable(true);
        QObject::connect(button, &QPushButton::clicked, this,
                         [this](bool on) { commitValue(on ? s_.onValue : s_.offValue); });
        return button;
    }
    QPoint labelPosition() const override {
        // Its face shows the on or off text; a label goes above it.
        if (s_.labelTop == s_.top && s_.labelLeft == s_.left) {
            return {s_.left, s_.top - s_.labelPointSize - 5};
        }
        return ControlView::labelPosition();
    }
    void showLook() override {}
    void showValue() override {
        const bool on = isOn(s_);
        button->setChecked(on);
        button->setText(fromModel(on ? s_.onText : s_.offText));
        button->setFont(panelFont(on ? s_.onTextPointSize : s_.offTextPointSize, true));
        const QColor face = toColor(on ? s_.onColor : s_.offColor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                           " stop:0 %1, stop:1 %2); color: %3; border: 1px solid #4f5663;"
                           " border-radius: 3px; padding: 1px 4px; }"
                           "QPushButton:disabled { background: #c9ccd1; color: #7d8490; }")
                .arg(face.lighter(118).name(), face.darker(108).name(), cssColor(s_.textColor)));
    }

private:
    QPushButton* button = nullptr;
};

// ---- check box -----------------------------------------------------------------------------------
class CheckBoxView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        box = new QCheckBox(canvas);
        QObject::connect(box, &QCheckBox::clicked, this,
                         [this](bool on) { commitValue(on ? s_.onValue : s_.offValue); });
        return box;
    }
    void showValue() override { box->setChecked(isOn(s_)); }
    void place() override {
        const QSize hint = box->sizeHint();
        box->setGeometry(s_.left, s_.top, std::max(s_.width, hint.width()),
                         std::max(s_.height, hint.height()));
    }

private:
    QCheckBox* box = nullptr;
};

// ---- binary switch -------------------------------------------------------------------------------
class SwitchWidget final : public QAbstractButton {
public:
    explicit SwitchWidget(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    QString onText, offText;
    QColor onColor;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        // The side that is on is drawn bold: measured bold, neither text is cut at the edges, and
        // the track stays put when the switch flips.
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const int offW = fm.horizontalAdvance(offText), onW = fm.horizontalAdvance(onText);
        const int trackW = std::max(24, std::min(40, width() - offW - onW - 12));
        const int trackH = std::min(height() - 2, 16);
        const int x0 = (width() - (offW + onW + trackW + 8)) / 2;
        const QRectF track(x0 + offW + 4, (height() - trackH) / 2.0, trackW, trackH);
        const QColor textOn = isEnabled() ? QColor(0x1E, 0x22, 0x28) : QColor(0x8A, 0x90, 0x99);
        const QColor textOff = isEnabled() ? QColor(0x70, 0x76, 0x80) : QColor(0xA8, 0xAD, 0xB4);
        QFont f = font();
        f.setBold(!on);
        p.setFont(f);
        p.setPen(on ? textOff : textOn);
        p.drawText(QRect(x0, 0, offW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, offText);
        f.setBold(on);
        p.setFont(f);
        p.setPen(on ? textOn : textOff);
        p.drawText(QRect(static_cast<int>(track.right()) + 4, 0, onW + 4, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, onText);
        const QColor fill = !isEnabled() ? QColor(0xC4, 0xC8, 0xCE) : on ? onColor : QColor(0xA9, 0xAF, 0xB8);
        p.setPen(QPen(QColor(0x4F, 0x56, 0x63), 1));
        p.setBrush(fill);
        p.drawRoundedRect(track, trackH / 2.0, trackH / 2.0);
        const double d = trackH - 4;
        const QRectF knob(on ? track.right() - d - 2 : track.left() + 2, track.top() + 2, d, d);
        p.setBrush(QColor(0xFA, 0xFB, 0xFC));
        p.drawEllipse(knob);
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), trackH / 2.0 + 2, trackH / 2.0 + 2);
        }
    }
    QSize sizeHint() const override { return {80, 20}; }
};

class BinarySwitchView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        sw = new SwitchWidget(canvas);
        QObject::connect(sw, &QAbstractButton::clicked, this,
                         [this](bool on) { commitValue(on ? s_.onValue : s_.offValue); });
        return sw;
    }
    void showLook() override {
        sw->onText = s_.onText.empty() ? QStringLiteral("On") : fromModel(s_.onText);
        sw->offText = s_.offText.empty() ? QStringLiteral("Off") : fromModel(s_.offText);
        sw->onColor = QColor(0x3C, 0xB3, 0x4A);
        sw->setFont(panelFont(s_.textPointSize));
        sw->update();
    }
    void showValue() override {
        sw->setChecked(isOn(s_));
        sw->update();
    }
    void place() override {
        sw->setGeometry(s_.left, s_.top, std::max(s_.width, 80), std::max(s_.height, 20));
    }

private:
    SwitchWidget* sw = nullptr;
};

// ---- ring ----------------------------------------------------------------------------------------
class RingView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        combo = new QComboBox(canvas);
        combo->setFocusPolicy(Qt::StrongFocus);
        // activated: the user's choice only; a selection the program makes does not report back.
        QObject::connect(combo, &QComboBox::activated, this, [this](int index) { commitIndex(index); });
        return combo;
    }
    void showLook() override {
        combo->setFont(panelFont(s_.textPointSize));
        std::vector<std::string> labels;
        for (const auto& item : s_.items) {
            labels.push_back(item.label);
        }
        if (labels != shown) {
            combo->clear();
            for (const auto& l : labels) {
                combo->addItem(fromModel(l));
            }
            shown = labels;
        }
    }
    void showValue() override { combo->setCurrentIndex(s_.selectedIndex); }

private:
    QComboBox* combo = nullptr;
    std::vector<std::string> shown;
};

// ---- LED -----------------------------------------------------------------------------------------
class LedWidget final : public QWidget {
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = std::min(width(), height()) - 2;
        const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
        const QColor c = isEnabled() ? color : QColor(0xB8, 0xBC, 0xC3);
        QRadialGradient g(r.center() - QPointF(d / 6, d / 6), d * 0.7);
        g.setColorAt(0, c.lighter(170));
        g.setColorAt(0.5, c);
        g.setColorAt(1, c.darker(160));
        p.setPen(QPen(QColor(0x3A, 0x3F, 0x48), 1.2));
        p.setBrush(g);
        p.drawEllipse(r);
    }
};

class LedView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        led = new LedWidget(canvas);
        led->setFocusPolicy(Qt::NoFocus);
        return led;
    }
    void showValue() override {
        led->color = toColor(isOn(s_) ? s_.onColor : s_.offColor);
        led->update();
    }

private:
    LedWidget* led = nullptr;
};

// ---- placeholder and frame -----------------------------------------------------------------------
class PlaceholderView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    // Only its rectangle matters: a child panel is laid over it.
    QWidget* build(QWidget* canvas) override {
        auto* w = new QWidget(canvas);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->lower();
        return w;
    }
};

class FrameView final : public ControlView {
public:
    using ControlView::ControlView;

protected:
    QWidget* build(QWidget* canvas) override {
        frame = new QFrame(canvas);
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #9aa1ab; border-radius: 4px;"
                                            " background: #eceef1; }"));
        frame->lower();
        return frame;
    }

private:
    QFrame* frame = nullptr;
};

} // namespace

std::unique_ptr<ControlView> makeGraphView(PanelView& panel, const cvi::ControlState& state,
                                           std::uint64_t seq);

std::unique_ptr<ControlView> makeControlView(PanelView& panel, const cvi::ControlState& state,
                                             std::uint64_t seq) {
    switch (state.style) {
    case CTRL_TEXT_MSG:
        return std::make_unique<TextMessageView>(panel, state, seq);
    case CTRL_STRING:
        return std::make_unique<StringView>(panel, state, seq);
    case CTRL_TEXT_BOX:
        return std::make_unique<TextBoxView>(panel, state, seq);
    case CTRL_NUMERIC:
        return std::make_unique<NumericView>(panel, state, seq);
    case CTRL_NUMERIC_SLIDE:
        return std::make_unique<SlideView>(panel, state, seq);
    case CTRL_COMMAND_BUTTON:
        return std::make_unique<CommandButtonView>(panel, state, seq);
    case CTRL_TOGGLE_BUTTON:
        return std::make_unique<ToggleView>(panel, state, seq);
    case CTRL_CHECK_BOX:
        return std::make_unique<CheckBoxView>(panel, state, seq);
    case CTRL_BINARY_SWITCH:
        return std::make_unique<BinarySwitchView>(panel, state, seq);
    case CTRL_RING:
        return std::make_unique<RingView>(panel, state, seq);
    case CTRL_GRAPH:
        return makeGraphView(panel, state, seq);
    case CTRL_LED:
        return std::make_unique<LedView>(panel, state, seq);
    case CTRL_FRAME:
        return std::make_unique<FrameView>(panel, state, seq);
    default:
        return std::make_unique<PlaceholderView>(panel, state, seq);
    }
}

} // namespace cviqt
