#include "host/timers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/libraries.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    uint32_t id;
    int64_t period;  // microseconds
    TimeCallback callback;
    uintptr_t user;
    int64_t due;     // microseconds on the timer clock
    uint64_t order;  // creation order: timers due at the same time run in it
};

struct State {
    std::mutex mutex;
    std::condition_variable wake;  // the timer thread waits here for work
    std::condition_variable done;  // stops and advances wait here for calls to end
    std::vector<Timer> timers;
    uint32_t lastId = 0;
    uint64_t nextOrder = 0;
    uint32_t running = 0;  // id of the timer whose call runs now, 0 for none
    bool threadStarted = false;
    std::thread::id threadId;
    bool manual = false;
    int64_t manualNow = 0;     // the manual clock
    int64_t manualTarget = 0;  // where the advance under way ends
    Clock::time_point origin = Clock::now();
};

// Never destroyed: the detached timer thread waits on it until the process
// ends, after static destructors may have run.
State& state() {
    static State* s = new State;
    return *s;
}

int64_t nowMicros(const State& s) {
    if (s.manual) return s.manualNow;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.origin).count();
}

Timer* earliest(State& s) {
    Timer* best = nullptr;
    for (Timer& t : s.timers) {
        if (best == nullptr || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
    }
    return best;
}

void timerThread(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        Timer* next = earliest(s);
        if (s.manual) {
            if (next == nullptr || next->due > s.manualTarget) {
                s.manualNow = s.manualTarget;
                s.done.notify_all();
                s.wake.wait(lock);
                continue;
            }
            s.manualNow = next->due;
        } else {
            if (next == nullptr) {
                s.wake.wait(lock);
                continue;
            }
            if (next->due > nowMicros(s)) {
                s.wake.wait_until(lock, s.origin + std::chrono::microseconds(next->due));
                continue;
            }
        }
        const uint32_t id = next->id;
        const TimeCallback callback = next->callback;
        const uintptr_t user = next->user;
        next->due += next->period;
        const int64_t now = nowMicros(s);
        if (next->due <= now - next->period) next->due = now;  // fell behind: drop the missed calls
        s.running = id;
        lock.unlock();
        callback(id, 0, user, 0, 0);
        lock.lock();
        s.running = 0;
        s.done.notify_all();
    }
}

bool onTimerThreadLocked(const State& s) { return s.threadStarted && std::this_thread::get_id() == s.threadId; }

}  // namespace

uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, TimeCallback callback, uintptr_t user,
                      uint32_t flags) {
    (void)resolution;
    if (delay == 0 || delay > kTimeMaxDelay || callback == nullptr || flags != kTimePeriodic) return 0;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.threadStarted) {
        std::thread thread(timerThread, std::ref(s));
        s.threadId = thread.get_id();
        s.threadStarted = true;
        thread.detach();
    }
    uint32_t id = s.lastId;
    for (;;) {
        id = id + 1 == 0 ? 1 : id + 1;
        bool taken = false;
        for (const Timer& t : s.timers) taken = taken || t.id == id;
        if (!taken) break;
    }
    s.lastId = id;
    const int64_t period = int64_t{delay} * 1000;
    s.timers.push_back({id, period, callback, user, nowMicros(s) + period, s.nextOrder++});
    s.wake.notify_all();
    return id;
}

uint32_t timeKillEvent(uint32_t timerId) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    auto it = s.timers.begin();
    while (it != s.timers.end() && it->id != timerId) ++it;
    if (timerId == 0 || it == s.timers.end()) return kTimeInvalidParam;
    s.timers.erase(it);
    s.wake.notify_all();
    // A routine stopping a timer runs on the timer thread: no call of another
    // timer can be running, and waiting for its own would never end.
    if (!onTimerThreadLocked(s)) s.done.wait(lock, [&] { return s.running != timerId; });
    return kTimeNoError;
}

bool onTimerThread() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return onTimerThreadLocked(s);
}

bool timerUseManualClock(bool manual) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.timers.empty() || s.running != 0) return false;
    s.manual = manual;
    s.manualNow = 0;
    s.manualTarget = 0;
    s.wake.notify_all();
    return true;
}

void timerAdvance(uint32_t milliseconds) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.manual) return;
    const int64_t target = s.manualTarget + int64_t{milliseconds} * 1000;
    s.manualTarget = target;
    if (!s.threadStarted) {
        s.manualNow = target;
        return;
    }
    s.wake.notify_all();
    // On the timer thread the calls run once the current one has returned.
    if (onTimerThreadLocked(s)) return;
    s.done.wait(lock, [&] { return s.manualNow >= target && s.running == 0; });
}

uint32_t timerCount() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<uint32_t>(s.timers.size());
}

void registerTimerExports() {
    const LibraryExport exports[] = {
        {"timeSetEvent", reinterpret_cast<ProcAddress>(&timeSetEvent)},
        {"timeKillEvent", reinterpret_cast<ProcAddress>(&timeKillEvent)},
    };
    registerLibraryExports("WINMM", exports);
}

}  // namespace host
