// The spin locks, driven through LockServices.
#include "platform/locks.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/services.h"

namespace {

TEST(Locks, TryTakesAFreeLockAndFailsOnAHeldOne) {
    LockWord lock = 0;
    EXPECT_TRUE(lockServices.lockTry(&lock));
    EXPECT_NE(lock, 0u);
    EXPECT_FALSE(lockServices.lockTry(&lock));
    EXPECT_NE(lock, 0u);  // still held
    lockServices.lockRelease(&lock);
    EXPECT_EQ(lock, 0u);
    lockServices.lockAcquire(&lock);
    EXPECT_FALSE(lockServices.lockTry(&lock));
    lockServices.lockRelease(&lock);
    // Any non-zero word counts as held.
    LockWord other = 1;
    EXPECT_FALSE(lockServices.lockTry(&other));
}

TEST(Locks, NullLockIsAllowedEverywhere) {
    EXPECT_TRUE(lockServices.lockTry(nullptr));
    lockServices.lockAcquire(nullptr);
    lockServices.lockRelease(nullptr);
    // Static, so the routine can reach it without a capture; it is zeroed again because a static
    // keeps its value if the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    lockServices.lockReleaseThen(nullptr, [] { ++calls; });
    EXPECT_EQ(calls, 0);  // not even the routine runs
}

TEST(Locks, ReleaseThenFreesTheLockBeforeCallingTheRoutine) {
    static LockWord lock = 0;
    // Starts at a value other than the 0 of a free lock, which the routine is expected to store
    // here.
    static LockWord seen = 0xDEADu;
    lock = 0;
    lockServices.lockAcquire(&lock);
    lockServices.lockReleaseThen(&lock, [] { seen = lock; });
    EXPECT_EQ(seen, 0u);
    lockServices.lockAcquire(&lock);
    // A null routine is accepted and leaves just the release.
    lockServices.lockReleaseThen(&lock, nullptr);
    EXPECT_EQ(lock, 0u);
}

TEST(Locks, TwoThreadsNeverHoldTheLockTogether) {
    LockWord lock = 0;
    uint64_t counter = 0;
    bool overlap = false;
    int inside = 0;
    constexpr int kRounds = 200000;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Even rounds wait inside lockAcquire and odd ones spin on lockTry, so both ways in
            // compete for one lock word.
            if ((i & 1) == 0) {
                lockServices.lockAcquire(&lock);
            } else {
                while (!lockServices.lockTry(&lock)) {
                }
            }
            // These are plain variables, guarded by the lock alone. A second thread in here could
            // raise inside to 2 or lose an increment, leaving counter below 400000.
            if (++inside != 1) overlap = true;
            ++counter;
            --inside;
            lockServices.lockRelease(&lock);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2u * kRounds);
    EXPECT_FALSE(overlap);
}

}  // namespace
