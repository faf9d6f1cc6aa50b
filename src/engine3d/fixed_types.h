// The number formats, vectors and matrices of all geometry of the game.
//
// Everything is integer arithmetic: angles in 65536 units per turn, unit
// vectors and rotations in 4.28 fixed point, world positions in plain
// integers. No floating point is used, so every machine of a network game
// computes the same results.
#pragma once

#include <cstdint>

// Signed 4.28 fixed point (1.0 = 0x10000000): unit vectors, rotation entries,
// sine values.
using Fix28 = int32_t;
// Signed 20.12 fixed point (1.0 = 0x1000): screen and lattice coordinates.
using Fix12 = int32_t;
// An angle in 1/65536 turns (0x4000 = a quarter turn) from +x towards +y.
// Lookups use the low 16 bits; atan2 results lie in -0x8000..0x8000.
using Angle16 = int32_t;

inline constexpr Fix28 kFix28One = 0x10000000;
inline constexpr Fix12 kFix12One = 0x1000;

// World or view coordinates, or a Fix28 unit vector.
struct Vec3 {
    int32_t x;
    int32_t y;
    int32_t z;
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};
static_assert(sizeof(Vec3) == 12);

// A rotation r (row after row, Fix28) followed by a translation t (integers).
// It maps a point p to r * p >> 28 + t.
struct Mat3x4 {
    Fix28 r[3][3];
    int32_t t[3];
    friend constexpr bool operator==(const Mat3x4&, const Mat3x4&) = default;
};
static_assert(sizeof(Mat3x4) == 48);
