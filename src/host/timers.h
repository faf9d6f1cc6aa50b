// The multimedia timers: the "timeSetEvent" and "timeKillEvent" exports of
// "WINMM".
//
// One timer thread calls every periodic routine, one after another, never two
// at once, on the monotonic clock. Stopping a timer waits for a call of it
// that is still running, so no routine runs after timeKillEvent returned;
// when the stop comes from the timer thread itself (a routine stopping a
// timer) it does not wait. The wait holds no lock of the host, but the
// caller must not hold a lock that the running routine waits for.
//
// A periodic timer is due every period milliseconds from its creation. When
// the thread falls more than a period behind (a long routine, a stalled
// machine), the missed calls are dropped rather than made up in a burst.
//
// Headless tests can drive the clock by hand: timerUseManualClock(true), then
// timerAdvance runs every call that falls due, in time order, on the timer
// thread, and returns when they are done.
#pragma once

#include <cstdint>

namespace host {

using TimeCallback = void (*)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                              uintptr_t reserved2);

// The flag of a periodic timer; the only kind the game creates.
inline constexpr uint32_t kTimePeriodic = 0x1;

// Results of timeKillEvent.
inline constexpr uint32_t kTimeNoError = 0;
inline constexpr uint32_t kTimeInvalidParam = 97;

// The longest period the system accepts, in milliseconds.
inline constexpr uint32_t kTimeMaxDelay = 1000000;

// Creates a periodic timer that calls the callback every delay milliseconds
// with its id and the user value. The resolution is accepted and ignored (the
// thread is as precise as the clock allows). Returns the timer id, or 0 when
// no timer was created: a delay of 0 or above kTimeMaxDelay, no callback, or
// a kind other than periodic.
uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, TimeCallback callback, uintptr_t user,
                      uint32_t flags);

// Stops the timer; kTimeInvalidParam when no timer has that id. Off the timer
// thread, returns only after a call of the timer that was running has ended.
uint32_t timeKillEvent(uint32_t timerId);

using TimeSetEventProc = uint32_t (*)(uint32_t delay, uint32_t resolution, TimeCallback callback, uintptr_t user,
                                      uint32_t flags);
using TimeKillEventProc = uint32_t (*)(uint32_t timerId);

// True on the timer thread (inside a timer callback).
bool onTimerThread();

// Tests: true replaces the monotonic clock by one that moves only through
// timerAdvance, starting at 0; false goes back to the monotonic clock. Only
// while no timer exists; false otherwise.
bool timerUseManualClock(bool manual);

// Tests: moves the manual clock forward and returns once every call that fell
// due up to the new time has run. On the timer thread itself it only moves the
// clock. Does nothing on the monotonic clock.
void timerAdvance(uint32_t milliseconds);

// The number of timers that exist (tests).
uint32_t timerCount();

// Registers the "WINMM" exports with the library table.
void registerTimerExports();

}  // namespace host
