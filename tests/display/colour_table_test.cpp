// The colour tables of the screen's pixel format under brightness and
// contrast, and the blend constants each mode set derives.
#include "display/colour_table.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "display_fixture.h"

namespace {

using ColourTables = DisplayTest;

// Contrast is 16.16 fixed point, so 0x10000 leaves values unscaled. Brightness is a signed number
// on the same scale, added in units of entries: -0x400000 lowers a value by 64.
struct LevelCase {
    const PixelFormat* format;
    uint32_t contrast;
    int32_t brightness;
    int index;
    // Expected entries are already shifted to their channel's place in the pixel. In 565, value 8
    // keeps five bits for blue and red (1 and 1 << 11) and six for green (2 << 5 = 0x0040).
    uint32_t blue, green, red;
};

// The rows fit (index - 64) * contrast + 64 + brightness, clamped to 0..255 and then cut to the
// channel's width. With doubled contrast, entry 96 gives 32 * 2 + 64 = 128 and entry 32 gives -64
// + 64 = 0.
TEST_F(ColourTables, EntriesFollowFormatAndLevels) {
    const LevelCase cases[] = {
        // Neutral levels keep each value's top bits in place.
        {&kFormat565, 0x10000, 0, 255, 0x001F, 0x07E0, 0xF800},
        {&kFormat565, 0x10000, 0, 7, 0, 0x0020, 0},
        {&kFormat565, 0x10000, 0, 8, 0x0001, 0x0040, 0x0800},
        {&kFormat555, 0x10000, 0, 255, 0x001F, 0x03E0, 0x7C00},
        {&kFormat555, 0x10000, 0, 8, 0x0001, 0x0020, 0x0400},
        {&kFormat888, 0x10000, 0, 0x9A, 0x9A, 0x9A00, 0x9A0000},
        // Brightness shifts the value and saturates at both ends.
        {&kFormat888, 0x10000, -0x400000, 64, 0, 0, 0},
        {&kFormat888, 0x10000, -0x400000, 65, 1, 0x100, 0x10000},
        {&kFormat888, 0x10000, 0x800000, 126, 0xFE, 0xFE00, 0xFE0000},
        {&kFormat888, 0x10000, 0x800000, 127, 0xFF, 0xFF00, 0xFF0000},
        {&kFormat565, 0x10000, 0x800000, 200, 0x001F, 0x07E0, 0xF800},
        // Contrast pivots about 64: doubled, 96 moves to 128.
        {&kFormat888, 0x20000, 0, 96, 0x80, 0x8000, 0x800000},
        {&kFormat888, 0x20000, 0, 32, 0, 0, 0},
        // Levels whose 32-bit form would wrap saturate instead.
        {&kFormat888, 0xFFFFFFFF, 0x7FFFFFFF, 63, 0, 0, 0},
        {&kFormat888, 0xFFFFFFFF, 0x7FFFFFFF, 64, 0xFF, 0xFF00, 0xFF0000},
        {&kFormat888, 0xFFFFFFFF, INT32_MIN, 255, 0xFF, 0xFF00, 0xFF0000},
        {&kFormat888, 0, INT32_MIN, 255, 0, 0, 0},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format->name << " contrast " << std::hex << c.contrast << " brightness "
                                        << c.brightness << " entry " << std::dec << c.index);
        ASSERT_TRUE(setMode(*c.format).has_value());
        // Levels go in after the mode set because displayState still carries those of the previous
        // case.
        displayServices.dispSetColourLevels(c.contrast, c.brightness);
        const ColourTable& t = *displayState.colourTable;
        EXPECT_EQ(t.blue[c.index], c.blue);
        EXPECT_EQ(t.green[c.index], c.green);
        EXPECT_EQ(t.red[c.index], c.red);
        // Saturation touches only the table entries; the state keeps the levels exactly as they
        // were passed in.
        EXPECT_EQ(displayState.contrast, c.contrast);
        EXPECT_EQ(displayState.brightness, c.brightness);
    }
}

TEST_F(ColourTables, NeutralFourByteModeIsIdentity) {
    ASSERT_TRUE(setMode(kFormat888).has_value());
    const ColourTable& t = *displayState.colourTable;
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(t.blue[i], i);
        ASSERT_EQ(t.green[i], i << 8);
        ASSERT_EQ(t.red[i], i << 16);
    }
    // Looking up 0x56, 0x34 and 0x12 in the blue, green and red tables and joining the results
    // must give the same pixel back.
    EXPECT_EQ(colourToScreen(t, 0x00123456), 0x00123456u);
}

