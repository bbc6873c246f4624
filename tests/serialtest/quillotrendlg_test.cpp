/*
 * Tests the quillotren dialog inside one QApplication that a global test environment creates once
 * for the whole binary. That environment also points TMPDIR at a folder of this process, so the
 * program's temporary files land there and are removed at the end. Each DialogTest maps a
 * pseudo-terminal as COM6 and puts in a message-box presenter that records each box's text instead
 * of showing it. Tests reach controls by id, send key events to the focused widget, and run the
 * event loop until the received box or the trace log shows the result. Some tests run the dialog
 * modally, with timers acting inside its loop and a late timer that ends it if the test stalls.
 */
#include "qt/dialog/dlg_qt.h"
#include "serialtest/debugdump.h"
#include "serialtest/quillotrendlg.h"
#include "serialtest/quillotrenres.h"
#include "support/pty.h"
#include "support/waitfor.h"
#include "win/comm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Widgets need a QApplication before any test creates them. argc and argv are static because
// QApplication keeps references to them for as long as it lives.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quill_dlg_" + std::to_string(getpid()));
        fs::create_directories(folder);
        // TMPDIR is set before the application and the dialog exist, so every file they place in
        // the temporary folder goes under this per-process folder.
        setenv("TMPDIR", folder.c_str(), 1);
        static int argc = 1;
        static char name[] = "quillotren";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        dlg::setAppName(u"quillotren");
    }
    void TearDown() override {
        // The application is destroyed before its folder is removed, so nothing it owns still uses
        // files there.
        app.reset();
        fs::remove_all(folder);
    }
    std::unique_ptr<QApplication> app;
    fs::path folder;
};
::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until done() holds or the limit passes.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    // Between checks of done(), the event loop runs for up to 10 ms at a time. This lets events
    // posted to the dialog, such as blocks from the reader thread, be handled while the test
    // waits.
    return testsupport::waitUntil(done, std::chrono::milliseconds(limitMs), [](std::chrono::milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    });
}

