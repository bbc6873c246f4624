// Starting programs and documents: LaunchExecutable and OpenDocumentInDefaultViewer, against a
// small script that records the arguments it was given and its process id.
#include "cvi/docviewer.h"
#include "cvi/utility.h"

#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The recorder writes "pid=..." and one "arg=..." line per argument ($0 first) to record.txt in
// its own folder, then stays until a file "go" appears there, then writes "done".
constexpr const char* kRecorder = R"(#!/bin/sh
dir=${0%/*}
{ echo "pid=$$"; for a in "$0" "$@"; do echo "arg=$a"; done; } > "$dir/record.tmp"
mv "$dir/record.tmp" "$dir/record.txt"
while [ ! -e "$dir/go" ]; do sleep 0.05; done
echo done > "$dir/done"
)";

struct Record {
    pid_t pid = 0;
    std::vector<std::string> args; // $0 first
};

bool waitForFile(const fs::path& p, std::chrono::milliseconds timeout = 10s) {
    return testsupport::waitUntil([&] { return fs::exists(p); }, timeout, 10ms);
}

// True when this process has no child at all: nothing it started is left to collect.
bool noChildren() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Waits until the process has ended (gone, or a zombie waiting for its parent). Gives the parent of
// a zombie, 0 when the process is gone, -1 when it still runs after the timeout.
pid_t waitUntilEnded(pid_t pid, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) {
            return 0;
        }
        // pid (comm) state ppid ...: the command name may hold blanks and parentheses.
        std::istringstream rest(text.substr(text.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (state == 'Z') {
            return parent;
        }
        if (std::chrono::steady_clock::now() > end) {
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The device number of the process's controlling terminal, 0 for none, -1 when it cannot be read.
long controllingTerminal(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return -1;
    }
    // After the command name: state ppid pgrp session tty_nr.
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    char state = 0;
    long parent = 0, group = 0, session = 0, tty = -1;
    rest >> state >> parent >> group >> session >> tty;
    return tty;
}

// Ended, and not left for this process to collect (whoever adopted it collects it).
bool endedAndNotOurs(pid_t pid) {
    const pid_t parent = waitUntilEnded(pid);
    return parent == 0 || (parent > 0 && parent != getpid());
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orris util XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        folder = root / "folder with blanks";
        fs::create_directories(folder);
        program = folder / "prog one";
        writeFile(program, kRecorder);
        fs::permissions(program, fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        std::ofstream(folder / "go").put('\n');
        if (fs::exists(folder / "record.txt")) {
            waitUntilEnded(read().pid);
        }
        fs::remove_all(root, ec);
    }

    static void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    Record read() const {
        Record r;
        std::ifstream in(folder / "record.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("pid=", 0) == 0) {
                r.pid = static_cast<pid_t>(std::stol(line.substr(4)));
            } else if (line.rfind("arg=", 0) == 0) {
                r.args.push_back(line.substr(4));
            }
        }
        return r;
    }

    // Runs one start with "go" already there, so the recorder ends at once; gives its record.
    Record startAndRecord(const std::function<int()>& start) {
        std::ofstream(folder / "go").put('\n');
        fs::remove(folder / "record.txt");
        fs::remove(folder / "done");
        EXPECT_EQ(start(), 0);
        EXPECT_TRUE(waitForFile(folder / "done"));
        Record r = read();
        EXPECT_TRUE(endedAndNotOurs(r.pid));
        return r;
    }

    fs::path root, folder, program;
};

} // namespace

// The restart and the firmware update start a bare path that may hold blanks; the caller goes on
// at once, and the started program is never left as a zombie of this process.
TEST_F(Launch, StartsAPathWithBlanksWithoutWaitingAndLeavesNoZombie) {
    ASSERT_EQ(LaunchExecutable(program.c_str()), 0);
    ASSERT_TRUE(waitForFile(folder / "record.txt"));
    const Record r = read();
    // Still running (it waits for "go"), so the launch did not wait for it.
    EXPECT_FALSE(fs::exists(folder / "done"));
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(r.pid)));
    EXPECT_EQ(r.args, std::vector<std::string>{program.string()});
    EXPECT_TRUE(noChildren()) << "the program or the intermediate process is a child of ours";
    // A session of its own and no controlling terminal: the hangup of this process's terminal
    // cannot reach it.
    EXPECT_NE(getsid(r.pid), getsid(0));
    EXPECT_EQ(controllingTerminal(r.pid), 0);

    std::ofstream(folder / "go").put('\n');
    ASSERT_TRUE(waitForFile(folder / "done"));
    EXPECT_TRUE(endedAndNotOurs(r.pid)) << "the ended program is left for this process to collect";
    EXPECT_TRUE(noChildren());
}

// The command-line forms: a quoted program with arguments, "\" as separator, and the ".exe"
// suffix of the programs' own paths.
TEST_F(Launch, CommandLineForms) {
    const std::string p = program.string();
    std::string backslashed = p;
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    struct Case {
        std::string commandLine;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"\"" + p + "\" a \"b c\"  \"\" d\"e f\"", {p, "a", "b c", "", "de f"}},
        {"\"" + p + "\"", {p}},
        {backslashed, {p}},
        {p + ".exe", {p}},
        {p + ".EXE", {p}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const Record r = startAndRecord([&] { return LaunchExecutable(c.commandLine.c_str()); });
        EXPECT_EQ(r.args, c.args);
    }
    EXPECT_TRUE(noChildren());
}

TEST_F(Launch, FailuresAreReportedAndLeaveNoChild) {
    const fs::path plain = folder / "not executable";
    writeFile(plain, "#!/bin/sh\n");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path noShebang = folder / "no interpreter";
    writeFile(noShebang, "echo hi\n");
    fs::permissions(noShebang, fs::perms::owner_all);
    struct Case {
        std::string commandLine;
        int result;
    };
    const std::vector<Case> cases = {
        {(folder / "missing").string(), UTIL_ERR_FILE_NOT_FOUND},
        {(root / "no folder" / "prog").string(), UTIL_ERR_FILE_NOT_FOUND},
        {(folder / "missing.exe").string(), UTIL_ERR_FILE_NOT_FOUND},
        {plain.string(), UTIL_ERR_ACCESS_DENIED},
        {noShebang.string(), UTIL_ERR_ACCESS_DENIED},
        {folder.string(), UTIL_ERR_ACCESS_DENIED},
        {"", UTIL_ERR_BAD_ARGUMENT},
        {"\"" + program.string() + " a b", UTIL_ERR_BAD_ARGUMENT},
        {"\"" + program.string() + "\" \"a", UTIL_ERR_BAD_ARGUMENT},
        {"\"\" a", UTIL_ERR_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaunchExecutable(c.commandLine.c_str()), c.result) << c.commandLine;
    }
    EXPECT_EQ(LaunchExecutable(nullptr), UTIL_ERR_BAD_ARGUMENT);
    EXPECT_FALSE(fs::exists(folder / "record.txt"));
    EXPECT_TRUE(noChildren());
}

// The menus open the manuals, the program's folder and the web page: the opener gets exactly one
// argument, the path (blanks included) or the address unchanged.
TEST_F(Launch, DefaultViewerGetsThePathAsOneArgument) {
    ASSERT_EQ(setenv("ORRIS_OPENER", program.c_str(), 1), 0);
    const fs::path manual = root / "Software User Manual.pdf";
    writeFile(manual, "%PDF-1.4\n");
    std::string backslashed = manual.string();
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    struct Case {
        std::string target;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {manual.string(), manual.string()},
        {backslashed, manual.string()},
        {root.string(), root.string()},
        {"https://example.com/some page?a=1&b=2", "https://example.com/some page?a=1&b=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Record r = startAndRecord(
            [&] { return OpenDocumentInDefaultViewer(c.target.c_str(), DOCVIEWER_NORMAL_WINDOW); });
        EXPECT_EQ(r.args, (std::vector<std::string>{program.string(), c.argument}));
    }
    EXPECT_TRUE(noChildren());
    unsetenv("ORRIS_OPENER");
}

TEST_F(Launch, DefaultViewerFailures) {
    ASSERT_EQ(setenv("ORRIS_OPENER", program.c_str(), 1), 0);
    EXPECT_EQ(OpenDocumentInDefaultViewer((root / "Missing Manual.pdf").c_str(), DOCVIEWER_NORMAL_WINDOW),
              UTIL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenDocumentInDefaultViewer("", DOCVIEWER_NORMAL_WINDOW), UTIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(OpenDocumentInDefaultViewer(nullptr, DOCVIEWER_NORMAL_WINDOW), UTIL_ERR_BAD_ARGUMENT);
    ASSERT_EQ(setenv("ORRIS_OPENER", (root / "no opener").c_str(), 1), 0);
    EXPECT_EQ(OpenDocumentInDefaultViewer(root.c_str(), DOCVIEWER_NORMAL_WINDOW), UTIL_ERR_FILE_NOT_FOUND);
    ASSERT_EQ(setenv("ORRIS_OPENER", "orris-no-such-opener", 1), 0);
    EXPECT_EQ(OpenDocumentInDefaultViewer(root.c_str(), DOCVIEWER_NORMAL_WINDOW), UTIL_ERR_FILE_NOT_FOUND);
    unsetenv("ORRIS_OPENER");
    EXPECT_FALSE(fs::exists(folder / "record.txt"));
    EXPECT_TRUE(noChildren());
}