TEST_F(ColourTables, ZeroContrastGivesEveryEntryTheNeutralEntry64) {
    ASSERT_TRUE(setMode(kFormat565).has_value());
    // This has to be a copy: a reference would follow the live table and compare the new entries
    // with themselves.
    const ColourTable neutral = *displayState.colourTable;
    // Zero contrast wipes out each entry's distance from the pivot, so only 64 itself is left: 8
    // for blue in 565, and 16 << 5 for green.
    displayServices.dispSetColourLevels(0, 0);
    const ColourTable& t = *displayState.colourTable;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t.blue[i], neutral.blue[64]);
        ASSERT_EQ(t.green[i], neutral.green[64]);
        ASSERT_EQ(t.red[i], neutral.red[64]);
    }
}

TEST_F(ColourTables, LevelsSetBeforeTheFirstModeApplyToIt) {
    displayServices.dispSetColourLevels(0x10000, 0x800000);
    // Without a mode there is no pixel format to build a table for, so the levels are only
    // remembered. The mode set below must pick them up: 127 + 128 = 255.
    EXPECT_EQ(displayState.colourTable, nullptr);
    EXPECT_EQ(displayState.brightness, 0x800000);
    ASSERT_TRUE(setMode(kFormat888).has_value());
    EXPECT_EQ(displayState.colourTable->blue[127], 0xFFu);
}

// The constants of a lane are tied together. mask12 * placement is screenMask shifted left by 8
// (565 green: 0xFC0 * 0x80 = 0x7E000), and screenMask * expand brings the channel to the top of 16
// bits (0x7E0 * 0x20 = 0xFC00).
TEST_F(ColourTables, BlendConstantsFollowEachModeSet) {
    struct Case {
        const PixelFormat* format;
        BlendConstants expected;
    };
    const Case cases[] = {
        {&kFormat565,
         {{0x0002, 0x0080, 0x1000, 0}, {0x0F80, 0x0FC0, 0x0F80, 0}, {0x0800, 0x0020, 0x0001, 0},
          {0x001F, 0x07E0, 0xF800, 0}}},
        {&kFormat555,
         {{0x0002, 0x0040, 0x0800, 0}, {0x0F80, 0x0F80, 0x0F80, 0}, {0x0800, 0x0040, 0x0002, 0},
          {0x001F, 0x03E0, 0x7C00, 0}}},
    };
    // blendConstants is shared, so the 555 case passes only if its mode set replaces the green and
    // red values left by 565.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format->name);
        ASSERT_TRUE(setMode(*c.format).has_value());
        // Lanes run blue, green, red; the fourth stays zero in each constant.
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(blendConstants.placement[lane], c.expected.placement[lane]) << "lane " << lane;
            EXPECT_EQ(blendConstants.mask12[lane], c.expected.mask12[lane]) << "lane " << lane;
            EXPECT_EQ(blendConstants.expand[lane], c.expected.expand[lane]) << "lane " << lane;
            EXPECT_EQ(blendConstants.screenMask[lane], c.expected.screenMask[lane]) << "lane " << lane;
        }
    }
}

TEST_F(ColourTables, PixelFormatFromMasks) {
    // The shift is the position of a mask's lowest set bit and the width is its number of set
    // bits: 0x07E0 starts at bit 5 and has six.
    dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
    EXPECT_EQ(displayState.redShift, 11u);
    EXPECT_EQ(displayState.redBits, 5u);
    EXPECT_EQ(displayState.greenShift, 5u);
    EXPECT_EQ(displayState.greenBits, 6u);
    EXPECT_EQ(displayState.blueShift, 0u);
    EXPECT_EQ(displayState.blueBits, 5u);
    // An empty mask has no lowest bit to find. It must give shift 0 and width 0, and overwrite the
    // green values of the call above.
    dispSetPixelFormat(0xFF0000, 0, 0xFF);
    EXPECT_EQ(displayState.redShift, 16u);
    EXPECT_EQ(displayState.redBits, 8u);
    EXPECT_EQ(displayState.greenBits, 0u);
    EXPECT_EQ(displayState.greenShift, 0u);
}

}  // namespace
