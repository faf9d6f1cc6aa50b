/*
 * Checks the host's semaphores and threads: the limits on a count, timeouts, closed handles,
 * refused creations and a handshake between two threads. In the handshake the test releases a
 * request and waits for a reply five times, while the started thread does the opposite. Faults are
 * switched on by name for the last test and cleared at its end, so that they do not reach later
 * ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "host/faults.h"
#include "host/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostThread, SemaphoreCountsUpToItsLargestCount) {
    const host::SemaphoreHandle s = host::createSemaphore(1, 2);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(host::releaseSemaphore(s, 1));
    // The refused release adds nothing: exactly two waits succeed below and the third times out.
    EXPECT_FALSE(host::releaseSemaphore(s, 1));  // would be 3
    EXPECT_EQ(host::waitSemaphore(s, 0), host::WaitResult::signalled);
    EXPECT_EQ(host::waitSemaphore(s, 0), host::WaitResult::signalled);
    const auto start = Clock::now();
    EXPECT_EQ(host::waitSemaphore(s, 30), host::WaitResult::timedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    host::closeSemaphore(s);
    EXPECT_EQ(host::waitSemaphore(s, 0), host::WaitResult::failed);
    EXPECT_FALSE(host::releaseSemaphore(s, 1));
    // An initial count above the largest, or a largest count of zero, yields the null handle.
    EXPECT_EQ(host::createSemaphore(2, 1), 0u);
    EXPECT_EQ(host::createSemaphore(0, 0), 0u);
}

struct Handshake {
    host::SemaphoreHandle request;
    host::SemaphoreHandle reply;
    std::atomic<int> rounds{0};
};

void answer(void* argument) {
    auto* h = static_cast<Handshake*>(argument);
    // The timeout ends the thread if the test stops early and sends no more requests.
    while (host::waitSemaphore(h->request, 1000) == host::WaitResult::signalled) {
        // fetch_add returns the old value, so 4 marks the fifth round. After that reply the thread
        // leaves without reading the handshake again, which lives on the test's stack.
        if (h->rounds.fetch_add(1) == 4) {
            host::releaseSemaphore(h->reply, 1);
            return;
        }
        host::releaseSemaphore(h->reply, 1);
    }
}

TEST(HostThread, ThreadWakesOnARelease) {
    Handshake h{host::createSemaphore(0, 1), host::createSemaphore(0, 1)};
    ASSERT_TRUE(host::startThread(answer, &h));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(host::releaseSemaphore(h.request, 1));
        ASSERT_EQ(host::waitSemaphore(h.reply, 5000), host::WaitResult::signalled);
    }
    EXPECT_EQ(h.rounds.load(), 5);
    host::closeSemaphore(h.request);
    host::closeSemaphore(h.reply);
}

TEST(HostThread, FaultsRefuseThreadsAndSemaphores) {
    host::setFault("no-thread", true);
    EXPECT_FALSE(host::startThread(answer, nullptr));
    host::setFault("no-semaphore", true);
    EXPECT_EQ(host::createSemaphore(0, 1), 0u);
    host::clearFaults();
}

}  // namespace
