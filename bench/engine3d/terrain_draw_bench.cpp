// The terrain pass of a game's map view: the spans, the lighting and
// projection of every cell in view and the ground, overlay and water
// triangles into the queue, once with the camera just moved (everything
// worked) and once with it unchanged (only colours and water). Counted in
// triangles queued per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/map_waves.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/terrain_light.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/random.h"

namespace {

constexpr uint32_t kSide = 128;
constexpr uint32_t kTextures = 4;

// Uneven ground of four textures in patches, a lake in one corner, lit
// cells, every fog state.
std::vector<uint8_t> makeMap() {
    std::vector<uint8_t> block(mapRecordSize(kSide, kSide), 0);
    storeLe32(block.data(), kMapMagic);
    storeLe32(block.data() + kMapWidth, kSide);
    storeLe32(block.data() + kMapHeight, kSide);
    std::mt19937 random(5);
    const auto view = MapRecordView::over(block.data(), static_cast<uint32_t>(block.size())).value();
    for (uint32_t r = 0; r < kSide; ++r) {
        for (uint32_t c = 0; c < kSide; ++c) {
            const MapCell cell = view.cell(r, c);
            cell.setSignedWord(kCellWorldX, mapCellWorldX(r, c));
            cell.setSignedWord(kCellWorldY, mapCellWorldY(r));
            cell.setWord(kCellWaveLink, mapWaveIndex(mapCellWorldX(r, c), mapCellWorldY(r)));
            const auto ground = static_cast<int32_t>(random() % 1500);
            cell.setGroundHeight(ground);
            cell.setSurfaceOffset(r > 80 && c > 80 ? 1200 - ground : -ground);
            cell.setFlags(((r / 5 + c / 7) % kTextures) | (random() % 8) << kCellVariantShift);
            cell.setWord(kCellTint, 0xffffffff);
            cell.bytes()[kCellFogBrightness] = (r + c) % 3 == 0 ? 0x87 : 0xff;
        }
    }
    return block;
}

struct Fixture {
    Fixture() {
        memInit();
        (void)triQueueCreate(kTriQueueViewCapacity);
        groundTemplates.assign(kTextures * kGroundTemplateBlock, 0);
        for (uint32_t t = 0; t < kTextures; ++t) {
            for (uint32_t at = 0; at < kGroundTemplateBlock; at += kTerrainTemplateSize) {
                storeLe32(groundTemplates.data() + t * kGroundTemplateBlock + at + 24, t);
            }
        }
        surfaceTemplates.assign(4 * kTerrainTemplateSize, 0);
        terrainGraphics.groundTemplates = groundTemplates.data();
        terrainGraphics.groundTemplateBytes = static_cast<uint32_t>(groundTemplates.size());
        terrainGraphics.surfaceTemplates = surfaceTemplates.data();
        terrainGraphics.surfaceTemplateBytes = static_cast<uint32_t>(surfaceTemplates.size());
        randSeed(7);
        mapInitWaves();
        map = makeMap();
        view.map = reinterpret_cast<MapRecord*>(map.data());
        view.state = kViewTerrain;
        terrainSetSunRamp(0x80604020, 0xff303030, 0x00c0c0c0);
        terrainAllNormals(view.map);
        terrainShadeAll(-0x2000, 0x3000, view.map);
        // The game's camera: some 0x10000 from its target, looking down at
        // 0x2800 over the middle of the map.
        camSetClipRect(0, 0, 1024, 768);
        camSetView(60000, -90000, 50000, 0x400, 0x4000, -0x2800, 2);
        camSetViewport(0, 0, 1024, 768);
        camUpdateFrustum();
        lightClearAll();
        for (int i = 0; i < 16; ++i) (void)lightAdd(60000 + 3000 * i, -130000, 800, 0x00ff8040, 5000, 0);
        lightToView();
    }
    std::vector<uint8_t> groundTemplates;
    std::vector<uint8_t> surfaceTemplates;
    std::vector<uint8_t> map;
    ViewRecord view{};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State& state, bool cameraKept) {
    Fixture& f = fixture();
    uint64_t triangles = 0;
    for (auto _ : state) {
        f.view.queue = triQueueSetCurrent(triQueueReset());
        if (cameraKept) {
            f.view.state |= kViewWholePainted;
        } else {
            f.view.state &= ~kViewWholePainted;
        }
        terrainDraw(f.view.map, &f.view);
        triangles += f.view.queue->count;
        mapAnimateWaves();
    }
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

void BM_TerrainDrawMoved(benchmark::State& state) { run(state, false); }
void BM_TerrainDrawKept(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_TerrainDrawMoved);
BENCHMARK(BM_TerrainDrawKept);

}  // namespace
