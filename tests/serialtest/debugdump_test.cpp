/*
 * Tests CDebugDump against real files, using a fresh temporary folder for each fixture test. The
 * tests cover the two time-stamp forms, the file layout of start banner, prefixed lines and end
 * banner, CR LF line ends and owner-only permissions, the choice of a free name when names are
 * taken, cutting an overlong message, writing nothing without Start or a folder, whole lines from
 * concurrent threads, and lines held in memory by Hold. fileLines reads each log back and checks
 * its line ends.
 */
#include "serialtest/debugdump.h"
#include "win/debugtrace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads in binary so that carriage returns survive, then splits on CR LF. "a\r\nb\r\n" gives {a,
// b} with pos at 6, the size, while a missing final CR LF leaves pos short; a line feed with no CR
// before it also fails.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        lines.push_back(text.substr(pos, end - pos));
    }
    EXPECT_EQ(pos, text.size()) << "every line ends with CR LF";
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        EXPECT_TRUE(lf > 0 && text[lf - 1] == '\r') << "a bare line feed at " << lf;
    }
    return lines;
}

class DebugDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name in the folder name keep parallel runs and separate tests apart,
        // and remove_all clears whatever an earlier crashed run left.
        folder =
            fs::temp_directory_path() / ("quill_dump_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST(DebugDumpTimeStamp, LongAndFileFormsHaveNoLeadingZeros) {
    SYSTEMTIME t{};
    t.wYear = 2023;
    t.wMonth = 2;
    t.wDay = 11;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    // The long form is month/day/year, two spaces, then the time joined by ::, while the file form
    // runs the date together and joins the time with underscores; neither pads, so 9:05:03 gives
    // 9::5::3.
    EXPECT_EQ(CDebugDump::FormatTimeStamp(t, true), "2/11/2023  9::5::3");
    EXPECT_EQ(CDebugDump::FormatTimeStamp(t, false), "2112023_9_5_3");
    t.wMonth = 12;
    t.wHour = 23;
    t.wMinute = 59;
    EXPECT_EQ(CDebugDump::FormatTimeStamp(t, true), "12/11/2023  23::59::3");
}

TEST_F(DebugDumpTest, WritesBannerLinesAndEndBanner) {
    std::string path;
    {
        CDebugDump dump;
        dump.Start(folder.string() + "/", "SerialIO", "RCSERIAL:");
        path = dump.FilePath();
        dump.Log("CSerialBuffer : (tid:%d) AddData(char*,%d) called ", 4312, 5);
        // A percent sign inside an argument is copied as text; only the format string is
        // interpreted.
        dump.Log("%s", "100% sure");
        dump.Log("%s", "");
        dump.Log("Writing:{%s} len:{%d}", "hi\n", 3);
        // A second Start changes the prefix but neither reopens the file nor writes a banner.
        dump.Start(folder.string() + "/", "Other", "NEW:");
        dump.Log("after");
    }
    const std::string name = fs::path(path).filename().string();
    // The unpadded date takes 6 to 8 digits (2112023 is 7). A single file in the folder shows that
    // the second Start opened nothing.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(SerialIO\d{5,8}_\d{1,2}_\d{1,2}_\d{1,2}\.dmp)")))
        << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

    auto lines = fileLines(path);
    // Three banner lines, six lines from the five messages (the one with a line feed takes two),
    // then a blank, the end line and dashes: 12 in all.
    ASSERT_EQ(lines.size(), 12u);
    const std::string stamp = R"(\d{1,2}/\d{1,2}/\d{4}  \d{1,2}::\d{1,2}::\d{1,2})";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Starting log on computer: .{0,15} at " + stamp)))
        << lines[0];
    EXPECT_EQ(lines[1], std::string(102, '-'));
    EXPECT_EQ(lines[2], "");
    const std::string head = R"(\[\d+\] RCSERIAL:     )" + stamp + "     ";
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(head + R"(CSerialBuffer : \(tid:4312\) AddData\(char\*,5\) called )")))
        << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(head + "100% sure"))) << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(head))) << "an empty message ends with the five blanks";
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(head + R"(Writing:\{hi)"))) << lines[6];
    EXPECT_EQ(lines[7], "} len:{3}") << "the message's line feed is written as CR LF";
    EXPECT_TRUE(std::regex_match(lines[8], std::regex(R"(\[\d+\] NEW:     )" + stamp + "     after")));
    EXPECT_EQ(lines[9], "");
    EXPECT_TRUE(std::regex_match(lines[10], std::regex("Logging Ended :  at " + stamp))) << lines[10];
    EXPECT_EQ(lines[11], std::string(102, '-'));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "the log holds the serial traffic: its owner alone reads it";
}

