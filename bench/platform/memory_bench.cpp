// The game's heap against the C library's malloc/free on the same pattern:
// a set of live blocks of mixed sizes, one freed and one allocated per step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/memory.h"
#include "platform/services.h"

namespace {

template <class Allocate, class Release>
void churn(benchmark::State& state, Allocate allocate, Release release) {
    const auto live = static_cast<size_t>(state.range(0));
    uint32_t s = 12345;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    auto size = [&next] { return 16 + (next() >> 8) % 4080; };
    std::vector<void*> blocks(live);
    for (void*& p : blocks) p = allocate(size());
    for (auto _ : state) {
        const size_t i = (next() >> 4) % live;
        release(blocks[i]);
        blocks[i] = allocate(size());
        // Not DoNotOptimize(blocks[i]): GCC 12 can lose the store through its
        // "+m,r" operand at -O3. The blocks escape into later frees anyway.
        benchmark::ClobberMemory();
    }
    for (void* p : blocks) release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_MemAllocFree(benchmark::State& state) {
    static const bool heapReady = [] {
        memInit();
        return true;
    }();
    benchmark::DoNotOptimize(heapReady);
    churn(
        state, [](uint32_t n) { return memoryServices.memAlloc(n).value_or(nullptr); },
        [](void* p) { (void)memoryServices.memFree(p); });
}
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(128)->Arg(1024);

void BM_MallocFree(benchmark::State& state) {
    churn(
        state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(128)->Arg(1024);

}  // namespace
