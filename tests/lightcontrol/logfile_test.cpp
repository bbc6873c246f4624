// The data log (rows, the switch, appending, the time base) and the spectrum files.
#include "enginefixture.h"
#include "filesizelimit.h"

#include "cvi/utility.h"

#include "support/waitfor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so the "\r\n" row endings reach the comparisons unchanged.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the library's current date and time in seconds, so a test can move startTime back by a
// known number of seconds.
double now() {
    double t = 0;
    GetCurrentDateTime(&t);
    return t;
}

// Eighteen characters long, which is the length the later tests pass to AddPoints with it.
const char* const kLine = "D00012,00345,06789";

} // namespace

class LogFileTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer is edited through data()
        // and then becomes the folder every test writes into.
        std::string pattern = (fs::temp_directory_path() / "orris-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Runs before the folder is removed, between the test body and the fixture's own teardown.
        LogFile_INIT_POINTERS();
        fs::remove_all(dir);
        EngineTest::TearDown();
    }

    // Starts the log on path through its popup.
    int begin(const fs::path& path) {
        // Queues the answer for the file popup that BeginWork raises; the tests treat a return of
        // 1 as an opened log.
        cvi::headless::queueFile(path.string());
        return LogWork.operations.BeginWork(&LogWork);
    }

    fs::path dir;
};

// Each case decodes a switch name, opens a new file, and logs one reply line. The expected rows
// show the pattern: after the leading D, field 0 is "00012", field 1 is "00345" and field 2 is
// "06789", and the time column comes first when timeColumn is 1.
TEST_F(LogFileTest, RowsHoldTheTimeAndTheChosenFieldsWithTheirCommas) {
    struct Case {
        const char* name; // the log switch's constant name
        int timeColumn;   // 0 once an "LGFILE" switch has been decoded
        double elapsed;   // seconds since the run's first logged row
        const char* line; // the reply line
        std::string row;  // what the file holds afterwards
    };
    // A switch name with twenty field numbers, each 0, so the row repeats "00012" twenty times: 2
    // + 20*5 + 19 commas gives 121 characters before "\r\n".
    const std::string twenty = "X_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0_0";
    std::string longRow = "3,";
    for (int i = 0; i < 20; ++i) {
        longRow += i == 19 ? "00012" : "00012,";
    }
    const std::vector<Case> cases = {
        {"LGFILD_1_2_0", 1, 12.4, kLine, "12,00345,06789,00012\r\n"},
        {"LGFILD_1_2_0", 0, 12.4, kLine, "00345,06789,00012\r\n"},
        {"X_1_-1", 1, 0, kLine, "0,00345,\r\n"},
        {"X_-1_1", 1, 0, kLine, "0,00345\r\n"},
        {"LGFILD", 1, 5, kLine, "5,\r\n"},
        {"LGFILD", 0, 5, kLine, "\r\n"},
        {"X_7_0", 1, 0, kLine, "0,,00012\r\n"},               // field 7 starts beyond the line
        {"X_1", 1, 0, "D00012,00345,06789\n", "0,00345\r\n"}, // a line feed the device left in
        {"X_2", 1, 0, "D00012,00345,06789\n", "0,06789\r\n"},
        {"LGFILD_1_2_0", 1, 0, "V03.1_0_4", ""},         // only data replies are logged
        {twenty.c_str(), 1, 3, kLine, longRow + "\r\n"}, // longer than a 99-character row
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.line);
        // Re-run for every case before Init decodes that case's switch name.
        LogFile_INIT_POINTERS();
        LogWork.timeColumn.store(c.timeColumn);
        LogWork.operations.Init(&LogWork, 0, 0, c.name);
        const fs::path path = dir / ("row" + std::to_string(i++) + ".csv");
        ASSERT_EQ(begin(path), 1);
        // Moves the start back by elapsed seconds, so the time column reads that many whole
        // seconds; for example, 12.4 gives "12".
        LogWork.startTime = now() - c.elapsed;
        // A copy of the reply is kept so the next check shows that AddPoints leaves the caller's
        // text as it was, including the line feed in the later cases.
        const std::string before = c.line;
        LogWork.operations.AddPoints(&LogWork, c.line, static_cast<int>(before.size()));
        EXPECT_EQ(before, c.line);
        // The row is in the file before the log closes.
        EXPECT_EQ(readFile(path), c.row);
        LogWork.operations.Close(&LogWork);
        EXPECT_EQ(readFile(path), c.row);
    }
}

