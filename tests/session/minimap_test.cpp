// The minimap: its picture block, the ground and water colours, the fog of
// the local side, the unit dots, and the click that moves the camera.
#include "session/minimap.h"

#include <gtest/gtest.h>

#include <array>

#include "display/sprite_set.h"
#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "session/radar_window.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "support/map_builder.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/units.h"

namespace {

// Unequal sides make a swapped row and column show up: cell (row 1, column 2) is pixel 8, while
// the swap would give pixel 13.
constexpr uint32_t kW = 6, kH = 5;

// Each test builds a map from a cell rule, has the picture made from it and reads single pixels
// back. Layer 0 is the picture as shown, with fog and dots; layer 1 is the terrain and layer 2 the
// special view, both drawn from the map alone.
class Minimap : public testing::Test {
protected:
    void SetUp() override {
        memInit();
        // Red rises with the index while green falls, so each of the 256 entries is a different
        // colour and a wrong index can't pass. Entry 7, for example, is 0xff07f840.
        for (uint32_t i = 0; i < 256; ++i) palette_[i] = 0xff000000u | (i << 16) | ((255 - i) << 8) | 0x40;
        colours_.palette = palette_.data();
        colours_.water = 0xff1040c0u;
        // The local side is 1, so the fog tests set visibility[1].
        view_.playerNumber = 1;
        playerWorld = PlayerWorld{};
        // Dot colours start at palette entry 32: side 1 draws with entry 35 and side 2 with 37.
        // The other sides keep colour 0.
        playerWorld.records[1].colour = 3;
        playerWorld.records[2].colour = 5;
    }
    void TearDown() override {
        // The picture has to go back before memShutdown ends the allocator it came from. It is
        // still null in a test that never calls build.
        if (image_ != nullptr) (void)memFree(image_);
        // The globals may point at a test's local selection or at this fixture's view, neither of
        // which outlives the test.
        localSelection = nullptr;
        sessionView = nullptr;
        playerWorld = PlayerWorld{};
        memShutdown();
    }
    void build(const MapCellRule& rule) {
        map_ = buildMap(kW, kH, 0, rule);
        image_ = radarBuild(reinterpret_cast<const MapRecord*>(map_.data()), colours_);
        ASSERT_NE(image_, nullptr);
    }
    const MapRecord* map() const { return reinterpret_cast<const MapRecord*>(map_.data()); }
    uint32_t texel(uint32_t layer, uint32_t column, uint32_t row) const {
        const SpriteImage image = spriteImage(image_, layer);
        // Rows lie one after another without padding, four little-endian bytes a pixel.
        return loadLe32(spritePixels(image_, image) + 4 * (row * kW + column));
    }
    void draw(bool special = false) { radarDrawShownOf(image_, map(), &view_, colours_, special); }

    // A unit dot: a node of the view's list with its lead and unit.
    struct Dot {
        SceneNode node{};
        ObjectRecord lead{};
        UnitRecord unit{};
    };
    // Links a dot both ways: the list node leads to the lead and on to the unit, and the unit
    // points back to its node. The top byte of the node's colour says how visible the unit is,
    // 0xff for fully and 0x80 for half. A test may call this at most eight times, the size of
    // dots_.
    Dot& unitAt(uint32_t owner, int32_t x, int32_t y, uint32_t visibility = 0xff000000u) {
        Dot& d = dots_[dotCount_++];
        d.node.kind = kNodeKindUnitPart;
        d.node.colour = visibility | 0xffffffu;
        d.node.owner = &d.lead;
        d.node.world.t[0] = x;
        d.node.world.t[1] = y;
        d.lead.unit = &d.unit;
        d.unit.node = &d.node;
        d.unit.owner = owner;
        // New nodes go in at the head, so the list runs from the last unit made to the first.
        d.node.next = view_.activeHead;
        view_.activeHead = &d.node;
        return d;
    }

