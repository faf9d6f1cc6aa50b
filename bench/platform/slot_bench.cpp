// What a call through a service slot costs next to a direct call.
#include <benchmark/benchmark.h>

#include "platform/slot.h"

namespace {

__attribute__((noinline)) uint32_t addOne(uint32_t v) { return v + 1; }

Slot<uint32_t(uint32_t)> addSlot{addOne};

void BM_DirectCall(benchmark::State& state) {
    uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(v = addOne(v));
}
BENCHMARK(BM_DirectCall);

void BM_SlotCall(benchmark::State& state) {
    uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(v = addSlot(v));
}
BENCHMARK(BM_SlotCall);

}  // namespace
