// The players' unit looks loaded at level start, the participants'
// portraits put into their sheets, and the type portraits.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/texture_set.h"
#include "platform/le_bytes.h"
#include "support/gfx_builder.h"
#include "world/world_fixture.h"

namespace {

using namespace world_test;
using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;

// A unit sheet: 114 images of 4 x 4, image 113 the 64 x 64 portrait.
Bytes unitSheet() {
    GfxBuilder gfx;
    gfx.palette({0xff102030});
    // The portrait has this second palette to itself, so a new portrait palette leaves the colours
    // of the other 113 images alone. A sheet without a sent portrait still shows 0xff405060 in
    // entry 0.
    gfx.palette({0xff405060});
    for (int i = 0; i < 113; ++i) gfx.image8(0, 4, 4, std::vector<uint8_t>(16, 0));
    gfx.image8(1, 64, 64, std::vector<uint8_t>(64 * 64, 0));
    return gfx.build();
}

// Fixed answers for the look routines. The members are static because the routine slots take plain
// functions, so the state is shared by all tests and SetUp has to set it anew.
struct Players {
    static bool oneAndThree(uint32_t player) { return player == 1 || player == 3; }
    // Colour 11 leads to the sheet "unitB", its number written as one hexadecimal digit, and
    // colour 2 to "unit2". SetUp has to write files to match.
    static uint32_t colour(uint32_t player) { return player == 1 ? 11 : 2; }
    // Laid out as 256 palette entries of three bytes, 0x300 in all, followed by 64 x 64 pixel
    // bytes.
    static inline std::array<uint8_t, kPortraitBlockBytes> block{};
    static const uint8_t* portraitOfOne(uint32_t player) { return player == 1 ? block.data() : nullptr; }
    static inline uint32_t steps = 0;
    static void step() { ++steps; }
    // The first two numbers come back as the width and height of the large portrait.
    static std::array<int32_t, 3> sizes() { return {8, 6, 12}; }
};

class UnitLooks : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // "unit0" serves entry 0 of the look table, the other two serve players 1 and 3.
        for (const char* name : {"unit0", "unitB", "unit2"}) {
            writeFileBytes(std::string(name) + ".gfx", unitSheet());
            writeFileBytes(std::string(name) + ".pal", buildPal({{0xff000000, 0}}));
        }
        // Entry i is red i, green 0, blue 255 - i. Red and blue differ, so swapped channels would
        // show: entry 5 has to load as 0xff0500fa.
        for (uint32_t i = 0; i < 256; ++i) {
            Players::block[3 * i] = static_cast<uint8_t>(i);
            Players::block[3 * i + 1] = 0;
            Players::block[3 * i + 2] = static_cast<uint8_t>(255 - i);
        }
        // The factor 7 wraps at 256, so neighbouring pixels differ and a shifted copy is noticed.
        // The last pixel is 4095 * 7 = 28665, stored as 249.
        for (uint32_t i = 0; i < 64 * 64; ++i) Players::block[0x300 + i] = static_cast<uint8_t>(i * 7);
        Players::steps = 0;
    }
    SlotOverride<decltype(unitLookRoutines.playerInPlay)> inPlay_{unitLookRoutines.playerInPlay, Players::oneAndThree};
    SlotOverride<decltype(unitLookRoutines.playerColour)> colour_{unitLookRoutines.playerColour, Players::colour};
    SlotOverride<decltype(unitLookRoutines.participantPortrait)> portrait_{unitLookRoutines.participantPortrait,
                                                                          Players::portraitOfOne};
    SlotOverride<decltype(unitLookRoutines.loadProgressStep)> step_{unitLookRoutines.loadProgressStep, Players::step};
};

TEST_F(UnitLooks, EveryPlayerInPlayGetsTheSheetOfItsColourWithItsPortrait) {
    ASSERT_TRUE(unitTableAlloc(u"unit", &view).has_value());
    EXPECT_NE(unitTable.units, nullptr);
    EXPECT_NE(UnitLookTable[0].textures, nullptr);
    EXPECT_NE(UnitLookTable[0].palette, nullptr);
    EXPECT_NE(UnitLookTable[1].textures, nullptr);
    EXPECT_NE(UnitLookTable[3].textures, nullptr);
    EXPECT_EQ(UnitLookTable[2].textures, nullptr);
    // Three looks are filled: entry 0 and players 1 and 3.
    EXPECT_EQ(Players::steps, 3u);

    const SpriteSet* sheet = UnitLookTable[1].textures->picture;
    const SpriteImage image = spriteImage(sheet, kUnitSheetPortraitImage);
    EXPECT_EQ(spritePalette(sheet, 1)[0].colour, 0xff0000ffu);
    EXPECT_EQ(spritePalette(sheet, 1)[5].colour, 0xff0500fau);
    const uint8_t* pixels = spritePixels(sheet, image);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[64 * 64 - 1], static_cast<uint8_t>((64 * 64 - 1) * 7));
    // Player 3 sent no portrait: its sheet stays as loaded.
    EXPECT_EQ(spritePalette(UnitLookTable[3].textures->picture, 1)[0].colour, 0xff405060u);

    // A new unit wears its owner's look.
    writeModel("hull", 70, {});
    // The types build on one another: unit type 40 has one part, whose variant is object type 10,
    // whose root node names the model "hull".
    ASSERT_TRUE(objTypeLoad(types::buildMdl({ObjectTypeSpec{.id = 10, .nodes = {ModelNode{.name = "hull"}}}})));
    ASSERT_TRUE(unitTypeLoad(types::buildArm({{.id = 40, .parts = {PartSpec{.variants = {10}}}}})));
    UnitRecord* unit = unitCreate(&view, 40, 1, 0, 0, 0, 0).value();
    // Compares pointers: the unit's node refers to the table's textures and has no copy of its
    // own, so the table has to outlive the units.
    EXPECT_EQ(unit->node->textures, UnitLookTable[1].textures);
    EXPECT_EQ(unit->node->palette, UnitLookTable[1].palette);
}

