// Small terrain maps for the area walks: cells from a rule, with or without
// the border ring the loader sets, and their world positions.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/map_record.h"
#include "support/map_builder.h"

namespace area_test {

inline uint32_t borderOf(uint32_t width, uint32_t height, uint32_t r, uint32_t c) {
    uint32_t flags = 0;
    if (r == 0) flags |= kCellFirstRow;
    if (c == 0) flags |= kCellFirstColumn;
    if (c == width - 1) flags |= kCellLastColumn;
    if (r == height - 1) flags |= kCellLastRow;
    return flags;
}

// A map whose cells come from the rule (all zero without one), with the
// border ring unless told otherwise.
inline Bytes makeMap(uint32_t width, uint32_t height, const MapCellRule& rule = {}, bool border = true) {
    return buildMap(width, height, 0, [&](uint32_t r, uint32_t c) {
        MapCellSpec cell = rule ? rule(r, c) : MapCellSpec{};
        if (border) cell.flags |= borderOf(width, height, r, c);
        return cell;
    });
}

inline MapRecord* recordOf(Bytes& bytes) { return reinterpret_cast<MapRecord*>(bytes.data()); }
inline MapRecordView viewOf(Bytes& bytes) { return MapRecordView::of(recordOf(bytes)); }

struct Point {
    int32_t x, y;
};
inline Point at(uint32_t row, uint32_t column) { return {mapCellWorldX(row, column), mapCellWorldY(row)}; }

}  // namespace area_test