// Runs the event loop for a fixed time whatever happens, for waits that have no visible end to
// test for.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Every test gets a fresh pseudo-terminal mapped as COM6 and a box recorder. The dialog is created
// only by tests that call create(); modal tests build their own.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pseudo-terminal is reached under the name COM6, so typing "COM6" into the port box
        // opens it.
        pty.mapAs(6);
        // The presenter shows nothing and answers IDOK at once. It appends each text in order, so
        // tests can compare the whole sequence of boxes. Every box a test raises must be a warning
        // captioned with the application name.
        previous = dlg::setMessageBoxPresenter([this](const dlg::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            EXPECT_EQ(r.caption, u"quillotren");
            EXPECT_EQ(r.type, MB_ICONWARNING);
            return IDOK;
        });
    }
    void TearDown() override {
        // The dialog goes first, while the recorder is still installed, so a box raised as it
        // closes is still caught rather than shown.
        dialog.reset();
        dlg::setMessageBoxPresenter(previous);
    }
    void create() {
        dialog = std::make_unique<CQuillotrenDlg>();
        ASSERT_TRUE(dialog->Create());
    }
    QWidget* widget(int id) { return dlg::controlWidget(*dialog, id); }
    // QPushButton::click emits clicked at once, so the handler has run before this returns.
    void click(int id) { static_cast<QPushButton*>(widget(id))->click(); }
    // Return, with "\r" as its text, goes to whichever widget holds the focus in the dialog's
    // window, as a real key press would. What follows (open, send, exit) is then decided by the
    // dialog's own Enter handling for that widget.
    void pressEnter() {
        QWidget* target = dlg::windowOf(*dialog)->focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(target, &press);
    }
    std::u16string text(int id) { return dialog->GetDlgItem(id)->GetWindowText(); }
    // Types into a control as the keyboard does, key by key.
    void type(QWidget* target, const QString& keys) {
        // Each character is its own key press with key code 0 and the character as text. The line
        // edit's own input handling, including any completion, runs for each one.
        for (QChar ch : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(target, &press);
        }
    }
    // The whole trace log, read as bytes from the path the debug dump reports.
    static std::string logText() {
        std::ifstream in(g_DebugDump.FilePath(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Needs the COM6 mapping from SetUp; the test stops here if the port did not open.
    void openPort() {
        dialog->SetDlgItemText(IDC_PORTS, u"COM6");
        click(IDC_OPENPORT);
        ASSERT_TRUE(dialog->SerialPort().IsConnected());
    }

    testsupport::PtyPair pty;
    std::unique_ptr<CQuillotrenDlg> dialog;
    std::vector<std::u16string> boxes;
    dlg::MessageBoxPresenter previous;
};

// The first timer fires inside DoModal's loop, checks that Exit (IDOK) has the focus and presses
// Return on the focused widget. DoModal must then return IDOK. The 10 s timer ends the dialog with
// -2, so a failure shows up as a wrong result instead of a hang.
TEST_F(DialogTest, ExitHasTheFocusAndEnterEndsTheProgram) {
    CQuillotrenDlg modal;
    bool focusWasExit = false;
    QTimer::singleShot(100, [&] {
        focusWasExit = modal.GetFocus() != nullptr && modal.GetFocus() == modal.GetDlgItem(IDOK);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg::windowOf(modal)->focusWidget(), &press);
    });
    QTimer::singleShot(10000, [&] { modal.EndDialog(-2); }); // a test that fails still ends
    EXPECT_EQ(modal.DoModal(), IDOK);
    EXPECT_TRUE(focusWasExit);
}

// An empty box and a one-character box both give the same box. Nothing is opened, so the length
// check comes before any attempt to open.
TEST_F(DialogTest, OpenWantsAPortNameOfTwoCharacters) {
    create();
    click(IDC_OPENPORT);
    dialog->SetDlgItemText(IDC_PORTS, u"C");
    click(IDC_OPENPORT);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Please select port", u"Please select port"}));
    EXPECT_FALSE(dialog->SerialPort().IsConnected());
}

// The port box does not complete a typed prefix into a listed port: "C" or "CO" followed by
// Enter must not open COM1.
TEST_F(DialogTest, ThePortBoxOpensExactlyWhatIsTyped) {
    // COM1 and COM6 both lead to the pseudo-terminal. If the box completed "C" or "CO" to COM1,
    // the port would open and the test would see it connected.
    setenv("ORRISDECK_PORTS", ("COM1=" + pty.path() + ",COM6=" + pty.path()).c_str(), 1);
    create();
    auto* combo = static_cast<QComboBox*>(widget(IDC_PORTS));
    ASSERT_NE(combo->lineEdit(), nullptr);
    // Typing reaches a field with the focus in the active window, as under the user's hands.
    QApplication::setActiveWindow(dlg::windowOf(*dialog));
    // "C" is refused for its length. "CO" is long enough, but no port of that name exists, so the
    // serial layer's box (reason 2) comes, then the dialog's own. The pseudo-terminal's path is
    // not in the list and opens as typed, with no box.
    struct Case {
        QString typed;
        std::vector<std::u16string> boxes;
        bool opens;
    } cases[] = {
        {QStringLiteral("C"), {u"Please select port"}, false},
        {QStringLiteral("CO"),
         {u"CQuillotrenHelper : Failed to open COM Port Reason: 2", u"ERROR: problem in port"},
         false},
        {QString::fromStdString(pty.path()), {}, true}, // not listed: opened as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        boxes.clear();
        // Each round starts from an empty field that holds the focus, so the typed keys go to the
        // line edit and nothing left from the last round.
        combo->setEditText(QString());
        dialog->GetDlgItem(IDC_PORTS)->SetFocus();
        ASSERT_TRUE(combo->lineEdit()->hasFocus());
        type(combo->lineEdit(), c.typed);
        EXPECT_EQ(combo->currentText(), c.typed) << "the field shows what was typed";
        pressEnter();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(dialog->SerialPort().IsConnected(), c.opens);
        // Each round ends with the port closed, so the next case starts disconnected.
        click(IDC_CLOSEPORT);
    }
}

TEST_F(DialogTest, SendWithoutAnOpenPortAsksToOpenItAndKeepsTheText) {
    create();
    dialog->SetDlgItemText(IDC_SENDTEXT, u"hello");
    click(IDC_SEND);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Open port before write"}));
    EXPECT_EQ(text(IDC_SENDTEXT), u"hello");
}

// Share mode 0 gives the holder COM6 for itself, so the dialog's open fails with reason 5. The
// later Send then finds no open port: three boxes, in that order.
TEST_F(DialogTest, APortHeldElsewhereShowsBothWarningsAndStaysClosed) {
    HANDLE holder = CreateFileW(u"COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    create();
    dialog->SetDlgItemText(IDC_PORTS, u"COM6");
    click(IDC_OPENPORT);
    click(IDC_SEND);
    CloseHandle(holder);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"CQuillotrenHelper : Failed to open COM Port Reason: 5",
                                                  u"ERROR: problem in port", u"Open port before write"}));
}

