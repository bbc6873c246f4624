/*
 * Tests a dialog framework that builds Qt widgets from Win32-style dialog templates and routes
 * their events through a per-class message map. A global test environment creates the QApplication
 * and registers one template before any test runs. Each test builds a TestDialog from that
 * template, calls Create, and then drives the Qt widgets directly with key events, emitted signals
 * or messages posted from another thread. It checks the counters and lists that the mapped
 * handlers update, and the text and geometry of the controls.
 */
#include "dlg/dlgwnd.h"
#include "qt/dialog/dlg_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

#include <memory>
#include <thread>
#include <vector>

namespace {

// The id under which SetUp registers the template; TestDialog's constructor must pass the same
// value, or Create has no template to build from.
constexpr UINT kTemplate = 9001;
constexpr int kApply = 10, kName = 11, kList = 12, kLog = 13, kNotes = 14;
// A message number above WM_APP, so it cannot collide with the framework's own; it reaches
// OnPosted only through the onMessage entry in the map.
constexpr UINT kPosted = WM_APP + 7;

// gtest calls SetUp once before the first test and TearDown after the last, so every dialog the
// tests create lives inside this one QApplication.
class QtApp : public ::testing::Environment {
public:
    void SetUp() override {
        // The statics keep argc and argv alive, because QApplication requires both to stay valid
        // for as long as it exists.
        static int argc = 1;
        static char name[] = "dlg_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // The size of 200 by 120 dialog units, and the font, are what DialogUnitsFollowTheFont
        // measures the built window against.
        dlg::DialogTemplate t{u"Test", 200, 120, u"MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 0, {}};
        // The list order sets the tab order, so OK is the first tab stop. OK (x 10, width 50) and
        // Apply (x 70) give the 60 to 50 ratio checked later.
        t.controls = {
            {IDOK, dlg::ControlKind::PushButton, u"OK", 10, 100, 50, 14, WS_VISIBLE | WS_TABSTOP},
            {kApply, dlg::ControlKind::PushButton, u"Apply", 70, 100, 50, 14,
             WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
            {kName, dlg::ControlKind::Edit, u"", 10, 10, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
            {kList, dlg::ControlKind::ComboBox, u"", 100, 10, 80, 60,
             WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
            {kLog, dlg::ControlKind::Edit, u"", 10, 30, 80, 60,
             WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
            {kNotes, dlg::ControlKind::Edit, u"", 100, 30, 80, 60,
             WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
        };
        dlg::registerDialogTemplate(kTemplate, t);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};
::testing::Environment* const qtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTemplate) {}
    // The map is a function-local static, built once on the first call and shared by every
    // TestDialog.
    const dlg::MessageMap& GetMessageMap() const override {
        static const dlg::MessageMap map = {
            dlg::onClicked(kApply, &TestDialog::OnApply),
            dlg::onEditChange(kName, &TestDialog::OnNameChange),
            dlg::onSelChange(kList, &TestDialog::OnListChange),
            dlg::onMessage(kPosted, &TestDialog::OnPosted),
        };
        return map;
    }
    void OnApply() { ++applied; }
    void OnNameChange() { ++nameChanges; }
    void OnListChange() { ++listChanges; }
    // Each post records its wParam so that arrival order can be compared with sending order; every
    // post in these tests passes 5 as lParam.
    LRESULT OnPosted(WPARAM w, LPARAM l) {
        posted.push_back(static_cast<int>(w));
        EXPECT_EQ(l, 5);
        return 0;
    }
    int applied = 0, nameChanges = 0, listChanges = 0;
    std::vector<int> posted;
};

// Only a press is sent, and sendEvent delivers it synchronously, so its effect can be checked on
// the next line. Text is needed where a line edit must insert a character.
void key(QWidget* target, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
}

TEST(DialogFramework, EnterSendsTheDefaultButtonsCommandUnlessAControlTakesIt) {
    TestDialog d;
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.GetFocus(), d.GetDlgItem(IDOK)) << "the first tab stop";
    key(dlg::controlWidget(d, kName), Qt::Key_Return);
    EXPECT_EQ(d.applied, 1) << "BS_DEFPUSHBUTTON names the default command";
    // The log box is read-only, yet as a multi-line box it still consumes Enter, so the default
    // button's count stays at 1.
    key(dlg::controlWidget(d, kLog), Qt::Key_Return);
    EXPECT_EQ(d.applied, 1) << "a multi-line box takes Enter";
    key(dlg::controlWidget(d, kNotes), Qt::Key_Return);
    EXPECT_EQ(d.GetDlgItem(kNotes)->GetWindowText(), u"\n") << "ES_WANTRETURN: a line break";
    d.GetDlgItem(kApply)->EnableWindow(FALSE);
    key(dlg::controlWidget(d, kName), Qt::Key_Return);
    EXPECT_EQ(d.applied, 1) << "a disabled default button is not pressed";
    key(dlg::controlWidget(d, IDOK), Qt::Key_Return);
    EXPECT_EQ(d.GetResult(), IDOK) << "a focused button takes Enter as its click; IDOK ends the dialog";
}

// A program-side SetDlgItemText and SetCurSel must not reach the handlers; a typed key and an
// emitted activated signal must.
TEST(DialogFramework, ChangeMessagesReportTheUserAndNotTheProgram) {
    TestDialog d;
    ASSERT_TRUE(d.Create());
    d.SetDlgItemText(kName, u"set by the program");
    EXPECT_EQ(d.nameChanges, 0);
    auto* name = static_cast<QLineEdit*>(dlg::controlWidget(d, kName));
    key(name, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(d.nameChanges, 1);
    auto* list = static_cast<CComboBox*>(d.GetDlgItem(kList));
    list->AddString(u"one");
    list->SetCurSel(0);
    EXPECT_EQ(d.listChanges, 0);
    Q_EMIT static_cast<QComboBox*>(dlg::controlWidget(d, kList))->activated(0);
    EXPECT_EQ(d.listChanges, 1);
}

TEST(DialogFramework, MessagesPostedFromAnotherThreadArriveInOrderOnTheGuiThread) {
    TestDialog d;
    EXPECT_FALSE(d.PostMessage(kPosted, 0, 5)) << "no window yet";
    ASSERT_TRUE(d.Create());
    // All 100 posts finish before the GUI thread handles any of them, so the queue itself must
    // keep their order.
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            d.PostMessage(kPosted, static_cast<WPARAM>(i), 5);
        }
    });
    poster.join();
    QElapsedTimer t;
    t.start();
    // Events are served for up to 5 s, which bounds the test if posts are lost.
    while (d.posted.size() < 100 && t.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(d.posted.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(d.posted[static_cast<size_t>(i)], i);
    }
    // Message 999 is queued, then the window is destroyed before the queue is served.
    d.PostMessage(kPosted, 999, 5);
    d.DestroyWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.posted.size(), 100u) << "what was queued for a destroyed window is dropped";
    EXPECT_FALSE(d.PostMessage(kPosted, 0, 5));
}

// Binds log to the dialog's log box, as the dialog's data exchange does; returns the box.
QPlainTextEdit* bindLog(TestDialog& d, CEdit& log) {
    CDataExchange dx{&d, FALSE};
    DDX_Control(&dx, kLog, log);
    return static_cast<QPlainTextEdit*>(dlg::controlWidget(d, kLog));
}

TEST(DialogFramework, AppendsAtTheEndAreBatchedAndLineBreaksNormalised) {
    TestDialog d;
    ASSERT_TRUE(d.Create());
    CEdit log;
    auto* box = bindLog(d, log);
    // The first part's CR and the second part's LF arrive in separate appends but must merge into
    // one line break.
    for (const char16_t* part : {u"one\r", u"\ntwo\n", u"three\rfour"}) {
        const int len = log.GetWindowTextLength();
        log.SetSel(len, len);
        log.ReplaceSel(part);
    }
    // The ones right after it wait for the next batch (unless the machine took a batch period
    // between two appends).
    EXPECT_TRUE(box->toPlainText().startsWith(QStringLiteral("one\n")))
        << "the first append after a pause is drawn at once";
    // The result is 18 characters: "one" (3), "\n", "two" (3), "\n", "three" (5), "\n", "four"
    // (4).
    EXPECT_EQ(log.GetWindowTextLength(), 18);
    EXPECT_EQ(log.GetWindowText(), u"one\ntwo\nthree\nfour");
    // The range 0 to 3 selects "one".
    log.SetSel(0, 3);
    log.ReplaceSel(u"1");
    EXPECT_EQ(log.GetWindowText(), u"1\ntwo\nthree\nfour") << "a selection elsewhere is replaced in place";
}

// Serves the GUI thread's events for a while.
void serveEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Each round handles events for at most 5 ms, so the loop overshoots ms by only a few
        // milliseconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Collects the parts of a widget that are painted.
class PaintedParts : public QObject {
public:
    explicit PaintedParts(QWidget* w) { w->installEventFilter(this); }
    // The filter returns false so that the widget still paints; it only accumulates the union of
    // the painted regions.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    QRegion painted;
};

// A stream appended at the end of a full box: the box holds exactly what came, shows its end, and
// draws only the lines that changed and those that scrolled into view, not its whole view again.
TEST(DialogFramework, AnAppendAtTheEndDrawsOnlyTheLinesItChangedAndShowsTheEnd) {
    TestDialog d;
    ASSERT_TRUE(d.Create());
    CEdit log;
    auto* box = bindLog(d, log);
    box->window()->show();
    QElapsedTimer shown;
    shown.start();
    // Paint events come only once the window is exposed; the wait is capped at 10 s.
    while (!(box->window()->windowHandle() && box->window()->windowHandle()->isExposed()) &&
           shown.elapsed() < 10000) {
        serveEvents(10);
    }
    ASSERT_TRUE(box->window()->windowHandle()->isExposed());
    // The box takes the whole window, above the other controls, so that all of its view is on the
    // screen.
    box->setGeometry(box->window()->rect());
    box->raise();
    std::u16string expected;
    // flushTextBoxes pushes out any batched append, and the 50 ms that follow let the resulting
    // paints arrive before they are checked.
    const auto append = [&](const std::u16string& part) {
        const int len = log.GetWindowTextLength();
        log.SetSel(len, len);
        log.ReplaceSel(part);
        dlg::flushTextBoxes(d);
        serveEvents(50);
    };
    std::u16string filler;
    // There are 60 lines of the form "00000a filler" through the letters; this is enough to
    // overflow the view, so each later append must scroll.
    for (int i = 0; i < 60; ++i) {
        filler += u"00000" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" filler\r\n";
    }
    append(filler);
    expected = filler;
    // The height is read after the filler, with the box already full.
    const int viewHeight = box->viewport()->height();
    struct Case {
        const char* what;
        std::u16string part;
    };
    const Case cases[] = {
        {"whole lines", u"line 1\r\nline 2\r\nline 3\r\n"},
        {"a line not ended", u"line 4\r\nline 5 begins"},
        {"the rest of that line", u" and ends\r\nline 6\r\n"},
        {"empty lines", u"\r\n\r\nline 7"},
        {"bare line feeds and returns", u"\nline 8\rline 9\n"},
    };
    for (const Case& c : cases) {
        PaintedParts parts(box->viewport());
        append(c.part);
        expected += c.part;
        std::u16string shown;
        // CR LF, CR and LF each end a line.
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == u'\r') {
                shown += u'\n';
                if (i + 1 < expected.size() && expected[i + 1] == u'\n') {
                    ++i;
                }
            } else {
                shown += expected[i];
            }
        }
        EXPECT_EQ(log.GetWindowText(), shown) << c.what;
        EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect())) << c.what << ": the end is in view";
        EXPECT_EQ(box->document()->defaultFont(), box->font()) << c.what << ": in the dialog's font";
        ASSERT_FALSE(parts.painted.isEmpty()) << c.what;
        // A repaint of the whole view would reach viewHeight; an append that stays below half of
        // it redrew only the changed and newly scrolled lines.
        EXPECT_LT(parts.painted.boundingRect().height(), viewHeight / 2) << c.what << ": not the whole view";
    }
}

TEST(DialogFramework, DialogUnitsFollowTheFont) {
    TestDialog d;
    ASSERT_TRUE(d.Create());
    QWidget* ok = dlg::controlWidget(d, IDOK);
    QWidget* apply = dlg::controlWidget(d, kApply);
    // The gap between the buttons' left edges is 60 units and OK's width is 50, so the ratio is
    // 1.2 whatever the pixel size of a unit.
    EXPECT_NEAR(static_cast<double>(apply->x() - ok->x()) / ok->width(), 60.0 / 50, 0.05);
    const QSize size = dlg::windowOf(d)->size();
    // The dialog's width over OK's width is 200 / 50 = 4, and its height over OK's height is 120 /
    // 14, about 8.57. The tolerances allow for pixel rounding.
    EXPECT_NEAR(static_cast<double>(size.width()) / ok->width(), 200.0 / 50, 0.1);
    EXPECT_NEAR(static_cast<double>(size.height()) / ok->height(), 120.0 / 14, 0.2);
    // The base units come from the dialog's font: a bigger font makes a bigger dialog.
    EXPECT_GT(ok->height(), QFontMetrics(dlg::windowOf(d)->font()).height());
}

} // namespace
