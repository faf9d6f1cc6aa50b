// Builds "fld" terrain maps and the "dat" triangle template files of their
// graphics byte by byte, in the layout the game stores them: the 512-byte
// header with the map's fields, then 128-byte cells row by row, each at its
// lattice position.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/gfx_builder.h"

// What a cell holds beside its position; every other byte is zero.
struct MapCellSpec {
    int32_t ground = 0;
    int32_t surfaceOffset = 0;
    uint32_t flags = 0;
    uint32_t groundNormal = 0x40000000;  // straight up: elevation 0x4000, heading 0
    uint32_t tint = 0;
    std::array<uint8_t, 8> visibility{};
    uint32_t surfaceNormal = 0;  // packed angles like the ground normal; 0 = not written
};

using MapCellRule = std::function<MapCellSpec(uint32_t row, uint32_t column)>;

// A map of width x height cells, with version 0x00060006, the true total size
// and the texture-set mask; every cell from the rule (all zero without one).
Bytes buildMap(uint32_t width, uint32_t height, uint32_t textureSetMask = 0, const MapCellRule& rule = {});

// The offset of cell (row, column) of a built map.
inline size_t mapCellOffset(uint32_t width, uint32_t row, uint32_t column) {
    return 0x200 + (size_t{row} * width + column) * 128;
}

struct TemplateSpec {
    std::array<int32_t, 3> u{};
    std::array<int32_t, 3> v{};
    uint32_t texture = 0;
    uint32_t palette = 0;
};

// A template file: a 32-byte head whose first word is `headWord` (the surface
// file's count of random bits; 0 for the ground file), then the templates.
Bytes buildTemplates(uint32_t headWord, const std::vector<TemplateSpec>& templates);
