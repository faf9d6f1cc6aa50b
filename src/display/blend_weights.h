// The fixed-point weights of all software blending: the sprite blitters, the
// triangle fillers, the picture cross-fade and the minimap share them.
//
// Every entry is four 16-bit lanes (blue, green, red, fourth) in 2.14 fixed
// point, 0x4000 = 1.0, so that a lane product keeps its high 16 bits and a
// blend needs no division. The tables are built by the compiler.
#pragma once

#include <cstdint>

// A table of 256 weights and its complement, each entry one 8-byte vector,
// so a 64-bit load fetches an entry's four lanes.
struct WeightTables {
    alignas(16) uint16_t weight[256][4];
    alignas(16) uint16_t complement[256][4];
};
static_assert(sizeof(WeightTables) == 2 * 256 * 8);

namespace blend_weights_detail {

constexpr uint16_t quarter257(int32_t n) { return static_cast<uint16_t>((n * 257) / 4); }
constexpr uint16_t half257(int32_t n) { return static_cast<uint16_t>((n * 257) / 2); }

constexpr WeightTables makeAlphaWeights() {
    WeightTables t{};
    for (int32_t a = 0; a < 256; ++a) {
        for (int lane = 0; lane < 3; ++lane) {
            t.weight[a][lane] = quarter257(a);
            t.complement[a][lane] = quarter257(256 - a);
        }
    }
    return t;
}

constexpr WeightTables makeLerpWeights() {
    WeightTables t{};
    for (int32_t f = 0; f < 256; ++f) {
        for (int lane = 0; lane < 4; ++lane) {
            t.weight[f][lane] = quarter257(f);
            t.complement[f][lane] = quarter257(256 - f);
        }
    }
    return t;
}

constexpr WeightTables makeSteepWeights() {
    WeightTables t{};
    for (int32_t i = 0; i < 256; ++i) {
        const uint16_t rise = i <= 64 ? 0 : i - 64 >= 128 ? 0x4000 : half257(i - 64);
        // From 64 on the fall is not clamped to 1.0: entry 64 is 128 × 257 / 2.
        const uint16_t fall = i < 64 ? 0x4000 : i >= 192 ? 0 : half257(192 - i);
        for (int lane = 0; lane < 4; ++lane) {
            t.weight[i][lane] = rise;
            t.complement[i][lane] = fall;
        }
    }
    return t;
}

}  // namespace blend_weights_detail

// By alpha a: weight a × 257 / 4 and complement (256 − a) × 257 / 4 in the
// blue, green and red lanes (rounded down), 0 in the fourth, so a blended
// pixel's fourth lane comes out 0.
inline constexpr WeightTables AlphaWeights = blend_weights_detail::makeAlphaWeights();

// By fraction f (1/256): f × 257 / 4 and (256 − f) × 257 / 4 in all four
// lanes; the bilinear weights of the stretched blits and of the fades.
inline constexpr WeightTables LerpWeights = blend_weights_detail::makeLerpWeights();

// Twice as steep as LerpWeights: the weight rises from 0 at 64 to 1.0 at 192,
// the complement falls from 64 to 0 at 192 and is 1.0 below 64.
inline constexpr WeightTables SteepWeights = blend_weights_detail::makeSteepWeights();
