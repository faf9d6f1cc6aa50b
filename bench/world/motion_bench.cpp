// The collision sweep of one moving object over a full active list (1024
// unit nodes spread over the map), as every drive runs it each tick: mostly
// the block-mask broad phase, with a few exact tests near the mover.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/speed_control.h"

namespace {

constexpr uint32_t kNodes = 1024;

struct Field {
    ObjectType type{};
    std::vector<ObjectRecord> objects = std::vector<ObjectRecord>(kNodes);
    std::vector<SceneNode> nodes = std::vector<SceneNode>(kNodes);
    ViewRecord view{};

    Field() {
        type.footprintRadius = 1500;
        uint32_t r = 12345;
        for (uint32_t i = 0; i < kNodes; ++i) {
            r = r * 1664525u + 1013904223u;
            const auto x = static_cast<int32_t>(r >> 8 & 0x7ffff);
            r = r * 1664525u + 1013904223u;
            const auto y = static_cast<int32_t>(r >> 8 & 0x7ffff);
            SceneNode& n = nodes[i];
            n.kind = kNodeKindUnitPart;
            n.owner = &objects[i];
            n.world.t[0] = x;
            n.world.t[1] = y;
            n.blockMaskX = mapBlockMask(x, type.footprintRadius);
            n.blockMaskY = mapBlockMask(y, type.footprintRadius);
            n.next = i + 1 < kNodes ? &nodes[i + 1] : nullptr;
            objects[i].type = &type;
            objects[i].node = &n;
        }
        view.activeHead = &nodes[0];
    }
};

void BM_MotionSweep(benchmark::State& state) {
    static Field field;
    const ObjectRecord& mover = field.objects[kNodes / 2];
    const int32_t x = mover.node->world.t[0];
    const int32_t y = mover.node->world.t[1];
    for (auto _ : state) benchmark::DoNotOptimize(motionSweep(y, x + 16, &mover, &field.view));
}
BENCHMARK(BM_MotionSweep);

}  // namespace
