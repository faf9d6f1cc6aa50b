// Model drawing from the scene node to the triangle queue: sphere tests,
// back-face culling, transforming, projecting and lighting every vertex once
// per mesh, the screen reject and the queue's appends. Counted in triangles
// queued per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_file.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"

namespace {

// Builds a ball as a model file in memory, registers it, places it before the camera and times
// drawing it into the triangle queue. setUp prepares the queue, model, camera, lights and node;
// BM_ModelToQueue then empties the queue, draws and counts in each pass. The file's bytes belong
// to Scene, so the registration is dropped before the scene goes out of scope.
constexpr int kRings = 32;     // latitude steps of the ball
constexpr int kSegments = 64;  // longitude steps
constexpr int32_t kBallRadius = 600;

// Stores the lowest byte first whatever the host's order: 0x12345678 becomes 78 56 34 12. There is
// no bounds check, so at + 4 must not exceed the size of the vector.
void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

using Direction = std::array<double, 3>;

// The unit vector of a point of the ball's lattice.
Direction pointOnBall(int ring, int segment) {
    // Ring 0 is the pole at -90 degrees, ring 16 the equator and ring 32 the other pole. Rings and
    // segments both step by 5.625 degrees.
    const double latitude = M_PI * ring / kRings - M_PI / 2;
    const double longitude = 2 * M_PI * segment / kSegments;
    return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
}

// A ball of (kRings + 1) * kSegments vertices and 2 * kRings * kSegments
// faces in one mesh of one level of detail, written as a model file. About
// half of its faces look away from any eye.
std::vector<uint8_t> ballImage(uint32_t faceFlags) {
    constexpr uint32_t vertexCount = (kRings + 1) * kSegments;
    constexpr uint32_t faceCount = 2 * kRings * kSegments;
    constexpr uint32_t meshBytes = 0x20 + 64 * (vertexCount + faceCount);
    constexpr uint32_t blockBytes = 0x20 + meshBytes;
    // 2112 vertices and 4096 faces of 64 bytes each make 397312 bytes; with the two 0x20 headers
    // and the 0x200 before the block the file has 397888.
    constexpr uint32_t size = 0x200 + blockBytes;
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "spr", 4);
    put32(bytes, 0x04, size);
    put32(bytes, 0x0c, 0x20007);
    put32(bytes, 0xb0, 1);
    put32(bytes, 0xb8, 1);
    for (uint32_t i = 0; i < 6; ++i) {
        // Six words alternating between -600 and 600. The cast keeps the two's complement bits, so
        // -600 is stored as 0xFFFFFDA8.
        put32(bytes, 0xc0 + 4 * i, static_cast<uint32_t>(i % 2 != 0 ? kBallRadius : -kBallRadius));  // the box
    }
    put32(bytes, 0xd8, kBallRadius);
    put32(bytes, 0xe0, 64);
    put32(bytes, 0x200, blockBytes);
    put32(bytes, 0x204, 1);
    const uint32_t mesh = 0x220;
    put32(bytes, mesh, meshBytes);
    put32(bytes, mesh + 4, 0xffffffffu);
    put32(bytes, mesh + 8, vertexCount);
    put32(bytes, mesh + 12, faceCount);
    const uint32_t vertices = mesh + 0x20;
    const auto putFix12 = [&bytes](uint32_t at, const Direction& d) {
        for (int k = 0; k < 3; ++k) {
            // 1.0 is stored as 4096 and -1.0 as 0xFFFFF000.
            put32(bytes, at + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(std::lround(d[k] * 4096))));
        }
    };
    // Runs to kRings inclusive, for there is one more ring of vertices than of faces. All 64
    // vertices of a pole ring round to the same position.
    for (int ring = 0; ring <= kRings; ++ring) {
        for (int segment = 0; segment < kSegments; ++segment) {
            const Direction n = pointOnBall(ring, segment);
            const uint32_t at = vertices + 64 * static_cast<uint32_t>(ring * kSegments + segment);
            for (int k = 0; k < 3; ++k) {
                put32(bytes, at + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(std::lround(n[k] * kBallRadius))));
            }
            putFix12(at + 0x10, n);
            put32(bytes, at + 0x1c, 0xffc0c0c0u);
        }
    }
    // Faces follow the last vertex directly. This offset moves on 64 bytes per face and ends
    // exactly at the file's size.
    uint32_t face = vertices + 64 * vertexCount;
    for (int ring = 0; ring < kRings; ++ring) {
        for (int segment = 0; segment < kSegments; ++segment) {
            const int quad[4][2] = {{ring, segment}, {ring, segment + 1}, {ring + 1, segment + 1}, {ring + 1, segment}};
            // Splits the quad along the diagonal from corner 0 to corner 2. In the first and last
            // ring one of the two triangles has two corners at the pole and so no area.
            const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& corners : triangles) {
                Direction normal = {0, 0, 0};
                for (int k = 0; k < 3; ++k) {
                    const auto [r, s] = quad[corners[k]];
                    const Direction p = pointOnBall(r, s);
                    // The face normal is the sum of its corners' directions, scaled to length 1
                    // below. The corners lie close together, so the sum is nearly 3 long and the
                    // division never meets zero, even at the poles.
                    for (int i = 0; i < 3; ++i) normal[i] += p[i];
                    // Segment 64 is segment 0 again, so the last quad of a ring closes on the
                    // first vertices of its rings. Without the wrap it would take a vertex of the
                    // next ring.
                    const auto index = static_cast<uint32_t>(r * kSegments + s % kSegments);
                    // Corners are stored as byte offsets from the start of the file: index 64
                    // gives 0x240 + 4096 = 0x1240.
                    put32(bytes, face + 12 * k, vertices + 64 * index);
                    put32(bytes, face + 12 * k + 4, static_cast<uint32_t>(k == 1 ? 0x100000 : 0));
                    put32(bytes, face + 12 * k + 8, static_cast<uint32_t>(k == 2 ? 0x100000 : 0));
                }
                const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                for (double& c : normal) c /= length;
                putFix12(face + 0x24, normal);
                put32(bytes, face + 0x30, 0xffffffffu);
                put32(bytes, face + 0x34, faceFlags);
                face += 64;
            }
        }
    }
    return bytes;
}

