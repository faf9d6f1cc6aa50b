// Terrain lighting: the normals of the inner cells, the sun ramp and the
// shading, the view's light values and sun angles, and the day and night
// blend.
#include "engine3d/terrain_light.h"

#include <gtest/gtest.h>

#include "engine3d/view_window.h"
#include "support/map_builder.h"

namespace {

// Neither zero nor a normal the code would compute for level ground, so a cell that was rewritten
// can be told from one left alone.
constexpr uint32_t kMarker = 0x12345678;
// Elevation 0x4000 in the high half, a quarter of the 0x10000 full turn, and heading 0 in the low
// half.
constexpr uint32_t kStraightUp = 0x40000000;

MapRecord* recordOf(Bytes& map) { return reinterpret_cast<MapRecord*>(map.data()); }
// The field is a byte offset inside the cell. The tests read the ground normal at 0x08, the water
// surface's normal at 0x78, the shaded ground colour at 0x58 and the surface colour at 0x5c.
uint32_t wordAt(const Bytes& map, uint32_t width, uint32_t row, uint32_t column, uint32_t field) {
    return getU32(map, mapCellOffset(width, row, column) + field);
}
bool onBorder(uint32_t row, uint32_t column, uint32_t width, uint32_t height) {
    return row == 0 || column == 0 || row + 1 == height || column + 1 == width;
}

TEST(TerrainNormals, AFlatMapStandsStraightUpAndTheBorderKeepsItsValues) {
    Bytes map = buildMap(5, 4, 0, [](uint32_t, uint32_t) { return MapCellSpec{.ground = 300, .groundNormal = kMarker}; });
    for (uint32_t r = 0; r < 4; ++r) {
        // The spec sets only the ground normal to the marker, so the second normal is filled by
        // hand. Without this the border check on 0x78 would prove nothing.
        for (uint32_t c = 0; c < 5; ++c) putU32(map, mapCellOffset(5, r, c) + 0x78, kMarker);
    }
    terrainAllNormals(recordOf(map));
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << r << ", " << c);
            const uint32_t expected = onBorder(r, c, 5, 4) ? kMarker : kStraightUp;
            EXPECT_EQ(wordAt(map, 5, r, c, 0x08), expected);
            EXPECT_EQ(wordAt(map, 5, r, c, 0x78), expected);
        }
    }
    EXPECT_EQ(getU32(map, 0xb4) & 1, 1u) << "the cells changed";
    terrainAllNormals(nullptr);  // nothing
}

// With a rise of 1 in 8 the normal tilts atan(1/8), about 7.1 degrees or 0x511, off the vertical.
// Its elevation is then near 0x4000 - 0x511 = 0x3aef, inside the bounds checked below.
TEST(TerrainNormals, ASlopeLeansAwayFromItsRiseAndLevelWaterStaysUp) {
    // The ground rises by an eighth of the world x; the water stands level
    // at 5000 above it.
    Bytes map = buildMap(5, 5, 0, [](uint32_t r, uint32_t c) {
        // The offset counts from the ground, so subtracting the ground height cancels the slope
        // and leaves the water level.
        const int32_t ground = mapCellWorldX(r, c) / 8;
        return MapCellSpec{.ground = ground, .surfaceOffset = 5000 - ground};
    });
    terrainCellNormal(recordOf(map), 2, 2);
    const uint32_t ground = wordAt(map, 5, 2, 2, 0x08);
    // Kept unsigned because the expected heading is half a turn: as a signed 16-bit value it would
    // jump between 0x7fff and -0x8000 right where the tolerance lies.
    const auto heading = static_cast<int32_t>(ground & 0xffff);
    const auto elevation = static_cast<int16_t>(ground >> 16);
    EXPECT_NEAR(heading, 0x8000, 0x100) << "towards minus x";
    EXPECT_GT(elevation, 0x3800);
    EXPECT_LT(elevation, 0x3c00);
    EXPECT_EQ(wordAt(map, 5, 2, 2, 0x78), kStraightUp);
    // This neighbour lies on the same slope, so it would lean too if it had been computed;
    // straight up is the value it was built with.
    EXPECT_EQ(wordAt(map, 5, 1, 2, 0x08), 0x40000000u) << "only the one cell";
    // Cells on the border ring and off the map are refused.
    terrainCellNormal(recordOf(map), 0, 2);
    terrainCellNormal(recordOf(map), 2, 4);
    terrainCellNormal(recordOf(map), 9, 9);
    EXPECT_EQ(wordAt(map, 5, 0, 2, 0x08), 0x40000000u);
    EXPECT_EQ(wordAt(map, 5, 2, 4, 0x08), 0x40000000u);
}

