// Threads, semaphores and the timed wait of the film player's read-ahead
// thread.
//
// A thread is started detached: like a Windows thread whose handle is closed
// at once, it runs until its routine returns and nobody joins it. Semaphores
// are 32-bit handles (never 0) into a table, so a handle that was closed
// names nothing instead of freed memory.
//
// Faults: "no-thread" makes startThread fail, "no-semaphore" makes
// createSemaphore fail.
#pragma once

#include <cstdint>

namespace host {

using ThreadRoutine = void (*)(void* argument);

// Starts routine(argument) on a new thread; false when it cannot be created.
bool startThread(ThreadRoutine routine, void* argument);

using SemaphoreHandle = uint32_t;  // 0: none

// A counting semaphore with an initial and a largest count; 0 on failure.
SemaphoreHandle createSemaphore(uint32_t initial, uint32_t maximum);

// Adds count; false (and nothing added) when it would pass the largest count
// or the handle names no semaphore.
bool releaseSemaphore(SemaphoreHandle semaphore, uint32_t count);

enum class WaitResult { signalled, timedOut, failed };

// Waits until the semaphore's count is above 0 and takes one, or until
// timeoutMs milliseconds have passed. The form of a message wait on one
// handle with no message wake mask: window messages never end it.
WaitResult waitSemaphore(SemaphoreHandle semaphore, uint32_t timeoutMs);

// Closes the handle. A thread waiting on it keeps waiting until its time-out.
void closeSemaphore(SemaphoreHandle semaphore);

// Gives up the processor for about ms milliseconds.
void threadSleep(uint32_t ms);

}  // namespace host