// Enter with the focus in the port box opens the port. A click on Open port while it is open must
// keep the same reader thread.
TEST_F(DialogTest, EnterInThePortBoxOpensAndEnterInTheSendBoxSendsTheLine) {
    create();
    dialog->SetDlgItemText(IDC_PORTS, u"COM6");
    dialog->GetDlgItem(IDC_PORTS)->SetFocus();
    pressEnter();
    ASSERT_TRUE(dialog->SerialPort().IsConnected());
    HANDLE reader = dialog->SerialPort().ThreadHandle();
    click(IDC_OPENPORT);
    EXPECT_EQ(dialog->SerialPort().ThreadHandle(), reader) << "a second Open port changes nothing";

    dialog->SetDlgItemText(IDC_SENDTEXT, u"hello");
    dialog->GetDlgItem(IDC_SENDTEXT)->SetFocus();
    pressEnter();
    // The send adds a line feed to the text. The sent-text box shows it escaped as the two
    // characters backslash and n, and the send box is emptied.
    EXPECT_EQ(pty.receive(6), "hello\n");
    EXPECT_EQ(text(IDC_SENTTEXT), u"hello\\n");
    EXPECT_EQ(text(IDC_SENDTEXT), u"");

    pressEnter();
    // An empty send box still sends the line feed, so the device gets a bare newline.
    EXPECT_EQ(pty.receive(1), "\n") << "an empty box sends the line feed alone";
    EXPECT_EQ(text(IDC_SENTTEXT), u"\\n");
    EXPECT_TRUE(boxes.empty());
}

// Text longer than 99 characters is cut to 99 before the line feed. Each UTF-16 unit keeps only
// its low byte: U+20AC becomes 0xAC and U+00E9 becomes 0xE9.
TEST_F(DialogTest, SentTextIsNarrowedAndCutTo99Characters) {
    create();
    openPort();
    struct Case {
        std::u16string typed;
        std::string sent;
    } cases[] = {
        {std::u16string(120, u'x'), std::string(99, 'x') + "\n"},
        {u"\u20AC", "\xAC\n"},
        {u"\u00E9t\u00E9", "\xE9t\xE9\n"},
    };
    for (const auto& c : cases) {
        dialog->SetDlgItemText(IDC_SENDTEXT, c.typed);
        click(IDC_SEND);
        EXPECT_EQ(pty.receive(c.sent.size()), c.sent);
    }
}

// The byte 0xE9, taken as a signed char (-23) and widened to 16 bits, shows as U+FFE9.
TEST_F(DialogTest, ReceivedBytesAreWidenedBySignExtensionAndStopAtAZeroByte) {
    create();
    openPort();
    pty.send("\xE9");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"\uFFE9"; })) << "0xE9 shows as U+FFE9";
    // Only "AB" is shown, as display stops at the zero byte. The empty block that follows adds
    // nothing, so the box holds three characters.
    dialog->AppendReceived(std::string("AB\0CD", 5));
    dialog->AppendReceived("");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED).size() == 3; }));
    EXPECT_EQ(text(IDC_RECEIVED), u"\uFFE9AB");
}

