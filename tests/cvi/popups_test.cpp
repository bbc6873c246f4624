// Popups: asked from a worker or from a callback, answered through the headless driver while the
// user-interface thread keeps serving posted work.
#include "uitest.h"

#include "cvi/mainqueue.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Popups = UiTest;

namespace {
// Used as a runUntil condition: true once some popup is waiting for its answer.
bool pendingPopup() {
    return !cvi::headless::pendingPopups().empty();
}
} // namespace

// The worker blocks inside ConfirmPopup. runUntil serves the user-interface loop on this thread
// until the question appears, and the question's fields are then checked as asked.
TEST_F(Popups, AWorkerWaitsForTheAnswerWhilePostedWorkKeepsRunning) {
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ConfirmPopup("Spectrum", "Directory is exist. To continue?"); });
    ASSERT_TRUE(cvi::headless::runUntil(pendingPopup, 10s));
    auto asked = cvi::headless::pendingPopups().at(0);
    EXPECT_EQ(asked.kind, cvi::PopupKind::Confirm);
    EXPECT_EQ(asked.title, "Spectrum");
    EXPECT_EQ(asked.message, "Directory is exist. To continue?");

    // Serial callbacks and pool completions keep flowing while the question is open.
    std::atomic<int> served{0};
    // Twenty items are posted from another thread while the worker is still waiting. runUntil must
    // see all of them run before the answer is given.
    std::thread poster([&] {
        for (int i = 0; i < 20; ++i) {
            cvi::postToMainThread([&] { ++served; });
        }
    });
    EXPECT_TRUE(cvi::headless::runUntil([&] { return served.load() == 20; }, 10s));
    poster.join();
    // The answer is still -1, so serving the queue did not end the popup.
    EXPECT_EQ(answer.load(), -1);

    // A true reply to a confirm popup makes ConfirmPopup return 1. The second answerPending
    // returns false because no popup is left to answer.
    EXPECT_TRUE(cvi::headless::answerPending(cvi::PopupReply{true, {}}));
    EXPECT_TRUE(cvi::headless::runUntil([&] { return answer.load() != -1; }, 10s));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_FALSE(cvi::headless::answerPending(cvi::PopupReply{}));
}

namespace {
std::atomic<int> servedDuringPopup{0};
// On a commit the callback asks a message popup, which waits on the user-interface thread itself,
// because commit runs there.
int CVICALLBACK askFromCallback(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        MessagePopup("Error occured", "No DAC\nCheck switch power on");
    }
    return 0;
}
} // namespace

TEST_F(Popups, APopupAskedInACallbackServesTheQueueUntilAnswered) {
    int panel = LoadPanel(0, "GetProduct.uir", 1);
    int button = ctrl(panel, "SAVE_LOAD");
    InstallCtrlCallback(panel, button, askFromCallback, nullptr);
    servedDuringPopup = 0;
    // This thread plays the user. It waits for the popup, posts one item of work and waits until
    // that item is served, then acknowledges the message. So the increment can only happen while
    // the popup is open on the other thread.
    std::thread user([&] {
        ASSERT_TRUE(cvi::headless::runUntil(pendingPopup, 10s));
        cvi::postToMainThread([] { ++servedDuringPopup; });
        ASSERT_TRUE(cvi::headless::runUntil([] { return servedDuringPopup.load() == 1; }, 10s));
        cvi::headless::answerPending(cvi::PopupReply{true, {}});
    });
    EXPECT_EQ(cvi::headless::commit(panel, button), 0); // returns once the message is acknowledged
    user.join();
    EXPECT_EQ(servedDuringPopup.load(), 1);
    // Exactly one popup was shown, the message asked from the callback.
    auto history = cvi::headless::popupHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, cvi::PopupKind::Message);
    EXPECT_EQ(history[0].message, "No DAC\nCheck switch power on");
}