struct Scene {
    std::vector<uint8_t> image;
    SceneNode node{};
};

// The ball 5000 ahead of the eye, with lights around it.
bool setUp(Scene& scene, uint32_t faceFlags, int lights) {
    // The benchmark library calls a benchmark function again with growing iteration counts, so
    // setUp runs many times; the heap is started only on the first.
    static bool started = false;
    if (!started) {
        memInit();
        started = true;
    }
    // Drops the model of an earlier run before a new image is registered.
    modelForgetAll();
    if (!triQueueCreate(kTriQueueViewCapacity)) return false;
    triQueueSetCurrent(triQueueReset());
    scene.image = ballImage(faceFlags);
    const Result<ModelFile*> model = modelRegister(scene.image.data(), static_cast<uint32_t>(scene.image.size()));
    if (!model) return false;

    camSetClipRect(0, 0, 640, 480);
    camSetView(0, 0, 0, 1024, 0, 0, 2);
    camSetViewport(0, 0, 640, 480);
    camSetSunDirection(0x2000, -0x2000);
    camSetModelLighting({0, 0, 0, 0, 0xffe0d0c0u, 0xff404040u, 0xffc0c0ffu, 0xff202020u});
    camUpdateFrustum();
    lightClearAll();
    for (int i = 0; i < lights; ++i) {
        // x repeats after eight lights while y keeps rising. Light 0 is at (4300, -700, 400) and
        // light 7 at (5700, 560, 400), on either side of the ball's centre at (5000, 0, 0).
        lightAdd(5000 - 700 + 200 * (i % 8), -700 + 180 * i, 400, 0x00ff8040u, 1200, 0);
    }
    // Comes after camSetView and the last lightAdd, since it works on the lights and view as they
    // then stand.
    lightToView();

    SceneNode& node = scene.node;
    node.model = *model;
    node.partMask = 0xffffffffu;
    node.colour = 0xffffffffu;
    node.angles = {0, 0x4000, 0};
    node.world = {.r = {{0x10000000, 0, 0}, {0, 0x10000000, 0}, {0, 0, 0x10000000}}, .t = {5000, 0, 0}};
    node.radius = kBallRadius;
    node.noCullLod = &(*model)->lods[0];
    return true;
}

template <void (*Draw)(SceneNode*)>
void BM_ModelToQueue(benchmark::State& state) {
    Scene scene;
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    if (!setUp(scene, flags, static_cast<int>(state.range(1)))) {
        state.SkipWithError("no scene");
        return;
    }
    uint32_t queued = 0;
    for (auto _ : state) {
        // Emptied in each pass, so the count below is that of one draw and the queue does not fill
        // up over the run.
        TriangleQueue* queue = triQueueReset();
        Draw(&scene.node);
        queued += triQueueCount(queue);
        benchmark::DoNotOptimize(queue->records);
    }
    state.SetItemsProcessed(queued);
    // The mean number of triangles queued per draw.
    state.counters["triangles"] = static_cast<double>(queued) / static_cast<double>(state.iterations());
    // The scene's image is still alive here; it is freed when the function returns.
    modelForgetAll();
}

// Face flags: lit by the sun, gradient-shaded, flat, unlit; with 0 and 8
// point lights near the ball.
BENCHMARK_TEMPLATE(BM_ModelToQueue, modelDraw)
    ->ArgNames({"flags", "lights"})
    ->Args({0, 0})
    ->Args({0, 8})
    ->Args({0x800, 0})
    ->Args({0x8000, 8})
    ->Args({0x200, 0});
// Flags stay 0 here, so these two runs compare directly with the modelDraw runs of the same
// arguments.
BENCHMARK_TEMPLATE(BM_ModelToQueue, modelDrawNoCull)->ArgNames({"flags", "lights"})->Args({0, 0})->Args({0, 8});

}  // namespace
