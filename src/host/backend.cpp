/*
 * Keeps the back end choice in one atomic word, read from the environment on the first question
 * unless setBackend has stored one before.
 */
#include "host/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {
// 0 undecided, 1 real, 2 headless
std::atomic<int> chosenBackend{0};
}  // namespace

Backend backend() {
    int value = chosenBackend.load(std::memory_order_acquire);
    if (value == 0) {
        const char* env = std::getenv("VELMORA_HEADLESS");
        const bool isHeadless = env != nullptr && env[0] != '\0' && std::strcmp(env, "0") != 0;
        int expected = 0;
        // Replaces only a word still undecided, so a choice stored meanwhile by another thread
        // wins, and the reload returns it.
        chosenBackend.compare_exchange_strong(expected, isHeadless ? 2 : 1);
        value = chosenBackend.load(std::memory_order_acquire);
    }
    return value == 2 ? Backend::headless : Backend::real;
}

void setBackend(Backend chosen) {
    chosenBackend.store(chosen == Backend::headless ? 2 : 1, std::memory_order_release);
}

}  // namespace host
