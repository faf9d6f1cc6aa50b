#include "engine3d/ray_trace.h"

#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"

namespace {

using i128 = __int128;

constexpr int64_t kStep = kFix12One;

enum class Cast { ground, surface, shadow };

int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The segment in lattice space: its start and the way to its end (Fix12),
// its start height and the height it climbs (world units).
struct Segment {
    int64_t su;
    int64_t sv;
    int64_t du;
    int64_t dv;
    int64_t z;
    int64_t dz;
};

int64_t heightOf(ConstMapCell cell, Cast cast) {
    return cast == Cast::surface ? add32(cell.groundHeight(), cell.surfaceOffset()) : cell.groundHeight();
}

// A crossing at t = num / den of the segment (0 <= num <= den, den > 0).
struct Crossing {
    i128 num;
    i128 den;
};

// The segment against the plane 4096 h = p0 + pu u + pv v over the rhombus
// whose corner lies at (-au, -av) from the start, inside the near triangle
// (u, v >= 0, u + v <= 1) or the far one (u, v <= 1, u + v >= 1), edges
// included. The products stay below 2^100 for any 32-bit input.
std::optional<Crossing> crossTriangle(const Segment& s, int64_t au, int64_t av, i128 p0, i128 pu, i128 pv,
                                      bool far) {
    // 4096 times the height of the segment above the plane: f0 at the start,
    // f0 + g at the end.
    const i128 f0 = i128{s.z} * kStep - p0 - pu * au - pv * av;
    const i128 g = i128{s.dz} * kStep - pu * s.du - pv * s.dv;
    if (g == 0) return std::nullopt;  // parallel to the plane
    i128 num = f0;
    i128 den = -g;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num < 0 || num > den) return std::nullopt;  // the plane is met beyond an end
    // The crossing's lattice offset from the corner, times den.
    const i128 u = i128{au} * den + i128{s.du} * num;
    const i128 v = i128{av} * den + i128{s.dv} * num;
    const i128 one = den * kStep;
    const bool inside = far ? (u <= one && v <= one && u + v >= one) : (u >= 0 && v >= 0 && u + v <= one);
    if (!inside) return std::nullopt;
    return Crossing{num, den};
}

// t as a 32-bit fraction, for ordering two crossings.
i128 fractionOf(const Crossing& c) { return (c.num << 32) / c.den; }

// |hit - start| in world units: the lattice offset turned back through the
// lattice steps, with the height climbed.
int32_t distanceTo(const Segment& s, const Crossing& c) {
    const auto du = static_cast<int64_t>(i128{s.du} * c.num / c.den);
    const auto dv = static_cast<int64_t>(i128{s.dv} * c.num / c.den);
    const auto dz = static_cast<int64_t>(i128{s.dz} * c.num / c.den);
    const int64_t dx = (du * kMapColumnStepX + dv * kMapRowShiftX) >> 12;
    const int64_t dy = (dv * kMapRowStepY) >> 12;
    return static_cast<int32_t>(vecLength3(static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(dz)));
}

