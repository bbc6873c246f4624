#pragma once
// The device simulator's transcript, and the end of a run as it shows there.

#include <gtest/gtest.h>

#include "support/waitfor.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace startup {

struct TranscriptLine {
    long ms;
    std::string text;
};

inline std::vector<TranscriptLine> readTranscript(const std::string& path) {
    std::vector<TranscriptLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto blank = line.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        lines.push_back({std::stol(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return lines;
}

// Waits until the transcript holds a line that is exactly text.
inline bool waitForLine(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    return testsupport::waitUntil(
        [&] {
            for (const auto& line : readTranscript(path)) {
                if (line.text == text) {
                    return true;
                }
            }
            return false;
        },
        limit, std::chrono::milliseconds(20));
}

// The end of a run: "O:0" and then "I:", each exactly once, with a 200 ms pause after each. The
// pauses are checked on the test's clock: msFromRequestToEnd runs from before the test asked for
// the end to after it saw the program's loop (or process) end, so it holds both pauses. Gaps
// between the simulator's stamps would not do: lines that reach it while it waits for the
// processor share one stamp.
inline void expectEndSequence(const std::vector<TranscriptLine>& lines, long msFromRequestToEnd) {
    long stop = -1;
    long release = -1;
    int stops = 0;
    int releases = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text == "O:0") {
            ++stops;
            stop = static_cast<long>(i);
        } else if (lines[i].text == "I:") {
            ++releases;
            release = static_cast<long>(i);
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(releases, 1);
    ASSERT_GE(stop, 0);
    EXPECT_GT(release, stop);
    EXPECT_GE(msFromRequestToEnd, 400);
}

inline long msSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

} // namespace startup
