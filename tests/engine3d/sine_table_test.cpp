#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine3d/sine_table.h"

namespace {

TEST(SineTable, KeyEntries) {
    EXPECT_EQ(angSin(0), 0);
    EXPECT_EQ(angSin(0x4000), 0x10000000);
    EXPECT_EQ(angCos(0), 0x10000000);
    EXPECT_EQ(angCos(0x8000), -0x10000000);
    EXPECT_EQ(SineTable[0], -0x10000000);  // the sine of -0x4000
    // Lookups take the low 16 bits of the angle.
    EXPECT_EQ(angSin(0x14000), 0x10000000);
    EXPECT_EQ(angSin(-0x4000), -0x10000000);
    EXPECT_EQ(angCos(-0x8000), -0x10000000);
}

TEST(SineTable, EveryEntryIsTheRoundedSine) {
    // An entry may lie one unit off the exactly rounded value.
    for (std::size_t j = 0; j < kSineTableSize; ++j) {
        const double angle = 2.0 * std::numbers::pi * (static_cast<double>(j) - 16384.0) / 65536.0;
        const double exact = std::ldexp(std::sin(angle), 28);
        ASSERT_LE(std::fabs(SineTable[j] - exact), 1.0) << "entry " << j;
    }
}

TEST(SineTable, OverlappingRangesAgree) {
    // Direct indexers read the sine of a - 65536 and of a at different
    // entries; both must be the same value, and the cosine is the sine a
    // quarter turn on.
    for (std::size_t j = 0; j + 65536 < kSineTableSize; ++j) ASSERT_EQ(SineTable[j], SineTable[j + 65536]) << j;
    for (int32_t a = 0; a < 0x10000; ++a) {
        ASSERT_EQ(angCos(a), angSin(a + 0x4000)) << a;
        ASSERT_EQ(angSin(a), -angSin(-a)) << a;
    }
}

TEST(SineTable, ContentIsPinned) {
    // Every machine of a network game must hold this very table: a change to
    // any entry would split the simulations of two builds. The digest is that
    // of the exactly rounded sines (FNV-1a over the little-endian entries).
    uint64_t hash = 0xcbf29ce484222325u;
    for (const Fix28 entry : SineTable) {
        auto bits = static_cast<uint32_t>(entry);
        for (int byte = 0; byte < 4; ++byte) {
            hash = (hash ^ (bits & 0xFFu)) * 0x100000001b3u;
            bits >>= 8;
        }
    }
    EXPECT_EQ(hash, 5695302472716068868u);
}

}  // namespace
