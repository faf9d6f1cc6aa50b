// The periodic timers and the message pump, reached through TimerServices.
//
// Every periodic routine runs on the host's one timer thread, one after
// another, at the same time as the main thread; a routine that shares data
// with the main thread guards it itself. The multimedia timer functions come
// from the core import table, so libInit runs before the first timerStart.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/services.h"

// One of the 32 periodic timers. A slot is free while its routine is empty.
struct TimerSlot {
    std::atomic<TimerRoutine> routine;
    uint32_t timerId;  // the id the system gave the running timer
    // Set while the slot's timer is being killed, so a start on another
    // thread does not take the slot before the old timer is gone.
    bool stopping;
};

inline constexpr uint32_t kTimerSlotCount = 32;
extern TimerSlot TimerSlots[kTimerSlotCount];

// Puts timerStart, timerStop and msgPump into the TimerServices slots.
void timerInstall();

// Calls the routine rate times per second: every 1000 / rate milliseconds,
// rounded down, the rate taken as at least 1. Takes the first free slot;
// with all 32 taken (or no routine) nothing happens. A rate above 1000 gives
// a period of 0, which the system refuses: the slot stays taken and the
// routine never runs until it is stopped.
void timerStart(TimerRoutine routine, uint32_t rate);

// Stops the first timer of that routine; a routine without a timer is
// ignored. When it returns, the routine is not running in that timer and
// never will (unless it is the caller itself, on the timer thread).
void timerStop(TimerRoutine routine);

// Stops every running timer (shutdown).
void timerStopAll();

// The system's callback on its timer thread: calls the routine of the slot
// named by the user value, when that names a slot that holds one.
void timerDispatch(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);

// Handles every waiting message and returns when none is left; does not
// return when the program is to end.
void msgPump();
