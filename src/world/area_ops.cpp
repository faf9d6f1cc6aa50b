/*
 * Changes and tests patches of the map's cell lattice. The disc operations share one path:
 * discCentre finds and checks the centre cell, then areaWalkSectors hands the cells it reaches to
 * a small walk object that tests, levels or tints them. Craters scan a lattice box instead, and
 * settling runs over the inner cells. Code that moves ground marks the map as changed and calls
 * relight afterwards, and areaAgeChanges, called once a tick, later takes the mark away.
 * SiteRuleTable lets callers pick the test and painter by site rule.
 */
#include "world/area_ops.h"

#include <algorithm>

#include "engine3d/map_lattice.h"
#include "engine3d/terrain_light.h"
#include "world/area_walk.h"

namespace {

// Signed overflow is undefined in C++, so the sum is made unsigned and wraps alike on every
// machine: 0x7fffffff + 1 gives the lowest negative value.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The elevation is the signed upper half of the word: 0x4000 in the upper half reads as level,
// 0xf000 as -0x1000.
int32_t elevationOf(uint32_t packedNormal) { return static_cast<int16_t>(packedNormal >> 16); }

void markChanged(const MapRecordView& map) {
    map.setHeaderWord(kMapStateBits, mapStateAfterRewrite(map.stateBits()));
}

// Rows first .. last and columns first .. last of the inner cells: both
// normals of each, then the sun colours of each.
void relight(MapRecord* record, int64_t firstRow, int64_t lastRow, int64_t firstColumn, int64_t lastColumn) {
    const MapRecordView map = MapRecordView::of(record);
    // Callers may pass ranges that reach past the edge; the outermost ring is cut off here. With
    // 64-bit bounds, a map of height 1 gives a last row of -1 and an empty loop instead of a
    // wrapped count.
    firstRow = std::max<int64_t>(firstRow, 1);
    firstColumn = std::max<int64_t>(firstColumn, 1);
    lastRow = std::min<int64_t>(lastRow, int64_t{map.height()} - 2);
    lastColumn = std::min<int64_t>(lastColumn, int64_t{map.width()} - 2);
    for (int64_t r = firstRow; r <= lastRow; ++r) {
        for (int64_t c = firstColumn; c <= lastColumn; ++c) {
            terrainCellNormal(record, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
        }
    }
    // A second pass, so that every normal in the range is new before the first cell is shaded.
    for (int64_t r = firstRow; r <= lastRow; ++r) {
        for (int64_t c = firstColumn; c <= lastColumn; ++c) {
            terrainShadeCell(map.cell(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
        }
    }
}

// The centre of a disc operation, when it lies on the map and is not blocked.
template <class View>
auto discCentre(const View& map, int32_t x, int32_t y, AreaCell& at) {
    at = areaNearestVertex(mapWorldToLattice(x, y));
    auto cell = areaCellAt(map, at);
    if (cell && areaBlocked(*cell)) cell.reset();
    return cell;
}

// A site test: every cell reached must pass; a blocked one fails.
template <class Pass>
struct SiteTestWalk {
    static constexpr bool failsOnBlocked = true;
    Pass pass;
    static int32_t value(ConstMapCell, uint32_t) { return 0; }
    bool take(ConstMapCell cell, AreaCell) const { return pass(cell); }
};

template <class CentrePass, class Pass>
bool testSite(const MapRecord* record, int32_t x, int32_t y, int32_t radius, CentrePass centrePass, Pass pass) {
    if (record == nullptr) return false;
    const ConstMapRecordView map = ConstMapRecordView::of(record);
    AreaCell at{};
    const auto centre = discCentre(map, x, y, at);
    if (!centre || !centrePass(*centre)) return false;
    SiteTestWalk<Pass> walk{pass};
    return areaWalkSectors(map, at, areaRingLimit(radius), walk);
}

// Levels every cell reached and keeps the box of those it levelled.
struct FlattenWalk {
    static constexpr bool failsOnBlocked = false;
    int32_t height;
    AreaCell low;
    AreaCell high;

    static int32_t value(MapCell, uint32_t) { return 0; }
    bool take(MapCell cell, AreaCell at) {
        // Ground plus offset must stay the same. Ground 0x500 with offset -0x100 raised to 0x700
        // gives a change of 0x200 and an offset of -0x300, the surface staying at 0x400. Ground
        // lowered below that surface ends with a positive offset, which is water.
        const int32_t change = sub32(height, cell.groundHeight());
        cell.setGroundHeight(height);
        cell.setSurfaceOffset(sub32(cell.surfaceOffset(), change));
        low = {std::min(low.column, at.column), std::min(low.row, at.row)};
        high = {std::max(high.column, at.column), std::max(high.row, at.row)};
        return true;
    }
};

template <class Tinted>
struct PaintWalk {
    static constexpr bool failsOnBlocked = false;
    Tinted tinted;
    uint32_t tint;
    static int32_t value(MapCell, uint32_t) { return 0; }
    bool take(MapCell cell, AreaCell) const {
        // A cell that does not qualify is passed over without ending the walk, so cells beyond it
        // can still be tinted.
        if (tinted(cell)) cell.setWord(kCellTint, tint);
        return true;
    }
};

template <class CentreTinted, class Tinted>
bool paint(MapRecord* record, int32_t x, int32_t y, int32_t radius, uint32_t tint, CentreTinted centreTinted,
           Tinted tinted) {
    if (record == nullptr) return false;
    const MapRecordView map = MapRecordView::of(record);
    AreaCell at{};
    const auto centre = discCentre(map, x, y, at);
    if (!centre) return false;
    // The centre is tinted here by its own condition. The result is true even if no cell
    // qualified.
    if (centreTinted(*centre)) centre->setWord(kCellTint, tint);
    PaintWalk<Tinted> walk{tinted, tint};
    areaWalkSectors(map, at, areaRingLimit(radius), walk);
    return true;
}

// The six neighbours in the order they are settled (column, row).
constexpr std::array<AreaCell, 6> kSettleOrder = {{{0, -1}, {1, -1}, {0, 1}, {-1, 1}, {-1, 0}, {1, 0}}};

// The cell must be an inner one, since all six neighbours are read without a bounds check. Only
// the neighbours move; the cell's own surface is the fixed level they move toward.
void settleCell(const MapRecordView& map, uint32_t row, uint32_t column) {
    const MapCell cell = map.cell(row, column);
    const int32_t offset = cell.surfaceOffset();
    if (offset < 0 || (cell.flags() & kCellWaterNoSettle) != 0) return;
    const int32_t level = add32(cell.groundHeight(), offset);
    for (const AreaCell d : kSettleOrder) {
        const MapCell n = map.cell(static_cast<uint32_t>(static_cast<int32_t>(row) + d.row),
                                   static_cast<uint32_t>(static_cast<int32_t>(column) + d.column));
        if ((n.flags() & kCellWaterHeld) != 0) continue;
        const int32_t above = sub32(add32(n.groundHeight(), n.surfaceOffset()), level);
        // The shift rounds down, so the two directions differ: a neighbour 80 above sinks by 10
        // and one 80 below rises by 10, but one 7 above stays while one 1 below still rises by 1.
        n.setSurfaceOffset(sub32(n.surfaceOffset(), above >> 3));
    }
}

}  // namespace

void areaAgeChanges(MapRecord* record) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    uint32_t bits = map.stateBits();
    // A fresh mark gets the seen bit on the first call; the second call finds both bits and clears
    // them. This test must come first, or a new mark would be cleared in the call that first sees
    // it.
    if ((bits & kMapCellsSeenByWorld) != 0) bits &= ~(kMapCellsChanged | kMapCellsSeenByWorld);
    if ((bits & kMapCellsChanged) != 0) bits |= kMapCellsSeenByWorld;
    map.setHeaderWord(kMapStateBits, bits);
}

bool areaCrater(MapRecord* record, int32_t x, int32_t y, int32_t radius, int32_t depth, int32_t value) {
    if (record == nullptr || radius <= 0) return false;
    const MapRecordView map = MapRecordView::of(record);
    const auto h = static_cast<int32_t>((int64_t{radius} * kCraterBoxFactor) >> 12);
    // World y grows toward lower rows, so the first corner takes y plus the radius and the second
    // y minus it.
    const LatticePoint from = mapWorldToLattice(sub32(x, h), add32(y, radius));
    const LatticePoint to = mapWorldToLattice(add32(x, h), sub32(y, radius));
    const int64_t firstColumn = std::max<int64_t>(from.column >> 12, 1);
    const int64_t firstRow = std::max<int64_t>(from.row >> 12, 1);
    // The end is exclusive: a lattice column of 0x5800 is cell 5, so the end is 6, and never more
    // than width - 1, which keeps the outer ring out.
    const int64_t endColumn = std::min<int64_t>(int64_t{to.column >> 12} + 1, int64_t{map.width()} - 1);
    const int64_t endRow = std::min<int64_t>(int64_t{to.row >> 12} + 1, int64_t{map.height()} - 1);
    if (firstColumn >= endColumn || firstRow >= endRow) return false;

    markChanged(map);
    const auto r2 = static_cast<uint64_t>(int64_t{radius} * radius);
    const auto unit = static_cast<int64_t>(r2 >> 12);
    for (int64_t r = firstRow; r < endRow; ++r) {
        for (int64_t c = firstColumn; c < endColumn; ++c) {
            const MapCell cell = map.cell(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
            const int64_t dx = sub32(x, cell.worldX());
            const int64_t dy = sub32(cell.worldY(), y);
            // Each square can reach 2^62 and their sum 2^63, one more than a signed 64-bit value
            // holds, hence the unsigned sum.
            const uint64_t d2 = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
            // The unit is 0 for a radius below 64 (63 * 63 = 3969, less than 4096), and the check
            // keeps it from being a divisor.
            if (d2 >= r2 || unit == 0) continue;
            // -0x1000 at the centre .. 0 at the rim (d2 < r2, so d2 fits 62 bits).
            const int64_t k = static_cast<int64_t>(d2) / unit - 0x1000;
            // With radius 0x1000 and depth 0x400, a cell at half the radius has k = 1024 - 4096 =
            // -3072, and -3072 * 1024 >> 12 lowers it by 768, three quarters of the depth.
            const auto delta = static_cast<int32_t>((k * depth) >> 12);
            cell.setGroundHeight(add32(cell.groundHeight(), delta));
            // Dry cells keep their negative offset, so their surface sinks with the ground and the
            // crater does not fill with water.
            if (cell.surfaceOffset() >= 0) cell.setSurfaceOffset(sub32(cell.surfaceOffset(), delta));
            if (value >= 0) {
                cell.setFlags((cell.flags() & ~kCellGroundTextureMask) | (static_cast<uint32_t>(value) & 0xff));
            }
        }
    }
    // The bounds of relight are inclusive, hence the - 1. The whole box is relit, including
    // corners outside the disc.
    relight(record, firstRow, endRow - 1, firstColumn, endColumn - 1);
    return true;
}

void areaSettleForward(MapRecord* record) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    if (map.width() < 3 || map.height() < 3) return;
    // Going forward, a change can travel on through later cells within the same pass, toward
    // higher rows and columns; the backward pass carries it the other way.
    for (uint32_t r = 1; r + 1 < map.height(); ++r) {
        for (uint32_t c = 1; c + 1 < map.width(); ++c) settleCell(map, r, c);
    }
}

void areaSettleBackward(MapRecord* record) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    // Needed for more than speed: with a height of 0 or 1, the unsigned height - 2 below would
    // wrap to a huge row.
    if (map.width() < 3 || map.height() < 3) return;
    for (uint32_t r = map.height() - 2; r >= 1; --r) {
        for (uint32_t c = map.width() - 2; c >= 1; --c) settleCell(map, r, c);
    }
}

bool areaTestLandSite(const MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t referenceHeight) {
    const auto dry = [referenceHeight](ConstMapCell cell) {
        const int32_t off = sub32(cell.groundHeight(), referenceHeight);
        // With a reference of 0x2000, ground from 0x1c00 to 0x2400 passes, both ends included.
        return cell.surfaceOffset() <= 0 && off >= -kSiteHeightTolerance && off <= kSiteHeightTolerance;
    };
    return testSite(map, x, y, radius, dry, dry);
}

// The reference height is ignored; the parameter is there to fit the SiteTest signature.
bool areaTestWaterSite(const MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t) {
    const auto centre = [](ConstMapCell cell) {
        return cell.surfaceOffset() >= 0 && elevationOf(cell.groundNormal()) >= kSiteFlatElevation;
    };
    const auto other = [](ConstMapCell cell) {
        return cell.surfaceOffset() >= 0 && elevationOf(cell.surfaceNormal()) >= kSiteFlatElevation;
    };
    return testSite(map, x, y, radius, centre, other);
}

bool areaFlatten(MapRecord* record, int32_t x, int32_t y, int32_t radius, int32_t height) {
    if (record == nullptr) return false;
    const MapRecordView map = MapRecordView::of(record);
    markChanged(map);
    AreaCell at{};
    const auto centre = discCentre(map, x, y, at);
    if (!centre || centre->surfaceOffset() > 0) return false;
    FlattenWalk walk{height, at, at};
    // The centre is levelled directly, and the box of changed cells starts from it. The walk's
    // result is not used, so a blocked cell further out does not make the call fail.
    walk.take(*centre, at);
    areaWalkSectors(map, at, areaRingLimit(radius), walk);
    // The levelled cells and their neighbours have new slopes.
    relight(record, int64_t{walk.low.row} - 1, int64_t{walk.high.row} + 1, int64_t{walk.low.column} - 1,
            int64_t{walk.high.column} + 1);
    return true;
}

bool areaPaintLand(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t flagMask, uint32_t tint) {
    // Strictly below 0, as the water painter is strictly above: a cell with offset 0 passes the
    // offset check of both site tests but is tinted by neither painter.
    const auto tinted = [flagMask](MapCell cell) { return (cell.flags() & flagMask) != 0 && cell.surfaceOffset() < 0; };
    return paint(map, x, y, radius, tint, tinted, tinted);
}

bool areaPaintWater(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t flagMask, uint32_t tint) {
    const auto centre = [flagMask](MapCell cell) { return (cell.flags() & flagMask) != 0 && cell.surfaceOffset() > 0; };
    const auto other = [](MapCell cell) { return cell.surfaceOffset() > 0; };
    return paint(map, x, y, radius, tint, centre, other);
}

void areaSetColourAll(MapRecord* record, uint32_t tint) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    // Runs over the flat cell index, so the border ring is tinted too.
    for (uint32_t i = 0; i < map.cellCount(); ++i) map.cell(i).setWord(kCellTint, tint);
}

// Both rows are indexed by the same site rule, so their entries must stay in step. constinit has
// the table ready before any dynamic initialisation runs.
constinit const SiteRules SiteRuleTable = {
    {areaTestLandSite, areaTestWaterSite, areaTestLandSite, areaTestLandSite, areaTestLandSite},
    {areaPaintLand, areaPaintWater, areaPaintLand, areaPaintLand, areaPaintLand},
};