// Whatever holds the log's name already (planted under every name of the coming seconds) stays as
// it is: the log takes the next free name, a new file of its own.
TEST_F(DebugDumpTest, ANameTakenByAFileOrASymbolicLinkIsLeftAloneAndTheNextFreeNameIsTaken) {
    const fs::path victim = folder / "victim";
    const fs::path nowhere = folder / "created-through-the-link";
    enum class Occupant { File, LinkToAFile, DanglingLink };
    for (Occupant occupant : {Occupant::File, Occupant::LinkToAFile, Occupant::DanglingLink}) {
        SCOPED_TRACE(static_cast<int>(occupant));
        const fs::path logs = folder / ("logs" + std::to_string(static_cast<int>(occupant)));
        fs::create_directories(logs);
        std::ofstream(victim, std::ios::binary) << "keep me";
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
        std::vector<fs::path> planted;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // All planted names must fall in the minute the log opens in, so from second 54 the test
        // sleeps into the next minute: at 56 it sleeps 5 seconds and lands near second 1.
        if (now.wSecond >= 54) {
            // The names of the coming seconds would cross into the next minute: start in it.
            std::this_thread::sleep_for(std::chrono::seconds(61 - now.wSecond));
            GetLocalTime(&now);
        }
        // Names are planted from one second before now to five after, so the log finds its name
        // taken even if Start runs a few seconds late; at second 0 the earlier one is skipped.
        for (int ahead = -1; ahead <= 5; ++ahead) {
            SYSTEMTIME t = now;
            const int second = t.wSecond + ahead;
            if (second < 0) {
                continue;
            }
            t.wSecond = static_cast<WORD>(second);
            const fs::path name = logs / ("SerialIO" + CDebugDump::FormatTimeStamp(t, false) + ".dmp");
            if (occupant == Occupant::File) {
                std::ofstream(name, std::ios::binary) << "an older log";
            } else {
                fs::create_symlink(occupant == Occupant::LinkToAFile ? victim : nowhere, name);
            }
            planted.push_back(name);
        }
        std::string path;
        {
            CDebugDump dump;
            dump.Start(logs.string() + "/", "SerialIO", "RCSERIAL:");
            path = dump.FilePath();
            dump.Log("serial traffic");
        }
        ASSERT_FALSE(path.empty());
        // Every stamp near now is taken, so the log must add a suffix, and the test expects "-2"
        // before the extension.
        EXPECT_EQ(path.substr(path.size() - 6), "-2.dmp") << path;
        // symlink_status does not follow links, so this proves the log is a plain file of its own
        // and was not reached through a planted link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        auto lines = fileLines(path);
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_NE(lines[3].find("serial traffic"), std::string::npos);

        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
        for (const fs::path& name : planted) {
            if (occupant == Occupant::File) {
                std::ifstream old(name, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an older log");
            } else {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
            }
        }
    }
}

TEST_F(DebugDumpTest, ALongMessageIsCutReportedAndStillWritten) {
    std::string path;
    const unsigned long before = platform::assertionReportCount();
    {
        CDebugDump dump;
        dump.Start(folder.string() + "/", "SerialIO", "P:");
        path = dump.FilePath();
        // The 9000 characters are more than one line holds, so the message is reported once
        // through the assertion count and then written cut; 8023 is the most that fit without a
        // report.
        dump.Log("%s", std::string(9000, 'x').c_str());
        EXPECT_EQ(platform::assertionReportCount(), before + 1);
        dump.Log("%s", std::string(8023, 'y').c_str());
        EXPECT_EQ(platform::assertionReportCount(), before + 1) << "8023 characters fit";
    }
    auto lines = fileLines(path);
    ASSERT_GE(lines.size(), 5u);
    // The length of the trailing run of x's is the length of the message as written, with the head
    // left out.
    EXPECT_EQ(lines[3].size() - lines[3].find_last_not_of('x') - 1, 8023u);
    EXPECT_EQ(lines[4].size() - lines[4].find_last_not_of('y') - 1, 8023u);
}

TEST_F(DebugDumpTest, WithoutStartOrWithoutAFolderNoFileIsWritten) {
    {
        CDebugDump dump;
        // Log still runs before Start, and also after a Start whose folder does not exist, but
        // FilePath stays empty and no file appears.
        dump.Log("only to the trace %d", 1);
        EXPECT_EQ(dump.FilePath(), "");
        dump.Start((folder / "missing").string() + "/", "SerialIO", "RCSERIAL:");
        dump.Log("still only to the trace");
        EXPECT_EQ(dump.FilePath(), "");
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(DebugDumpTest, LinesOfConcurrentThreadsStayWhole) {
    std::string path;
    {
        CDebugDump dump;
        dump.Start(folder.string() + "/", "SerialIO", "RCSERIAL:");
        path = dump.FilePath();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&dump, t] {
                for (int i = 0; i < 200; ++i) {
                    // Each thread's line ends in 50 copies of its own letter, and the
                    // back-reference in the check needs all 50 to match, so a line that another
                    // thread broke into fails.
                    dump.Log("thread %d line %d %s", t, i, std::string(50, char('a' + t)).c_str());
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
    }
    auto lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3u + 800u + 3u);
    for (size_t i = 3; i < 803; ++i) {
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(R"(thread (\d) line \d+ ([a-d])\2{49}$)")))
            << lines[i];
    }
}

// The reader thread holds the log while it takes a burst of blocks: its lines wait in memory, but
// none is lost or reordered, and none waits beyond the release, the bound or the end of the log.
TEST_F(DebugDumpTest, HeldLinesReachTheFileInTheOrderLoggedOnReleaseAtTheBoundAndAtTheEnd) {
    std::string path;
    auto fileHas = [&path](const std::string& message) {
        for (const std::string& line : fileLines(path)) {
            if (line.ends_with(message)) {
                return true;
            }
        }
        return false;
    };
    {
        CDebugDump dump;
        dump.Start(folder.string() + "/", "SerialIO", "RCSERIAL:");
        path = dump.FilePath();
        // While the log is held, this thread's lines wait in memory, but a line from another
        // thread writes the waiting ones first, so the file keeps the order in which lines were
        // logged.
        dump.Hold();
        dump.Log("held 1");
        EXPECT_FALSE(fileHas("held 1")) << "a held line waits for the release";
        std::thread([&dump] { dump.Log("from another thread"); }).join();
        EXPECT_TRUE(fileHas("held 1")) << "another thread's line writes the waiting ones first";
        EXPECT_TRUE(fileHas("from another thread"));
        dump.Log("held 2");
        dump.Release();
        EXPECT_TRUE(fileHas("held 2"));
        dump.Log("after the release");
        EXPECT_TRUE(fileHas("after the release")) << "released: each line is written as it is logged";

        dump.Hold();
        const std::string filler(1000, 'f');
        int n = 0;
        // Lines of about 1000 characters are logged until the first reaches the file, which
        // kHeldMax forces; the assertion stops after kHeldMax / 1000 + 2 lines, so a bound that
        // never acts fails instead of looping.
        while (!fileHas("bulk 0 " + filler)) {
            ASSERT_LT(n, static_cast<int>(CDebugDump::kHeldMax / filler.size()) + 2) << "the bound";
            dump.Log("bulk %d %s", n++, filler.c_str());
        }
        dump.Log("held at the end");
    }
    const std::vector<std::string> lines = fileLines(path);
    std::vector<std::string> messages;
    // The stamp has no spaces inside its date or its time, so two \S+ separated by two spaces
    // match it, and the group captures only the message.
    const std::regex line(R"(^\[\d+\] RCSERIAL:     \S+  \S+     (.*)$)");
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            messages.push_back(m[1].str());
        }
    }
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(messages[0], "held 1");
    EXPECT_EQ(messages[1], "from another thread");
    EXPECT_EQ(messages[2], "held 2");
    EXPECT_EQ(messages[3], "after the release");
    // Between the first four messages and the last, the bulk lines must count up from 0 with none
    // lost or reordered.
    for (size_t i = 4; i + 1 < messages.size(); ++i) {
        EXPECT_TRUE(messages[i].starts_with("bulk " + std::to_string(i - 4) + " ")) << messages[i];
    }
    EXPECT_EQ(messages.back(), "held at the end") << "the end writes what still waits, before its banner";
    // The last line is the dashes, so "Logging Ended" is second to last and comes after the
    // flushed held line.
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("Logging Ended"));
}

} // namespace
