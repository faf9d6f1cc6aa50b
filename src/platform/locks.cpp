#include "platform/locks.h"

#include <immintrin.h>

#include <atomic>

namespace {

constexpr LockWord kHeld = 0xFFFFFFFFu;

bool exchangeTakes(LockWord* lock) {
    return std::atomic_ref<LockWord>(*lock).exchange(kHeld, std::memory_order_seq_cst) == 0;
}

}  // namespace

void lockAcquire(LockWord* lock) {
    if (lock == nullptr) return;
    while (!exchangeTakes(lock)) {
        // Wait on plain reads until the word looks free, so the spinning
        // thread does not keep pulling the cache line away from the holder.
        while (std::atomic_ref<LockWord>(*lock).load(std::memory_order_relaxed) != 0) _mm_pause();
    }
}

bool lockTry(LockWord* lock) {
    if (lock == nullptr) return true;
    return exchangeTakes(lock);
}

void lockRelease(LockWord* lock) {
    if (lock == nullptr) return;
    std::atomic_ref<LockWord>(*lock).store(0, std::memory_order_release);
}

void lockReleaseThen(LockWord* lock, void (*routine)()) {
    if (lock == nullptr) return;
    lockRelease(lock);
    if (routine != nullptr) routine();
}
