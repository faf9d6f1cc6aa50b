// Picking over a full active list: the object under the pointer, asked on
// every pointer move, and a shot's ray, asked for every flying shot in
// every tick. Counted in nodes walked per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/object_picking.h"
#include "engine3d/view_window.h"

namespace {

constexpr int kSide = 64;  // nodes per row and column
constexpr int32_t kSpacing = 2000;
constexpr int32_t kHalf = 100;  // half the side of the cube

// A cube of 8 corners and 12 faces in one block, as registration leaves it.
struct Cube {
    std::array<ModelVertex, 8> vertices{};
    std::array<ModelFace, 12> faces{};
    std::array<ModelMesh, 1> meshes{};
    std::array<ModelLod, 1> lods{};
    ModelFile file{};

    Cube() {
        for (uint32_t k = 0; k < 8; ++k) {
            vertices[k].position = {(k & 1) != 0 ? kHalf : -kHalf, (k & 2) != 0 ? kHalf : -kHalf,
                                    (k & 4) != 0 ? kHalf : -kHalf};
        }
        for (size_t i = 0; i < faces.size(); ++i) {
            const auto& t = kPickBoxTriangles[i];
            for (uint32_t k = 0; k < 3; ++k) faces[i].corner[k].vertex = t[k];
            // The side the triangle lies on: the axis its corners share.
            const uint32_t shared = ~(t[0] ^ t[1]) & ~(t[0] ^ t[2]) & 7u;
            const int32_t sign = (t[0] & shared) != 0 ? 0x1000 : -0x1000;
            faces[i].normal = {(shared & 1) != 0 ? sign : 0, (shared & 2) != 0 ? sign : 0,
                               (shared & 4) != 0 ? sign : 0};
        }
        meshes[0] = {.fileOffset = 0, .partMask = 0xffffffffu, .flags = 0, .vertices = vertices, .faces = faces};
        lods[0] = {0, meshes};
        file.minX = file.minY = file.minZ = -kHalf;
        file.maxX = file.maxY = file.maxZ = kHalf;
        file.radius = 174;
        file.lods = lods;
    }
};

// kSide * kSide cubes on the ground plane in front of an eye that looks
// down on them along +x, every one drawn and of another player.
struct Scene {
    Cube cube;
    std::vector<SceneNode> nodes;
    ViewRecord view{};

    Scene() : nodes(static_cast<size_t>(kSide) * kSide) {
        camSetView(-20000, 0, 30000, 0x400, 0, -0x1800, 2);
        camSetViewport(0, 0, 640, 480);
        for (int row = 0; row < kSide; ++row) {
            for (int column = 0; column < kSide; ++column) {
                SceneNode& n = nodes[static_cast<size_t>(row) * kSide + column];
                n.flags = kNodeAllocated | kNodeListed | kNodeDrawn | kNodeOtherPlayer;
                n.kind = kNodeKindUnitPart;
                n.model = &cube.file;
                n.radius = cube.file.radius;
                n.angles = {0, 0x4000, static_cast<Angle16>((row * 977 + column * 311) & 0xffff)};
                matFromAngles(n.angles.roll, n.angles.elevation, n.angles.heading, n.world);
                n.world.t[0] = row * kSpacing;
                n.world.t[1] = (column - kSide / 2) * kSpacing;
                n.world.t[2] = 0;
                n.blockMaskX = mapBlockMask(n.world.t[0], n.radius);
                n.blockMaskY = mapBlockMask(n.world.t[1], n.radius);
            }
        }
        for (size_t i = 0; i < nodes.size(); ++i) nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        view.activeHead = nodes.data();
    }
};

void BM_PickObjectAt(benchmark::State& state) {
    Scene scene;
    int32_t x = 0;
    for (auto _ : state) {
        x = (x + 37) % 640;  // a pointer moving along a row of the screen
        benchmark::DoNotOptimize(pickObjectAt(&scene.view, x, 240));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PickObjectAt);

void BM_PickRayObjects(benchmark::State& state) {
    Scene scene;
    int32_t column = 0;
    for (auto _ : state) {
        column = (column + 7) % kSide;
        // Along one row of cubes at their height, as a shot flies.
        const int32_t y = (column - kSide / 2) * kSpacing + 30;
        benchmark::DoNotOptimize(pickRayObjects(-1000, y, 20, 40000, 0, 0, kNodeKindUnitPart, nullptr, scene.view));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PickRayObjects);

}  // namespace
