// Sound levels (0 silent to 0x8000 full) turned into the device's volume and
// pan in hundredths of a decibel.
#pragma once

#include <array>
#include <cstdint>

// Indexed by a level shifted right by 8. Entry 0 is silence; entry i is
// 1000 * log2(i / 128) rounded, about 3 dB per halving of the level.
inline constexpr std::array<int32_t, 129> SoundLevelTable{
    -10000, -7000, -6000, -5415, -5000, -4678, -4415, -4193,
    -4000,  -3830, -3678, -3540, -3415, -3300, -3193, -3093,
    -3000,  -2913, -2830, -2752, -2678, -2608, -2541, -2476,
    -2415,  -2356, -2300, -2245, -2193, -2142, -2093, -2046,
    -2000,  -1956, -1913, -1871, -1830, -1791, -1752, -1715,
    -1678,  -1642, -1608, -1574, -1541, -1508, -1476, -1445,
    -1415,  -1385, -1356, -1328, -1300, -1272, -1245, -1219,
    -1193,  -1167, -1142, -1117, -1093, -1069, -1046, -1023,
    -1000,  -978,  -956,  -934,  -913,  -891,  -871,  -850,
    -830,   -810,  -791,  -771,  -752,  -733,  -715,  -696,
    -678,   -660,  -642,  -625,  -608,  -591,  -574,  -557,
    -541,   -524,  -508,  -492,  -476,  -461,  -445,  -430,
    -415,   -400,  -385,  -371,  -356,  -342,  -328,  -314,
    -300,   -286,  -272,  -259,  -245,  -232,  -219,  -206,
    -193,   -180,  -167,  -154,  -142,  -130,  -117,  -105,
    -93,    -81,   -69,   -57,   -46,   -34,   -23,   -11,
    0,
};

inline constexpr uint32_t kSoundLevelFull = 0x8000;

struct SoundVolumePan {
    int32_t volume;  // -10000 silent .. 0 full
    int32_t pan;     // negative: towards the left
};

// Volume from the louder side, pan from the difference of the two sides.
// Levels above full are taken as full, so the table is never left.
constexpr int32_t soundLevelEntry(uint32_t level) {
    return SoundLevelTable[(level > kSoundLevelFull ? kSoundLevelFull : level) >> 8];
}

constexpr SoundVolumePan soundVolumePan(uint32_t left, uint32_t right) {
    const uint32_t louder = left > right ? left : right;
    return {soundLevelEntry(louder), soundLevelEntry(right) - soundLevelEntry(left)};
}
