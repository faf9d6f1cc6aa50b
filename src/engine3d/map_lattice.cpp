/*
 * Finds the lattice position of a world point and reads the map there. mapWorldToLattice turns the
 * point into fixed-point column and row; nearestIndex rounds these to one vertex, while triangleAt
 * cuts them into cell and fraction and picks three corners with weights. The public queries differ
 * mainly in which cell value they pass through one of these two paths. Nothing is stored between
 * calls. The block masks at the end are separate and need no map.
 */
#include "engine3d/map_lattice.h"

#include "engine3d/fixed_math.h"

namespace {

constexpr int64_t kColumnReciprocal = 0x1c6e9c;  // 4096 / 2305 in 2^-20 units
// Half the row scale is used because every row is shifted by about half a column: one product then
// gives both the column correction and, doubled, the row.
constexpr int64_t kRowReciprocal = -0x20c8cc;    // half of -4096 / 1999 in 2^-20 units
constexpr int32_t kStep = kFix12One;
constexpr int32_t kFraction = kFix12One - 1;

// Drops the upper 32 bits, going through unsigned so that the result is the value modulo 2^32.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
// Adds in unsigned arithmetic, because a signed overflow would be undefined; here it wraps the
// same way everywhere.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct VertexIndex {
    uint32_t row;
    uint32_t column;
};

std::optional<VertexIndex> nearestIndex(ConstMapRecordView map, int32_t x, int32_t y) {
    const LatticePoint p = mapWorldToLattice(x, y);
    // Half a step is added before the shift to round to the nearest vertex. The world point (1152,
    // -1999) of row 1, column 0 comes out as row 4094, and (4094 + 2048) >> 12 = 1. A sum that
    // wraps turns negative and is refused below.
    const int32_t column = add32(p.column, kStep / 2) >> 12;
    const int32_t row = add32(p.row, kStep / 2) >> 12;
    if (column < 0 || row < 0) return std::nullopt;
    if (static_cast<uint32_t>(column) >= map.width() || static_cast<uint32_t>(row) >= map.height()) {
        return std::nullopt;
    }
    return VertexIndex{static_cast<uint32_t>(row), static_cast<uint32_t>(column)};
}

// The triangle of a point: its three corners and their weights (summing to
// 4096).
struct Triangle {
    ConstMapCell corner[3];
    int32_t weight[3];
};

std::optional<Triangle> triangleAt(ConstMapRecordView map, int32_t x, int32_t y) {
    const LatticePoint p = mapWorldToLattice(x, y);
    // The shift rounds towards minus infinity, so a point just outside the first column gives -1
    // and is refused; a division would pull it to 0.
    const int32_t column = p.column >> 12;
    const int32_t row = p.row >> 12;
    if (column < 0 || row < 0) return std::nullopt;
    const auto c = static_cast<uint32_t>(column);
    const auto r = static_cast<uint32_t>(row);
    // The rhombus reaches one row and column further. The border ring keeps
    // every point of a sound map off those, but a damaged map may lack it.
    if (c + 1 >= map.width() || r + 1 >= map.height()) return std::nullopt;
    const ConstMapCell nearCorner = map.cell(r, c);
    const ConstMapCell farCorner = map.cell(r + 1, c + 1);
    // Two corners are enough: the near one carries the flag for the first row or column, the far
    // one for the last, and the other two corners share their row and column with these.
    if (((nearCorner.flags() | farCorner.flags()) & kCellBorder) != 0) return std::nullopt;
    const int32_t u = p.column & kFraction;
    const int32_t v = p.row & kFraction;
    const int32_t s = u + v - kStep;
    const ConstMapCell right = map.cell(r, c + 1);
    const ConstMapCell below = map.cell(r + 1, c);
    // For u = 1000, v = 2000, s is -1096 and the weights are 1096, 1000, 2000. For u = 3000, v =
    // 2000, s is 904 and the far triangle gets 904, 2096, 1096. On the diagonal s is 0, the far
    // corner weighs nothing and both forms agree.
    if (s < 0) return Triangle{{nearCorner, right, below}, {kStep - u - v, u, v}};
    return Triangle{{farCorner, right, below}, {s, kStep - v, kStep - u}};
}

template <class Value>
int32_t interpolate(const Triangle& t, Value value) {
    int64_t sum = 0;
    // Summed in 64 bits, as a height times 4096 can exceed 32. Heights 100, 200, 300 with weights
    // 1096, 1000, 2000 give 909600 >> 12 = 222, rounded down.
    for (int k = 0; k < 3; ++k) sum += int64_t{value(t.corner[k])} * t.weight[k];
    return low32(sum >> 12);
}

int32_t groundOf(ConstMapCell cell) { return cell.groundHeight(); }
int32_t offsetOf(ConstMapCell cell) { return cell.surfaceOffset(); }
int32_t surfaceOf(ConstMapCell cell) { return add32(cell.groundHeight(), cell.surfaceOffset()); }

}  // namespace

LatticePoint mapWorldToLattice(int32_t x, int32_t y) {
    const int32_t c = low32((int64_t{x} * kColumnReciprocal) >> 20);
    const int32_t d = low32((int64_t{y} * kRowReciprocal) >> 21);
    return {static_cast<int32_t>(static_cast<uint32_t>(c) - static_cast<uint32_t>(d)),
            static_cast<int32_t>(static_cast<uint32_t>(d) * 2u)};
}

