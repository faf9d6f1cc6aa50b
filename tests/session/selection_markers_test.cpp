// The selection markers: loading and checking their pictures and layouts,
// the selections the loading empties, the bar and level values, and the
// markers and the drag frame as they land on the screen.
#include "session/selection_markers.h"

#include <filesystem>

#include "display/sprite_set.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "session/panel_pictures.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "session_fixture.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/type_files.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/world_fixture.h"

namespace {

// Every picture a solid block of its own colour, so a probe tells which
// picture lies where.
constexpr uint32_t colourOf(uint32_t image) { return 0xff000000u | (image * 0x010305u + 0x203040u); }

constexpr uint32_t kImages = 172;

// Picture 13, the group plate, is larger than the corner piece it replaces, so it covers pixels
// that no corner reaches. The pictures from 60 to 79, where the bar rows at 60 and 70 begin, are
// only four rows high.
ImageSize pictureSize(uint32_t n) {
    if (n == 13) return {12, 10};
    if (n >= 60 && n < 80) return {6, 4};
    return {6, 6};
}

// With patchable false, picture 47 alone becomes a palette image, which is enough for the info
// sheet to be refused. The tint is XORed into each colour, so two sheets of the same shapes can be
// told apart on the screen.
Bytes sheet(bool patchable = true, uint32_t tint = 0) {
    GfxBuilder set;
    for (uint32_t n = 0; n < kImages; ++n) {
        const ImageSize s = pictureSize(n);
        const int32_t w = std::max(s.width, 2), h = std::max(s.height, 4);
        if (!patchable && n == 47) {
            set.palette({0, colourOf(n)});
            set.image8(0, w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 1));
            continue;
        }
        set.image32(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), colourOf(n) ^ tint));
    }
    return set.build();
}

struct PieceRow {
    uint32_t number, flags, frame;
    int32_t x, y;
};
// Offsets count from the top-left of the box unless flag 0x4 takes the right edge or 0x8 the
// bottom edge for the corners and the plate. With a right edge of 160, piece 0x01 starts at x 160
// and the plate 0x0b at 154.
constexpr PieceRow kRows[] = {
    {0x00, 0, 0, -3, -3},  {0x01, 0x4, 1, 0, -3},  {0x02, 0x8, 2, -3, 0},     {0x03, 0xc, 3, 0, 0},
    {0x04, 0, 4, 0, -3},   {0x05, 0, 7, -3, 0},    {0x06, 0, 10, 0, 0},       {0x0b, 0x4, 13, -6, -5},
    {0x0f, 0x100, 14, -4, 0}, {0x10, 0x200, 20, 0, 0}, {0x12, 0, 26, -3, -3}, {0x16, 0, 60, 0, -3},
    {0x19, 0, 70, 0, 1},
};

// Builds a 4-byte header and 16-byte records of flags, frame, x and y. Pieces without a row in
// kRows stay all zero. A badFrame other than 0 replaces the frame of the energy piece 0x12, and
// cornerInset shifts piece 0 alone.
Bytes layout(uint32_t records = kMarkerPiecesUsed, uint32_t badFrame = 0, int32_t cornerInset = 0) {
    Bytes file(4 + 16 * size_t{records}, 0);
    for (const PieceRow& p : kRows) {
        // A shortened layout has no room for the later rows; writing them would run past the end
        // of the file buffer.
        if (p.number >= records) continue;
        const size_t at = 4 + 16 * size_t{p.number};
        putU32(file, at, p.flags);
        putU32(file, at + 4, p.number == 0x12 && badFrame != 0 ? badFrame : p.frame);
        const int32_t inset = p.number == 0 ? cornerInset : 0;
        putU32(file, at + 8, static_cast<uint32_t>(p.x + inset));
        putU32(file, at + 12, static_cast<uint32_t>(p.y + inset));
    }
    return file;
}

void writeMarkerFiles(const Bytes& select, const Bytes& info, const Bytes& selectLayout, const Bytes& infoLayout) {
    std::filesystem::create_directories("gfx/panel");
    writeFileBytes("gfx/panel/select.gfx", select);
    writeFileBytes("gfx/panel/info.gfx", info);
    writeFileBytes("gfx/panel/select.dat", selectLayout);
    writeFileBytes("gfx/panel/info.dat", infoLayout);
}

