#include "platform/msg_pump.h"

#include <algorithm>

#include "host/timers.h"
#include "host/window.h"
#include "platform/app_state.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "platform/libraries.h"

TimerSlot TimerSlots[kTimerSlotCount]{};

namespace {

// Guards the slot table while a start or a stop changes it. Starts and stops
// come from the main thread and from routines on the timer thread; the guard
// is never held while a stop waits for a running routine, which may itself
// start or stop timers.
std::atomic_flag slotGuard;

class SlotGuard {
public:
    SlotGuard() {
        while (slotGuard.test_and_set(std::memory_order_acquire)) slotGuard.wait(true, std::memory_order_relaxed);
    }
    ~SlotGuard() {
        slotGuard.clear(std::memory_order_release);
        slotGuard.notify_one();
    }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
};

}  // namespace

void timerInstall() {
    timerServices.timerStart.set(timerStart);
    timerServices.timerStop.set(timerStop);
    timerServices.msgPump.set(msgPump);
}

void timerStart(TimerRoutine routine, uint32_t rate) {
    if (routine == nullptr) return;  // an empty routine would look like a free slot
    const uint32_t period = 1000 / std::max<uint32_t>(rate, 1);
    SlotGuard guard;
    for (uint32_t i = 0; i < kTimerSlotCount; ++i) {
        TimerSlot& slot = TimerSlots[i];
        if (slot.stopping || slot.routine.load(std::memory_order_relaxed) != nullptr) continue;
        // The routine is in place before the timer exists, so its first call
        // finds it.
        slot.routine.store(routine, std::memory_order_release);
        const auto setEvent = coreImport<host::TimeSetEventProc>(kImportTimeSetEvent);
        // A creation that fails leaves the slot taken, with a routine that is
        // never called until it is stopped.
        slot.timerId = setEvent != nullptr ? setEvent(period, 0, timerDispatch, i, host::kTimePeriodic) : 0;
        return;
    }
}

void timerStop(TimerRoutine routine) {
    if (routine == nullptr) return;
    TimerSlot* found = nullptr;
    uint32_t timerId = 0;
    {
        SlotGuard guard;
        for (TimerSlot& slot : TimerSlots) {
            if (slot.routine.load(std::memory_order_relaxed) == routine) {
                found = &slot;
                break;
            }
        }
        if (found == nullptr) return;
        // Cleared before the timer is killed: a call that begins from now on
        // finds the slot empty.
        found->routine.store(nullptr, std::memory_order_release);
        timerId = found->timerId;
        found->timerId = 0;
        found->stopping = true;
    }
    // Returns once a call that was running has ended (unless this is that
    // call), so the routine never runs after the stop.
    const auto killEvent = coreImport<host::TimeKillEventProc>(kImportTimeKillEvent);
    if (killEvent != nullptr && timerId != 0) killEvent(timerId);
    SlotGuard guard;
    found->stopping = false;
}

void timerStopAll() {
    for (TimerSlot& slot : TimerSlots) {
        if (const TimerRoutine routine = slot.routine.load(std::memory_order_acquire)) timerStop(routine);
    }
}

void timerDispatch(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2) {
    (void)timerId;
    (void)message;
    (void)reserved1;
    (void)reserved2;
    if (user >= kTimerSlotCount) return;
    if (const TimerRoutine routine = TimerSlots[user].routine.load(std::memory_order_acquire)) routine();
}

void msgPump() {
    host::Message message;
    for (;;) {
        if (!host::peekMessage(message, MainWindow)) {
            if (QuitCount != 0) appEnd();
            return;
        }
        // A close seen earlier ends the program before anything else is handled.
        if (QuitCount != 0 || message.message == host::kMsgQuit) appEnd();
        if (keyNeedsTranslate(message)) host::translateMessage(message);
        host::dispatchMessage(message);
    }
}
