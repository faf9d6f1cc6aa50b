// Levels to volume and pan.
#include "media/sound_levels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SoundLevelTable, IsThreeDecibelsPerHalvingWithItsThreeListedEntries) {
    EXPECT_EQ(SoundLevelTable[0], -10000);
    for (uint32_t i = 1; i <= 128; ++i) {
        const int32_t formula = static_cast<int32_t>(std::lround(1000 * std::log2(i / 128.0)));
        // These three entries lie one unit away from the rounded formula, so they are checked by
        // value below. At 11 the formula gives about -3540.57, which rounds to -3541, while the
        // table holds -3540.
        const bool listed = i == 11 || i == 103 || i == 115;
        if (!listed) {
            EXPECT_EQ(SoundLevelTable[i], formula) << i;
        }
    }
    EXPECT_EQ(SoundLevelTable[11], -3540);
    EXPECT_EQ(SoundLevelTable[103], -314);
    EXPECT_EQ(SoundLevelTable[115], -154);
    EXPECT_EQ(SoundLevelTable[128], 0);
    EXPECT_EQ(SoundLevelTable[64], -1000);
    EXPECT_EQ(SoundLevelTable[1], -7000);
}

TEST(SoundLevels, VolumeFromTheLouderSidePanFromTheDifference) {
    struct Case {
        uint32_t left, right;
        int32_t volume, pan;
    };
    // The rows fit a level counted in steps of 0x100: 0x0B00 and 0x0BFF both fall on table entry
    // 11. For 0x100 and 0x8000 the entries are -7000 and 0, so the volume is the larger, 0, and
    // the pan is right minus left, 7000.
    const Case cases[] = {
        {0x8000, 0x4000, 0, -1000},  // towards the left by 10 dB
        {0, 0, -10000, 0},           // silent
        {0x8000, 0x8000, 0, 0},
        {0x8000, 0, 0, -10000},
        {0, 0x8000, 0, 10000},
        {0x4000, 0x4000, -1000, 0},
        {0x100, 0x8000, 0, 7000},
        {0x00FF, 0x00FF, -10000, 0},  // below one step is silence
        {0x0B00, 0x0BFF, -3540, 0},
        {0x80FF, 0x8000, 0, 0},
        {0x9000, 0x10000, 0, 0},  // above full counts as full
        {0xFFFFFFFF, 0, 0, -10000},
    };
    for (const Case& c : cases) {
        const SoundVolumePan v = soundVolumePan(c.left, c.right);
        EXPECT_EQ(v.volume, c.volume) << std::hex << c.left << " " << c.right;
        EXPECT_EQ(v.pan, c.pan) << std::hex << c.left << " " << c.right;
    }
}

}  // namespace
