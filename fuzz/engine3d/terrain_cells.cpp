// The terrain's per-cell work on hostile cells: a small map with a sound
// header whose cells are the input (any heights, offsets, flags, wave links,
// template indexes and fog bytes), lit, faded and drawn from a camera that
// the first bytes place, twice, the second time reusing the first frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine3d/camera.h"
#include "engine3d/fog_fade.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/terrain_light.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

namespace {

// Short tables: most indexes a hostile cell names lie beyond them.
std::vector<uint8_t> groundTemplates(2 * kGroundTemplateBlock, 0);
std::vector<uint8_t> surfaceTemplates(2 * kTerrainTemplateSize, 0);

bool started() {
    memInit();
    (void)fogInitFadeTable();
    (void)triQueueCreate(512);
    for (size_t at = 24; at < groundTemplates.size(); at += kTerrainTemplateSize) groundTemplates[at] = 40;
    terrainGraphics.groundTemplates = groundTemplates.data();
    terrainGraphics.groundTemplateBytes = static_cast<uint32_t>(groundTemplates.size());
    terrainGraphics.surfaceTemplates = surfaceTemplates.data();
    terrainGraphics.surfaceTemplateBytes = static_cast<uint32_t>(surfaceTemplates.size());
    terrainSetSunRamp(0x80ffffff, 0xff202020, 0x00e0e0e0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = started();
    (void)ready;
    if (size < 17) return 0;
    const uint32_t width = 1 + data[0] % 12;
    const uint32_t height = 1 + data[1] % 12;
    std::vector<uint8_t> block(0x200 + size_t{width} * height * 128, 0);
    storeLe32(block.data(), 0x00646c66);
    storeLe32(block.data() + 0x04, static_cast<uint32_t>(block.size()));
    storeLe32(block.data() + 0x0c, 0x00060006);
    storeLe32(block.data() + 0xb8, width);
    storeLe32(block.data() + 0xbc, height);
    for (size_t i = 0x200; i < block.size(); ++i) block[i] = data[16 + (i - 0x200) % (size - 16)];
    const Result<MapRecord*> checked = mapRecordCheck(block.data(), static_cast<uint32_t>(block.size()));
    if (!checked) return 0;
    MapRecord* map = *checked;

    terrainAllNormals(map);
    terrainShadeAll(static_cast<Angle16>(loadLe32(data + 2) & 0xffff), static_cast<Angle16>(data[6] << 8), map);
    fogFadeStep(map, data[7] & 7);

    const auto eyeX = static_cast<int32_t>(loadLe32(data + 8) % 40000) - 5000;
    const auto eyeY = -static_cast<int32_t>(loadLe32(data + 12) % 30000);
    camSetClipRect(0, 0, 320, 240);
    camSetView(eyeX, eyeY, 2000 + data[2] * 64, 0x400, data[3] << 8, -(data[4] << 6), 2);
    camSetViewport(0, 0, 320, 240);
    camUpdateFrustum();
    lightClearAll();
    lightToView();

    static ViewRecord view{};
    view.map = map;
    view.state = kViewTerrain;
    view.pick = PickResult{.terrainDepth = kViewNoDepth, .mouseX = 160 << 12, .mouseY = 120 << 12};
    terrainGraphics.surfaceColourMask = (data[5] & 1) != 0 ? 0xff00ffff : 0x00ffffff;
    for (int frame = 0; frame < 2; ++frame) {
        view.queue = triQueueSetCurrent(triQueueReset());
        terrainDraw(map, &view);
        view.state |= kViewWholePainted;
    }
    return 0;
}
