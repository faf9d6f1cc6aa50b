// The sine table through which every sine and cosine of the game is looked up.
//
// Entry j holds 2^28 * sin(2*pi * (j - 16384) / 65536), rounded to the nearest
// integer. The sine of an angle a in 0..0xffff is entry a + 16384 and its
// cosine entry a + 32768, so code that indexes the table directly may take the
// sine of a in -16384..81919 and the cosine of a in -32768..65535 unmasked.
//
// The table is built at compile time by integer arithmetic only, so it is the
// same bit for bit on every machine and with every compiler: the simulations
// of a network game run in lockstep on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine3d/fixed_types.h"

inline constexpr std::size_t kSineTableSize = 98304;
inline constexpr int32_t kSineTableOffset = 16384;  // entry of the sine of angle 0

extern const std::array<Fix28, kSineTableSize> SineTable;

// S(a) and C(a): the sine and cosine of the angle a taken to its low 16 bits.
inline Fix28 angSin(Angle16 a) noexcept {
    return SineTable[(static_cast<uint32_t>(a) & 0xFFFFu) + kSineTableOffset];
}
inline Fix28 angCos(Angle16 a) noexcept {
    return SineTable[(static_cast<uint32_t>(a) & 0xFFFFu) + kSineTableOffset + 0x4000];
}
