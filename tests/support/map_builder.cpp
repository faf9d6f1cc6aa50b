/*
 * Both builders size a zeroed buffer from their arguments and then write words at fixed offsets,
 * so whatever is not written stays zero. buildMap asks the caller's rule for one cell at a time
 * and places it through mapCellOffset, the arithmetic a test can use to find that cell again.
 */
#include "support/map_builder.h"

#include <cstring>

namespace {

constexpr uint32_t kVersion = 0x00060006;

}  // namespace

Bytes buildMap(uint32_t width, uint32_t height, uint32_t textureSetMask, const MapCellRule& rule) {
    const size_t total = 0x200 + size_t{width} * height * 128;
    Bytes map(total, 0);
    std::memcpy(map.data(), "fld", 4);
    putU32(map, 0x04, static_cast<uint32_t>(total));
    putU32(map, 0x08, 1);
    putU32(map, 0x0c, kVersion);
    putU32(map, 0xb0, textureSetMask);
    putU32(map, 0xb8, width);
    putU32(map, 0xbc, height);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            const size_t at = mapCellOffset(width, r, c);
            // Calling an empty std::function throws, so a missing rule gives the default cell,
            // whose ground normal is 0x40000000.
            const MapCellSpec cell = rule ? rule(r, c) : MapCellSpec{};
            putU32(map, at + 0x04, cell.tint);
            putU32(map, at + 0x08, cell.groundNormal);
            putU32(map, at + 0x40, 2305 * c + 1152 * r);
            // Signed 64-bit arithmetic keeps the product negative until the cast wraps it: row 1
            // is stored as 0xfffff831, which is -1999.
            putU32(map, at + 0x44, static_cast<uint32_t>(-1999 * static_cast<int64_t>(r)));
            putU32(map, at + 0x48, static_cast<uint32_t>(cell.ground));
            putU32(map, at + 0x4c, static_cast<uint32_t>(cell.surfaceOffset));
            putU32(map, at + 0x50, cell.flags);
            for (size_t p = 0; p < 8; ++p) map[at + 0x70 + p] = cell.visibility[p];
            putU32(map, at + 0x78, cell.surfaceNormal);
        }
    }
    return map;
}

Bytes buildTemplates(uint32_t headWord, const std::vector<TemplateSpec>& templates) {
    Bytes file(32 + 32 * templates.size(), 0);
    putU32(file, 0, headWord);
    for (size_t i = 0; i < templates.size(); ++i) {
        const size_t at = 32 + 32 * i;
        for (size_t k = 0; k < 3; ++k) {
            // The corners interleave as u0 v0 u1 v1 u2 v2, filling the 24 bytes before the texture
            // word.
            putU32(file, at + 8 * k, static_cast<uint32_t>(templates[i].u[k]));
            putU32(file, at + 8 * k + 4, static_cast<uint32_t>(templates[i].v[k]));
        }
        putU32(file, at + 0x18, templates[i].texture);
        putU32(file, at + 0x1c, templates[i].palette);
    }
    return file;
}
