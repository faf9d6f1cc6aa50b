/*
 * Computes the table from std::sin on the first call and returns a view of that static array,
 * whose entry 0, a quarter turn back, is -268435456.
 */
#include "sine_reference.h"

#include <array>
#include <cmath>
#include <numbers>

std::span<const int32_t, kCodecSineEntries> referenceSineTable() {
    static const std::array<int32_t, kCodecSineEntries> table = [] {
        std::array<int32_t, kCodecSineEntries> t{};
        for (uint32_t j = 0; j < kCodecSineEntries; ++j) {
            const double angle = 2 * std::numbers::pi * (static_cast<double>(j) - 16384) / 65536;
            t[j] = static_cast<int32_t>(std::lround(268435456.0 * std::sin(angle)));
        }
        return t;
    }();
    return table;
}
