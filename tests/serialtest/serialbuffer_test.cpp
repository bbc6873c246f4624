/*
 * Checks CSerialBuffer's reads against a Win32 event that the fixture sets each time it adds data.
 * Each test fills the buffer through add, which locks around AddData, then reads with Read_N,
 * Read_Upto or Read_Available. It then checks three things: the text appended to the out string,
 * GetSize, and whether the event is still signalled. The expectation throughout is that reads take
 * bytes from a read position, append rather than overwrite, and reset both the buffer and the
 * event once nothing unread remains.
 */
#include "serialtest/serialbuffer.h"
#include "win/debugtrace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SerialBufferTest : public ::testing::Test {
protected:
    // The event is manual-reset and starts signalled, so a test can tell whether a read cleared
    // it. Polling an auto-reset event in eventSet would clear it by itself.
    void SetUp() override { event = CreateEventW(nullptr, TRUE, TRUE, nullptr); }
    void TearDown() override { CloseHandle(event); }
    void add(const std::string& s) {
        buffer.Lock();
        buffer.AddData(s.data(), static_cast<int>(s.size()));
        buffer.Unlock();
        SetEvent(event);
    }
    // A zero timeout only polls the state, and on a manual-reset event that leaves the state as it
    // was.
    bool eventSet() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
    CSerialBuffer buffer;
    HANDLE event = nullptr;
};

TEST_F(SerialBufferTest, ReadNTakesAtMostTheUnreadBytesAndResetsWhenEmpty) {
    struct Case {
        std::string buffered;
        int n;
        int taken;
        std::string out;
        bool reset;
    } cases[] = {
        {"abc", 10, 3, "abc", true}, // more than buffered
        {"abc", 0, 0, "", false},    // nothing asked: nothing changes
        {"", 0, 0, "", true},        // empty: reset and the event too
        {"abcdef", 3, 3, "abc", false},
    };
    for (const auto& c : cases) {
        // Reset drops the previous case's bytes so each case starts empty. add then sets the event
        // again, even for the empty string.
        buffer.Reset();
        add(c.buffered);
        std::string out;
        EXPECT_EQ(buffer.Read_N(out, c.n, event), c.taken) << c.buffered << " " << c.n;
        EXPECT_EQ(out, c.out);
        // An emptied buffer and a cleared event go together. For example, "abcdef" with n 3 leaves
        // 3 bytes unread, so the size stays nonzero and the event stays set.
        EXPECT_EQ(buffer.GetSize() == 0, c.reset) << c.buffered << " " << c.n;
        EXPECT_EQ(eventSet(), !c.reset) << c.buffered << " " << c.n;
    }
}

TEST_F(SerialBufferTest, SuccessiveReadNsContinueFromTheReadPosition) {
    add("abcdef");
    std::string out;
    EXPECT_EQ(buffer.Read_N(out, 3, event), 3);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(buffer.Read_N(out, 3, event), 3);
    // The second read continues at the fourth byte and appends "def" to the "abc" already in out.
    EXPECT_EQ(out, "abcdef") << "reads append";
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_FALSE(eventSet());
}

TEST_F(SerialBufferTest, ReadUptoStopsAfterTheTerminatorAndCollectsAcrossCalls) {
    std::string out;
    // On an empty buffer Read_Upto returns false and leaves the event that SetUp created
    // signalled.
    EXPECT_FALSE(buffer.Read_Upto(out, 'X', event));
    EXPECT_TRUE(eventSet()) << "an empty buffer does not touch the event";
    add("abXcd");
    EXPECT_TRUE(buffer.Read_Upto(out, 'X', event));
    EXPECT_EQ(out, "abX");
    EXPECT_TRUE(eventSet());
    // There is no terminator in "cd": the rest is still appended and the buffer and event are
    // reset, yet the result is false.
    EXPECT_FALSE(buffer.Read_Upto(out, 'X', event));
    EXPECT_EQ(out, "abXcd");
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_FALSE(eventSet());
}

TEST_F(SerialBufferTest, ReadAvailableTakesWhatNoReadHasTakenAndResets) {
    std::string out;
    EXPECT_FALSE(buffer.Read_Available(out, event));
    EXPECT_FALSE(eventSet());
    add("abcdef");
    std::string first;
    buffer.Read_N(first, 2, event);
    EXPECT_TRUE(buffer.Read_Available(out, event));
    EXPECT_EQ(out, "cdef") << "bytes Read_N took are not delivered twice";
    EXPECT_EQ(buffer.GetSize(), 0);
    std::string kept = "old";
    // The buffer is already empty here, so the true result comes only from the text that kept held
    // before the call.
    EXPECT_TRUE(buffer.Read_Available(kept, event)) << "the out string's own text counts";
}

TEST_F(SerialBufferTest, ZeroBytesStayWholeAndAllAddFormsAppend) {
    const std::string withZero("A\0B", 3);
    buffer.Lock();
    buffer.AddData(withZero);
    // Only the first 2 characters of "xyz" are added, giving "xy".
    buffer.AddData(std::string("xyz"), 2);
    buffer.AddData('!');
    // The count is compared with its value just before, so reports from earlier code do not
    // matter. The null block must add nothing.
    const unsigned long before = platform::assertionReportCount();
    buffer.AddData(nullptr, 4);
    EXPECT_EQ(platform::assertionReportCount(), before + 1) << "a null block is reported";
    EXPECT_EQ(buffer.CopyContents(), std::string("A\0Bxy!", 6));
    buffer.Unlock();
    std::string out;
    EXPECT_EQ(buffer.Read_N(out, 10, event), 6);
    EXPECT_EQ(out, std::string("A\0Bxy!", 6));
}

TEST_F(SerialBufferTest, ReadNReportsTheInvalidEventAndGoesOn) {
    add("ab");
    HANDLE invalid = INVALID_HANDLE_VALUE;
    const unsigned long before = platform::assertionReportCount();
    std::string out;
    // The invalid handle does not stop the read: one byte is still taken, and the failed event
    // call is reported once.
    EXPECT_EQ(buffer.Read_N(out, 1, invalid), 1);
    EXPECT_EQ(platform::assertionReportCount(), before + 1);
}

} // namespace
