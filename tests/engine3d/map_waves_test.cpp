// The water waves: their start from the main generator and their steps.
#include "engine3d/map_waves.h"

#include <gtest/gtest.h>

#include "engine3d/fixed_math.h"
#include "platform/random.h"

namespace {

// Checks the wave table by seeding the main generator, filling the table, then replaying the same
// draws to rebuild each entry, and by stepping one hand-set entry. Both tests write the global
// WaveTable, so each sets up the state it reads.
TEST(MapWaves, EveryEntryStartsFromFourMainDraws) {
    randSeed(0x1234);
    mapInitWaves();
    randSeed(0x1234);
    for (uint32_t i = 0; i < kWaveCount; ++i) {
        SCOPED_TRACE(i);
        // Braced initialisers run left to right, so r[0] to r[3] keep the draw order.
        const uint32_t r[4] = {randNextMain(), randNextMain(), randNextMain(), randNextMain()};
        const WaveEntry& w = WaveTable[i];
        EXPECT_EQ(w.horizontalAmplitude, int32_t(0x80 + (r[0] & 0x1f)));
        EXPECT_EQ(w.verticalAmplitude, int32_t(0x80 + (r[2] & 0x1f)));
        const auto speed = [](uint32_t first, uint32_t second) {
            const uint32_t s = 0x200 + ((first >> 16) & 0x7f);
            // The second draw's top bit picks the sign, kept as 16-bit two's complement: 0x200
            // becomes 0xfe00.
            return (int32_t(second) < 0 ? 0x10000 - s : s) & 0xffff;
        };
        EXPECT_EQ(w.speed, speed(r[2], r[3]) << 16 | speed(r[0], r[1]));
        EXPECT_EQ(w.phase, (r[3] & 0xffff) << 16 | (r[1] & 0xffff));
        EXPECT_EQ(w.dx | w.dy | w.dz, 0);
    }
    // The shared sequence is not touched.
    EXPECT_EQ(randSharedState(), 0x1234u);
}

TEST(MapWaves, AStepShowsThePhaseBeforeItAndCarriesIntoTheVerticalPhase) {
    WaveTable[7] = {.dx = 0,
                    .dy = 0,
                    .dz = 0,
                    .phase = 0x4000ff00u,
                    .horizontalAmplitude = 0x90,
                    .verticalAmplitude = 0x9f,
                    .speed = 0xfe00027fu,  // horizontal +0x27f, vertical -0x200
                    .unused = 0};
    mapAnimateWaves();
    const WaveEntry& w = WaveTable[7];
    // One 32-bit add moves both halves and wraps: 0x3e01017f.
    EXPECT_EQ(w.phase, 0x4000ff00u + 0xfe00027fu);
    EXPECT_EQ(w.phase & 0xffff, 0x017fu);
    EXPECT_EQ(w.phase >> 16, 0x4000u - 0x200 + 1) << "the carry out of the low half";
    // The angle is the low half before the step, 0xff00, not the new 0x017f.
    const Vec2 h = angToVec2(0xff00, 0x90);
    EXPECT_EQ(w.dx, h.x);
    EXPECT_EQ(w.dy, h.y);
    EXPECT_EQ(w.dz, angToVec2(0x4000, 0x9f).x);
    EXPECT_EQ(w.dx, 0x8f) << "cos of a little less than a full turn";
    EXPECT_LT(w.dy, 0);
}

}  // namespace