// The queued replies are used in order, one per popup: an existing file, a path that does not
// exist, a cancel, a path as long as the buffer, two files, a cancel, and a refused confirm. That
// makes seven popups, so history index 4 is the two-file selection.
TEST_F(Popups, FilePopupsGiveTheChosenPathsOrNothing) {
    std::string existing = ::testing::TempDir() + "log.csv";
    FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    cvi::headless::queueFile(existing);
    cvi::headless::queueFile("/no/such/dir/new.csv");
    cvi::headless::queueFileCancel();
    // MAX_PATHNAME_LEN characters need one byte more for the terminator than path holds, so this
    // reply gives UIEPathTooLong.
    cvi::headless::queueFile(std::string(MAX_PATHNAME_LEN, 'a'));
    cvi::headless::queueFiles({"/data/a.csv", "/data/b.csv"});
    cvi::headless::queueFileCancel();
    cvi::headless::queueConfirm(false);

    std::thread worker([&] {
        const char* types = "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)";
        char path[MAX_PATHNAME_LEN] = {};
        EXPECT_EQ(FileSelectPopupEx("", "*.csv", types, "New log file", VAL_OK_BUTTON, 0, 0, path),
                  VAL_EXISTING_FILE_SELECTED);
        EXPECT_EQ(existing, path);
        EXPECT_EQ(FileSelectPopupEx("", "*.csv", types, "New log file", VAL_OK_BUTTON, 0, 0, path),
                  VAL_NEW_FILE_SELECTED);
        // The chosen directory does not exist, yet the path is still given back, marked as a new
        // file.
        EXPECT_STREQ(path, "/no/such/dir/new.csv");
        EXPECT_EQ(FileSelectPopupEx("", "*.csv", types, "New log file", VAL_OK_BUTTON, 0, 0, path),
                  VAL_NO_FILE_SELECTED);
        // A path longer than the caller's buffer is refused rather than cut.
        EXPECT_EQ(FileSelectPopupEx("", "*.csv", types, "New log file", VAL_OK_BUTTON, 0, 0, path),
                  UIEPathTooLong);

        int count = -1;
        char** list = nullptr;
        // A selection of two gives 1 and a null-terminated array. The array and each string are
        // freed by the caller with free.
        EXPECT_EQ(MultiFileSelectPopupEx("", "*.csv", types, "Select Files", 0, 0, &count, &list), 1);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(list[0], "/data/a.csv");
        EXPECT_STREQ(list[1], "/data/b.csv");
        EXPECT_EQ(list[2], nullptr);
        for (int i = 0; i < count; ++i) {
            std::free(list[i]);
        }
        std::free(list);
        EXPECT_EQ(MultiFileSelectPopupEx("", "*.csv", types, "Select Files", 0, 0, &count, &list),
                  VAL_NO_FILE_SELECTED);
        // A cancelled multi-file popup sets the count to 0 and the list to null.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(ConfirmPopup("Spectrum", "Directory is exist. To continue?"), 0);
    });
    // Asked from a worker, the popups are shown by the user-interface thread's loop.
    std::atomic<bool> done{false};
    // Joining happens on a helper thread so this thread can keep running the loop. The wake lets
    // runUntil see done without waiting for other work.
    std::thread joiner([&] {
        worker.join();
        done = true;
        cvi::wakeMainThread();
    });
    EXPECT_TRUE(cvi::headless::runUntil([&] { return done.load(); }, 20s));
    joiner.join();
    auto history = cvi::headless::popupHistory();
    ASSERT_EQ(history.size(), 7u);
    EXPECT_EQ(history[0].kind, cvi::PopupKind::FileSelect);
    EXPECT_EQ(history[0].defaultFileSpec, "*.csv");
    EXPECT_EQ(history[4].kind, cvi::PopupKind::MultiFileSelect);
    EXPECT_EQ(history[4].title, "Select Files");
}

// Closing the run-time while the worker waits ends the confirm popup with 0, the same result a
// refused confirm gives.
TEST_F(Popups, ClosingTheRunTimeReleasesAWaitingWorker) {
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ConfirmPopup("t", "m"); });
    ASSERT_TRUE(cvi::headless::runUntil(pendingPopup, 10s));
    CloseCVIRTE();
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1); // for TearDown
}

namespace {
std::atomic<int> terminationCloses{0};
// The close event that a termination request sends to the main panel is counted, and
// QuitUserInterface(0) ends RunUserInterface with 0.
int CVICALLBACK closeOnTermination(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) {
        ++terminationCloses;
        QuitUserInterface(0);
    }
    return 0;
}
// The starting values -2 and -1 are neither a popup result nor a count, so an unchanged value
// shows the callback never finished its popup.
std::atomic<int> multiResult{-2};
std::atomic<int> multiCount{-1};
int CVICALLBACK askFilesFromCallback(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        int count = -1;
        char** list = nullptr;
        multiResult = MultiFileSelectPopupEx("", "*.csv", "", "Select Files", 0, 0, &count, &list);
        multiCount = count;
    }
    return 0;
}
// Installed for SIGHUP so that the signal raised later does nothing.
void ignoreSignal(int) {}
} // namespace