TEST_F(DialogTest, ClearTextEmptiesTheBoxAndNewDataStartsAtTheTop) {
    create();
    openPort();
    pty.send("first line\r\n");
    // A CR LF pair from the device shows as one line feed in the box.
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"first line\n"; }));
    click(IDC_CLEARTEXT);
    EXPECT_EQ(text(IDC_RECEIVED), u"");
    pty.send("second");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"second"; }));
}

// A device that talks for long: the box keeps the most recent text, from a line's start, while
// the trace log records every byte.
TEST_F(DialogTest, TheReceivedBoxKeepsTheMostRecentTextWithinItsBound) {
    // Each line "line %07d\r\n" is 14 bytes and shows as 13 characters. The data sent is 300 KiB
    // more than the box keeps, so the box must drop old text while staying under
    // kReceivedTextLimit.
    create();
    openPort();
    // Only the trace lines written after this point are counted, so lines from earlier tests or
    // from opening the port do not add to the sum.
    const size_t logFrom = logText().size();
    std::string sent;
    int lines = 0;
    while (sent.size() < CQuillotrenDlg::kReceivedTextLimit + (300u << 10)) {
        char line[32];
        std::snprintf(line, sizeof line, "line %07d\r\n", lines++);
        sent += line;
    }
    // The device writes from its own thread, since the pseudo-terminal takes only so much at once.
    // The main thread meanwhile runs the event loop that drains it.
    std::thread device([&] { pty.send(sent); });
    char last[32];
    std::snprintf(last, sizeof last, "line %07d\n", lines - 1);
    const std::u16string lastShown = dlg::fromUtf8(last);
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Text the dialog holds back is pushed into the box before each check, so the box can
            // be read at its latest state.
            dlg::flushTextBoxes(*dialog);
            return text(IDC_RECEIVED).ends_with(lastShown);
        },
        60000));
    device.join();
    const std::u16string shown = text(IDC_RECEIVED);
    EXPECT_LE(shown.size(), static_cast<size_t>(CQuillotrenDlg::kReceivedTextLimit));
    // Trimming drops whole 13-character lines, so the box sits at most 12 characters under its
    // limit. Example: a limit of 1000 keeps 76 lines, 988 characters.
    EXPECT_GE(shown.size(), static_cast<size_t>(CQuillotrenDlg::kReceivedTextLimit) - 12);
    EXPECT_TRUE(shown.starts_with(u"line ")) << "the oldest whole lines went";
    EXPECT_EQ(shown.size() % 13, 0u) << "every line shown is whole";

    const std::string log = logText().substr(logFrom);
    size_t logged = 0;
    // Each AddData trace entry carries the byte count of one block. Their sum must equal every
    // byte sent, even though the box dropped most of them.
    const std::regex add(R"(AddData\(char\*,(\d+)\))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), add); it != std::sregex_iterator(); ++it) {
        logged += std::stoul((*it)[1]);
    }
    EXPECT_EQ(logged, sent.size()) << "the trace log has every byte";

    // Blocks that come faster than the box is drawn: more than the box keeps waits at once.
    std::string burst;
    // These blocks go to AppendReceived directly, 100 bytes each, with no event processing between
    // them. More than kPendingTrimAt then waits at once before the box is drawn, which exercises
    // trimming of the text still waiting.
    while (burst.size() < CQuillotrenDlg::kPendingTrimAt + (100u << 10)) {
        char line[32];
        std::snprintf(line, sizeof line, "line %07d\r\n", lines++);
        burst += line;
    }
    for (size_t at = 0; at < burst.size(); at += 100) {
        dialog->AppendReceived(burst.substr(at, 100));
    }
    std::snprintf(last, sizeof last, "line %07d\n", lines - 1);
    const std::u16string lastOfBurst = dlg::fromUtf8(last);
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED).ends_with(lastOfBurst); }, 60000));
    const std::u16string afterBurst = text(IDC_RECEIVED);
    EXPECT_LE(afterBurst.size(), static_cast<size_t>(CQuillotrenDlg::kReceivedTextLimit));
    EXPECT_GE(afterBurst.size(), static_cast<size_t>(CQuillotrenDlg::kReceivedTextLimit) - 12);
    EXPECT_TRUE(afterBurst.starts_with(u"line "));
    EXPECT_EQ(afterBurst.size() % 13, 0u);
}