TEST_F(UnitLooks, AMissingSheetFailsTheLoad) {
    // Takes away the sheet of player 1. Entry 0 is loaded before it, so the failure comes with the
    // table partly filled.
    std::remove("unitB.gfx");
    EXPECT_FALSE(unitTableAlloc(u"unit", &view).has_value());
    EXPECT_NE(UnitLookTable[0].textures, nullptr);  // kept for unitTableFree
}

TEST_F(UnitLooks, ProducedTypesGetALargeAndASmallPortrait) {
    writeModel("hull", 70, {});
    ASSERT_TRUE(objTypeLoad(types::buildMdl({ObjectTypeSpec{.id = 10, .nodes = {ModelNode{.name = "hull"}}}})));
    // The two types differ in their flags alone: 0x02 gets portraits, 0x01 gets none.
    ASSERT_TRUE(unitTypeLoad(types::buildArm({{.id = 40, .flags = 0x02, .parts = {PartSpec{.variants = {10}}}},
                                               {.id = 41, .flags = 0x01, .parts = {PartSpec{.variants = {10}}}}})));
    // Has to be in place before unitTableAlloc, which makes the portraits. The types are loaded
    // before that call for the same reason.
    SlotOverride sizes(unitLookRoutines.portraitSizes, Players::sizes);
    ASSERT_TRUE(unitTableAlloc(u"unit", &view).has_value());
    const UnitType* produced = unitTypeById(40).value();
    ASSERT_NE(produced->largePortrait, nullptr);
    ASSERT_NE(produced->smallPortrait, nullptr);
    const SpriteImage large = spriteImage(produced->largePortrait, 0);
    EXPECT_EQ(large.width, 8);
    EXPECT_EQ(large.height, 6);
    EXPECT_EQ(large.storedWidth, 8);
    // Four bytes per pixel and 0x220 bytes besides: 8 * 6 * 4 + 0x220 = 736.
    EXPECT_EQ(produced->largePortrait->totalSize, 8u * 6 * 4 + 0x220);
    // The small portrait is the large one halved: 8 / 2 = 4.
    EXPECT_EQ(spriteImage(produced->smallPortrait, 0).width, 4);
    EXPECT_EQ(unitTypeById(41).value()->largePortrait, nullptr);
    // The temporary units are gone again.
    EXPECT_EQ(usedUnits(), 0u);
    EXPECT_EQ(usedObjects(), 0u);
    // A node left behind by a temporary unit would show up here as a shortfall in the pool.
    EXPECT_EQ(freeNodes(view), kNodePoolCount);
}

TEST(PortraitReduction, AlphaWeightedMeanOfEachTwoByTwo) {
    // Two output pixels: an opaque red and a transparent green beside a
    // half-transparent blue and a transparent pixel; then all transparent.
    std::array<uint32_t, 8> in = {0xffff0000, 0x0000ff00, 0x00000000, 0x00000000,
                                  0x800000ff, 0x00000000, 0x00112233, 0x00000000};
    std::array<uint8_t, 32> bytes{};
    for (size_t i = 0; i < in.size(); ++i) storeLe32(bytes.data() + 4 * i, in[i]);
    // The reduction works in place: 4 x 2 pixels go in, and the 2 x 1 result overwrites the start
    // of the same buffer. The sizes passed are those of the result.
    unitReducePortrait(bytes.data(), 2, 1);
    // Alpha (255 + 128) / 4; colour weighted 4096 : 2056.
    const uint32_t red = 255 * 4096 / (4096 + 2056);
    const uint32_t blue = 255 * 2056 / (4096 + 2056);
    // In numbers: alpha 383 / 4 = 95, red 169, blue 85, all rounded down, so the pixel is
    // 0x5fa90055. The green has alpha 0 and leaves no trace.
    EXPECT_EQ(loadLe32(bytes.data()), (383u / 4) << 24 | red << 16 | blue);
    // With no alpha in the whole block the weights add up to 0. The result is plain 0, and the
    // colour 0x112233 hidden in a transparent pixel does not come through.
    EXPECT_EQ(loadLe32(bytes.data() + 4), 0u);
}

}  // namespace
