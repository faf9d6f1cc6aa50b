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
namespace area_walk_detail {

// A cell of the walk: its lattice position and the byte offset of its
// cell from the first (formed for positions off the map too, but only used
// on the map).
struct Cursor {
    AreaCell at;
    int64_t offset;
};

// Checked: every cell is tested against the map's bounds; unchecked walks
// are those whose whole disc lies on the map.
template <bool Checked, class Byte, class Operation>
bool walkSectors(Byte* first, int32_t width, int32_t height, AreaCell centre, uint32_t limit, Operation& op) {
    using Cell = BasicMapCell<Byte>;
    enum class Step { next, stop, fail };
    const int64_t rowBytes = int64_t{width} * kMapCellSize;
    std::array<int64_t, 6> stepBytes{};
    for (size_t d = 0; d < 6; ++d) {
        stepBytes[d] = kAreaDirections[d].row * rowBytes + kAreaDirections[d].column * int64_t{kMapCellSize};
    }
    const auto moved = [&](Cursor c, size_t d) {
        return Cursor{{c.at.column + kAreaDirections[d].column, c.at.row + kAreaDirections[d].row},
                      c.offset + stepBytes[d]};
    };
    const auto blocked = [&](const Cursor& c) {
        if constexpr (Checked) {
            if (c.at.column < 0 || c.at.row < 0 || c.at.column >= width || c.at.row >= height) return true;
        }
        return (loadLe32(first + c.offset + kCellFlags) & kCellBorder) != 0;
    };
    const Cursor middle{centre, centre.row * rowBytes + centre.column * int64_t{kMapCellSize}};

    for (size_t k = 0; k < 6; ++k) {
        const size_t k1 = (k + 1) % 6;
        Cursor p = moved(middle, k);
        uint32_t index = 0;
        int32_t horizon = 0;

        const auto visit = [&](bool firstCell) {
            if (index >= limit) return Step::stop;
            if (blocked(p)) return op.failsOnBlocked ? Step::fail : Step::stop;
            const Cell cell(first + p.offset);
            const int32_t v = op.value(cell, index);
            if (firstCell || v >= horizon) {
                if (!op.take(cell, p.at)) return Step::fail;
                horizon = v;
            }
            return Step::next;
        };
        const auto edge = [&](Cursor c, size_t d, uint32_t i) {
            int32_t h = horizon;
            for (; i < limit; i += 4) {
                if (blocked(c)) return !op.failsOnBlocked;
                const Cell cell(first + c.offset);
                const int32_t v = op.value(cell, i);
                if (v >= h) {
                    if (!op.take(cell, c.at)) return false;
                    h = v;
                }
                c = moved(c, d);
            }
            return true;
        };

        Step step = visit(true);
        while (step == Step::next) {
            if (!edge(moved(p, k), k, index + 4)) return false;
            p = moved(p, k1);
            index += 4;
            step = visit(false);
            if (step != Step::next) break;
            if (!edge(moved(p, k1), k1, index + 3)) return false;
            p = moved(p, k);
            index += 3;
            step = visit(false);
        }
        if (step == Step::fail) return false;
    }
    return true;
}

}  // namespace area_walk_detail

// The walk from a centre on the map.
template <class View, class Operation>
bool areaWalkSectors(const View& map, AreaCell centre, uint32_t limit, Operation& op) {
    const auto width = static_cast<int32_t>(map.width());
    const auto height = static_cast<int32_t>(map.height());
    auto* first = map.cell(0u).bytes();
    // A cell of ring index i lies at most (i + 4) / 3 steps from the centre
    // along either lattice axis.
    const auto reach = static_cast<int32_t>((limit + 3) / 3 + 1);
    const bool inside = centre.column - reach >= 0 && centre.row - reach >= 0 &&
                        int64_t{centre.column} + reach < width && int64_t{centre.row} + reach < height;
    return inside ? area_walk_detail::walkSectors<false>(first, width, height, centre, limit, op)
                  : area_walk_detail::walkSectors<true>(first, width, height, centre, limit, op);
}
