// Integer vector and matrix maths on the fixed-point formats of fixed_types.h.
//
// Every routine is exact integer arithmetic: products of two 32-bit values are
// exact 64-bit products, sums of up to three of them 64-bit sums, and a right
// shift by n is the floor of the value / 2^n taken as a 32-bit value. The
// results are therefore the same on every machine, which the lockstep
// simulations of a network game depend on.
//
// Out-of-range inputs never cause undefined behaviour: 32-bit sums wrap,
// 64-bit sums wrap, and the routines whose 32-bit forms would overflow or
// divide badly (square roots from 2^62 - 1 on, atan2 of values of 2^29 and
// more) work in 64 bits instead. A routine that writes through a reference
// reads all its inputs first, so the output may be one of its inputs.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"
#include "engine3d/sine_table.h"

struct CosSin {
    Fix28 cos;
    Fix28 sin;
};

struct Vec2 {
    int32_t x;
    int32_t y;
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Polar2 {
    uint32_t length;
    Angle16 angle;  // 0..0xffff
};

struct HeadingElevation {
    Angle16 heading;    // 0..0xffff
    Angle16 elevation;  // -0x4000..0x4000, not masked
};

struct Polar3 {
    uint32_t length;
    Angle16 heading;    // 0..0xffff
    Angle16 elevation;  // not masked
};

struct Angles3 {
    Angle16 a;
    Angle16 b;
    Angle16 c;
};

// ---- Square roots and lengths ----------------------------------------------

// Three Newton steps from the power of two nearest the root. Not always the
// exact integer root (2^41 gives two more), but the same everywhere.
uint32_t fixSqrt64(uint64_t x) noexcept;
uint32_t vec2Length(int32_t a, int32_t b) noexcept;
uint32_t vecLength3(int32_t x, int32_t y, int32_t z) noexcept;
uint32_t vecLengthOf(const Vec3& v) noexcept;

// ---- Angles to vectors -----------------------------------------------------

CosSin angCosSin(Angle16 a) noexcept;
Vec2 angToVec2(Angle16 a, int32_t length) noexcept;
// Heading and elevation vectors use the product-to-sum form, so one pair of
// lookups serves both horizontal components.
Vec3 vecUnitFromAngles(Angle16 elevation, Angle16 heading) noexcept;
Vec3 vecFromAngles(Angle16 elevation, Angle16 heading, int32_t length) noexcept;
void vecUnitFromAnglesTo(Angle16 elevation, Angle16 heading, Vec3& out) noexcept;
void vecFromAnglesTo(Angle16 elevation, Angle16 heading, int32_t length, Vec3& out) noexcept;

// ---- Vectors to angles -----------------------------------------------------

// The angle of the point (x, y) in -0x8000..0x8000, within a few units.
Angle16 angAtan2(int32_t y, int32_t x) noexcept;
Polar2 vec2Polar(int32_t x, int32_t y) noexcept;
HeadingElevation vecAngles(int32_t x, int32_t y, int32_t z) noexcept;
HeadingElevation vecAnglesOf(const Vec3& v) noexcept;
Polar3 vecPolar(int32_t x, int32_t y, int32_t z) noexcept;
Polar3 vecPolarOf(const Vec3& v) noexcept;

// ---- Matrices --------------------------------------------------------------

// The rotation whose third column is the unit vector of elevation b and
// heading c, the first two columns turned about it by a - c. The translation
// of out is left as it is.
void matFromAngles(Angle16 a, Angle16 b, Angle16 c, Mat3x4& out) noexcept;
// The angles that matFromAngles turns into m's rotation.
Angles3 matToAngles(const Mat3x4& m) noexcept;
void matTransformPoint(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept;
void matRotateVector(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept;
// x and y of matTransformPoint; out.z is left as it is.
void matTransformPointXY(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept;
// x and y at 12-bit scale, rounded down to whole multiples of 0x1000.
void matTransformXYWhole(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept;
void matRotateVectorInverse(const Mat3x4& m, const Vec3& v, Vec3& out) noexcept;
// out = a after b (b applied first).
void matMultiply(const Mat3x4& a, const Mat3x4& b, Mat3x4& out) noexcept;
// As matMultiply for a b whose translation is 2^16 times finer than a's.
void matMultiplyShift12(const Mat3x4& a, const Mat3x4& b, Mat3x4& out) noexcept;
// The adjugate rotation (the transpose for a rotation) and the translation
// that undoes m's.
void matInvert(const Mat3x4& m, Mat3x4& out) noexcept;

// ---- Products of vectors ---------------------------------------------------

int32_t vecDot12(const Vec3& a, const Vec3& b) noexcept;
// For example the signed distance of a point from a plane with a Fix28 unit
// normal.
int32_t vecDot28(const Vec3& a, const Vec3& b) noexcept;
void vecCross12(const Vec3& a, const Vec3& b, Vec3& out) noexcept;
// The Fix28 unit vector of v; (0, 0, 0) for a length of 0 or 1.
void vecNormalize(const Vec3& v, Vec3& out) noexcept;
