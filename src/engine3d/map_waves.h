// The water waves: 256 shared oscillators that move the water surface. Every
// cell is linked to one of them by the low four bits of its world x and y
// (mapWaveIndex), so neighbouring water vertices ripple apart while the work
// stays 256 oscillators however large the map.
//
// The random draws come from the main generator, never the shared one: the
// waves are display state and must not move a network game's sequence.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"

struct WaveEntry {
    // Added to the surface vertex of every cell linked to the entry.
    int32_t dx;
    int32_t dy;
    int32_t dz;
    uint32_t phase;  // Angle16 each: horizontal in the low half, vertical in the high half
    int32_t horizontalAmplitude;  // 0x80..0x9f
    int32_t verticalAmplitude;    // 0x80..0x9f
    uint32_t speed;  // int16 phase steps, horizontal low, vertical high; 0x200..0x27f either sign
    uint32_t unused;
};
static_assert(sizeof(WaveEntry) == 32);

inline constexpr uint32_t kWaveCount = 256;
extern std::array<WaveEntry, kWaveCount> WaveTable;

// The entry of a cell at world x, y.
constexpr uint32_t mapWaveIndex(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) & 15u) * 16u + (static_cast<uint32_t>(y) & 15u);
}

// Every entry afresh from four main random numbers, in entry order; the
// offsets are 0 until the first step.
void mapInitWaves();
// One step of every entry: the phases advance by the speeds (one 32-bit sum,
// so a carry out of the horizontal phase passes into the vertical one), and
// the offsets become those of the phases before the step.
void mapAnimateWaves();