// Starts each test with a good set of files, two players and a view belonging to player 1. Units
// and types are costlier and are made only by tests that call makeWorld.
class Markers : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        writeMarkerFiles(sheet(), sheet(), layout(), layout());
        controlBlocksClear();
        controlBlockAssign(0, 1, u"Ann");
        controlBlockAssign(1, 2, u"Ben");
        sessionView = &view_;
        view_.playerNumber = 1;
    }
    void TearDown() override {
        // The test of damaged files has already freed the graphics when this runs, so the call has
        // to bear being repeated.
        selFreePanelGraphics();
        if (world_) {
            unitTableFree();
            objPoolFree();
            nodePoolFree(&view_);
            playerFreeWorkBuffers();
        }
        // These globals point into the fixture and the control blocks, so they are reset before
        // either goes away. The pools come first, since freeing the nodes still needs view_.
        sessionView = nullptr;
        localSelection = nullptr;
        controlBlocksClear();
        SessionWindowTest::TearDown();
    }

    void makeWorld() {
        // Set before the first allocation, so that TearDown also frees what a makeWorld stopped
        // halfway by a failed ASSERT has created.
        world_ = true;
        ASSERT_TRUE(nodePoolCreate(&view_).has_value());
        ASSERT_TRUE(objPoolAlloc().has_value());
        ASSERT_TRUE(unitTableAllocBlock(&view_).has_value());
        // The three steps build on each other: unit type 40 is made of object type 10, whose model
        // names the file "block" written here.
        world_test::writeModel("block", 70, {});
        const std::vector<types::ModelNode> model{types::ModelNode{.name = "block"}};
        ASSERT_TRUE(objTypeLoad(types::buildMdl({types::ObjectTypeSpec{.id = 10, .objectClass = 2, .nodes = model}}))
                        .has_value());
        ASSERT_TRUE(unitTypeLoad(types::buildArm({types::UnitTypeSpec{.id = 40, .parts = {{.variants = {10}}}}}))
                        .has_value());
        ASSERT_TRUE(playerInitAll().has_value());
    }

    // Fills with opaque black, the value that the checks below take for an untouched pixel; they
    // compare all 32 bits, alpha included.
    void clearScreen() {
        auto* px = static_cast<uint32_t*>(displayState.screen->pixels);
        std::fill(px, px + size_t(displayState.screen->width) * size_t(kScreenHeight), 0xff000000u);
    }
    uint32_t at(int32_t x, int32_t y) const {
        return static_cast<const uint32_t*>(displayState.screen->pixels)[size_t(y) * size_t(displayState.screen->width) +
                                                                        size_t(x)];
    }

    ViewRecord view_{};
    bool world_ = false;
    // As members, both overrides are in place before SetUp and last until after TearDown, so they
    // cover the type loading in makeWorld.
    SlotOverride<decltype(objectTypeLinks.shotTypeById)> shots_{objectTypeLinks.shotTypeById, world_test::knownShot};
    SlotOverride<decltype(objectTypeLinks.effectTypeById)> effects_{objectTypeLinks.effectTypeById,
                                                                    world_test::knownEffect};
};

TEST_F(Markers, LoadingEmptiesTheSelectionsAndPatchesThePictures) {
    UnitRecord fake{};
    // Every block gets an entry, although only one block is passed to the loader: the loading has
    // to empty the selections of all players. The record serves only as a non-null address.
    for (PlayerControlBlock& b : controlBlockStore) b.selection[5] = &fake;
    ASSERT_TRUE(selLoadPanelGraphics(controlBlocks[1]).has_value());
    for (const PlayerControlBlock& b : controlBlockStore) EXPECT_EQ(b.selection[5], nullptr);
    EXPECT_EQ(localSelection, &controlBlocks[1]->selection);
    // 45 and 46 of the marker sheet have exchanged their pixels.
    const SpriteSet* s = markerGraphics.selectSheet;
    // The first pixel is enough to identify a picture, because each one is a solid block of its
    // own colour.
    EXPECT_EQ(loadLe32(spritePixels(s, spriteImage(s, 45))), colourOf(46));
    EXPECT_EQ(loadLe32(spritePixels(s, spriteImage(s, 46))), colourOf(45));
    // The info sheet's small caps: four rows, and the red run in the colour
    // of image 44.
    const SpriteSet* info = markerGraphics.infoSheet;
    const uint32_t c = colourOf(44);
    const SpriteImage i50 = spriteImage(info, 50);
    // The sheet was built with this picture 6 rows high, so 4 shows that both the shown and the
    // stored height were cut.
    EXPECT_EQ(i50.height, 4);
    EXPECT_EQ(i50.storedRows, 4);
    const uint8_t* p50 = spritePixels(info, i50);
    const uint32_t expected50[8] = {0, c, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u, 0, c};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(loadLe32(p50 + 4 * k), expected50[k]) << k;
    const uint8_t* p45 = spritePixels(info, spriteImage(info, 45));
    // Pictures 45 and 48 mirror each other in their first two texels: coloured then clear, and
    // clear then coloured.
    EXPECT_EQ(loadLe32(p45), c);
    EXPECT_EQ(loadLe32(p45 + 4), 0u);
    const uint8_t* p48 = spritePixels(info, spriteImage(info, 48));
    EXPECT_EQ(loadLe32(p48), 0u);
    EXPECT_EQ(loadLe32(p48 + 4), c);
}

