// The orrisdeck executable with Morrowick.uir, which polls every second, against a device that the
// test plays on a pseudo-terminal: a poll reply lost on the line, and line ends that an adapter
// hands on in two pieces. The executable runs from an application folder of its own, on Qt's
// offscreen platform.

#include "orrisdeck_process.h"

#include "support/comnumber.h"
#include "support/pty.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using startup::OrrisdeckProcess;
using startup::prepareAppFolder;
using startup::ScopedEnv;

namespace {

using Clock = std::chrono::steady_clock;

struct Hiccup {
    const char* name;
    // The poll count starts at 1, so "fourth" means the poll counted as 4 in play().
    bool loseOneReply; // the fourth poll gets no reply
    bool lateCarriage; // replies end LF, and their CR follows 4 ms later
};

// gtest uses this to print a parameter by its name in failure messages.
void PrintTo(const Hiccup& hiccup, std::ostream* os) {
    *os << hiccup.name;
}

class PollAfterHiccup : public ::testing::TestWithParam<Hiccup> {
protected:
    // This also ends the device thread when an assertion left the test body early.
    void TearDown() override {
        quit_.store(true);
        if (device_.joinable()) {
            device_.join();
        }
    }

    void play(const testsupport::PtyPair& line, const Hiccup& hiccup) {
        std::string pending;
        int polls = 0;
        while (!quit_.load()) {
            pending += line.receive(1, 20);
            // Lines are split only at LF, so a poll sent as "D" CR LF arrives here as "D\r".
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1)) {
                const std::string text = pending.substr(0, end);
                std::string reply;
                if (text == "V:0") {
                    reply = "V3.1_0_2";
                } else if (text == "D\r") {
                    {
                        std::lock_guard<std::mutex> guard(lock_);
                        polls_.push_back(Clock::now());
                    }
                    if (++polls == 4 && hiccup.loseOneReply) {
                        // continue still runs the loop's erase, so the unanswered poll is consumed
                        // and not seen again.
                        continue;
                    }
                    reply = "D00012,00345,";
                } else {
                    // Any other line goes unanswered.
                    continue;
                }
                if (hiccup.lateCarriage) {
                    line.send(reply + "\n");
                    std::this_thread::sleep_for(4ms);
                    line.send("\r");
                } else {
                    line.send(reply + "\r\n");
                }
            }
        }
    }

    std::vector<Clock::time_point> polls() const {
        std::lock_guard<std::mutex> guard(lock_);
        // A copy is returned so the caller can read it while the device thread keeps appending.
        return polls_;
    }

    testsupport::PtyPair line_{testsupport::PtyPair::Line::AsOpened};
    std::atomic<bool> quit_{false};
    std::thread device_;
    mutable std::mutex lock_; // protects polls_
    std::vector<Clock::time_point> polls_;
};

} // namespace

TEST_P(PollAfterHiccup, ThePollKeepsGoing) {
    const Hiccup& hiccup = GetParam();
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    // Each parameter gets its own folder beside the test executable, named after the hiccup.
    const fs::path folder =
        fs::read_symlink("/proc/self/exe").parent_path() / (std::string("linefaults_app_") + GetParam().name);
    const std::string executable = prepareAppFolder(folder);
    ASSERT_TRUE(line_.ok());
    const int com = testsupport::nextComNumber();
    {
        // This scope closes the file, flushing it, before the executable starts and reads the
        // configuration.
        std::ofstream config(folder / "VQJ_Config.ini");
        config << "[Section]\nKey=Morrowick.uir\nPower=" << com << "\n";
    }
    // hiccup refers to the test parameter, which outlives the thread because the thread is joined
    // before the test ends.
    device_ = std::thread([&] { play(line_, hiccup); });
    OrrisdeckProcess orrisdeck;
    {
        // The variables are set only for the start; leaving the scope restores the test's
        // environment.
        ScopedEnv env;
        env.set("ORRISDECK_PORTS", line_.portEntry(com));
        env.set("QT_QPA_PLATFORM", "offscreen");
        ASSERT_TRUE(orrisdeck.start(executable, (folder / "stderr.txt").string()));
    }
    // Well past the fourth poll: at one a second, eight take eight seconds.
    constexpr std::size_t kPolls = 8;
    EXPECT_TRUE(testsupport::waitUntil([&] { return polls().size() >= kPolls; }, 60s, 20ms))
        << hiccup.name << ": " << polls().size() << " polls";
    const auto seen = polls();
    // With eight polls, this prints the gap from the fourth to the fifth poll, then gap(4, 7) / 3
    // as the mean interval after it.
    if (seen.size() >= 6) {
        const auto gap = [&](std::size_t a, std::size_t b) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(seen[b] - seen[a]).count();
        };
        std::cout << "[ figures ] " << hiccup.name << ": next poll " << gap(3, 4)
                  << " ms after the fourth; polls every "
                  << gap(4, seen.size() - 1) / static_cast<long>(seen.size() - 5) << " ms after it\n";
    }
    ::kill(orrisdeck.pid(), SIGTERM);
    // The executable must end with status 0 after SIGTERM.
    EXPECT_EQ(orrisdeck.waitForEnd(30s), 0);
    // The device thread is stopped before its folder is removed.
    quit_.store(true);
    device_.join();
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Line, PollAfterHiccup,
                         ::testing::Values(Hiccup{"one_reply_lost", true, false},
                                           Hiccup{"cr_4ms_behind_lf", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });
