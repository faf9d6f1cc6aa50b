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

// Whether the disc walk from a centre reaches the cell (dc, dr) columns and
// rows away, worked out from the walk's shape: cell a D_k + b D_(k+1) of
// sector k (a >= 1, b >= 0) has ring index 4a + 3b - 4 below the sector's
// diagonal, 7b - 3 on it and 3a + 4b - 4 above it, and is reached when that
// is below the limit (on open ground).
inline bool reachedByWalk(int32_t dc, int32_t dr, int32_t limit) {
    constexpr int32_t kDirections[6][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    if (dc == 0 && dr == 0) return true;
    for (int k = 0; k < 6; ++k) {
        const int32_t x1 = kDirections[k][0], y1 = kDirections[k][1];
        const int32_t x2 = kDirections[(k + 1) % 6][0], y2 = kDirections[(k + 1) % 6][1];
        const int32_t det = x1 * y2 - x2 * y1;
        const int32_t a = (dc * y2 - dr * x2) / det;
        const int32_t b = (x1 * dr - y1 * dc) / det;
        if (a * x1 + b * x2 != dc || a * y1 + b * y2 != dr || a < 1 || b < 0) continue;
        const int32_t index = a > b ? 4 * a + 3 * b - 4 : (a == b ? 7 * b - 3 : 3 * a + 4 * b - 4);
        return index < limit;
    }
    return false;
}

}  // namespace area_test