// A block that holds more characters than the box keeps, but fewer as the box shows them (each
// CR LF pair is one line break), and whose first LF ends the line of the block before: the box
// keeps the older line too, shows no empty line between them, and every line is whole. A block
// that holds more than the box keeps even as shown leaves its most recent whole lines.
TEST_F(DialogTest, ABlockOfCrLfLinesKeepsWhatTheBoxShowsWithinItsBound) {
    create();
    // Each line is 12 characters. Followed by a line feed, it shows as 13.
    const auto lineText = [](int n) {
        char line[32];
        std::snprintf(line, sizeof line, "line %07d", n);
        return std::string(line);
    };
    const auto shownEnd = [&](int n) { return dlg::fromUtf8(lineText(n) + "\n"); };
    // A block that ends in a lone CR already shows as a finished line.
    dialog->AppendReceived(lineText(0) + "\r");
    ASSERT_TRUE(pumpUntil([&] {
        dlg::flushTextBoxes(*dialog);
        return text(IDC_RECEIVED) == dlg::fromUtf8(lineText(0) + "\n");
    }));
    const size_t limit = CQuillotrenDlg::kReceivedTextLimit;
    std::string block;
    int lines = 1;
    while (block.size() < limit + 1000) {
        // Each unit is a LF, a line and a CR: 14 bytes, shown as 13 characters. The block's first
        // LF completes the CR that ended the block before, so no empty line may appear between
        // them.
        block += "\n" + lineText(lines++) + "\r";
    }
    // The raw block is over the limit by more than 1000 bytes, but its shown size (13 of every 14
    // bytes) must fit. Otherwise no old line could stay.
    ASSERT_LT(block.size() * 13 / 14, limit) << "the block must fit the box as shown";
    dialog->AppendReceived(block);
    ASSERT_TRUE(pumpUntil([&] {
        dlg::flushTextBoxes(*dialog);
        return text(IDC_RECEIVED).ends_with(shownEnd(lines - 1));
    }));
    const std::u16string kept = text(IDC_RECEIVED);
    EXPECT_TRUE(kept.starts_with(dlg::fromUtf8(lineText(0) + "\n" + lineText(1)))) << "the older line went";
    EXPECT_EQ(kept.size(), 13u * static_cast<size_t>(lines));

    std::string more;
    const int first = lines;
    // Twice the limit in raw bytes shows as about 26/14 of the limit, far over it. Only the most
    // recent whole lines can stay, so the block's first line must go.
    while (more.size() < 2 * limit) {
        more += "\n" + lineText(lines++) + "\r";
    }
    dialog->AppendReceived(more);
    ASSERT_TRUE(pumpUntil([&] {
        dlg::flushTextBoxes(*dialog);
        return text(IDC_RECEIVED).ends_with(shownEnd(lines - 1));
    }));
    const std::u16string recent = text(IDC_RECEIVED);
    EXPECT_LE(recent.size(), limit);
    EXPECT_GE(recent.size(), limit - 12);
    EXPECT_TRUE(recent.starts_with(u"line ")) << "the box starts with a whole line";
    EXPECT_EQ(recent.size() % 13, 0u) << "every line shown is whole";
    EXPECT_FALSE(recent.starts_with(dlg::fromUtf8(lineText(first)))) << "only the most recent lines stay";
}