std::optional<MapVertex> mapNearestVertex(const MapRecord* map, int32_t x, int32_t y) {
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const auto at = nearestIndex(view, x, y);
    if (!at) return std::nullopt;
    const ConstMapCell cell = view.cell(at->row, at->column);
    return MapVertex{cell.worldX(), cell.worldY(), cell.groundHeight()};
}

std::optional<MapVertex> mapNearestSurfaceVertex(const MapRecord* map, int32_t x, int32_t y) {
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const auto at = nearestIndex(view, x, y);
    if (!at) return std::nullopt;
    const ConstMapCell cell = view.cell(at->row, at->column);
    return MapVertex{cell.worldX(), cell.worldY(), surfaceOf(cell)};
}

int32_t mapDepthAtVertex(const MapRecord* map, int32_t x, int32_t y) {
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const auto at = nearestIndex(view, x, y);
    return at ? view.cell(at->row, at->column).surfaceOffset() : 0;
}

bool mapIsKnown(const MapRecord* map, int32_t x, int32_t y, uint32_t player) {
    // Tested before the lookup, since the player number selects the visibility byte in the cell.
    if (player >= 8) return false;
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const auto at = nearestIndex(view, x, y);
    return at && (view.cell(at->row, at->column).visibility(player) & 0xf9) != 0;
}

std::optional<int32_t> mapGroundHeightAt(const MapRecord* map, int32_t x, int32_t y) {
    const auto t = triangleAt(ConstMapRecordView::of(map), x, y);
    if (!t) return std::nullopt;
    return interpolate(*t, groundOf);
}

std::optional<int32_t> mapDepthAt(const MapRecord* map, int32_t x, int32_t y) {
    const auto t = triangleAt(ConstMapRecordView::of(map), x, y);
    if (!t) return std::nullopt;
    return interpolate(*t, offsetOf);
}

std::optional<int32_t> mapSurfaceHeightAt(const MapRecord* map, int32_t x, int32_t y) {
    const auto t = triangleAt(ConstMapRecordView::of(map), x, y);
    if (!t) return std::nullopt;
    return interpolate(*t, surfaceOf);
}

std::optional<int32_t> mapTopHeightAt(const MapRecord* map, int32_t x, int32_t y) {
    const auto t = triangleAt(ConstMapRecordView::of(map), x, y);
    if (!t) return std::nullopt;
    const int32_t ground = interpolate(*t, groundOf);
    const int32_t offset = interpolate(*t, offsetOf);
    // The interpolated offset decides, not the corners, so one triangle can give water at one
    // point and ground at another. Ground and offset are rounded down separately, so the sum can
    // be one less than mapSurfaceHeightAt gives.
    return offset >= 0 ? add32(ground, offset) : ground;
}

std::optional<HeightNormal> mapGroundHeightNormalAt(const MapRecord* map, int32_t x, int32_t y) {
    const auto t = triangleAt(ConstMapRecordView::of(map), x, y);
    if (!t) return std::nullopt;
    Vec3 sum{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const uint32_t packed = t->corner[k].groundNormal();
        // Each corner's normal becomes a vector as long as its weight. Averaging the angles
        // themselves would fail where the heading wraps: 1 and 65535 average to 32768, far from
        // both.
        const Vec3 part = vecFromAngles(static_cast<int16_t>(packed >> 16), static_cast<Angle16>(packed & 0xffff),
                                        t->weight[k]);
        sum = {sum.x + part.x, sum.y + part.y, sum.z + part.z};
    }
    const HeadingElevation angles = vecAngles(sum.x, sum.y, sum.z);
    // The heading is masked so that no sign bits spill into the elevation above it.
    const uint32_t normal = static_cast<uint32_t>(angles.elevation) << 16 | (static_cast<uint32_t>(angles.heading) & 0xffff);
    return HeightNormal{interpolate(*t, groundOf), normal};
}

const std::array<HeightQuery, 5> HeightQueryTable = {mapGroundHeightAt, mapSurfaceHeightAt, mapGroundHeightAt,
                                                     mapGroundHeightAt, mapTopHeightAt};

uint32_t mapBlockMask(int32_t centre, int32_t radius) {
    const auto lo = static_cast<int32_t>(static_cast<uint32_t>(centre) - static_cast<uint32_t>(radius)) >> 14;
    const auto hi = static_cast<int32_t>(static_cast<uint32_t>(centre) + static_cast<uint32_t>(radius)) >> 14;
    const int64_t span = int64_t{hi} - lo;
    if (span < 0) return 0;
    if (span >= 31) return 0xffffffffu;
    const uint32_t run = (2u << span) - 1;  // span + 1 bits
    const uint32_t first = static_cast<uint32_t>(lo) & 31u;
    // A run passing bit 31 continues at bit 0: centre 520000 with radius 20000 covers blocks 30 to
    // 32, so 7 is rotated by 30 to 0xc0000001. A start of 0 is handled apart because a shift by 32
    // is undefined.
    return first == 0 ? run : (run << first) | (run >> (32 - first));
}

bool mapBlockMasksOverlap(uint32_t xMask1, uint32_t yMask1, uint32_t xMask2, uint32_t yMask2) {
    // True means only that the two may meet, since blocks 32 apart share a bit, as 0 and 32 do.
    return (xMask1 & xMask2) != 0 && (yMask1 & yMask2) != 0;
}
