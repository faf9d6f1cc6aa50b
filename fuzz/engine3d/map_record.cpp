// Map records from outside on any bytes: the check, then every cell query
// and both cell preparations on what it accepts. The first byte chooses the
// form: even, the rest is the whole block; odd, the rest fills the cells of
// a small map with a sound header, so hostile cells (flags without the
// border ring, any heights and normals) reach the queries every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine3d/map_file.h"
#include "engine3d/map_lattice.h"
#include "platform/le_bytes.h"

namespace {

void query(const MapRecord* map, int32_t x, int32_t y, uint32_t player) {
    (void)mapNearestVertex(map, x, y);
    (void)mapNearestSurfaceVertex(map, x, y);
    (void)mapDepthAtVertex(map, x, y);
    (void)mapIsKnown(map, x, y, player);
    (void)mapGroundHeightAt(map, x, y);
    (void)mapDepthAt(map, x, y);
    (void)mapSurfaceHeightAt(map, x, y);
    (void)mapTopHeightAt(map, x, y);
    (void)mapGroundHeightNormalAt(map, x, y);
}

void exercise(std::vector<uint8_t>& block, const uint8_t* data, size_t size) {
    const Result<MapRecord*> checked = mapRecordCheck(block.data(), static_cast<uint32_t>(block.size()));
    if (!checked) return;
    MapRecord* map = *checked;
    const MapRecordView view = MapRecordView::of(map);
    // Points from the input, then around every vertex of a small map.
    for (size_t i = 0; i + 9 <= size && i < 9 * 64; i += 9) {
        query(map, static_cast<int32_t>(loadLe32(data + i)), static_cast<int32_t>(loadLe32(data + i + 4)), data[i + 8]);
    }
    if (view.cellCount() <= 4096) {
        for (uint32_t r = 0; r < view.height(); ++r) {
            for (uint32_t c = 0; c < view.width(); ++c) {
                const int32_t x = mapCellWorldX(r, c);
                const int32_t y = mapCellWorldY(r);
                query(map, x + 700, y - 500, r & 7);
                query(map, x - 1, y + 1, c & 15);
            }
        }
    }
    mapRelinkWaves(map);
    mapInitCells(map);
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        if (view.cell(i).waveLink() >= 256) std::abort();
    }
    query(map, 0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    if ((data[0] & 1) == 0) {
        std::vector<uint8_t> block(data + 1, data + size);
        exercise(block, data + 1, size - 1);
        return 0;
    }
    const uint32_t width = 1 + data[1] % 12;
    const uint32_t height = 1 + data[2] % 12;
    std::vector<uint8_t> block(0x200 + size_t{width} * height * 128, 0);
    storeLe32(block.data(), 0x00646c66);
    storeLe32(block.data() + 0x04, static_cast<uint32_t>(block.size()));
    storeLe32(block.data() + 0x0c, 0x00060006);
    storeLe32(block.data() + 0xb8, width);
    storeLe32(block.data() + 0xbc, height);
    for (size_t i = 0x200; i < block.size() && size > 3; ++i) block[i] = data[3 + (i - 0x200) % (size - 3)];
    exercise(block, data + 3, size - 3);
    return 0;
}