TEST_F(Markers, DamagedLayoutsAndPicturesAreRefused) {
    // A hundred pictures still hold every frame that the layouts name, so the missing drag
    // pictures are the only reason to refuse this sheet.
    GfxBuilder few;
    for (uint32_t n = 0; n < 100; ++n) few.image32(6, 6, std::vector<uint32_t>(36, colourOf(n)));
    struct Case {
        const char* what;
        Bytes select, info, selectLayout, infoLayout;
        ErrorNumber error;
    };
    // Each case spoils one of the four files. A layout of kPieceHealth records ends just before
    // the record of that number. Frame 162 exists itself, but its energy run leaves the 172
    // pictures. Frame 0xfffffff0 plus 17 would wrap to 1 in 32 bits and look valid if the sum were
    // checked carelessly.
    const Case cases[] = {
        {"a layout without the health bar's record", sheet(), sheet(), layout(kPieceHealth), layout(),
         kErrMarkerLayout},
        {"an info layout of its header only", sheet(), sheet(), layout(), Bytes(4, 0), kErrMarkerLayout},
        {"an energy run past the sheet's end", sheet(), sheet(), layout(kMarkerPiecesUsed, kImages - 10), layout(),
         kErrMarkerPictures},
        {"an energy frame far past it", sheet(), sheet(), layout(), layout(kMarkerPiecesUsed, 0xfffffff0u),
         kErrMarkerPictures},
        {"a marker sheet without the drag frame", few.build(), sheet(), layout(), layout(), kErrMarkerPictures},
        {"an info picture of palette indices", sheet(), sheet(false), layout(), layout(), kErrMarkerPictures},
    };
    for (const Case& c : cases) {
        // Overwrites the whole set, so the damage of one case does not carry into the next.
        writeMarkerFiles(c.select, c.info, c.selectLayout, c.infoLayout);
        const Result<> r = selLoadPanelGraphics(controlBlocks[0]);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        // Nothing is drawn from what failed.
        selDrawDragFrame(kScreen, 10, 10, 50, 50);
        selFreePanelGraphics();
    }
}

TEST(MarkerValues, EnergyLevelsAndBars) {
    struct Level {
        int32_t value, maximum;
        uint32_t level;
    };
    // Levels go from 1 to 17, and 50 of 100 lands halfway at 9. Values below zero count as empty,
    // values above the maximum as full, and a maximum of 0 gives the full level.
    for (const Level c : {Level{0, 100, 1}, Level{-5, 100, 1}, Level{100, 100, 17}, Level{250, 100, 17},
                          Level{50, 100, 9}, Level{7, 0, 17}}) {
        EXPECT_EQ(markerEnergyLevel(c.value, c.maximum), c.level) << c.value << "/" << c.maximum;
    }
    struct Bar {
        int32_t length, value, maximum;
        int32_t filled, shade;
    };
    // The length is rounded, not cut: 7 at two thirds is 4.67 and gives 5, while 9 at one half is
    // 4.5 and gives 4. Shades go from 0 to 6, so one half is 3 and two thirds is 4. A maximum of 0
    // again means full.
    for (const Bar c : {Bar{10, 0, 4096, 0, 0}, Bar{10, 4096, 4096, 10, 6}, Bar{10, 9999, 4096, 10, 6},
                        Bar{10, 7, 0, 10, 6}, Bar{10, 1, 2, 5, 3}, Bar{9, 1, 2, 4, 3}, Bar{7, 2, 3, 5, 4},
                        Bar{10, -3, 5, 0, 0}}) {
        const BarFill f = markerBarFill(c.length, c.value, c.maximum);
        EXPECT_EQ(f.filled, c.filled) << c.length << " " << c.value << "/" << c.maximum;
        EXPECT_EQ(f.shade, c.shade) << c.length << " " << c.value << "/" << c.maximum;
    }
}