// A far end that stops reading: the lines pile up until the port takes no more. The write that
// does not go through fails after its time limit, and the dialog goes on.
TEST_F(DialogTest, ASendTheDeviceDoesNotTakeFailsAndTheDialogStaysUsable) {
    create();
    openPort();
    const std::u16string line(99, u'w');
    bool failed = false;
    // Lines of 99 characters are sent until the trace log holds a failed-write line with reason
    // 1460. This stops at the first failure, or after 5000 sends.
    for (int i = 0; i < 5000 && !failed; ++i) {
        dialog->SetDlgItemText(IDC_SENDTEXT, line);
        click(IDC_SEND);
        failed = logText().find("CQuillotrenHelper : Failed to write Reason: 1460\r\n") != std::string::npos;
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(boxes.empty()) << "a failed write shows no message";
    EXPECT_EQ(text(IDC_SENDTEXT), u"") << "the dialog went on with the send";
    EXPECT_TRUE(dialog->SerialPort().IsConnected());

    // Closing after the failed write still ends the reader, and its handle becomes
    // INVALID_HANDLE_VALUE.
    click(IDC_CLOSEPORT);
    EXPECT_FALSE(dialog->SerialPort().IsConnected());
    EXPECT_EQ(dialog->SerialPort().ThreadHandle(), INVALID_HANDLE_VALUE);
    // Enter on Exit ends the dialog; GetResult gives the code it ended with.
    dialog->GetDlgItem(IDOK)->SetFocus();
    pressEnter();
    EXPECT_EQ(dialog->GetResult(), IDOK) << "Exit ends the dialog";
}

TEST_F(DialogTest, SevenPortsAreListedSortedAndTheListShowsSix) {
    std::string ports;
    // Seven ports in no order, with a trailing comma in the list.
    for (int n : {7, 2, 12, 1, 5, 3, 4}) {
        ports += "COM" + std::to_string(n) + "=" + pty.path() + ",";
    }
    setenv("ORRISDECK_PORTS", ports.c_str(), 1);
    create();
    auto* combo = static_cast<QComboBox*>(widget(IDC_PORTS));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    // The names are sorted as text, not by number, so COM12 comes between COM1 and COM2.
    EXPECT_EQ(items.join(u' '), QStringLiteral("COM1 COM12 COM2 COM3 COM4 COM5 COM7"));
    EXPECT_EQ(combo->maxVisibleItems(), 6);
    EXPECT_EQ(combo->currentText(), QString()) << "nothing is chosen for the user";
}

TEST_F(DialogTest, ExitAndCancelCloseTheStartedPort) {
    // Exit (Enter on IDOK) and Cancel (Escape) both end the dialog with their own code. Each must
    // close the port. The exclusive CreateFileW succeeds only if nothing still holds COM6. Each
    // round makes a new dialog.
    for (int command : {IDOK, IDCANCEL}) {
        create();
        openPort();
        if (command == IDOK) {
            dialog->GetDlgItem(IDOK)->SetFocus();
            pressEnter();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dlg::windowOf(*dialog)->focusWidget(), &escape);
        }
        EXPECT_EQ(dialog->GetResult(), command);
        EXPECT_EQ(dialog->SerialPort().ThreadHandle(), INVALID_HANDLE_VALUE);
        HANDLE again =
            CreateFileW(u"COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the port is free";
        CloseHandle(again);
        dialog.reset();
    }
}

TEST_F(DialogTest, MessageBoxesAreWarningsCaptionedWithTheApplicationName) {
    // The real Qt presenter is used, so an actual QMessageBox is shown modally.
    dlg::setMessageBoxPresenter(dlg::qtMessageBoxPresenter());
    create();
    QString caption, shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The timer fires inside the box's own modal loop. It reads the box's title, text and icon,
    // then accepts it so the click can return.
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            shown = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    click(IDC_SEND);
    EXPECT_EQ(caption, QStringLiteral("quillotren"));
    EXPECT_EQ(shown, QStringLiteral("Open port before write"));
    EXPECT_EQ(icon, QMessageBox::Warning);
}

// Both boxes of a port that cannot be opened, the serial layer's and the dialog's, sit over the
// running dialog, centred on it.
TEST_F(DialogTest, EveryMessageBoxIsCentredOnTheDialog) {
    // The port is held elsewhere, so opening it raises two boxes: the serial layer's and then the
    // dialog's. Each is checked for its parent and its position while the modal dialog runs.
    dlg::setMessageBoxPresenter(dlg::qtMessageBoxPresenter());
    HANDLE holder = CreateFileW(u"COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    CQuillotrenDlg modal;
    struct Seen {
        QString text;
        bool ownedByTheDialog;
        QPoint offset; // box centre - dialog centre
    };
    std::vector<Seen> seen;
    QTimer watch;
    watch.setInterval(20);
    // Every 20 ms, a visible modal box is recorded and accepted. Each box is seen once, since
    // accepting it ends it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        QDialog* window = dlg::windowOf(modal);
        seen.push_back({box->text(), box->parentWidget() == window,
                        box->frameGeometry().center() - window->frameGeometry().center()});
        box->accept();
    });
    watch.start();
    // The click runs inside DoModal's loop, so the boxes open over the running dialog. The dialog
    // ends with IDCANCEL once the click returns.
    QTimer::singleShot(100, [&] {
        modal.SetDlgItemText(IDC_PORTS, u"COM6");
        static_cast<QPushButton*>(dlg::controlWidget(modal, IDC_OPENPORT))->click();
        modal.EndDialog(IDCANCEL);
    });
    // A fallback: if the dialog hangs, it is ended with -2, so DoModal does not block forever.
    QTimer::singleShot(15000, [&] { modal.EndDialog(-2); }); // a test that fails still ends
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    CloseHandle(holder);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, QStringLiteral("ERROR: problem in port"));
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(s.ownedByTheDialog);
        EXPECT_LE(s.offset.manhattanLength(), 4) << s.offset.x() << "," << s.offset.y();
    }
}

