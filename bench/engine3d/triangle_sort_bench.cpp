// The sort every pass of the 3D view runs once: a full view queue of mixed
// opaque and blended triangles, and the drivers' walk over a sorted queue
// with fillers that draw nothing (set-up and dispatch alone).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine3d/rasteriser.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"

namespace {

void noFill(TriangleRecord&, const ClipRect&) {}

// A view queue filled as a busy frame fills it: most triangles opaque over a
// few dozen textures, the rest blended at depths over the whole range.
TriangleQueue* fullQueue(uint32_t count, std::vector<TextureDescriptor>& textures) {
    static bool started = false;
    if (!started) {
        memInit();
        started = true;
    }
    if (!triQueueCreate(kTriQueueViewCapacity)) return nullptr;
    TriangleQueue* queue = triQueueReset();
    textures.clear();
    for (int i = 0; i < 48; ++i) {
        textures.push_back({.widthLog2 = 8, .heightLog2 = 8, .serial = textureSerialNext()});
    }
    std::mt19937 random(3);
    for (uint32_t i = 0; i < count; ++i) {
        TriangleRecord* t = triQueueAppend(queue);
        if (t == nullptr) break;
        const bool blended = random() % 4 == 0;
        t->flags = blended ? 0x1000u * (1 + random() % 2) : (random() % 4) << kTriPriorityShift;
        for (int v = 0; v < 3; ++v) {
            const auto x = static_cast<Fix12>(random() % (640 << 12));
            const auto y = static_cast<Fix12>(random() % (480 << 12));
            t->vertex[v] = {x, y, 0, 0, static_cast<uint32_t>(random() % 0x1000000), 0, 0, 0xFF808080};
        }
        triSetTexture(queue, random() % 5 != 0 ? &textures[random() % textures.size()] : nullptr, 0xFFFFFFFF);
    }
    return queue;
}

void BM_TriQueueSort(benchmark::State& state) {
    std::vector<TextureDescriptor> textures;
    TriangleQueue* queue = fullQueue(static_cast<uint32_t>(state.range(0)), textures);
    if (queue == nullptr) {
        state.SkipWithError("no queue");
        return;
    }
    for (auto _ : state) {
        triQueueSort(queue, 0);
        benchmark::DoNotOptimize(queue->nodes[0].triangle);
    }
    state.SetItemsProcessed(state.iterations() * triQueueCount(queue));
}
BENCHMARK(BM_TriQueueSort)->Arg(1000)->Arg(kTriQueueViewCapacity - 1);

void BM_RasterDrawQueueDispatch(benchmark::State& state) {
    std::vector<TextureDescriptor> textures;
    TriangleQueue* queue = fullQueue(kTriQueueViewCapacity - 1, textures);
    if (queue == nullptr) {
        state.SkipWithError("no queue");
        return;
    }
    const FillerGroup group{noFill, noFill, noFill, noFill, noFill};
    triFillers32 = fillerTableFrom({group, group, group, group});
    std::vector<uint32_t> depth(640 * 480);
    rasterState.depthBuffer = depth.data();
    rasterState.depthPitch = 640 * 4;
    rasterState.depthRows = 480;
    for (auto _ : state) {
        // Sorted again before every walk, as the view does in each pass; the
        // set-up changes the records in place as it does in a frame.
        triQueueSort(queue, 0);
        rasterDrawQueue32(queue, {0, 0, 640, 480});
    }
    state.SetItemsProcessed(state.iterations() * triQueueCount(queue));
    rasterState.depthBuffer = nullptr;
}
BENCHMARK(BM_RasterDrawQueueDispatch);

}  // namespace
