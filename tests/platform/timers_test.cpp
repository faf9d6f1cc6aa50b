// The 32 periodic timers over the host's multimedia timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/faults.h"
#include "host/libraries.h"
#include "host/timers.h"
#include "platform/libraries.h"
#include "platform/msg_pump.h"

namespace {

using namespace std::chrono_literals;

std::atomic<uint32_t> countA{0};
std::atomic<uint32_t> countB{0};
void routineA() { ++countA; }
void routineB() { ++countB; }

uint32_t usedSlots() {
    uint32_t used = 0;
    for (const TimerSlot& slot : TimerSlots) used += slot.routine.load() != nullptr ? 1 : 0;
    return used;
}

class Timers : public testing::Test {
protected:
    void SetUp() override {
        host::resetLibraryHooks();
        host::clearFaults();
        ASSERT_TRUE(libInit());
        ASSERT_TRUE(host::timerUseManualClock(manualClock()));
        countA = 0;
        countB = 0;
    }
    void TearDown() override {
        timerStopAll();
        EXPECT_EQ(usedSlots(), 0u);
        EXPECT_EQ(host::timerCount(), 0u);
        libFreeAll();
        LoadedLibrary = {};
    }
    virtual bool manualClock() const { return true; }
};

TEST_F(Timers, InstallFillsTheTimerServices) {
    timerInstall();
    EXPECT_TRUE(timerServices.timerStart.holds(timerStart));
    EXPECT_TRUE(timerServices.timerStop.holds(timerStop));
    EXPECT_TRUE(timerServices.msgPump.holds(msgPump));
}

TEST_F(Timers, RateGivesThePeriodRoundedDown) {
    struct Case {
        uint32_t rate;
        uint32_t callsInASecond;  // 1000 / (1000 / rate)
    };
    const Case cases[] = {
        {256, 333}, {125, 125}, {80, 83}, {64, 66}, {20, 20}, {10, 10}, {3, 3}, {1, 1},
        {0, 1},  // the rate is at least 1
        {1000, 1000},
        {1001, 0},  // a period of 0: no timer is created, the slot stays taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        countA = 0;
        timerStart(routineA, c.rate);
        EXPECT_EQ(TimerSlots[0].routine.load(), &routineA);
        EXPECT_EQ(TimerSlots[0].timerId != 0, c.callsInASecond != 0);
        host::timerAdvance(1000);
        EXPECT_EQ(countA.load(), c.callsInASecond);
        timerStop(routineA);
        EXPECT_EQ(usedSlots(), 0u);
        host::timerAdvance(1000);
        EXPECT_EQ(countA.load(), c.callsInASecond);
    }
}

TEST_F(Timers, TheThirtyThirdTimerIsDroppedUntilASlotIsFree) {
    for (uint32_t i = 0; i < kTimerSlotCount; ++i) timerStart(routineA, 1);
    EXPECT_EQ(usedSlots(), kTimerSlotCount);
    timerStart(routineB, 10);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), kTimerSlotCount);
    EXPECT_EQ(countB.load(), 0u);

    timerStop(routineB);  // has no timer: ignored
    EXPECT_EQ(usedSlots(), kTimerSlotCount);
    timerStop(routineA);  // frees the first slot
    EXPECT_EQ(TimerSlots[0].routine.load(), nullptr);
    timerStart(routineB, 10);
    EXPECT_EQ(TimerSlots[0].routine.load(), &routineB);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), 2 * kTimerSlotCount - 1);
    EXPECT_EQ(countB.load(), 10u);
}

TEST_F(Timers, ARoutineStartedTwiceRunsAtTwiceTheRateAndOneStopLeavesTheOther) {
    timerStart(routineA, 10);
    timerStart(routineA, 10);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), 20u);
    timerStop(routineA);
    EXPECT_EQ(TimerSlots[0].routine.load(), nullptr);
    EXPECT_EQ(TimerSlots[1].routine.load(), &routineA);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), 30u);
}

TEST_F(Timers, StopAllStopsEveryTimer) {
    timerStart(routineA, 20);
    timerStart(routineB, 64);
    timerStart(routineA, 1001);  // never created: stopping it is harmless
    timerStopAll();
    EXPECT_EQ(usedSlots(), 0u);
    EXPECT_EQ(host::timerCount(), 0u);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load() + countB.load(), 0u);
}

TEST_F(Timers, EmptyRoutinesAndBadSlotNumbersDoNothing) {
    timerStart(nullptr, 10);
    EXPECT_EQ(usedSlots(), 0u);
    EXPECT_EQ(host::timerCount(), 0u);
    timerStart(routineA, 10);
    timerStop(nullptr);  // must not take a free slot for the routine
    EXPECT_EQ(usedSlots(), 1u);

    timerDispatch(0, 0, 0, 0, 0);
    timerDispatch(0, 0, 1, 0, 0);  // an empty slot
    timerDispatch(0, 0, kTimerSlotCount, 0, 0);
    timerDispatch(0, 0, UINTPTR_MAX, 0, 0);
    EXPECT_EQ(countA.load(), 1u);
}

TEST_F(Timers, WithoutTheMultimediaFunctionsTheSlotIsTakenAndNothingRuns) {
    CoreImportTable[kImportTimeSetEvent].routine = nullptr;
    CoreImportTable[kImportTimeKillEvent].routine = nullptr;
    timerStart(routineA, 10);
    EXPECT_EQ(usedSlots(), 1u);
    EXPECT_EQ(host::timerCount(), 0u);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), 0u);
    timerStop(routineA);
    EXPECT_EQ(usedSlots(), 0u);
}

void stopsItself() {
    ++countA;
    timerStop(stopsItself);
    timerStart(routineB, 10);  // the timer thread may start timers too
}

TEST_F(Timers, ARoutineStopsItsOwnTimer) {
    timerStart(stopsItself, 100);
    host::timerAdvance(1000);
    EXPECT_EQ(countA.load(), 1u);
    EXPECT_EQ(TimerSlots[0].routine.load(), &routineB);  // the freed slot was taken again
    EXPECT_EQ(countB.load(), 9u);                         // from 10 ms to 1000 ms, every 100
}

// ---- On the monotonic clock --------------------------------------------

class TimersOnTheClock : public Timers {
protected:
    bool manualClock() const override { return false; }
};

std::atomic<bool> stopReturned{false};
std::atomic<bool> ranAfterStop{false};
std::atomic<uint32_t> lateCalls{0};

void watchedRoutine() {
    ++lateCalls;
    // Widen the window in which a stop could return while this still runs.
    std::this_thread::sleep_for(200us);
    if (stopReturned.load()) ranAfterStop = true;
}

TEST_F(TimersOnTheClock, ARoutineNeverRunsAfterItsStopReturned) {
    for (int round = 0; round < 40; ++round) {
        stopReturned = false;
        lateCalls = 0;
        timerStart(watchedRoutine, 1000);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (lateCalls.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_GE(lateCalls.load(), 2u) << round;
        timerStop(watchedRoutine);
        stopReturned = true;
        const uint32_t seen = lateCalls.load();
        std::this_thread::sleep_for(3ms);
        EXPECT_EQ(lateCalls.load(), seen) << round;
    }
    EXPECT_FALSE(ranAfterStop.load());
}

}  // namespace
