// The host's multimedia timers: one thread, routines one after another, stops
// that wait for a running call.
#include "host/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for a condition on the real clock, at most a few seconds.
template <class Condition>
bool eventually(Condition condition) {
    // The condition is tried before the deadline is looked at, so it is evaluated at least once,
    // and one that already holds costs no sleep.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Guards callLog against the timer thread, which appends to it. The tests read the log without the
// lock, relying on timerAdvance to return only after the due routines have run.
std::mutex logMutex;
std::vector<std::string> callLog;

// The timer's user value carries a character, so the log reads as a sequence of one-letter names.
void logCall(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    std::lock_guard lock(logMutex);
    callLog.push_back(std::string(1, static_cast<char>(user)));
}

class ManualTimers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host::timerUseManualClock(true));
        callLog.clear();
    }
    // The order matters: the clock can be changed only while no timer exists, so the timers are
    // stopped and counted before the real clock is put back.
    void TearDown() override {
        for (uint32_t id : ids) host::timeKillEvent(id);
        EXPECT_EQ(host::timerCount(), 0u);
        host::timerUseManualClock(false);
    }
    // Records the id so that TearDown stops the timer. Timers a test creates directly must be
    // stopped by the test itself.
    uint32_t start(uint32_t delay, char name) {
        const uint32_t id = host::timeSetEvent(delay, 0, logCall, static_cast<uintptr_t>(name), host::kTimePeriodic);
        ids.push_back(id);
        return id;
    }
    std::vector<uint32_t> ids;
};

TEST_F(ManualTimers, CallsFallDueInTimeOrderAndTiesInCreationOrder) {
    start(3, 'a');
    start(5, 'b');
    host::timerAdvance(2);
    EXPECT_TRUE(callLog.empty());
    // The clock goes from 2 to 15 in one step, and each missed period still gets its own call:
    // five for the 3 ms timer and three for the 5 ms one. Both fall due at 15, where the timer
    // created first goes first.
    host::timerAdvance(13);
    const std::vector<std::string> expected{"a", "b", "a", "a", "b", "a", "a", "b"};  // 3 5 6 9 10 12 15 15
    EXPECT_EQ(callLog, expected);
    // Advancing by nothing must not repeat the calls already made for time 15.
    host::timerAdvance(0);
    EXPECT_EQ(callLog.size(), expected.size());
}

TEST_F(ManualTimers, RefusedCreationsAndStopsOfUnknownTimers) {
    struct Case {
        uint32_t delay;
        host::TimeCallback callback;
        uint32_t flags;
    };
    // In turn: no delay, a delay just past the largest, no routine, a missing periodic flag and an
    // extra flag bit.
    const Case refused[] = {
        {0, logCall, host::kTimePeriodic},
        {host::kTimeMaxDelay + 1, logCall, host::kTimePeriodic},
        {10, nullptr, host::kTimePeriodic},
        {10, logCall, 0},
        {10, logCall, host::kTimePeriodic | 0x10},
    };
    for (const Case& c : refused) EXPECT_EQ(host::timeSetEvent(c.delay, 0, c.callback, 'x', c.flags), 0u);
    // Goes well past the 10 ms delays, so a timer created despite the 0 result would show up in
    // the log.
    host::timerAdvance(100);
    EXPECT_TRUE(callLog.empty());
    EXPECT_EQ(host::timerCount(), 0u);

    // The largest delay itself is accepted, so the limit is inclusive.
    const uint32_t id = host::timeSetEvent(host::kTimeMaxDelay, 0, logCall, 'y', host::kTimePeriodic);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(host::timeKillEvent(id), host::kTimeNoError);
    // An id is good for one stop. A second stop gets the same answer as an id that was never given
    // out.
    EXPECT_EQ(host::timeKillEvent(id), host::kTimeInvalidParam);
    EXPECT_EQ(host::timeKillEvent(0), host::kTimeInvalidParam);
    EXPECT_EQ(host::timeKillEvent(id + 1000), host::kTimeInvalidParam);
}

uint32_t selfStopId = 0;
uint32_t otherStopId = 0;
std::atomic<int> selfStopCalls{0};
// Collects the sum of both stop results, so that one comparison in the test covers the two calls.
std::atomic<uint32_t> selfStopResults{0};

void stopsItselfAndAnother(uint32_t id, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    ++selfStopCalls;
    EXPECT_TRUE(host::onTimerThread());
    // On the timer thread neither stop waits, even for the running call itself.
    selfStopResults += host::timeKillEvent(id) + host::timeKillEvent(otherStopId);
    // The step is far longer than either period, so a timer that had survived its stop would be
    // called again and spoil the counts.
    host::timerAdvance(1000);  // moving the clock from a routine does not wait either
}

