#pragma once
// The device simulator's transcript, and the end of a run as it shows there.

#include <gtest/gtest.h>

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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : readTranscript(path)) {
            if (line.text == text) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// "O:0" and then "I:", each exactly once, about 200 ms apart.
inline void expectEndSequence(const std::vector<TranscriptLine>& lines) {
    int stops = 0;
    int releases = 0;
    long stopAt = -1;
    long releaseAt = -1;
    for (const auto& l : lines) {
        if (l.text == "O:0") {
            ++stops;
            stopAt = l.ms;
        } else if (l.text == "I:") {
            ++releases;
            releaseAt = l.ms;
        }
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(releases, 1);
    ASSERT_GE(stopAt, 0);
    ASSERT_GE(releaseAt, 0);
    // The lower bound leaves room for the first line reaching the simulator late; the upper one
    // for a slow, loaded machine.
    EXPECT_GE(releaseAt - stopAt, 150);
    EXPECT_LT(releaseAt - stopAt, 1500);
}

} // namespace startup
