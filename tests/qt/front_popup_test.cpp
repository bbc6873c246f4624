// Popups asked from a worker thread: the dialog shows on the GUI thread with the request's texts,
// and the asking thread gets the user's answer.
#include "front_env.h"

#include "qt/front/cviqt.h"

#include "cvi/mainqueue.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace fronttest;

namespace {

using Popups = FrontTest;

// The user types file names into the dialog's name field and presses its button.
void type(QFileDialog* d, const char* names) {
    // The dialog's file name field is looked up by the object name Qt's widget-based file dialog
    // gives it. A native dialog has no such child, and then the fatal assertion ends only this
    // helper, not the calling test.
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(names));
}

// Returns the first visible top-level widget of type D, or null. A hidden dialog counts as gone,
// which is how the last test sees that the dialogs have closed. With two visible dialogs of one
// type, which one is returned is not fixed, so each test keeps at most one open.
template <class D> D* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) {
            return d;
        }
    }
    return nullptr;
}

// The worker asks a message and then a confirmation, one after the other, so the second dialog can
// only appear after the first is answered.
TEST_F(Popups, MessageAndConfirmationAnswerTheAskingThread) {
    std::atomic<int> confirmed{-1};
    std::atomic<bool> messageDone{false};
    std::thread worker([&] {
        MessagePopup("Error occured", "No DAC\nCheck switch power on");
        messageDone = true;
        confirmed = ConfirmPopup("Spectrum", "Save the background?");
    });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = openDialog<QMessageBox>()) != nullptr; }));
    EXPECT_EQ(box->windowTitle(), "Error occured");
    EXPECT_EQ(box->text(), "No DAC\nCheck switch power on");
    // The worker has not passed MessagePopup while its box is open, which shows that the call
    // blocks until the user answers.
    EXPECT_FALSE(messageDone);
    box->button(QMessageBox::Ok)->click();
    // Matching the title waits for the confirmation itself, not for whichever box is still visible
    // while the message box closes.
    ASSERT_TRUE(waitFor([&] {
        box = openDialog<QMessageBox>();
        return box && box->windowTitle() == "Spectrum";
    }));
    box->button(QMessageBox::Yes)->click();
    // -1 is this test's "no answer yet" value. Yes is expected to come back as 1.
    ASSERT_TRUE(waitFor([&] { return confirmed.load() != -1; }));
    worker.join();
    EXPECT_TRUE(messageDone);
    EXPECT_EQ(confirmed.load(), 1);
}

TEST_F(Popups, FileDialogsCarryTitleSpecAndTypes) {
    const auto dir = std::filesystem::temp_directory_path() / "cviqt_popup_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.csv") << "1\n";
    std::ofstream(dir / "b.csv") << "2\n";
    // Each entry is "label(pattern)", separated by semicolons. The dialog is expected to show them
    // in Qt's "label (pattern)" form.
    const char* types = "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)";
    char path[MAX_PATHNAME_LEN] = {};
    std::atomic<int> single{-100};
    std::atomic<int> count{-1};
    // Filled by MultiFileSelectPopupEx and released with std::free at the end of the test, the
    // entries first and then the array.
    char** list = nullptr;
    std::thread worker([&] {
        single = FileSelectPopupEx(dir.c_str(), "*.csv", types, "New log file", VAL_OK_BUTTON, 0, 0, path);
        int n = 0;
        MultiFileSelectPopupEx(dir.c_str(), "*.csv", types, "Select Files", 0, 0, &n, &list);
        count = n;
    });
    QFileDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = openDialog<QFileDialog>()) != nullptr; }));
    EXPECT_EQ(d->windowTitle(), "New log file");
    EXPECT_EQ(d->nameFilters(), QStringList({"csv files (*.csv)", "txt files (*.txt)", "log files (*.log)",
                                             "all files (*.*)"}));
    EXPECT_EQ(d->selectedNameFilter(), "csv files (*.csv)");
    // AnyFile lets the user type a name that does not exist yet, as new.csv below.
    EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile) << "a new file name cannot be typed";
    type(d, "new.csv");
    // QDialog's public accept() still dispatches virtually to the file dialog's own accept, which
    // takes the typed name as the selection.
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(waitFor([&] { return single.load() != -100; })) << d->isVisible();
    ASSERT_TRUE(waitFor([&] {
        d = openDialog<QFileDialog>();
        return d && d->windowTitle() == "Select Files";
    }));
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // Quoted names separated by a space select several files in one entry.
    type(d, "\"a.csv\" \"b.csv\"");
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(waitFor([&] { return count.load() != -1; }));
    worker.join();
    // new.csv did not exist before, so the answer is the new-file result.
    EXPECT_EQ(single.load(), VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(std::string(path), (dir / "new.csv").string());
    ASSERT_EQ(count.load(), 2);
    EXPECT_EQ(std::filesystem::path(list[0]).filename(), "a.csv");
    EXPECT_EQ(std::filesystem::path(list[1]).filename(), "b.csv");
    for (int i = 0; i < 2; ++i) {
        std::free(list[i]);
    }
    std::free(list);
    std::filesystem::remove_all(dir);
}

// Closing the run-time while a confirmation is open must release the asking thread with 0.
TEST_F(Popups, StoppingAnswersAnOpenPopupAsCancelled) {
    std::atomic<int> confirmed{-1};
    std::thread worker([&] { confirmed = ConfirmPopup("Quit", "Really?"); });
    ASSERT_TRUE(waitFor([&] { return openDialog<QMessageBox>() != nullptr; }));
    CloseCVIRTE();
    worker.join();
    EXPECT_EQ(confirmed.load(), 0);
    ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1); // TearDown closes again
}

// When the panel gets its close event, the user-interface loop is quit with 0, which is what
// RunUserInterface is expected to return below.
int CVICALLBACK quitOnClose(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) {
        QuitUserInterface(0);
    }
    return 0;
}

// A termination request takes the dialogs down with their cancel answers: a confirmation asked from
// a worker and a file dialog asked from the user-interface thread inside a loop.
TEST_F(Popups, ATerminationRequestClosesTheOpenDialogs) {
    const int panel = show("GetProduct.uir");
    InstallPanelCallback(panel, quitOnClose, nullptr);
    std::atomic<int> confirmed{-1};
    std::thread worker([&] { confirmed = ConfirmPopup("Spectrum", "Directory is exist. To continue?"); });
    ASSERT_TRUE(waitFor([&] { return openDialog<QMessageBox>() != nullptr; }));
    std::atomic<int> file{-100};
    // This task runs once RunUserInterface serves posted work. Its popup blocks this thread in a
    // nested loop, where the next posted task then runs.
    cvi::postToMainThread([&file] {
        char path[MAX_PATHNAME_LEN] = {};
        file = FileSelectPopupEx("", "*.csv", "", "New log file", VAL_OK_BUTTON, 0, 0, path);
    });
    cvi::postToMainThread([] {
        // Runs inside the file popup's loop, once the dialog is shown.
        ASSERT_NE(openDialog<QFileDialog>(), nullptr);
        kill(getpid(), SIGTERM);
    });
    EXPECT_EQ(RunUserInterface(), 0);
    worker.join();
    EXPECT_EQ(confirmed.load(), 0);
    EXPECT_EQ(file.load(), VAL_NO_FILE_SELECTED);
    // A dialog may stay visible a moment after its answer has reached the caller.
    EXPECT_TRUE(waitFor([] { return !openDialog<QMessageBox>() && !openDialog<QFileDialog>(); }));
}

} // namespace