// A termination request while popups wait, on the user-interface thread and on workers: each gets
// its cancel answer, the main panel its close event, and a popup asked afterwards is not shown.
TEST_F(Popups, ATerminationRequestEndsEveryPopupWithItsCancelAnswer) {
    // Should a second signal come late, after the run-time has put the previous handler back, it
    // must not end the test.
    struct sigaction quiet = {};
    quiet.sa_handler = ignoreSignal;
    sigemptyset(&quiet.sa_mask);
    // The no-op handler is installed before the run-time is restarted, so it is the handler the
    // run-time later restores.
    sigaction(SIGHUP, &quiet, nullptr);
    CloseCVIRTE();
    ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);

    terminationCloses = 0;
    multiResult = -2;
    multiCount = -1;
    const int panel = LoadPanel(0, "GetProduct.uir", 1);
    InstallPanelCallback(panel, closeOnTermination, nullptr);
    DisplayPanel(panel);
    const int button = ctrl(panel, "SAVE_LOAD");
    InstallCtrlCallback(panel, button, askFilesFromCallback, nullptr);

    std::atomic<int> confirm{-1};
    std::atomic<int> file{-2};
    std::atomic<bool> messageReturned{false};
    std::thread asker([&] { confirm = ConfirmPopup("Spectrum", "Directory is exist. To continue?"); });
    std::thread chooser([&] {
        // The buffer is preset so the check after the cancel shows a cancelled popup leaves the
        // caller's path unwritten.
        char path[MAX_PATHNAME_LEN] = "untouched";
        file = FileSelectPopupEx("", "*.csv", "", "New log file", VAL_OK_BUTTON, 0, 0, path);
        EXPECT_STREQ(path, "untouched");
    });
    std::thread teller([&] {
        MessagePopup("Error occured", "No DAC\nCheck switch power on");
        messageReturned = true;
    });
    std::thread signaller([&] {
        // The multi-file popup waits inside a callback on the user-interface thread.
        while (cvi::headless::pendingPopups().size() < 4) {
            std::this_thread::sleep_for(2ms);
        }
        // SIGTERM to this process is the termination request.
        kill(getpid(), SIGTERM);
    });
    // The commit is posted so it runs inside RunUserInterface's loop, where its callback asks the
    // multi-file popup.
    cvi::postToMainThread([panel, button] { cvi::input::commit(panel, button); });
    EXPECT_EQ(RunUserInterface(), 0);
    signaller.join();
    asker.join();
    chooser.join();
    teller.join();
    EXPECT_EQ(confirm.load(), 0);
    // The file popup's cancel answer is VAL_NO_FILE_SELECTED; the confirm's is 0.
    EXPECT_EQ(file.load(), VAL_NO_FILE_SELECTED);
    EXPECT_TRUE(messageReturned.load());
    EXPECT_EQ(multiResult.load(), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(multiCount.load(), 0);
    // The close event reached the main panel once, although four popups were ended.
    EXPECT_EQ(terminationCloses.load(), 1);
    EXPECT_TRUE(cvi::headless::pendingPopups().empty());

    // During the shutdown: a popup is not shown and waits for nobody, from any thread.
    const size_t shown = cvi::headless::popupHistory().size();
    EXPECT_EQ(ConfirmPopup("Spectrum", "Directory is exist. To continue?"), 0);
    std::thread late([] { MessagePopup("Spectrum", "You must give PrefixFileName "); });
    late.join();
    EXPECT_EQ(cvi::headless::popupHistory().size(), shown);

    // A second request starts nothing new: once the watcher has ended, nothing waits to be run.
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    CloseCVIRTE();
    // With the run-time closed after the second signal, running the queue finds zero items, and no
    // second close event was sent.
    EXPECT_EQ(cvi::runPendingMainThreadWork(), 0);
    EXPECT_EQ(terminationCloses.load(), 1);

    // The next run of the run-time shows popups again.
    ASSERT_EQ(InitCVIRTEEx(0, nullptr, nullptr), 1);
    // After a fresh InitCVIRTEEx a popup is pending again and can be answered.
    std::thread again([] { MessagePopup("t", "m"); });
    ASSERT_TRUE(cvi::headless::runUntil(pendingPopup, 10s));
    EXPECT_TRUE(cvi::headless::answerPending(cvi::PopupReply{true, {}}));
    again.join();
}