TEST_F(ManualTimers, ARoutineStopsTimersFromTheTimerThreadWithoutWaiting) {
    selfStopCalls = 0;
    selfStopResults = 0;
    otherStopId = start(7, 'o');
    selfStopId = host::timeSetEvent(5, 0, stopsItselfAndAnother, 0, host::kTimePeriodic);
    ASSERT_NE(selfStopId, 0u);
    // At time 5 the routine runs and stops both timers, so the other one, due at 7, gets no call.
    // The routine's own timer would have been due again at 10, but it is called only once.
    host::timerAdvance(20);
    EXPECT_EQ(selfStopCalls.load(), 1);
    EXPECT_EQ(selfStopResults.load(), host::kTimeNoError);
    EXPECT_TRUE(callLog.empty());  // the other timer was stopped before it fell due
    EXPECT_EQ(host::timerCount(), 0u);
    EXPECT_FALSE(host::onTimerThread());
    ids.clear();
}

// ---- On the monotonic clock --------------------------------------------

std::atomic<bool> slowEntered{false};
std::atomic<bool> slowFinished{false};

// Only the first call sleeps. Later calls see the flag already set and leave at once, so
// slowFinished belongs to that first call.
void slowRoutine(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (slowEntered.exchange(true)) return;
    std::this_thread::sleep_for(50ms);
    slowFinished = true;
}

TEST(HostTimers, StopWaitsForTheCallThatIsRunning) {
    ASSERT_TRUE(host::timerUseManualClock(false));
    slowEntered = false;
    slowFinished = false;
    const uint32_t id = host::timeSetEvent(1, 0, slowRoutine, 0, host::kTimePeriodic);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(eventually([] { return slowEntered.load(); }));
    // The stop is issued during the 50 ms sleep. Had it returned without waiting, slowFinished
    // would still be false on the next line.
    EXPECT_EQ(host::timeKillEvent(id), host::kTimeNoError);
    EXPECT_TRUE(slowFinished.load());
}

std::atomic<int> inside{0};
std::atomic<int> mostInside{0};
std::atomic<int> calls[3];
std::mutex threadsMutex;
std::vector<std::thread::id> threads;

void overlapProbe(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    const int now = ++inside;
    int seen = mostInside.load();
    // Raises the recorded maximum without a lock. A failed exchange reloads seen, so the loop ends
    // once this value is stored or one at least as high is already there.
    while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
    }
    {
        std::lock_guard lock(threadsMutex);
        threads.push_back(std::this_thread::get_id());
    }
    // Staying inside for a moment gives a second routine the chance to overlap, if two could ever
    // run at once.
    std::this_thread::sleep_for(200us);
    ++calls[user];
    --inside;
}

TEST(HostTimers, RoutinesRunOneAfterAnotherOnOneThread) {
    ASSERT_TRUE(host::timerUseManualClock(false));
    mostInside = 0;
    for (auto& c : calls) c = 0;
    threads.clear();
    uint32_t ids[3];
    for (uintptr_t i = 0; i < 3; ++i) ids[i] = host::timeSetEvent(1, 0, overlapProbe, i, host::kTimePeriodic);
    EXPECT_TRUE(eventually([] { return calls[0] >= 20 && calls[1] >= 20 && calls[2] >= 20; }));
    // Each stop waits for a running call, so after this loop no routine is left to change the
    // counters or the thread list.
    for (uint32_t id : ids) EXPECT_EQ(host::timeKillEvent(id), host::kTimeNoError);
    EXPECT_EQ(mostInside.load(), 1);
    std::lock_guard lock(threadsMutex);
    ASSERT_FALSE(threads.empty());
    for (const std::thread::id& t : threads) EXPECT_EQ(t, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(HostTimers, TheClockCanBeChangedOnlyWhileNoTimerExists) {
    ASSERT_TRUE(host::timerUseManualClock(true));
    const uint32_t id = host::timeSetEvent(10, 0, logCall, 'z', host::kTimePeriodic);
    EXPECT_FALSE(host::timerUseManualClock(false));
    host::timeKillEvent(id);
    // Shows that the change is allowed again once the timer is gone, and leaves the real clock for
    // whatever test runs next.
    EXPECT_TRUE(host::timerUseManualClock(false));
}

}  // namespace
