#include "platform/random.h"

#include <atomic>

#include "platform/services.h"

namespace {

// Each generator is advanced by one thread at a time; the atomics only keep
// a rare overlap well defined, they are no lock.
std::atomic<uint32_t> mainState{kRandMainStart};
std::atomic<uint32_t> sharedState{kRandSharedStart};

uint32_t step(uint32_t s) { return s * 33u + 101u; }

uint32_t next(std::atomic<uint32_t>& state) {
    const uint32_t a = step(state.load(std::memory_order_relaxed));
    const uint32_t b = step(a);
    state.store(b, std::memory_order_relaxed);
    return (a << 14) ^ (b >> 2);
}

}  // namespace

uint32_t randNextMain() { return next(mainState); }

uint32_t randNextShared() { return next(sharedState); }

void randSeed(uint32_t value) {
    mainState.store(value, std::memory_order_relaxed);
    sharedState.store(value, std::memory_order_relaxed);
}

uint32_t randSharedState() { return sharedState.load(std::memory_order_relaxed); }

void randUseShared() { randomServices.randNext.set(randNextShared); }

void randUseMain() { randomServices.randNext.set(randNextMain); }
