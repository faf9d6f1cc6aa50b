// The disc walk over the lattice that the fog of war and the area operations
// share: from a centre cell, six sectors between neighbouring lattice
// directions, each walked outwards along a zigzag path with an edge walk from
// every cell of the path, out to a ring limit in quarter lattice steps.
//
// Directions in walk order (column, row): D0 (+1, 0), D1 (+1, -1),
// D2 (0, -1), D3 (-1, 0), D4 (-1, +1), D5 (0, +1). Sector k lies between
// D_k and D_(k+1). Its path starts at centre + D_k with ring index 0 and then
// steps D_(k+1) (index + 4) and D_k (index + 3) in turn; before each step an
// edge walk goes out from the next cell in the direction of that step's
// partner (D_k before a D_(k+1) step, index + 4; D_(k+1) before a D_k step,
// index + 3), index + 4 per cell.
//
// Each cell is offered to the operation with its ring index; the operation
// gives a height value, and the walk keeps a horizon: the first cell of a
// sector always counts and sets it; a later path cell counts when its value
// is at or above the horizon and then raises it; an edge walk starts from
// the path's horizon and keeps its own. Operations without heights give 0
// everywhere, so every cell reached counts. A blocked cell (on the border
// ring, or off the map of a map without one) either ends the walk that
// reaches it or fails the whole operation, as the operation says.
//
// Integer arithmetic and a fixed order of cells: the same on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine3d/map_lattice.h"
#include "platform/map_record.h"

struct AreaCell {
    int32_t column;
    int32_t row;
};

inline constexpr std::array<AreaCell, 6> kAreaDirections = {
    {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}}};

// The ring index counts quarter lattice steps; the limit is radius / 0x240
// (the lattice side is 2305), at least 1 and at most 255.
inline constexpr int32_t kAreaRingUnit = 0x240;
inline constexpr uint32_t kAreaMaxRing = 255;

constexpr uint32_t areaRingLimit(int32_t radius) {
    const int32_t ring = radius / kAreaRingUnit;
    if (ring < 1) return 1;
    return ring > static_cast<int32_t>(kAreaMaxRing) ? kAreaMaxRing : static_cast<uint32_t>(ring);
}

// The lattice vertex nearest a lattice point on the triangular lattice (not
// the per-axis rounding of mapNearestVertex).
constexpr AreaCell areaNearestVertex(LatticePoint p) {
    AreaCell c{p.column >> 12, p.row >> 12};
    const int32_t fx = p.column & 0xfff;
    const int32_t fy = p.row & 0xfff;
    if (fy + 2 * fx < 0x1000) {
        if (fx + 2 * fy >= 0x1000) c.row += 1;
    } else if (fy + 2 * fx > 0x2000) {
        c.column += 1;
        if (fx + 2 * fy >= 0x2000) c.row += 1;
    } else if (fx >= fy) {
        c.column += 1;
    } else {
        c.row += 1;
    }
    return c;
}

// The map's cell at a lattice position, or nothing off the map.
template <class View>
auto areaCellAt(const View& map, AreaCell at) -> std::optional<decltype(map.cell(0u))> {
    if (at.column < 0 || at.row < 0) return std::nullopt;
    if (static_cast<uint32_t>(at.column) >= map.width() || static_cast<uint32_t>(at.row) >= map.height()) {
        return std::nullopt;
    }
    return map.cell(static_cast<uint32_t>(at.row), static_cast<uint32_t>(at.column));
}

template <class Cell>
bool areaBlocked(const Cell& cell) {
    return (cell.flags() & kCellBorder) != 0;
}

// What an operation does with the cells of a walk:
//   bool failsOnBlocked            a blocked cell fails the operation
//   int32_t value(cell, index)     the height value for the horizon
//   bool take(cell, at)            the cell at that lattice position counts;
//                                  false fails the operation
// Returns false when the operation failed.
template <class View, class Operation>
bool areaWalkSectors(const View& map, AreaCell centre, uint32_t limit, Operation& op) {
    enum class Step { next, stop, fail };

    for (uint32_t k = 0; k < 6; ++k) {
        const AreaCell dk = kAreaDirections[k];
        const AreaCell dk1 = kAreaDirections[(k + 1) % 6];
        AreaCell p{centre.column + dk.column, centre.row + dk.row};
        uint32_t index = 0;
        int32_t horizon = 0;

        auto visit = [&](bool first) {
            if (index >= limit) return Step::stop;
            const auto cell = areaCellAt(map, p);
            if (!cell || areaBlocked(*cell)) return op.failsOnBlocked ? Step::fail : Step::stop;
            const int32_t v = op.value(*cell, index);
            if (first || v >= horizon) {
                if (!op.take(*cell, p)) return Step::fail;
                horizon = v;
            }
            return Step::next;
        };
        auto edge = [&](AreaCell c, AreaCell direction, uint32_t i) {
            int32_t h = horizon;
            for (; i < limit; i += 4) {
                const auto cell = areaCellAt(map, c);
                if (!cell || areaBlocked(*cell)) return !op.failsOnBlocked;
                const int32_t v = op.value(*cell, i);
                if (v >= h) {
                    if (!op.take(*cell, c)) return false;
                    h = v;
                }
                c.column += direction.column;
                c.row += direction.row;
            }
            return true;
        };

        Step step = visit(true);
        while (step == Step::next) {
            if (!edge({p.column + dk.column, p.row + dk.row}, dk, index + 4)) return false;
            p.column += dk1.column;
            p.row += dk1.row;
            index += 4;
            step = visit(false);
            if (step != Step::next) break;
            if (!edge({p.column + dk1.column, p.row + dk1.row}, dk1, index + 3)) return false;
            p.column += dk.column;
            p.row += dk.row;
            index += 3;
            step = visit(false);
        }
        if (step == Step::fail) return false;
    }
    return true;
}