TEST_F(DialogTest, ScreenshotWithAnOpenPortAndReceivedText) {
    std::string ports;
    // The list sorts to COM3 COM6 COM8, so index 1 is COM6.
    for (int n : {6, 3, 8}) {
        ports += "COM" + std::to_string(n) + "=" + pty.path() + ",";
    }
    setenv("ORRISDECK_PORTS", ports.c_str(), 1);
    create();
    static_cast<QComboBox*>(widget(IDC_PORTS))->setCurrentIndex(1);
    ASSERT_EQ(text(IDC_PORTS), u"COM6");
    click(IDC_OPENPORT);
    ASSERT_TRUE(dialog->SerialPort().IsConnected());
    dialog->SetDlgItemText(IDC_SENDTEXT, u"V:0");
    click(IDC_SEND);
    // The three lines show as 60 characters plus three line feeds. Waiting for 60 characters means
    // the reply has almost all arrived.
    pty.send("D_00123_00456_00789_00012\r\nN_Orrisdeck_4_LEDs\r\nV_2.07_build_1187\r\n");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED).size() >= 60; }));
    dialog->SetDlgItemText(IDC_SENDTEXT, u"P:1024,2048,0,4095");
    // Event processing runs for a moment so the new send text is drawn. Held-back text is then
    // flushed before the window is grabbed into a PNG, written to ORRIS_BINARY_DIR or, if that is
    // unset, the current folder.
    pump(100);
    dlg::flushTextBoxes(*dialog);
    const char* dir = std::getenv("ORRIS_BINARY_DIR");
    const fs::path out = fs::path(dir != nullptr ? dir : ".") / "quillotren_dialog.png";
    EXPECT_TRUE(dlg::windowOf(*dialog)->grab().save(QString::fromStdString(out.string())));
}

} // namespace