// The cell at (row, column) brought onto the map.
ConstMapCell nearestCell(const ConstMapRecordView& map, int64_t row, int64_t column) {
    const int64_t r = std::clamp<int64_t>(row, 0, int64_t{map.height()} - 1);
    const int64_t c = std::clamp<int64_t>(column, 0, int64_t{map.width()} - 1);
    return map.cell(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
}

// The rhombus whose first corner lies at lattice (cu, cv).
std::optional<RayHit> testRhombus(const ConstMapRecordView& map, const Segment& s, int64_t cu, int64_t cv,
                                  Cast cast) {
    const int64_t column = cu >> 12;
    const int64_t row = cv >> 12;
    const ConstMapCell first = nearestCell(map, row, column);
    const int64_t h00 = heightOf(first, cast);
    const int64_t h01 = heightOf(nearestCell(map, row, column + 1), cast);
    const int64_t h10 = heightOf(nearestCell(map, row + 1, column), cast);
    const int64_t h11 = heightOf(nearestCell(map, row + 1, column + 1), cast);
    const int64_t low = std::min(s.z, s.z + s.dz);
    if (low >= h00 && low >= h01 && low >= h10 && low >= h11) return std::nullopt;

    const int64_t au = s.su - cu;
    const int64_t av = s.sv - cv;
    // Near triangle (r, c), (r, c+1), (r+1, c); far (r, c+1), (r+1, c), (r+1, c+1).
    const std::optional<Crossing> nearHit =
        crossTriangle(s, au, av, i128{h00} * kStep, h01 - h00, h10 - h00, false);
    const std::optional<Crossing> farHit =
        crossTriangle(s, au, av, i128{h01 + h10 - h11} * kStep, h11 - h10, h11 - h01, true);
    // A ray can pass into the ground over one triangle and out over the
    // other: the earlier crossing is the hit, the near one when they agree
    // (on the shared diagonal).
    const Crossing* hit = nearHit ? &*nearHit : nullptr;
    if (farHit && (hit == nullptr || fractionOf(*farHit) < fractionOf(*hit))) hit = &*farHit;
    if (hit == nullptr) return std::nullopt;
    return RayHit{distanceTo(s, *hit), first.flags() & kCellGroundTextureMask};
}

std::optional<int32_t> distanceOf(const std::optional<RayHit>& hit) {
    return hit ? std::optional<int32_t>(hit->distance) : std::nullopt;
}

std::optional<RayHit> trace(const MapRecord* record, int32_t x, int32_t y, int32_t z, int32_t length,
                            Angle16 heading, Angle16 elevation, Cast cast) {
    if (record == nullptr) return std::nullopt;
    const ConstMapRecordView map = ConstMapRecordView::of(record);
    const Vec3 way = vecFromAngles(elevation, heading, length);
    const LatticePoint start = mapWorldToLattice(x, y);
    const LatticePoint end = mapWorldToLattice(add32(x, way.x), add32(y, way.y));
    const Segment s{start.column, start.row, sub32(end.column, start.column), sub32(end.row, start.row), z, way.z};
    const int64_t endU = s.su + s.du;
    const int64_t endV = s.sv + s.dv;
    // Rhombi whose first corner lies below these are on the map.
    const int64_t lastU = (int64_t{map.width()} - 1) * kStep;
    const int64_t lastV = (int64_t{map.height()} - 1) * kStep;

    int64_t cu = start.column & ~(kFix12One - 1);
    int64_t cv = start.row & ~(kFix12One - 1);
    for (uint32_t n = 0; n < kRayMaxRhombi; ++n) {
        const bool onMap = cu >= 0 && cv >= 0 && cu < lastU && cv < lastV;
        if (onMap || cast == Cast::shadow) {
            if (const std::optional<RayHit> hit = testRhombus(map, s, cu, cv, cast)) return hit;
        }
        const int64_t eu = endU - cu;
        const int64_t ev = endV - cv;
        if (eu >= 0 && eu <= kStep && ev >= 0 && ev <= kStep) return std::nullopt;

        // Leave through the boundary the segment meets first: a row boundary
        // only when it is met strictly before the column boundary.
        bool rowFirst;
        if (s.dv == 0) {
            rowFirst = false;
        } else if (s.du == 0) {
            rowFirst = true;
        } else {
            const int64_t au = s.su - cu;
            const int64_t av = s.sv - cv;
            const int64_t toRow = s.dv > 0 ? kStep - av : av;
            const int64_t toColumn = s.du > 0 ? kStep - au : au;
            rowFirst = i128{toRow} * (s.du < 0 ? -s.du : s.du) < i128{toColumn} * (s.dv < 0 ? -s.dv : s.dv);
        }
        if (rowFirst) {
            cv += s.dv > 0 ? kStep : -kStep;
        } else {
            cu += s.du > 0 ? kStep : -kStep;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RayHit> mapTraceRayGround(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                        Angle16 heading, Angle16 elevation) {
    return trace(map, x, y, z, length, heading, elevation, Cast::ground);
}

std::optional<RayHit> mapTraceRaySurface(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                         Angle16 heading, Angle16 elevation) {
    return trace(map, x, y, z, length, heading, elevation, Cast::surface);
}

std::optional<RayHit> mapTraceRayShadow(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length,
                                        Angle16 heading, Angle16 elevation) {
    return trace(map, x, y, z, length, heading, elevation, Cast::shadow);
}

std::optional<int32_t> mapTraceRayGroundDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                 int32_t length, Angle16 heading, Angle16 elevation) {
    return distanceOf(trace(map, x, y, z, length, heading, elevation, Cast::ground));
}

std::optional<int32_t> mapTraceRaySurfaceDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                  int32_t length, Angle16 heading, Angle16 elevation) {
    return distanceOf(trace(map, x, y, z, length, heading, elevation, Cast::surface));
}

std::optional<int32_t> mapTraceRayShadowDistance(const MapRecord* map, int32_t x, int32_t y, int32_t z,
                                                 int32_t length, Angle16 heading, Angle16 elevation) {
    return distanceOf(trace(map, x, y, z, length, heading, elevation, Cast::shadow));
}