TEST_F(LogFileTest, ALaterLogAppendsAndCountsFromTheRunsFirstRow) {
    LogWork.operations.Init(&LogWork, 0, 0, "LGFILD_0");
    const fs::path first = dir / "first.csv";
    ASSERT_EQ(begin(first), 1);
    // The first row of the run sets startTime itself, so its time column reads 0, as the first
    // file shows.
    LogWork.operations.AddPoints(&LogWork, kLine, 18);
    const double started = LogWork.startTime;
    EXPECT_NE(started, 0);
    // After StopWork the log is closed and its file pointer is cleared, so the AddPoints that
    // follows writes nowhere.
    EXPECT_EQ(LogWork.operations.StopWork(&LogWork), 1);
    EXPECT_EQ(LogWork.open.load(), 0);
    EXPECT_EQ(LogWork.file, nullptr);
    LogWork.operations.AddPoints(&LogWork, kLine, 18); // no log runs
    EXPECT_EQ(readFile(first), "0,00012\r\n");

    // The second log, 30 s after the first row, goes into a file that already holds rows.
    const fs::path second = dir / "second.csv";
    // The file already holds a row before the log opens, so the expected text shows that opening
    // appends rather than truncates.
    writeFile(second, "old,row\r\n");
    ASSERT_EQ(begin(second), 1);
    LogWork.startTime = now() - 30;
    LogWork.operations.AddPoints(&LogWork, kLine, 18);
    LogWork.operations.Close(&LogWork);
    EXPECT_EQ(readFile(second), "old,row\r\n30,00012\r\n");
    EXPECT_EQ(LogWork.operations.Close(&LogWork), 1); // closing again does nothing
}

TEST_F(LogFileTest, TheSwitchStartsAndStopsTheLogAndFallsBackWhenNoFileOpens) {
    // Decodes the main panel from the named .uir file and finds the log switch on it by its
    // constant name.
    const int p = decodeMain("TestMorrowick.uir");
    const int sw = id(p, "LGFILD_1_2_0");
    const fs::path path = dir / "switch.csv";

    // The file must be queued before the commit, because switching on raises the popup at once.
    cvi::headless::queueFile(path.string());
    cvi::headless::commitValue(p, sw, 1.0);
    EXPECT_EQ(LogWork.open.load(), 1);
    const auto popups = cvi::headless::popupHistory();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].kind, cvi::PopupKind::FileSelect);
    EXPECT_EQ(popups[0].title, "New log file");
    EXPECT_EQ(popups[0].defaultDirectory, "");
    EXPECT_EQ(popups[0].defaultFileSpec, "*.csv");
    EXPECT_EQ(popups[0].fileTypeList, "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)");
    EXPECT_EQ(popups[0].buttonLabel, VAL_OK_BUTTON);
    EXPECT_FALSE(popups[0].restrictDirectory);
    EXPECT_FALSE(popups[0].restrictExtension);
    // The chosen file exists as soon as the log opens, before any row is written.
    EXPECT_TRUE(fs::exists(path));

    cvi::headless::commitValue(p, sw, 0.0);
    EXPECT_EQ(LogWork.open.load(), 0);

    int value = -1;
    // A cancelled popup leaves the log closed and puts the switch back to 0.
    cvi::headless::queueFileCancel();
    cvi::headless::commitValue(p, sw, 1.0);
    EXPECT_EQ(LogWork.open.load(), 0);
    GetCtrlVal(p, sw, &value);
    EXPECT_EQ(value, 0);

    // A path in a folder that does not exist cannot be opened, and the switch again falls back to
    // 0.
    cvi::headless::queueFile((dir / "no such folder" / "x.csv").string());
    cvi::headless::commitValue(p, sw, 1.0);
    EXPECT_EQ(LogWork.open.load(), 0);
    GetCtrlVal(p, sw, &value);
    EXPECT_EQ(value, 0);

    // Any control other than a binary switch is left alone, and so is any event but a commit.
    const size_t shown = cvi::headless::popupHistory().size();
    // The popup count is compared afterwards, so a callback that raised a popup here would fail
    // even though it returned 0.
    EXPECT_EQ(MainWorking_BrowseCB(p, id(p, "D_D_OUT_1"), EVENT_COMMIT, &LogWork, 0, 0), 0);
    EXPECT_EQ(MainWorking_BrowseCB(p, sw, EVENT_KEYPRESS, &LogWork, 0, 0), 0);
    EXPECT_EQ(cvi::headless::popupHistory().size(), shown);
}