TEST(TerrainShading, TheRampAddsTheSunToTheAmbientForFacesTurnedToIt) {
    // Arguments are the surface colour, the ambient a and the sun b. Each channel adds on its own:
    // at entry 128 red is 0x10 + 0x78 = 0x88, while at entry 0 0x10 + 0xf0 = 0x100 is held at
    // 0xff.
    terrainSetSunRamp(0x80112233, 0x40102030, 0x00f0f0f0);
    const auto& table = sunLight.shadingTable;
    EXPECT_EQ(table[0], 0x40ffffffu) << "straight at the sun: a + b, saturated, a's alpha";
    EXPECT_EQ(table[128], 0x408898a8u) << "half way: a + b / 2";
    EXPECT_EQ(table[256], 0x40102030u) << "at right angles: a";
    EXPECT_EQ(table[512], 0x40102030u) << "turned away: a";
    EXPECT_EQ(sunLight.surfaceColour, 0x80112233u);
}

struct SunCase {
    uint32_t normal;  // packed: elevation << 16 | heading
    // The sun angles give the direction the light travels, not where the sun stands, so a sun
    // overhead has a negative elevation and a face is brightest when its normal points the
    // opposite way.
    Angle16 sunElevation;
    Angle16 sunHeading;
    uint32_t channel;  // ambient black, sun white
    // One step is allowed only for the 45 degree cases, where 255 * 0.7071 = 180.3 has to be
    // rounded.
    uint32_t tolerance;
};

TEST(TerrainShading, ACellBySunAndNormal) {
    Bytes map = buildMap(3, 3);
    terrainSetSunRamp(0xa0000000, 0xff000000, 0x00ffffff);
    static constexpr SunCase kCases[] = {
        {packNormal(0, 0x4000), -0x4000, 0, 255, 0},       // flat, sun straight above: white
        {packNormal(0, 0x4000), -0x2000, 0x1234, 181, 1},  // flat, sun at 45 degrees: cos 45
        {packNormal(0, 0x4000), 0, 0x1234, 0, 0},          // flat, sun along the ground: black
        {packNormal(0, 0x4000), 0x2000, 0, 0, 0},          // flat, sun from below: black
        {packNormal(0x8000, 0), 0, 0, 255, 0},             // a wall facing a sun shining towards +x
        {packNormal(0, 0), 0, 0, 0, 0},                    // the wall's back
        {packNormal(0x4000, 0), 0, 0, 0, 0},               // a wall side-on to the sun
        {packNormal(0x8000, 0x2000), -0x2000, 0, 255, 0},  // a slope turned straight at the sun
        {packNormal(0x8000, 0x2000), -0x4000, 0, 181, 1},  // that slope, the sun above
    };
    for (const SunCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.normal << " " << c.sunElevation << " " << c.sunHeading);
        // The centre is the only inner cell of a 3 by 3 map. Writing its normal directly tests the
        // shading apart from the computing of normals.
        putU32(map, mapCellOffset(3, 1, 1) + 0x08, c.normal);
        // Elevation comes before heading here, while viewSetSunAngles takes heading first.
        terrainShadeAll(c.sunElevation, c.sunHeading, recordOf(map));
        const uint32_t colour = wordAt(map, 3, 1, 1, 0x58);
        EXPECT_EQ(colour >> 24, 0xffu);
        EXPECT_NEAR(colour & 0xff, c.channel, c.tolerance);
        EXPECT_EQ(colour & 0xff, (colour >> 8) & 0xff);
        EXPECT_EQ(wordAt(map, 3, 1, 1, 0x5c), 0xa0000000u) << "the surface colour";
        EXPECT_EQ(wordAt(map, 3, 0, 1, 0x58), 0u) << "the border is not shaded";
    }
}

