/*
 * Builds detached threads and counting semaphores on the C++ standard library. One mutex guards
 * the handle table, and each semaphore has its own for its count. Release and wait look the handle
 * up first, then work on the semaphore with the table unlocked, so a long wait holds up no other
 * handle.
 */
#include "host/thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/faults.h"

namespace host {
namespace {

struct Semaphore {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t count;
    uint32_t maximum;
};

struct SemaphoreTable {
    std::mutex mutex;
    std::map<SemaphoreHandle, std::shared_ptr<Semaphore>> open;
    SemaphoreHandle next = 1;
};

SemaphoreTable& table() {
    static SemaphoreTable t;
    return t;
}

// The returned shared_ptr keeps the semaphore alive for its user even if closeSemaphore erases the
// entry meanwhile.
std::shared_ptr<Semaphore> find(SemaphoreHandle handle) {
    SemaphoreTable& t = table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.open.find(handle);
    return it == t.open.end() ? nullptr : it->second;
}

}  // namespace

bool startThread(ThreadRoutine routine, void* argument) {
    if (routine == nullptr || fault("no-thread")) return false;
    try {
        // Without detach, destroying the joinable temporary would end the process.
        std::thread(routine, argument).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

SemaphoreHandle createSemaphore(uint32_t initial, uint32_t maximum) {
    if (maximum == 0 || initial > maximum || fault("no-semaphore")) return 0;
    auto semaphore = std::make_shared<Semaphore>();
    semaphore->count = initial;
    semaphore->maximum = maximum;
    SemaphoreTable& t = table();
    const std::lock_guard lock(t.mutex);
    while (t.next == 0 || t.open.contains(t.next)) ++t.next;
    // After the counter wraps, the loop has stepped past 0 and handles still open.
    const SemaphoreHandle handle = t.next++;
    t.open.emplace(handle, std::move(semaphore));
    return handle;
}

bool releaseSemaphore(SemaphoreHandle handle, uint32_t count) {
    const std::shared_ptr<Semaphore> s = find(handle);
    if (s == nullptr) return false;
    {
        const std::lock_guard lock(s->mutex);
        // Subtracting avoids overflow in count + s->count: with maximum 5 and count 3, releasing 3
        // exceeds the 2 left and fails.
        if (count > s->maximum - s->count) return false;
        s->count += count;
    }
    s->changed.notify_all();
    return true;
}

WaitResult waitSemaphore(SemaphoreHandle handle, uint32_t timeoutMs) {
    const std::shared_ptr<Semaphore> s = find(handle);
    if (s == nullptr) return WaitResult::failed;
    std::unique_lock lock(s->mutex);
    // The count is tested before sleeping, so a zero timeout just polls.
    if (!s->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s->count > 0; })) {
        return WaitResult::timedOut;
    }
    // The mutex is held again here, so no other waiter can take this count.
    --s->count;
    return WaitResult::signalled;
}

void closeSemaphore(SemaphoreHandle handle) {
    SemaphoreTable& t = table();
    const std::lock_guard lock(t.mutex);
    t.open.erase(handle);
}

void threadSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace host
