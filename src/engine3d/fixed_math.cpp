#include "engine3d/fixed_math.h"

#include <bit>

namespace {

// The exact 64-bit product of two 32-bit values.
constexpr int64_t mul(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// 64-bit sums and differences wrap as the hardware's do. They cannot wrap for
// rotation entries and world coordinates; for garbage input they give garbage,
// never undefined behaviour.
constexpr int64_t add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t neg64(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }
constexpr int64_t sum3(int64_t a, int64_t b, int64_t c) { return add64(add64(a, b), c); }

// Floor of v / 2^n, taken as a 32-bit value.
constexpr int32_t shr(int64_t v, int n) { return static_cast<int32_t>(v >> n); }

constexpr int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Angle sums wrap; the lookups take the low 16 bits.
constexpr Angle16 angAdd(Angle16 a, Angle16 b) { return add32(a, b); }
constexpr Angle16 angSub(Angle16 a, Angle16 b) { return sub32(a, b); }
constexpr Angle16 angMask(int32_t a) { return static_cast<Angle16>(static_cast<uint32_t>(a) & 0xFFFFu); }

// The upper 32 bits of a signed 64-bit product.
constexpr int32_t hi(int32_t a, int32_t b) { return shr(mul(a, b), 32); }

constexpr uint64_t square(int32_t v) { return static_cast<uint64_t>(mul(v, v)); }

int64_t rowTimes(const Mat3x4& m, int i, const Vec3& v) {
    return sum3(mul(m.r[i][0], v.x), mul(m.r[i][1], v.y), mul(m.r[i][2], v.z));
}
int64_t columnTimes(const Mat3x4& m, int i, const Vec3& v) {
    return sum3(mul(m.r[0][i], v.x), mul(m.r[1][i], v.y), mul(m.r[2][i], v.z));
}

// atan2 on 64-bit inputs. Within 2^29 in magnitude this is the 32-bit
// computation exactly. Larger inputs (the horizontal length of a long vector,
// sums of two rotation entries) would overflow the doubled and rotated 32-bit
// values, so both are first halved until they fit; the angle barely moves.
Angle16 atan2Wide(int64_t y, int64_t x) {
    constexpr int64_t kLimit = int64_t{1} << 29;
    while (y >= kLimit || y <= -kLimit || x >= kLimit || x <= -kLimit) {
        y >>= 1;
        x >>= 1;
    }

    // Rotate the point into the sector around the nearest multiple of 45
    // degrees, so that |y'/x'| <= 1/2 and the short series converges.
    int64_t xr;
    int64_t yr;
    int32_t base;
    if (2 * y > x) {
        if (-y > 2 * x) {
            if (2 * y < -x) {
                xr = -x;
                yr = -y;
                base = y < 0 ? -0x8000 : 0x8000;
            } else {
                xr = y - x;
                yr = -(x + y);
                base = 0x6000;
            }
        } else if (y >= 2 * x) {
            xr = y;
            yr = -x;
            base = 0x4000;
        } else {
            xr = x + y;
            yr = y - x;
            base = 0x2000;
        }
    } else {
        if (-y > 2 * x) {
            if (y >= 2 * x) {
                xr = -(x + y);
                yr = x - y;
                base = -0x6000;
            } else {
                xr = -y;
                yr = x;
                base = -0x4000;
            }
        } else if (2 * y >= -x) {
            xr = x;
            yr = y;
            base = 0;
        } else {
            xr = x - y;
            yr = x + y;
            base = -0x2000;
        }
    }
    if (xr == 0) return 0;  // only the origin

    // u - u^3/3 + u^5/5 with u = y'/x' in 1.31, scaled to 32768/pi per radian.
    const auto t = static_cast<int32_t>((yr * (int64_t{1} << 32)) / (2 * xr));
    const int32_t s = hi(t, t);
    const int32_t p = hi(0x104c2, s) - 0x6ca6;
    const int32_t q = hi(s, p) + 0x517d;
    return base + hi(t, q);
}

}  // namespace

// ---- Square roots and lengths ----------------------------------------------

uint32_t fixSqrt64(uint64_t x) noexcept {
    if (x == 0) return 0;
    // Below 2^62 every sum and quotient of these steps fits 32 bits, so the
    // 64-bit arithmetic gives the 32-bit results exactly; above, where the
    // 32-bit form overflows (and at 2^63 would start from zero), it goes on
    // with the same steps. The root of a value near 2^64 can land one step
    // above 2^32 - 1, which is kept at the largest 32-bit value.
    const int m = 63 - std::countl_zero(x);
    uint64_t s = uint64_t{1} << ((m + 1) / 2);
    for (int step = 0; step < 3; ++step) s = (s + x / s) >> 1;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}

uint32_t vec2Length(int32_t a, int32_t b) noexcept { return fixSqrt64(square(a) + square(b)); }

uint32_t vecLength3(int32_t x, int32_t y, int32_t z) noexcept {
    return fixSqrt64(square(x) + square(y) + square(z));  // at most 3 * 2^62
}

uint32_t vecLengthOf(const Vec3& v) noexcept { return vecLength3(v.x, v.y, v.z); }

// ---- Angles to vectors -----------------------------------------------------

CosSin angCosSin(Angle16 a) noexcept { return {angCos(a), angSin(a)}; }

Vec2 angToVec2(Angle16 a, int32_t length) noexcept {
    return {shr(mul(angCos(a), length), 28), shr(mul(angSin(a), length), 28)};
}

Vec3 vecUnitFromAngles(Angle16 elevation, Angle16 heading) noexcept {
    const Angle16 sum = angAdd(elevation, heading);
    const Angle16 diff = angSub(heading, elevation);
    return {(angCos(sum) + angCos(diff)) >> 1, (angSin(sum) + angSin(diff)) >> 1, angSin(elevation)};
}

Vec3 vecFromAngles(Angle16 elevation, Angle16 heading, int32_t length) noexcept {
    const Angle16 sum = angAdd(elevation, heading);
    const Angle16 diff = angSub(heading, elevation);
    return {shr(mul(angCos(sum) + angCos(diff), length), 29), shr(mul(angSin(sum) + angSin(diff), length), 29),
            shr(mul(angSin(elevation), length), 28)};
}

void vecUnitFromAnglesTo(Angle16 elevation, Angle16 heading, Vec3& out) noexcept {
    out = vecUnitFromAngles(elevation, heading);
}

void vecFromAnglesTo(Angle16 elevation, Angle16 heading, int32_t length, Vec3& out) noexcept {
    out = vecFromAngles(elevation, heading, length);
}

// ---- Vectors to angles -----------------------------------------------------

Angle16 angAtan2(int32_t y, int32_t x) noexcept { return atan2Wide(y, x); }

Polar2 vec2Polar(int32_t x, int32_t y) noexcept { return {vec2Length(y, x), angMask(angAtan2(y, x))}; }

HeadingElevation vecAngles(int32_t x, int32_t y, int32_t z) noexcept {
    // The horizontal length can pass 2^31; it enters atan2 unsigned.
    const uint32_t h = fixSqrt64(square(x) + square(y));
    return {angMask(angAtan2(y, x)), atan2Wide(z, h)};
}

HeadingElevation vecAnglesOf(const Vec3& v) noexcept { return vecAngles(v.x, v.y, v.z); }

Polar3 vecPolar(int32_t x, int32_t y, int32_t z) noexcept {
    const HeadingElevation angles = vecAngles(x, y, z);
    return {vecLength3(x, y, z), angles.heading, angles.elevation};
}

Polar3 vecPolarOf(const Vec3& v) noexcept { return vecPolar(v.x, v.y, v.z); }

// ---- Matrices --------------------------------------------------------------

void matFromAngles(Angle16 a, Angle16 b, Angle16 c, Mat3x4& out) noexcept {
    const Angle16 a2c = angSub(a, angAdd(c, c));
    const Fix28 p = (angCos(a) + angCos(a2c)) >> 1;
    const Fix28 m = (angCos(a) - angCos(a2c)) >> 1;
    const Fix28 q = (angSin(a) + angSin(a2c)) >> 1;
    const Fix28 d = (angSin(a2c) - angSin(a)) >> 1;
    const Fix28 s = angSin(b);
    const auto f = [s](Fix28 v) { return shr(mul(v, s), 28); };

    const Vec3 axis = vecUnitFromAngles(b, c);
    const Vec3 turned = vecUnitFromAngles(b, angSub(a, c));

    out.r[0][0] = m + f(p);
    out.r[0][1] = d - f(q);
    out.r[0][2] = axis.x;
    out.r[1][0] = q - f(d);
    out.r[1][1] = p + f(m);
    out.r[1][2] = axis.y;
    out.r[2][0] = -turned.x;
    out.r[2][1] = turned.y;
    out.r[2][2] = axis.z;
}

Angles3 matToAngles(const Mat3x4& m) noexcept {
    const HeadingElevation axis = vecAngles(m.r[0][2], m.r[1][2], m.r[2][2]);
    const Angle16 c = axis.heading;
    const Angle16 b = axis.elevation;
    const int64_t r00 = m.r[0][0];
    const int64_t r01 = m.r[0][1];
    const int64_t r10 = m.r[1][0];
    const int64_t r11 = m.r[1][1];
    // Near the lower pole the sum and difference that give a fade away; the
    // other pair, which gives a - 2c, stays large there.
    Angle16 a;
    if (b >= 0) {
        a = atan2Wide(r10 - r01, r00 + r11);
    } else {
        a = angMask(add32(atan2Wide(r10 + r01, r11 - r00), add32(c, c)));
    }
    return {a, b, c};
}

void matTransformPoint(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept {
    const int32_t x = add32(shr(rowTimes(m, 0, v), 28), m.t[0]);
    const int32_t y = add32(shr(rowTimes(m, 1, v), 28), m.t[1]);
    const int32_t z = add32(shr(rowTimes(m, 2, v), 28), m.t[2]);
    out = {x, y, z};
}

void matRotateVector(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept {
    out = {shr(rowTimes(m, 0, v), 28), shr(rowTimes(m, 1, v), 28), shr(rowTimes(m, 2, v), 28)};
}

void matTransformPointXY(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept {
    const int32_t x = add32(shr(rowTimes(m, 0, v), 28), m.t[0]);
    const int32_t y = add32(shr(rowTimes(m, 1, v), 28), m.t[1]);
    out.x = x;
    out.y = y;
}

void matTransformXYWhole(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept {
    constexpr int32_t kWhole = ~0xFFF;
    const int32_t x = add32(shr(rowTimes(m, 0, v), 12), m.t[0]) & kWhole;
    const int32_t y = add32(shr(rowTimes(m, 1, v), 12), m.t[1]) & kWhole;
    out.x = x;
    out.y = y;
}

void matRotateVectorInverse(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept {
    out = {shr(columnTimes(m, 0, v), 28), shr(columnTimes(m, 1, v), 28), shr(columnTimes(m, 2, v), 28)};
}

namespace {

void multiply(const Mat3x4& a, const Mat3x4& b, int translationShift, Mat3x4& out) {
    Mat3x4 product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product.r[i][j] =
                shr(sum3(mul(a.r[i][0], b.r[0][j]), mul(a.r[i][1], b.r[1][j]), mul(a.r[i][2], b.r[2][j])), 28);
        }
        const int64_t moved = sum3(mul(a.r[i][0], b.t[0]), mul(a.r[i][1], b.t[1]), mul(a.r[i][2], b.t[2]));
        product.t[i] = add32(shr(moved, translationShift), a.t[i]);
    }
    out = product;
}

}  // namespace

void matMultiply(const Mat3x4& a, const Mat3x4& b, Mat3x4& out) noexcept { multiply(a, b, 28, out); }

void matMultiplyShift12(const Mat3x4& a, const Mat3x4& b, Mat3x4& out) noexcept { multiply(a, b, 12, out); }

void matInvert(const Mat3x4& m, Mat3x4& out) noexcept {
    Mat3x4 inverse;
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            inverse.r[i][j] = shr(sub64(mul(m.r[j1][i1], m.r[j2][i2]), mul(m.r[j1][i2], m.r[j2][i1])), 28);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int64_t moved =
            sum3(mul(inverse.r[i][0], m.t[0]), mul(inverse.r[i][1], m.t[1]), mul(inverse.r[i][2], m.t[2]));
        inverse.t[i] = shr(neg64(moved), 28);
    }
    out = inverse;
}

// ---- Products of vectors ---------------------------------------------------

int32_t vecDot12(const Vec3& a, const Vec3& b) noexcept {
    return shr(sum3(mul(a.x, b.x), mul(a.y, b.y), mul(a.z, b.z)), 12);
}

int32_t vecDot28(const Vec3& a, const Vec3& b) noexcept {
    return shr(sum3(mul(a.x, b.x), mul(a.y, b.y), mul(a.z, b.z)), 28);
}

void vecCross12(const Vec3& a, const Vec3& b, Vec3& out) noexcept {
    out = {shr(sub64(mul(a.y, b.z), mul(a.z, b.y)), 12), shr(sub64(mul(a.z, b.x), mul(a.x, b.z)), 12),
           shr(sub64(mul(a.x, b.y), mul(a.y, b.x)), 12)};
}

void vecNormalize(const Vec3& v, Vec3& out) noexcept {
    const uint32_t length = vecLengthOf(v);
    if (length <= 1) {
        out = {0, 0, 0};
        return;
    }
    // The length is never below the largest component, so each product stays
    // within 2^33 and each result within 2^29.
    const auto k = static_cast<int64_t>(static_cast<uint32_t>((uint64_t{1} << 32) / length));
    out = {shr(v.x * k, 4), shr(v.y * k, 4), shr(v.z * k, 4)};
}