TEST(TerrainShading, NewLightValuesWaitForTheNextShading) {
    Bytes map = buildMap(3, 3);
    ViewRecord view{};
    view.map = recordOf(map);
    viewSetLightValues(&view, {0x00ffffff, 0xff000000, 0, 0x80203040, 0, 0, 0, 0});
    // Setting the angles shades the map at once, which is why the cell is white below with no call
    // to terrainShadeAll.
    viewSetSunAngles(&view, 0x100, -0x4000, 0x200, -0x1000);
    EXPECT_EQ(view.terrainSunHeading, 0x100);
    EXPECT_EQ(view.terrainSunElevation, -0x4000);
    EXPECT_EQ(view.modelSunHeading, 0x200);
    EXPECT_EQ(view.modelSunElevation, -0x1000);
    EXPECT_EQ(wordAt(map, 3, 1, 1, 0x58), 0xffffffffu);
    EXPECT_EQ(wordAt(map, 3, 1, 1, 0x5c), 0x80203040u);

    viewSetLightValues(&view, {0x00404040, 0xff000000, 0, 0x80203040, 0, 0, 0, 0});
    EXPECT_EQ(view.light[0], 0x00404040u);
    EXPECT_EQ(wordAt(map, 3, 1, 1, 0x58), 0xffffffffu) << "not until the next shading";
    // The call is handed no light values: the new sun colour reaches it through state that
    // viewSetLightValues has already updated.
    terrainShadeAll(-0x4000, 0x100, view.map);
    EXPECT_EQ(wordAt(map, 3, 1, 1, 0x58), 0xff404040u);
}

// ---- Day and night --------------------------------------------------------------

DayNightCycle cycleOf800() {
    DayNightCycle cycle{};
    cycle.dayLength = 800;
    // The headings lie on either side of zero, 0x2000 apart going up, so a blend that ignores the
    // wrap gives a plainly different result.
    cycle.dayTerrainHeading = 0xf000;
    cycle.nightTerrainHeading = 0x1000;
    cycle.dayTerrainElevation = 0xc000;  // -0x4000 read unsigned
    cycle.nightTerrainElevation = 0xe000;
    cycle.dayModelHeading = 0x2000;
    cycle.nightModelHeading = 0x6000;
    cycle.dayModelElevation = 0xd000;
    cycle.nightModelElevation = 0xf000;
    for (uint32_t i = 0; i < 8; ++i) {
        // Alpha 0x7f is neither 0 nor 0xff, so it shows which colours get a fixed alpha and which
        // keep their own.
        cycle.dayColours[i] = 0x7fffffff;
        // Adding the index makes each night colour differ, so entries swapped by mistake are
        // noticed.
        cycle.nightColours[i] = 0x7f202020 + i;
    }
    return cycle;
}

TEST(DayNight, TickZeroIsDayAndHalfTheLengthIsNight) {
    const DayNightCycle cycle = cycleOf800();
    const DayNightState day = dayNightAt(cycle, 0);
    const DayNightState night = dayNightAt(cycle, 400);
    EXPECT_EQ(day.terrainHeading, 0xf000);
    EXPECT_EQ(day.terrainElevation, 0xc000);
    EXPECT_EQ(day.modelHeading, 0x2000);
    EXPECT_EQ(night.terrainHeading, 0x1000);
    EXPECT_EQ(night.terrainElevation, 0xe000);
    EXPECT_EQ(night.modelHeading, 0x6000);
    EXPECT_EQ(night.modelElevation, 0xf000);
    // The colours' alpha: 0 for L0, L2, L4, L6; 0xff for L1, L5, L7; the
    // day's for L3.
    static constexpr uint32_t kAlpha[8] = {0, 0xff, 0, 0x7f, 0, 0xff, 0, 0xff};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(day.colours[i], kAlpha[i] << 24 | 0xffffff);
        EXPECT_EQ(night.colours[i], kAlpha[i] << 24 | ((0x202020 + i) & 0xffffff));
    }
    EXPECT_EQ(dayNightAt(cycle, 800).terrainHeading, 0xf000) << "the cycle repeats";
}