TEST_F(Markers, TheDragFrameLiesOutsideTheRectangleWhicheverWayItWasDragged) {
    ASSERT_TRUE(selLoadPanelGraphics(controlBlocks[0]).has_value());
    struct Probe {
        int32_t x, y;
        uint32_t image;
    };
    // The frame pictures are 6 by 6 and stand against the rectangle from 100 to 200 across and 100
    // to 150 down. The top-left one therefore covers 94 to 99, and the bottom-right one reaches
    // 205, 155.
    const Probe probes[] = {
        {94, 94, kDragTopLeft},     {200, 94, kDragTopRight}, {94, 150, kDragBottomLeft}, {205, 155, kDragBottomRight},
        {150, 97, kDragTop},        {150, 152, kDragBottom},  {96, 120, kDragLeft},       {203, 120, kDragRight},
    };
    // The second set swaps both corners, as a drag up and to the left does, and must give the same
    // picture.
    for (const auto& [x0, y0, x1, y1] : {std::array{100, 100, 200, 150}, std::array{200, 150, 100, 100}}) {
        clearScreen();
        selDrawDragFrame(kScreen, x0, y0, x1, y1);
        for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y), colourOf(p.image)) << p.x << "," << p.y;
        EXPECT_EQ(at(150, 120), 0xff000000u);  // the inside stays
    }
    // A rectangle without width and one without height both leave the screen untouched.
    clearScreen();
    selDrawDragFrame(kScreen, 100, 100, 100, 150);
    selDrawDragFrame(kScreen, 100, 100, 200, 100);
    EXPECT_EQ(at(94, 94), 0xff000000u);
    EXPECT_EQ(at(100, 97), 0xff000000u);
}

TEST_F(Markers, AForeignUnitShowsNoGroupNumberAnOwnGroupedUnitDoes) {
    makeWorld();
    ASSERT_TRUE(selLoadPanelGraphics(controlBlocks[0]).has_value());
    Result<UnitRecord*> own = unitCreate(&view_, 40, 1, 1000, -1000, 0, 0);
    Result<UnitRecord*> foreign = unitCreate(&view_, 40, 2, 3000, -1000, 0, 0);
    ASSERT_TRUE(own.has_value() && foreign.has_value());
    // Both units join a group of their owner. Otherwise the foreign unit would lack a number
    // simply for having no group, and the missing plate would prove nothing.
    playerWorld.records[1].groups[2][0] = *own;
    playerWorld.records[2].groups[2][0] = *foreign;
    // A box from (100, 100) to (160, 140). The top-right corner piece stands
    // at (right + 0, top - 3); the group plate in its place at (right - 6,
    // top - 5).
    clearScreen();
    selDrawMarker(kScreen, 100, 100, 160, 140, *foreign);
    EXPECT_EQ(at(97, 97), colourOf(0));     // top-left corner
    EXPECT_EQ(at(161, 98), colourOf(1));    // top-right corner
    EXPECT_EQ(at(97, 141), colourOf(2));    // bottom-left
    EXPECT_EQ(at(161, 141), colourOf(3));   // bottom-right
    EXPECT_NE(at(155, 96), colourOf(13));   // no group plate
    clearScreen();
    selDrawMarker(kScreen, 100, 100, 160, 140, *own);
    // The plate starts at 154, 95 and is 12 by 10, so it covers this pixel; the ordinary corner
    // begins only at x 160.
    EXPECT_EQ(at(155, 96), colourOf(13));   // the group plate
    EXPECT_EQ(at(97, 141), colourOf(2));
    // The health bar along the bottom: empty for a unit without hit points,
    // filled in shade 6 for a whole one.
    const std::array<int32_t, 2> health = unitHealth(*own);
    // The colour expected below is known for an empty and for a full bar only, so any value
    // between them stops the test here.
    ASSERT_TRUE(health[0] == 0 || health[0] == health[1]);
    // Piece 0x19 starts at picture 70 and lies one pixel below the bottom edge, at y 141. An empty
    // bar shows picture 71; a filled one counts its shade from 73, so shade 6 is picture 79.
    EXPECT_EQ(at(120, 141), colourOf(health[0] == 0 ? 70 + 1 : 70 + 3 + 6));
}

