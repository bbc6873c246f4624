/*
 * Exercises the thread-safe variable calls against real threads. CmtNewTSV makes a zeroed block of
 * the given size and hands back a handle. CmtGetTSVPtr locks it and yields its pointer, and the
 * holding thread may take it again. CmtReleaseTSVPtr undoes one take. CmtDiscardTSV ends the
 * variable and every later use of its handle. Tests that need a thread to be blocked inside a call
 * first publish that thread's kernel id, and seenWaiting confirms it is waiting before the main
 * thread goes on, so each ordering the tests check is forced rather than left to timing.
 */
#include "cvi/utility.h"

#include "support/threads.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The shape of the reply-pacing variable: a flag and a time.
struct Pacing {
    int waiting;
    double lastAdmitted;
};

// Waits until the thread that stores its id in id is seen waiting (for the variable).
bool seenWaiting(const std::atomic<pid_t>& id) {
    // An id of 0 means the thread has not stored its id yet, so the second check only runs once
    // there is a real id to look up.
    return testsupport::waitUntil([&] { return id.load() != 0; }) && testsupport::waitUntilWaiting(id.load());
}

} // namespace

// Several threads change the variable at once; each change is whole and no two threads hold it
// together (ThreadSanitizer checks the accesses themselves).
TEST(ThreadSafeVariable, ChangesFromSeveralThreadsAreExclusive) {
    CmtTSVHandle h = 0;
    ASSERT_EQ(CmtNewTSV(sizeof(Pacing), &h), 0);
    constexpr int threads = 8;
    constexpr int rounds = 5000;
    std::atomic<int> holders{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                Pacing* p = nullptr;
                ASSERT_EQ(CmtGetTSVPtr(h, &p), 0);
                // A nonzero count before this thread's own increment means another thread is also
                // between its get and its release, which exclusive locking must rule out.
                if (holders.fetch_add(1) != 0) {
                    overlap.store(true);
                }
                p->waiting += 1;
                p->lastAdmitted += 0.5;
                // The count drops before the release, so the next holder never sees this thread
                // still counted.
                holders.fetch_sub(1);
                ASSERT_EQ(CmtReleaseTSVPtr(h), 0);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_FALSE(overlap.load());
    Pacing* p = nullptr;
    ASSERT_EQ(CmtGetTSVPtr(h, &p), 0);
    // Eight threads by 5000 rounds gives 40000 increments and 40000 × 0.5 = 20000.0, which a
    // double holds exactly; any lost update would leave either total short.
    EXPECT_EQ(p->waiting, threads * rounds);
    EXPECT_DOUBLE_EQ(p->lastAdmitted, threads * rounds * 0.5);
    ASSERT_EQ(CmtReleaseTSVPtr(h), 0);
    EXPECT_EQ(CmtDiscardTSV(h), 0);
}

TEST(ThreadSafeVariable, StartsZeroedAndMayBeTakenAgainByItsHolder) {
    CmtTSVHandle h = 0;
    ASSERT_EQ(CmtNewTSV(40, &h), 0);
    EXPECT_NE(h, 0);
    unsigned char* first = nullptr;
    unsigned char* second = nullptr;
    ASSERT_EQ(CmtGetTSVPtr(h, &first), 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(first[i], 0) << i;
    }
    // The second take by the same thread returns at once with the same pointer. Each take needs
    // its own release, so after two releases a third one reports the variable as not locked.
    ASSERT_EQ(CmtGetTSVPtr(h, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(CmtReleaseTSVPtr(h), 0);
    EXPECT_EQ(CmtReleaseTSVPtr(h), 0);
    EXPECT_EQ(CmtReleaseTSVPtr(h), UTIL_ERR_NOT_LOCKED);
    EXPECT_EQ(CmtDiscardTSV(h), 0);
}

// Another thread waits while the variable is held, and may not release it for the holder.
TEST(ThreadSafeVariable, OtherThreadsWaitForTheHolder) {
    CmtTSVHandle h = 0;
    ASSERT_EQ(CmtNewTSV(sizeof(int), &h), 0);
    int* mine = nullptr;
    ASSERT_EQ(CmtGetTSVPtr(h, &mine), 0);
    *mine = 7;

    int releaseByOther = 0;
    // A release from a thread that does not hold the variable is refused and leaves the main
    // thread still holding it. The join keeps the check ordered before the waiter starts.
    std::thread([&] { releaseByOther = CmtReleaseTSVPtr(h); }).join();
    EXPECT_EQ(releaseByOther, UTIL_ERR_NOT_LOCKED);

    std::atomic<bool> got{false};
    std::atomic<pid_t> waiterId{0};
    int seen = 0;
    std::thread waiter([&] {
        waiterId = testsupport::threadId();
        int* p = nullptr;
        if (CmtGetTSVPtr(h, &p) == 0) {
            seen = *p;
            got.store(true);
            CmtReleaseTSVPtr(h);
        }
    });
    // The waiter must already be blocked before the holder writes 8 and releases. Reading 8 then
    // proves its get returned only after the release.
    ASSERT_TRUE(seenWaiting(waiterId));
    EXPECT_FALSE(got.load());
    *mine = 8;
    ASSERT_EQ(CmtReleaseTSVPtr(h), 0);
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(CmtDiscardTSV(h), 0);
}

// After the shutdown has discarded the pacing variable, paced writers must get a refusal, not a
// stale pointer: the thread waiting for it at that moment and every later caller.
TEST(ThreadSafeVariable, DiscardEndsWaitsAndInvalidatesTheHandle) {
    CmtTSVHandle h = 0;
    ASSERT_EQ(CmtNewTSV(sizeof(Pacing), &h), 0);
    Pacing* p = nullptr;
    ASSERT_EQ(CmtGetTSVPtr(h, &p), 0);
    std::atomic<int> waiterResult{1};
    std::atomic<pid_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = testsupport::threadId();
        Pacing* q = nullptr;
        waiterResult.store(CmtGetTSVPtr(h, &q));
    });
    ASSERT_TRUE(seenWaiting(waiterId));
    // The result still holds its starting value of 1, so the blocked get has not returned.
    EXPECT_EQ(waiterResult.load(), 1);
    EXPECT_EQ(CmtDiscardTSV(h), 0); // the holder may discard it
    waiter.join();
    EXPECT_EQ(waiterResult.load(), UTIL_ERR_INVALID_HANDLE);

    // Once discarded, the handle is refused by get, release and discard alike.
    EXPECT_EQ(CmtGetTSVPtr(h, &p), UTIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(CmtReleaseTSVPtr(h), UTIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(CmtDiscardTSV(h), UTIL_ERR_INVALID_HANDLE);
    CmtTSVHandle next = 0;
    ASSERT_EQ(CmtNewTSV(sizeof(Pacing), &next), 0);
    EXPECT_NE(next, h) << "a discarded handle must not name a new variable";
    EXPECT_EQ(CmtDiscardTSV(next), 0);
}

TEST(ThreadSafeVariable, DiscardByAnotherThreadWaitsForTheHolder) {
    CmtTSVHandle h = 0;
    ASSERT_EQ(CmtNewTSV(sizeof(int), &h), 0);
    int* p = nullptr;
    ASSERT_EQ(CmtGetTSVPtr(h, &p), 0);
    std::atomic<int> discardResult{1};
    std::atomic<pid_t> discarderId{0};
    std::thread discarder([&] {
        discarderId = testsupport::threadId();
        discardResult.store(CmtDiscardTSV(h));
    });
    // This discard from a non-holding thread blocks until the holder lets go. Meanwhile the
    // holder's pointer stays usable, and the discard then succeeds.
    ASSERT_TRUE(seenWaiting(discarderId));
    EXPECT_EQ(discardResult.load(), 1);
    *p = 3; // still ours
    ASSERT_EQ(CmtReleaseTSVPtr(h), 0);
    discarder.join();
    EXPECT_EQ(discardResult.load(), 0);
}

TEST(ThreadSafeVariable, BadArguments) {
    CmtTSVHandle h = 0;
    // A size of zero or less is refused, and so is a null place to store the handle.
    EXPECT_EQ(CmtNewTSV(0, &h), UTIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CmtNewTSV(-4, &h), UTIL_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CmtNewTSV(4, nullptr), UTIL_ERR_BAD_ARGUMENT);
    ASSERT_EQ(CmtNewTSV(4, &h), 0);
    EXPECT_EQ(CmtGetTSVPtr(h, nullptr), UTIL_ERR_BAD_ARGUMENT);
    int* p = nullptr;
    // The handles tried are zero, a negative value, and one never issued.
    for (CmtTSVHandle bad : {0, -1, h + 1000}) {
        EXPECT_EQ(CmtGetTSVPtr(bad, &p), UTIL_ERR_INVALID_HANDLE) << bad;
    }
    EXPECT_EQ(CmtDiscardTSV(h), 0);
}
