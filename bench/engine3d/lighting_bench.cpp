// Vertex lighting: every drawn model vertex is shaded once per mesh with the
// lights near its node, and every terrain vertex sums the lights in view.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"

namespace {

// Times three ways of lighting a vertex, over 4096 vertices made from a fixed seed. Vertices and
// lights fill the same region around (0, 0, 10000). The shading calls are handed no point lights:
// placeLights leaves them in shared state, so it has to run before the timed loop, and it first
// clears what an earlier benchmark left there.
constexpr std::size_t kVertices = 4096;

struct Vertex {
    Vec3 position;
    Vec3 normal;
};

std::array<Vertex, kVertices> makeVertices() {
    std::mt19937 random(7);
    std::array<Vertex, kVertices> vertices{};
    for (Vertex& v : vertices) {
        v.position = {static_cast<int32_t>(random() % 4001) - 2000, static_cast<int32_t>(random() % 4001) - 2000,
                      8000 + static_cast<int32_t>(random() % 4000)};
        Vec3 n = vecUnitFromAngles(static_cast<int32_t>(random() % 0x8000) - 0x4000,
                                   static_cast<int32_t>(random() & 0xffff));
        // The shift drops 16 fraction bits: 1.0 is 0x10000000 with 28 of them and becomes 4096
        // with 12.
        v.normal = {n.x >> 16, n.y >> 16, n.z >> 16};  // Fix12
    }
    return vertices;
}

// Lights spread around the vertices, all in view and near the model.
void placeLights(int64_t count) {
    lightClearAll();
    std::mt19937 random(3);
    // The seed restarts with each call, so a count of 16 begins with the same four lights as a
    // count of 4. A count of 0 adds none.
    for (int64_t i = 0; i < count; ++i) {
        lightAdd(static_cast<int32_t>(random() % 4001) - 2000, static_cast<int32_t>(random() % 4001) - 2000,
                 9000 + static_cast<int32_t>(random() % 2000), 0x00ffc080u, 3000, 0);
    }
    // No rotation and no shift, so view coordinates equal world coordinates. It has to be in place
    // before lightToView.
    cameraState.viewMatrix = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {0, 0, 0}};
    lightToView();
    // A light is at most 2000, 2000 and 1000 away from this point along the axes, a distance of
    // sqrt(9000000) = 3000.
    lightSelectNear(0, 0, 10000, 3000);
}

void BM_LightShadeVertex(benchmark::State& state) {
    const auto vertices = makeVertices();
    placeLights(state.range(0));
    const Vec3 sun = vecUnitFromAngles(-0x3000, 0x2000);
    std::size_t i = 0;
    for (auto _ : state) {
        const Vertex& v = vertices[i];
        benchmark::DoNotOptimize(
            lightShadeVertex(0xffc0c0c0u, v.position, 0xff303030u, 0xffe0e0d0u, sun, 0xffffffffu, v.normal));
        i = (i + 1) % kVertices;
    }
}
BENCHMARK(BM_LightShadeVertex)->Arg(0)->Arg(4)->Arg(16);

void BM_LightShadeVertexNoCull(benchmark::State& state) {
    const auto vertices = makeVertices();
    placeLights(state.range(0));
    Mat3x4 modelView{};
    matFromAngles(0x1000, 0x3000, 0x2000, modelView);
    std::size_t i = 0;
    for (auto _ : state) {
        const Vertex& v = vertices[i];
        benchmark::DoNotOptimize(
            lightShadeVertexNoCull(0xffc0c0c0u, v.position, 0xff303030u, 0xffffffffu, v.normal, modelView));
        i = (i + 1) % kVertices;
    }
}
BENCHMARK(BM_LightShadeVertexNoCull)->Arg(4)->Arg(16);

void BM_LightAccumulate(benchmark::State& state) {
    const auto vertices = makeVertices();
    placeLights(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        // Zeroed in each pass, so nothing carries over from the vertex before.
        LightChannels sum{};
        lightAccumulate(vertices[i].position, sum);
        benchmark::DoNotOptimize(sum);
        i = (i + 1) % kVertices;
    }
}
BENCHMARK(BM_LightAccumulate)->Arg(16)->Arg(64);

}  // namespace