// A layout file may place its pieces anywhere: offsets at the ends of the
// 32-bit range are taken (no picture lies outside the sheet), and the
// pieces they place land nowhere on the screen, while the top-left corner,
// left where it was, still draws.
TEST_F(Markers, PieceOffsetsAtTheEndsOfTheRangeDrawNothingOnTheScreen) {
    makeWorld();
    Bytes far = layout();
    // Parity picks the x extreme and divisibility by three the y extreme, so all four combinations
    // occur. Adding a box edge such as 160 to 0x7fffffff leaves the 32-bit range, which the
    // drawing has to cope with.
    for (uint32_t n = 1; n < kMarkerPiecesUsed; ++n) {
        putU32(far, 4 + 16 * size_t{n} + 8, n % 2 == 0 ? 0x80000000u : 0x7fffffffu);
        putU32(far, 4 + 16 * size_t{n} + 12, n % 3 == 0 ? 0x7fffffffu : 0x80000000u);
    }
    writeMarkerFiles(sheet(), sheet(), far, far);
    ASSERT_TRUE(selLoadPanelGraphics(controlBlocks[0]).has_value());
    Result<UnitRecord*> foreign = unitCreate(&view_, 40, 2, 3000, -1000, 0, 0);
    ASSERT_TRUE(foreign.has_value());
    clearScreen();
    selDrawMarker(kScreen, 100, 100, 160, 140, *foreign);
    EXPECT_EQ(at(97, 97), colourOf(0));  // the corner left in its place
    uint32_t drawn = 0;
    // The whole screen is counted, since a coordinate that wrapped round could put a piece
    // anywhere.
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        for (int32_t x = 0; x < displayState.screen->width; ++x) drawn += at(x, y) != 0xff000000u ? 1 : 0;
    }
    EXPECT_EQ(drawn, 36u);  // its 6 x 6 pixels alone
}

// The info panel's status bars draw their unit's marker inside their
// picture with the info graphics (whose top-left corner stands inside the
// box here); without a unit only the picture shows.
TEST_F(Markers, TheStatusBarsDrawTheirUnitsMarkerWithTheInfoGraphics) {
    // Inverts red and blue and keeps green: the corner colour 0xff203040 becomes 0xffdf30bf, which
    // tells the info sheet from the marker sheet.
    constexpr uint32_t kInfoTint = 0x00ff00ffu;
    // The inset of 5 moves the corner from -3 to +2, so it covers 102 to 107 inside the box, where
    // the pixel at 104, 104 can find it.
    writeMarkerFiles(sheet(), sheet(true, kInfoTint), layout(), layout(kMarkerPiecesUsed, 0, 5));
    makeWorld();
    ASSERT_TRUE(selLoadPanelGraphics(controlBlocks[0]).has_value());
    Result<UnitRecord*> unit = unitCreate(&view_, 40, 1, 1000, -1000, 0, 0);
    ASSERT_TRUE(unit.has_value());
    // Overrides the slot with its own present value, only so that the value is put back after
    // selInstallInfoMarker has replaced it.
    SlotOverride<decltype(unitStatusRoutines.drawInfoMarker)> kept{unitStatusRoutines.drawInfoMarker,
                                                                   unitStatusRoutines.drawInfoMarker.get()};
    selInstallInfoMarker();
    UnitStatusBars bars{};
    bars.windowClass = &unitStatusBarsClass;
    bars.imageSet = solidSheet({{60, 40, 0xff10a020u}});
    // The window is filled in by hand and never opened, so its edges and size are set here and
    // have to agree with the 60 by 40 picture.
    bars.x0 = 100, bars.y0 = 100, bars.x1 = 160, bars.y1 = 140;
    bars.width = 60, bars.height = 40;
    clearScreen();
    unitStatusBarsDraw(&bars, kScreen);
    EXPECT_EQ(at(104, 104), 0xff10a020u) << "no unit, no marker";
    bars.unit = *unit;
    clearScreen();
    unitStatusBarsDraw(&bars, kScreen);
    EXPECT_EQ(at(104, 104), colourOf(0) ^ kInfoTint);
    EXPECT_EQ(at(130, 120), 0xff10a020u);
    // Nothing of the marker outside the box.
    EXPECT_EQ(at(161, 98), 0xff000000u);
}

}  // namespace