TEST_F(LogFileTest, RowsFromTheReceiveThreadStayWholeWhileTheLogOpensAndCloses) {
    LogWork.operations.Init(&LogWork, 0, 0, "LGFILD_0_1_2");
    LogWork.timeColumn.store(0);
    const fs::path path = dir / "busy.csv";
    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    // Calls LogFile_AddPoints directly and without pause on a second thread, so rows arrive while
    // the main thread opens and closes the same file.
    std::thread receiver([&] {
        while (!done.load()) {
            LogFile_AddPoints(&LogWork, kLine, 18);
            ++calls;
        }
    });
    // Each opening lasts until a call of the receiver that began after it has ended, so rows are written
    // while the log opens and closes even when a loaded machine keeps the receiver waiting.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(begin(path), 1);
        const long opened = calls.load();
        testsupport::waitUntil([&] { return calls.load() >= opened + 2; }, std::chrono::seconds(10),
                               std::chrono::milliseconds(1));
        LogWork.operations.Close(&LogWork);
    }
    done.store(true);
    receiver.join();
    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    std::istringstream rows(text);
    std::string row;
    while (std::getline(rows, row)) {
        // getline removes only the "\n", so each whole row ends in "\r"; a row torn by an open or
        // close would not match.
        ASSERT_EQ(row, "00012,00345,06789\r");
    }
}

// A full disk takes part of a row, or none of it. The file keeps the rows before it, holds no piece
// of the lost row, and once there is room again the next row starts a line of its own.
TEST_F(LogFileTest, ARowTheFileTakesOnlyInPartLeavesNoPieceBehind) {
    // Fields 0 and 1 with no time column, so every row is "00012,00345\r\n", 13 bytes long.
    LogWork.operations.Init(&LogWork, 0, 0, "LGFILD_0_1");
    LogWork.timeColumn.store(0);
    const fs::path path = dir / "full.csv";
    writeFile(path, "old,row\r\n");
    ASSERT_EQ(begin(path), 1);
    const std::string row = "00012,00345\r\n";
    LogWork.operations.AddPoints(&LogWork, kLine, 18);
    const std::string kept = "old,row\r\n" + row;
    ASSERT_EQ(readFile(path), kept);

    // Room for none of the next row, for one byte of it, and for all of it but its line feed.
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{6}, row.size() - 1}) {
        SCOPED_TRACE(room);
        {
            // Limits the file to the kept text plus room for the length of this block; leaving the
            // block removes the limit before the file is read.
            FileSizeLimit full(kept.size() + room);
            LogWork.operations.AddPoints(&LogWork, kLine, 18);
        }
        // Whatever part of the row was written is gone again, so the file equals what it held
        // before.
        EXPECT_EQ(readFile(path), kept);
    }
    // With the limit gone, this row is appended whole directly after the kept rows.
    LogWork.operations.AddPoints(&LogWork, kLine, 18);
    LogWork.operations.Close(&LogWork);
    EXPECT_EQ(readFile(path), kept + row);
}

TEST_F(LogFileTest, SpectrumFilesKeepThePointsWithinTheLimits) {
    const fs::path path = dir / "spectrum.csv";
    const double x[] = {240, 500.5, 710};
    const double y[] = {1, 2.5, 3};
    // The limits 250 and 700 drop x = 240 and x = 710; the first line still holds the count passed
    // in, 3, while only the row for 500.5 is written, at two decimals.
    ASSERT_EQ(LogFile_OpenWriteDouble(&LogWork, x, y, 3, path.c_str(), 250, 700), 1);
    EXPECT_EQ(readFile(path), "3\n500.50,2.50\n");

    // Besides 250 to 700, limits of 0 and 0 and of -1 and -1 also return the single stored point,
    // so these pairs do not exclude it.
    for (int limit : {250, 0, -1}) {
        SCOPED_TRACE(limit);
        double* rx = nullptr;
        double* ry = nullptr;
        int count = -1;
        ASSERT_EQ(LogFile_ReadBufToDouble(&LogWork, path.c_str(), &rx, &ry, &count, limit,
                                          limit == 250 ? 700 : limit),
                  1);
        // The header says 3, but the file holds only one row, so the count returned follows the
        // rows read.
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rx[0], 500.5);
        EXPECT_EQ(ry[0], 2.5);
        // The arrays come back allocated by the read, and the caller releases them with std::free.
        std::free(rx);
        std::free(ry);
    }

    const double small[] = {9.5};
    const double value[] = {2.5};
    ASSERT_EQ(LogFile_OpenWriteDouble(&LogWork, small, value, 1, path.c_str(), 0, 0), 1);
    // The x value is padded to five characters, as " 9.50" shows, and a second write replaces the
    // whole file.
    EXPECT_EQ(readFile(path), "1\n 9.50,2.50\n"); // the old content is replaced

    EXPECT_EQ(LogFile_OpenWriteDouble(&LogWork, x, y, 3, (dir / "missing" / "s.csv").c_str(), 0, 0), -1);
}

