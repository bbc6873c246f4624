#include "cyclic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class Ring : public ::testing::Test {
protected:
    void SetUp() override { CYCLICK_BUF_INIT_POINTERS(); }

    static void place(int read, int write) {
        BufWork.readPos.store(read);
        BufWork.writePos.store(write);
    }

    static std::string letters(int n, char first = 'a') {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s.push_back(static_cast<char>(first + i % 26));
        }
        return s;
    }

    static int write(const std::string& s) {
        return BufWork.Write(&BufWork, s.data(), static_cast<unsigned>(s.size()));
    }
};

} // namespace

TEST_F(Ring, EmptyRingReadsZeroAndLeavesTheBufferAlone) {
    char dst[8] = "keep";
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 255), 0);
    EXPECT_STREQ(dst, "keep");
}

TEST_F(Ring, ThreeLinesOfHundredFitAFourthDoesNot) {
    const std::string line = letters(100);
    EXPECT_EQ(write(line), 1);
    EXPECT_EQ(write(line), 1);
    EXPECT_EQ(write(line), 1);
    EXPECT_EQ(write(line), -1);
    char dst[256];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 100);
        EXPECT_EQ(std::string(dst), line);
    }
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 255), 0);
}

TEST_F(Ring, TwentyEightLinesOfThirteenFit) {
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(write(letters(13)), 1) << i;
    }
    EXPECT_EQ(write(letters(13)), -1);
}

TEST_F(Ring, ExactFreeSpaceIsUsedOneByteMoreIsRefused) {
    place(0, 380);
    EXPECT_EQ(write(letters(19)), -1);
    EXPECT_EQ(BufWork.writePos.load(), 380);
    EXPECT_EQ(write(letters(18)), 1);
    EXPECT_EQ(BufWork.writePos.load(), 399);
}

TEST_F(Ring, LineWrapsItsCharactersButNotItsLengthByte) {
    place(100, 390);
    const std::string line = letters(20, 'A');
    ASSERT_EQ(write(line), 1);
    EXPECT_EQ(BufWork.data[390], 20);
    EXPECT_EQ(std::memcmp(BufWork.data + 391, line.data(), 9), 0);
    EXPECT_EQ(std::memcmp(BufWork.data, line.data() + 9, 11), 0);
    EXPECT_EQ(BufWork.writePos.load(), 11);
    // Skip what stands before the line as if it had been read.
    BufWork.readPos.store(390);
    char dst[256];
    ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 20);
    EXPECT_EQ(std::string(dst), line);
    EXPECT_EQ(BufWork.readPos.load(), 11);
}

TEST_F(Ring, LineEndingAtTheLastByteLeavesBothPositionsAtZero) {
    place(379, 379);
    const std::string line = letters(20);
    ASSERT_EQ(write(line), 1);
    EXPECT_EQ(BufWork.writePos.load(), 0);
    char dst[256];
    ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 20);
    EXPECT_EQ(BufWork.readPos.load(), 0);
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 255), 0);
    ASSERT_EQ(write("next"), 1);
    EXPECT_EQ(BufWork.data[0], 4);
}

TEST_F(Ring, FullRingRefusesEveryWriteUntilRead) {
    place(201, 200);
    EXPECT_EQ(write(""), -1);
    EXPECT_EQ(write("x"), -1);
    // Read position ahead, and a line that would have to wrap past it.
    place(10, 395);
    EXPECT_EQ(write(letters(15)), -1);
    EXPECT_EQ(BufWork.writePos.load(), 395);
    EXPECT_EQ(write(letters(13)), 1);
}

TEST_F(Ring, LineLongerThanMaxStaysForALaterRead) {
    const std::string line = letters(30);
    ASSERT_EQ(write(line), 1);
    char dst[256];
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 20), -30);
    EXPECT_EQ(BufWork.Read(&BufWork, nullptr, 255), -30);
    // Only the low 8 bits of max count: 256 + 20 is still 20.
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 276), -30);
    ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 30);
    EXPECT_EQ(std::string(dst), line);
}

TEST_F(Ring, EmptyLineReadsZeroAndIsRemoved) {
    ASSERT_EQ(write(""), 1);
    ASSERT_EQ(write("after"), 1);
    char dst[256];
    EXPECT_EQ(BufWork.Read(&BufWork, dst, 255), 0);
    ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 5);
    EXPECT_STREQ(dst, "after");
}

TEST_F(Ring, OnlyTheLowEightBitsOfTheLengthCount) {
    const std::string text = letters(300);
    ASSERT_EQ(BufWork.Write(&BufWork, text.data(), 300), 1); // stored as 44 characters
    char dst[256];
    ASSERT_EQ(BufWork.Read(&BufWork, dst, 255), 44);
    EXPECT_EQ(std::string(dst), text.substr(0, 44));
}

// One producer and one consumer at full speed: every line the producer got accepted arrives whole
// and in order; refused lines simply never arrive. A full ring waits for the consumer to be
// scheduled, which takes far longer on a loaded machine: the producer stops after a few seconds
// once it has wrapped the ring many times, or after kLines lines.
TEST_F(Ring, ProducerAndConsumerThreadsKeepEveryAcceptedLineWholeAndInOrder) {
    constexpr int kLines = 60000;
    constexpr int kMinLines = 3000; // about 400 turns of the ring
    const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<int> accepted;
    std::vector<int> received;
    std::atomic<bool> producerDone{false};
    std::atomic<bool> corrupt{false};

    auto lineFor = [](int n) {
        char head[32];
        std::snprintf(head, sizeof head, "%d:", n);
        std::string line = head;
        line.append(static_cast<std::size_t>(n % 90), static_cast<char>('a' + n % 26));
        return line;
    };

    std::thread consumer([&] {
        char dst[256];
        for (;;) {
            const int r = BufWork.Read(&BufWork, dst, 255);
            if (r > 0) {
                const int n = std::atoi(dst);
                if (std::string(dst) != lineFor(n)) {
                    corrupt = true;
                }
                received.push_back(n);
            } else if (r == 0) {
                if (producerDone.load() && BufWork.readPos.load() == BufWork.writePos.load()) {
                    break;
                }
                std::this_thread::yield();
            } else {
                corrupt = true;
                break;
            }
        }
    });
    int lines = 0; // lines accepted or given up
    for (int n = 0; n < kLines && (n < kMinLines || std::chrono::steady_clock::now() < enough); ++n) {
        const std::string line = lineFor(n);
        if (BufWork.Write(&BufWork, line.data(), static_cast<unsigned>(line.size())) == 1) {
            accepted.push_back(n);
            lines = n + 1;
        } else if (n % 4 != 0) {
            // Most refused lines are tried again so that the ring keeps wrapping under load.
            --n;
            std::this_thread::yield();
        } else {
            lines = n + 1;
        }
    }
    producerDone = true;
    consumer.join();
    EXPECT_FALSE(corrupt.load());
    EXPECT_EQ(received, accepted);
    // Only the lines of every fourth number may be refused for good; a loaded machine refuses most
    // of those.
    EXPECT_GE(accepted.size(), static_cast<std::size_t>(lines - (lines + 3) / 4)) << lines << " lines";
}
