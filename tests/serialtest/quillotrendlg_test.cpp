#include "qt/dialog/dlg_qt.h"
#include "serialtest/quillotrendlg.h"
#include "serialtest/quillotrenres.h"
#include "win/comm.h"
#include "win/ptypair.h"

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
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quill_dlg_" + std::to_string(getpid()));
        fs::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
        static int argc = 1;
        static char name[] = "quillotren";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        dlg::setAppName(u"quillotren");
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(folder);
    }
    std::unique_ptr<QApplication> app;
    fs::path folder;
};
::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until done() holds or the limit passes.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        pty.mapAs(6);
        previous = dlg::setMessageBoxPresenter([this](const dlg::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            EXPECT_EQ(r.caption, u"quillotren");
            EXPECT_EQ(r.type, MB_ICONWARNING);
            return IDOK;
        });
    }
    void TearDown() override {
        dialog.reset();
        dlg::setMessageBoxPresenter(previous);
    }
    void create() {
        dialog = std::make_unique<CQuillotrenDlg>();
        ASSERT_TRUE(dialog->Create());
    }
    QWidget* widget(int id) { return dlg::controlWidget(*dialog, id); }
    void click(int id) { static_cast<QPushButton*>(widget(id))->click(); }
    void pressEnter() {
        QWidget* target = dlg::windowOf(*dialog)->focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(target, &press);
    }
    std::u16string text(int id) { return dialog->GetDlgItem(id)->GetWindowText(); }
    void openPort() {
        dialog->SetDlgItemText(IDC_PORTS, u"COM6");
        click(IDC_OPENPORT);
        ASSERT_TRUE(dialog->SerialPort().IsConnected());
    }

    PtyPair pty;
    std::unique_ptr<CQuillotrenDlg> dialog;
    std::vector<std::u16string> boxes;
    dlg::MessageBoxPresenter previous;
};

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

TEST_F(DialogTest, OpenWantsAPortNameOfTwoCharacters) {
    create();
    click(IDC_OPENPORT);
    dialog->SetDlgItemText(IDC_PORTS, u"C");
    click(IDC_OPENPORT);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Please select port", u"Please select port"}));
    EXPECT_FALSE(dialog->SerialPort().IsConnected());
}

TEST_F(DialogTest, SendWithoutAnOpenPortAsksToOpenItAndKeepsTheText) {
    create();
    dialog->SetDlgItemText(IDC_SENDTEXT, u"hello");
    click(IDC_SEND);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Open port before write"}));
    EXPECT_EQ(text(IDC_SENDTEXT), u"hello");
}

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
    EXPECT_EQ(pty.receive(6), "hello\n");
    EXPECT_EQ(text(IDC_SENTTEXT), u"hello\\n");
    EXPECT_EQ(text(IDC_SENDTEXT), u"");

    pressEnter();
    EXPECT_EQ(pty.receive(1), "\n") << "an empty box sends the line feed alone";
    EXPECT_EQ(text(IDC_SENTTEXT), u"\\n");
    EXPECT_TRUE(boxes.empty());
}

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

TEST_F(DialogTest, ReceivedBytesAreWidenedBySignExtensionAndStopAtAZeroByte) {
    create();
    openPort();
    pty.send("\xE9");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"\uFFE9"; })) << "0xE9 shows as U+FFE9";
    dialog->AppendReceived(std::string("AB\0CD", 5));
    dialog->AppendReceived("");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED).size() == 3; }));
    EXPECT_EQ(text(IDC_RECEIVED), u"\uFFE9AB");
}

TEST_F(DialogTest, ClearTextEmptiesTheBoxAndNewDataStartsAtTheTop) {
    create();
    openPort();
    pty.send("first line\r\n");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"first line\n"; }));
    click(IDC_CLEARTEXT);
    EXPECT_EQ(text(IDC_RECEIVED), u"");
    pty.send("second");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED) == u"second"; }));
}

TEST_F(DialogTest, SevenPortsAreListedSortedAndTheListShowsSix) {
    std::string ports;
    for (int n : {7, 2, 12, 1, 5, 3, 4})
        ports += "COM" + std::to_string(n) + "=" + pty.path() + ",";
    setenv("ORRISDECK_PORTS", ports.c_str(), 1);
    create();
    auto* combo = static_cast<QComboBox*>(widget(IDC_PORTS));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items.join(u' '), QStringLiteral("COM1 COM12 COM2 COM3 COM4 COM5 COM7"));
    EXPECT_EQ(combo->maxVisibleItems(), 6);
    EXPECT_EQ(combo->currentText(), QString()) << "nothing is chosen for the user";
}

TEST_F(DialogTest, ExitAndCancelCloseTheStartedPort) {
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
    dlg::setMessageBoxPresenter(dlg::qtMessageBoxPresenter());
    create();
    QString caption, shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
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

TEST_F(DialogTest, ScreenshotWithAnOpenPortAndReceivedText) {
    std::string ports;
    for (int n : {6, 3, 8})
        ports += "COM" + std::to_string(n) + "=" + pty.path() + ",";
    setenv("ORRISDECK_PORTS", ports.c_str(), 1);
    create();
    static_cast<QComboBox*>(widget(IDC_PORTS))->setCurrentIndex(1);
    ASSERT_EQ(text(IDC_PORTS), u"COM6");
    click(IDC_OPENPORT);
    ASSERT_TRUE(dialog->SerialPort().IsConnected());
    dialog->SetDlgItemText(IDC_SENDTEXT, u"V:0");
    click(IDC_SEND);
    pty.send("D_00123_00456_00789_00012\r\nN_Orrisdeck_4_LEDs\r\nV_2.07_build_1187\r\n");
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_RECEIVED).size() >= 60; }));
    dialog->SetDlgItemText(IDC_SENDTEXT, u"P:1024,2048,0,4095");
    pump(100);
    dlg::flushTextBoxes(*dialog);
    const char* dir = std::getenv("ORRIS_BINARY_DIR");
    const fs::path out = fs::path(dir != nullptr ? dir : ".") / "quillotren_dialog.png";
    EXPECT_TRUE(dlg::windowOf(*dialog)->grab().save(QString::fromStdString(out.string())));
}

} // namespace