TEST_F(LogFileTest, SpectrumFileReadBack) {
    struct Case {
        const char* what;
        std::string text; // null text: no file at all
        int result;
        std::vector<std::pair<double, double>> points;
    };
    const std::vector<Case> cases = {
        {"values come back in single precision", "1\n123456.79,1.5\n", 1, {{123456.7890625, 1.5}}},
        {"a file of 5 bytes or fewer fails", "3\n", -1, {}},
        {"a last row without its line feed is not read",
         "3\n1.00,2.00\n3.00,4.00\n5.00,6.00",
         1,
         {{1, 2}, {3, 4}}},
        {"rows without two numbers are skipped",
         "4\n1.00,2.00\nnoise\n7.00\n3.00,4.00\n",
         1,
         {{1, 2}, {3, 4}}},
        {"the count bounds the rows read", "1\n1.00,2.00\n3.00,4.00\n", 1, {{1, 2}}},
        {"no count on the first line fails", "x\n1.00,2.00\n", -1, {}},
        {"a negative count gives no points", "-3\n1.00,2.00\n", 1, {}},
        {"a count beyond an int is kept in an int as %d keeps it", "99999999999\n1.00,2.00\n", 1, {{1, 2}}},
        {"a count far above the rows reads the rows", "2000000000\n1.00,2.00\n", 1, {{1, 2}}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / ("read" + std::to_string(i++) + ".csv");
        writeFile(path, c.text);
        // Non-null starting values show that a failing read writes nullptr back rather than
        // leaving the pointers as they were.
        double* x = reinterpret_cast<double*>(1);
        double* y = reinterpret_cast<double*>(1);
        int count = -1;
        // Limits of 0 and 0 are used, which the test above shows do not exclude the point it
        // checks.
        ASSERT_EQ(LogFile_ReadBufToDouble(&LogWork, path.c_str(), &x, &y, &count, 0, 0), c.result);
        if (c.result < 0) {
            EXPECT_EQ(x, nullptr);
            EXPECT_EQ(y, nullptr);
            continue;
        }
        std::vector<std::pair<double, double>> points;
        for (int k = 0; k < count; ++k) {
            points.emplace_back(x[k], y[k]);
        }
        EXPECT_EQ(points, c.points);
        std::free(x);
        std::free(y);
    }
    double* x = nullptr;
    double* y = nullptr;
    int count = 0;
    EXPECT_EQ(LogFile_ReadBufToDouble(&LogWork, (dir / "absent.csv").c_str(), &x, &y, &count, 0, 0), -1);
}

TEST_F(LogFileTest, OpenFileCreatesOrKeepsTheFileAndStartsAtItsBeginning) {
    const fs::path path = dir / "params.txt";
    // A file that does not exist yet is created, and the stream can be written to.
    std::FILE* created = LogFile_OpenFile(path.c_str());
    ASSERT_NE(created, nullptr);
    std::fputs("Dark_0=1\n", created);
    std::fclose(created);

    // Opening again keeps the content and reads from the start, so the first line comes back.
    std::FILE* again = LogFile_OpenFile(path.c_str());
    ASSERT_NE(again, nullptr);
    char first[32] = "";
    ASSERT_NE(std::fgets(first, sizeof first, again), nullptr);
    EXPECT_STREQ(first, "Dark_0=1\n");
    std::fclose(again);

    // A file in a folder that does not exist cannot be created, and nullptr is returned.
    EXPECT_EQ(LogFile_OpenFile((dir / "missing" / "p.txt").c_str()), nullptr);
}

TEST_F(LogFileTest, ACancelledFilePopupLeavesNoChosenFiles) {
    cvi::headless::queueFiles({"/a.csv", "/b.csv", "/c.csv"});
    // Three queued paths give a count of 3, and each chosen path is kept as a C string.
    EXPECT_EQ(LogFile_OpenMUltipleFiles(&LogWork), 1);
    ASSERT_EQ(LogWork.chosenCount, 3);
    EXPECT_STREQ(LogWork.chosenFiles[2], "/c.csv");
    const auto popup = cvi::headless::popupHistory().back();
    EXPECT_EQ(popup.kind, cvi::PopupKind::MultiFileSelect);
    EXPECT_EQ(popup.title, "Select Files");
    EXPECT_EQ(popup.defaultFileSpec, "*.csv");
    EXPECT_EQ(popup.fileTypeList, "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)");

    // After a cancel both the count and the array are cleared, not kept from the previous choice.
    cvi::headless::queueFileCancel();
    LogFile_OpenMUltipleFiles(&LogWork);
    EXPECT_EQ(LogWork.chosenCount, 0);
    EXPECT_EQ(LogWork.chosenFiles, nullptr);
}
