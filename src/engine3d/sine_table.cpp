// The sine table, computed by the compiler from a Taylor series in 4.60 fixed
// point with 128-bit integers. No floating point and no C library takes part,
// so no compiler, processor or rounding mode can change an entry.
#include "engine3d/sine_table.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// pi * 2^60, rounded down (pi = 3.243F6A8885A308D3... in hexadecimal).
constexpr u128 kPiQ60 = 0x3243F6A8885A308DULL;
constexpr int kQuarter = 0x4000;

// 2^28 * sin(pi/2 * j / 16384) for j in 0..16384, rounded to the nearest.
// The angle is below 2^61 in 4.60, its square below 2^122, so every product
// fits 128 bits; the terms fall below one unit after about fourteen steps, and
// the truncations of the whole series stay far below the final rounding unit
// of 2^-28.
constexpr Fix28 quarterSine(int j) {
    const u128 x = (static_cast<u128>(j) * kPiQ60) >> 15;  // pi * j / 32768
    const u128 x2 = (x * x) >> 60;
    i128 sum = static_cast<i128>(x);
    u128 term = x;
    for (unsigned n = 1; term != 0; ++n) {
        term = ((term * x2) >> 60) / ((2 * n) * (2 * n + 1));
        sum += (n % 2 == 1) ? -static_cast<i128>(term) : static_cast<i128>(term);
    }
    return static_cast<Fix28>((sum + (static_cast<i128>(1) << 31)) >> 32);
}

constexpr std::array<Fix28, kSineTableSize> buildSineTable() {
    std::array<Fix28, kQuarter + 1> quarter{};
    for (int j = 0; j <= kQuarter; ++j) quarter[j] = quarterSine(j);

    // The other quadrants are mirror images of the first; rounding to the
    // nearest is symmetric, so mirroring keeps every entry exactly rounded.
    std::array<Fix28, kSineTableSize> table{};
    for (int j = 0; j < static_cast<int>(kSineTableSize); ++j) {
        const int a = (j - kSineTableOffset) & 0xFFFF;
        const int r = a & (kQuarter - 1);
        switch (a >> 14) {
            case 0: table[j] = quarter[r]; break;
            case 1: table[j] = quarter[kQuarter - r]; break;
            case 2: table[j] = -quarter[r]; break;
            default: table[j] = -quarter[kQuarter - r]; break;
        }
    }
    return table;
}

}  // namespace

constinit const std::array<Fix28, kSineTableSize> SineTable = buildSineTable();