TEST(DayNight, TheSunTurnsOneWayRoundAndTheColoursBlend) {
    const DayNightCycle cycle = cycleOf800();
    // A quarter: half day, half night; the heading on its way from 0xf000
    // up through 0 to 0x1000.
    const DayNightState dusk = dayNightAt(cycle, 200);
    // The upward distance from 0xf000 to 0x1000 is 0x2000 modulo 0x10000; half of it added to
    // 0xf000 wraps to 0. A plain average would give 0x8000.
    EXPECT_EQ(dusk.terrainHeading, 0);
    EXPECT_NEAR(dusk.terrainElevation, 0xd000, 2);
    EXPECT_NEAR(dusk.colours[1] & 0xff, (0xff + 0x21) / 2, 2);
    // Three quarters: on from 0x1000 up through 0x8000 back to 0xf000.
    EXPECT_EQ(dayNightAt(cycle, 600).terrainHeading, 0x8000);
    // Night to day also goes upward: from 0x6000 to 0x2000 is 0xc000, and half of that added to
    // 0x6000 is 0xc000.
    EXPECT_EQ(dayNightAt(cycle, 600).modelHeading, 0xc000) << "0x6000 on to 0x12000";
}

TEST(DayNight, TheLevelsFieldsAndOneStepOfTheMapView) {
    // Exactly as long as the reader demands; one byte less is refused further down.
    Bytes level(kLevelDayNightEnd, 0);
    putU32(level, 0x2ec, 800);
    // Each angle pair shares one word, heading in the low half and elevation in the high half.
    putU32(level, 0x2e0, 0xc000f000);  // day terrain heading, elevation
    putU32(level, 0x328, 0xe0001000);
    putU32(level, 0x2f0, 0xd0002000);
    putU32(level, 0x32c, 0xf0006000);
    // The day colours are not contiguous, as the day length at 0x2ec and the model angles at 0x2f0
    // lie among them; the night colours run in one row from 0x330.
    static constexpr uint32_t kDay[8] = {0x2e4, 0x2e8, 0x2f4, 0x2f8, 0x300, 0x304, 0x308, 0x30c};
    for (uint32_t i = 0; i < 8; ++i) {
        putU32(level, kDay[i], 0x7fffffff);
        putU32(level, 0x330 + 4 * i, 0x7f202020 + i);
    }
    DayNightCycle cycle{};
    ASSERT_TRUE(dayNightFromLevel(level, cycle));
    const DayNightCycle expected = cycleOf800();
    EXPECT_EQ(cycle.dayLength, expected.dayLength);
    EXPECT_EQ(cycle.dayTerrainHeading, expected.dayTerrainHeading);
    EXPECT_EQ(cycle.nightTerrainElevation, expected.nightTerrainElevation);
    EXPECT_EQ(cycle.dayModelElevation, expected.dayModelElevation);
    EXPECT_EQ(cycle.nightModelHeading, expected.nightModelHeading);
    EXPECT_EQ(cycle.dayColours, expected.dayColours);
    EXPECT_EQ(cycle.nightColours, expected.nightColours);
    // The cycle is used again below, so a refused read must leave the values read before in place.
    EXPECT_FALSE(dayNightFromLevel(std::span(level).first(kLevelDayNightEnd - 1), cycle));

    Bytes map = buildMap(3, 3);
    ViewRecord view{};
    view.map = recordOf(map);
    lightDayCycle(&view, cycle, 400);
    EXPECT_EQ(view.light[1], 0xff202021u);
    EXPECT_EQ(view.terrainSunHeading, 0x1000);
    // The blended elevation arrives unsigned and is stored that way: 0xe000 is the same angle as
    // -0x2000.
    EXPECT_EQ(view.terrainSunElevation, 0xe000);
    EXPECT_EQ(view.modelSunElevation, 0xf000);
    EXPECT_EQ(sunLight.surfaceColour, 0x7f202023u);
    EXPECT_EQ(wordAt(map, 3, 1, 1, 0x5c), 0x7f202023u) << "the map shaded";

    // A length of zero cannot be divided into a phase, so the step must leave the view's light
    // alone. Clearing the light first keeps the values of the previous step from hiding a write.
    cycle.dayLength = 0;
    view.light = {};
    lightDayCycle(&view, cycle, 400);
    EXPECT_EQ(view.light[1], 0u) << "no cycle";
}

}  // namespace