    std::array<uint32_t, 256> palette_{};
    RadarColours colours_{};
    Bytes map_;
    SpriteSet* image_ = nullptr;
    ViewRecord view_{};
    // A fixed array, because the nodes, leads and units hold each other's addresses and must not
    // move.
    std::array<Dot, 8> dots_{};
    uint32_t dotCount_ = 0;
};

TEST_F(Minimap, TheBlockHoldsThreeImagesOfOnePixelPerCell) {
    build({});
    EXPECT_TRUE(spriteHasMagic(image_));
    // With 30 cells, three layers of four bytes a pixel take 360 bytes after the 0x260 in front,
    // and the layers start 120 bytes apart.
    EXPECT_EQ(image_->totalSize, 0x260u + 12 * kW * kH);
    EXPECT_EQ(image_->imageCount, 3u);
    EXPECT_EQ(image_->paletteCount, 0u);
    for (uint32_t n = 0; n < 3; ++n) {
        const SpriteImage image = spriteImage(image_, n);
        EXPECT_EQ(image.width, int32_t(kW));
        EXPECT_EQ(image.height, int32_t(kH));
        EXPECT_EQ(image.palette, kDirectColourImage);
        EXPECT_EQ(image.pixelOffset, 0x260u + 4 * kW * kH * n);
    }
}

TEST_F(Minimap, GroundByMaterialAndHeightWaterByDepthResourcesOnTheSpecialLayer) {
    struct Cell {
        uint32_t row, column;
        int32_t ground, water;
        uint32_t flags;
        uint32_t terrain, special;
    };
    // The low flag bits pick the terrain's palette entry, here 7. The special layer takes 64 for
    // plain ground, 65 for resource A and 66 for resource B.
    const uint32_t pal7 = palette_[7], pal64 = palette_[64], pal65 = palette_[65], pal66 = palette_[66];
    // Averages two colours channel by channel. Clearing each channel's lowest bit first keeps the
    // shift from pushing it into the channel below.
    const auto half = [](uint32_t a, uint32_t b) { return (((a & 0xfefefefe) >> 1) + ((b & 0xfefefefe) >> 1)) | 0xff000000u; };
    // Ground brightness starts at 0x70 and gains 0x20 for a height of 0x1000; heights below zero
    // stay at 0x70 and the top is 0xcf. Water darkens with depth from 0xbf at depth 1 down to
    // 0x80, and on the special layer it is mixed half and half with the ground.
    const Cell cells[] = {
        {0, 0, 0, 0, 7, radarShade(pal7, 0x70), radarShade(pal64, 0x70)},
        {0, 1, -500, 0, 7, radarShade(pal7, 0x70), radarShade(pal64, 0x70)},
        {0, 2, 0x1000, 0, 7 | kCellResourceA, radarShade(pal7, 0x70 + 0x20), radarShade(pal65, 0x90)},
        {0, 3, 0x7fff, 0, 7 | kCellResourceB, radarShade(pal7, 0xcf), radarShade(pal66, 0xcf)},
        // Water 0x400 deep: index 0xc0 - 0x20.
        {1, 0, 0, 0x400, 7, radarShade(colours_.water, 0xa0),
         half(radarShade(pal64, 0x70), radarShade(colours_.water, 0xa0))},
        {1, 1, 0, 0x4000, 7, radarShade(colours_.water, 0x80),
         half(radarShade(pal64, 0x70), radarShade(colours_.water, 0x80))},
        {1, 2, 0, 1, 7, radarShade(colours_.water, 0xbf), half(radarShade(pal64, 0x70), radarShade(colours_.water, 0xbf))},
    };
    build([&](uint32_t row, uint32_t column) {
        MapCellSpec spec;
        for (const Cell& c : cells) {
            if (c.row == row && c.column == column) {
                spec.ground = c.ground;
                spec.surfaceOffset = c.water;
                spec.flags = c.flags;
            }
        }
        return spec;
    });
    for (const Cell& c : cells) {
        EXPECT_EQ(texel(1, c.column, c.row), c.terrain) << c.row << "," << c.column;
        EXPECT_EQ(texel(2, c.column, c.row), c.special) << c.row << "," << c.column;
    }
    // Shade 0x80 leaves a colour as it is. Above that channels can overflow: 0xf0 * 0xcf / 0x80 is
    // 388, which must stop at 255.
    EXPECT_EQ(radarShade(0xff808080u, 0x80), 0xff808080u);
    EXPECT_EQ(radarShade(0xfff0f0f0u, 0xcf), 0xffffffffu);
}

// The terrain changes during a game (craters, levelled building sites): the
// layers drawn again follow the map as it is now, and a map of another size
// leaves the picture alone.
TEST_F(Minimap, TheTerrainLayersDrawnAgainFollowTheChangedMap) {
    build({});
    // All cells are alike at first, so this one colour also stands for cell (0, 0) in the checks
    // below.
    const uint32_t flat = texel(1, 2, 1);
    const Bytes changed = buildMap(kW, kH, 0, [](uint32_t row, uint32_t column) {
        MapCellSpec spec;
        if (row == 1 && column == 2) {
            spec.ground = 0x1000;
            spec.flags = 9 | kCellResourceA;
        }
        if (row == 3 && column == 4) spec.surfaceOffset = 0x400;
        return spec;
    });
    radarDrawTerrainOf(image_, reinterpret_cast<const MapRecord*>(changed.data()), colours_);
    EXPECT_EQ(texel(1, 2, 1), radarShade(palette_[9], 0x90));
    EXPECT_EQ(texel(2, 2, 1), radarShade(palette_[65], 0x90));
    EXPECT_EQ(texel(1, 4, 3), radarShade(colours_.water, 0xa0));
    EXPECT_EQ(texel(1, 0, 0), flat);
    const Bytes wider = buildMap(kW + 1, kH, 0, [](uint32_t, uint32_t) {
        MapCellSpec spec;
        // Another material than the picture shows, so drawing this map by mistake would change
        // cell (0, 0).
        spec.flags = 12;
        return spec;
    });
    radarDrawTerrainOf(image_, reinterpret_cast<const MapRecord*>(wider.data()), colours_);
    EXPECT_EQ(texel(1, 0, 0), flat);
}

TEST_F(Minimap, TheLocalSidesFogHalvesExploredCellsAndBlacksTheRest) {
    struct Fog {
        uint8_t seen;
        bool unchanged, halved;
    };
    // Any of the bits 0x01, 0x08 and 0x40 shows the cell in full, even beside 0x80. Bit 0x80 alone
    // halves it; 0x02 and 0x04 alone count as unseen.
    const Fog fogs[] = {{0x01, true, false}, {0x08, true, false}, {0x40, true, false}, {0x81, true, false},
                        {0x80, false, true}, {0x02, false, false}, {0x04, false, false}, {0x00, false, false}};
    build([&](uint32_t row, uint32_t column) {
        MapCellSpec spec;
        spec.flags = 9;
        spec.ground = 0x2000;
        const uint32_t i = row * kW + column;
        if (i < std::size(fogs)) spec.visibility[1] = fogs[i].seen;
        spec.visibility[2] = 0xff;  // another side's sight shows nothing here
        return spec;
    });
    draw();
    for (uint32_t i = 0; i < std::size(fogs); ++i) {
        const uint32_t terrain = texel(1, i % kW, i / kW);
        const uint32_t expected = fogs[i].unchanged ? terrain
                                  : fogs[i].halved  ? ((terrain & 0xfefefe) >> 1) | 0xff000000u
                                                    : 0xff000000u;
        EXPECT_EQ(texel(0, i % kW, i / kW), expected) << std::hex << int(fogs[i].seen);
    }
}

TEST_F(Minimap, UnitsAreDotsOnTheirCellsInTheirSidesColour) {
    build([](uint32_t, uint32_t) {
        MapCellSpec spec;
        spec.flags = 2;
        // In full sight, so the fog leaves the ground colour alone and only dots can change a
        // pixel.
        spec.visibility[1] = 0x01;
        return spec;
    });
    Selection selection{};
    localSelection = &selection;
    const auto world = [](uint32_t row, uint32_t column) {
        return std::pair{mapCellWorldX(row, column), mapCellWorldY(row)};
    };
    const auto [x0, y0] = world(0, 0);
    const auto [x4, y4] = world(kH - 1, 2);      // the last row
    const auto [xo, yo] = world(kH, 2);          // one row beyond the map
    const auto [xs, ys] = world(2, 4);
    const auto [xh, yh] = world(1, 3);
    // Off the cell's own point, yet still nearest to cell (0, 0).
    unitAt(2, x0 + 300, y0 - 200);
    unitAt(1, x4, y4);
    unitAt(1, xo, yo);
    Dot& chosen = unitAt(2, xs, ys);
    // The slots before it are empty, so the search for a selected unit must not stop at the first
    // gap.
    selection[3] = &chosen.unit;
    unitAt(2, xh, yh, 0x80000000u);  // half seen
    unitAt(0, world(3, 0).first, world(3, 0).second);  // a side of colour 0
    draw();
    // Every cell has the same ground, so this is also what lies under the half-seen unit.
    const uint32_t ground = texel(1, 1, 1);
    EXPECT_EQ(texel(0, 0, 0), palette_[32 + 5]);
    EXPECT_EQ(texel(0, 2, kH - 1), palette_[32 + 3]);
    EXPECT_EQ(texel(0, 4, 2), palette_[32]);  // selected
    EXPECT_EQ(texel(0, 3, 1), (((ground & 0xfefefefe) >> 1) + ((palette_[37] & 0xfefefefe) >> 1)) | 0xff000000u);
    // Colour 0 means no dot. Drawn anyway, it would take entry 32, the colour of selected units.
    EXPECT_EQ(texel(0, 0, 3), texel(1, 0, 3));
    // A colour number beyond the palette is not drawn.
    playerWorld.records[2].colour = 300;
    draw();
    // 32 + 300 lies past the 256 entries. The bare terrain also shows that a new draw wipes the
    // dot of the one before.
    EXPECT_EQ(texel(0, 0, 0), texel(1, 0, 0));
}

TEST_F(Minimap, AClickMovesTheViewsTargetAndEyeAlike) {
    // The click reaches the camera through this global, and needs no map or picture.
    sessionView = &view_;
    view_.camera.targetX = 10000;
    view_.camera.targetY = -4000;
    view_.camera.eyeX = 9000;
    view_.camera.eyeY = -20000;
    view_.camera.eyeZ = 7000;
    RadarWindow radar{};
    // Radar positions count 4096 to a cell, so column 3 is 12288.
    radar.clickedX = 3 * 4096;  // column 3 of row 2
    radar.clickedY = 2 * 4096;
    radarClick(&radar);
    EXPECT_EQ(radar.centreX, 3 * 4096);
    EXPECT_EQ(radar.centreY, 2 * 4096);
    const int32_t x = mapCellWorldX(2, 3), y = mapCellWorldY(2);
    EXPECT_EQ(view_.camera.targetX, x);
    EXPECT_EQ(view_.camera.targetY, y);
    // The eye moves by the same step as the target, which keeps the viewing direction and
    // distance; its height stays.
    EXPECT_EQ(view_.camera.eyeX, 9000 + (x - 10000));
    EXPECT_EQ(view_.camera.eyeY, -20000 + (y + 4000));
    EXPECT_EQ(view_.camera.eyeZ, 7000);
}

}  // namespace
