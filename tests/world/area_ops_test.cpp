// The area operations: craters, settling, site tests, levelling and the
// build-area tint, with the relighting they ask for and the map's edges.
#include "world/area_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine3d/terrain_light.h"
#include "world/area_map.h"
#include "world/game_clock.h"

namespace {

using namespace area_test;

// Level ground relights to 0x40000000, as the crater and flatten tests expect, so a cell still
// holding this value shows that its normal was not recomputed.
constexpr uint32_t kStaleNormal = 0x12340000;  // what the cells hold before

// Shared by the tests that look at relighting. terrainShadeCell takes only a cell, so the sun it
// shades with has to be in place before a test body runs. relitExactly then needs a map built with
// kStaleNormal in each cell and sun colours still 0.
class AreaOpsTest : public testing::Test {
protected:
    void SetUp() override {
        // A grey sun straight down over a dark ambient: every shaded cell
        // gets a colour with alpha 0xff, so an unshaded one (0) shows.
        terrainSetSunRamp(0xff336699, 0xff202020, 0x00c0c0c0);
        terrainShadeAll(-0x4000, 0, nullptr);
    }

    // Exactly the cells of rows r0..r1 and columns c0..c1 were relit: new
    // normals (no longer kStaleNormal, unless the lighting gives that very
    // value) and sun colours made from them; every other cell keeps both.
    static testing::AssertionResult relitExactly(Bytes& map, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
        // The view writes through to the map's bytes, which is why the map is not const here: the
        // second shading further down stores its colour in the cell.
        const MapRecordView view = viewOf(map);
        for (uint32_t r = 0; r < view.height(); ++r) {
            for (uint32_t c = 0; c < view.width(); ++c) {
                const MapCell cell = view.cell(r, c);
                const bool inside = r >= r0 && r <= r1 && c >= c0 && c <= c1;
                const uint32_t colour = cell.word(kCellGroundSunColour);
                // An outside cell must keep both values. A colour alone would betray shading
                // without a new normal, and a normal alone would betray the opposite.
                if (!inside) {
                    if (colour != 0 || cell.groundNormal() != kStaleNormal) {
                        return testing::AssertionFailure() << "cell " << r << "," << c << " relit";
                    }
                    continue;
                }
                // The colour is read before this check and kept, so that it can be compared with
                // the colour the cell gets from a second shading.
                if (cell.groundNormal() == kStaleNormal || colour == 0) {
                    return testing::AssertionFailure() << "cell " << r << "," << c << " not relit";
                }
                terrainShadeCell(cell);  // shading again gives the same: it followed the new normal
                // If the operation had shaded the cell first and replaced its normal afterwards,
                // the stored colour would belong to the old normal and the second shading would
                // give another one. On a match the map is left as it was found.
                if (cell.word(kCellGroundSunColour) != colour) {
                    return testing::AssertionFailure() << "cell " << r << "," << c << " shaded before its normal";
                }
            }
        }
        return testing::AssertionSuccess();
    }
};

// Tests only the changed bit, so other state bits, such as the relight bit, may be set or not.
bool changedBit(Bytes& map) { return (viewOf(map).stateBits() & kMapCellsChanged) != 0; }

// The expected depths follow 800 * (1 - d * d / (R * R)), with R four columns wide. The centre
// drops by 800, one column out by 750, two columns out by 600, and four columns out by 0.
TEST_F(AreaOpsTest, CraterDigsABowlAndKeepsTheWaterLevel) {
    Bytes map = makeMap(20, 20, [](uint32_t r, uint32_t c) {
        MapCellSpec cell;
        cell.ground = 1000;
        // One water cell in a field of land: its surface lies at 1000 + 200 = 1200, the level that
        // has to survive the digging. The offset -1 marks the rest as land.
        cell.surfaceOffset = (r == 10 && c == 11) ? 200 : -1;
        cell.flags = 3;
        cell.groundNormal = kStaleNormal;
        return cell;
    });
    // A full copy, since the crater works in place and the loop over all cells needs the old
    // heights and flags.
    const Bytes before = map;
    const Point centre = at(10, 10);
    const int32_t radius = 4 * 2305;
    ASSERT_TRUE(areaCrater(recordOf(map), centre.x, centre.y, radius, 800, 7));
    const MapRecordView view = viewOf(map);
    EXPECT_TRUE(changedBit(map));

    EXPECT_EQ(view.cell(10, 10).groundHeight(), 200);  // the full depth at the centre
    EXPECT_EQ(view.cell(10, 12).groundHeight(), 400);  // 3/4 of it at half the radius
    EXPECT_EQ(view.cell(10, 8).groundHeight(), 400);
    // This cell lies exactly on the radius, where the depth comes to 0. The disc test below is a
    // strict comparison for the same reason.
    EXPECT_EQ(view.cell(10, 14).groundHeight(), 1000);  // the rim and beyond stay
    EXPECT_EQ(view.cell(10, 6).groundHeight(), 1000);
    // The water cell one step out: lowered by 15/16 of the depth, its
    // surface where it was; land keeps its offset.
    EXPECT_EQ(view.cell(10, 11).groundHeight(), 250);
    // 250 + 950 is again 1200, so the offset grew by just the 750 the ground lost.
    EXPECT_EQ(view.cell(10, 11).surfaceOffset(), 950);
    EXPECT_EQ(view.cell(10, 12).surfaceOffset(), -1);
    // The low byte of the flags holds the ground texture: 7 inside the disc, while the cell on the
    // rim keeps the 3 it was built with.
    EXPECT_EQ(view.cell(10, 10).flags() & 0xff, 7u);
    EXPECT_EQ(view.cell(10, 14).flags() & 0xff, 3u);

    // Nothing outside the disc changed; everything inside went down.
    const ConstMapRecordView old = ConstMapRecordView::of(reinterpret_cast<const MapRecord*>(before.data()));
    uint32_t lowered = 0;
    for (uint32_t i = 0; i < view.cellCount(); ++i) {
        // Distances are taken from world positions and not from row and column differences,
        // because a cell's x depends on its row as well as its column.
        const int64_t dx = view.cell(i).worldX() - centre.x, dy = view.cell(i).worldY() - centre.y;
        const bool inside = dx * dx + dy * dy < int64_t{radius} * radius;
        if (inside) {
            EXPECT_LT(view.cell(i).groundHeight(), 1000) << i;
            ++lowered;
        } else {
            EXPECT_EQ(view.cell(i).groundHeight(), old.cell(i).groundHeight()) << i;
            EXPECT_EQ(view.cell(i).flags(), old.cell(i).flags()) << i;
        }
    }
    // Guards the loop against passing with an empty disc. A radius of 9220 over cells of 2305 by
    // 1999 covers about 58 of them.
    EXPECT_GT(lowered, 40u);
    // The disc's lattice box relit: 4.6 rows (9220 / 1999) and as many
    // lattice columns each way. The bowl's side leans toward its middle.
    EXPECT_TRUE(relitExactly(map, 5, 14, 5, 14));
    // The upper half of a normal is its signed elevation, 0x4000 when level. Two columns out the
    // bowl is sloping, so the value has to fall clearly below that.
    EXPECT_LT(static_cast<int16_t>(view.cell(10, 12).groundNormal() >> 16), 0x3f00);
    // This cell and its neighbours kept height 1000, so the level normal can only come from
    // relighting the whole box, not just the lowered cells.
    EXPECT_EQ(view.cell(5, 5).groundNormal(), 0x40000000u);  // level ground in the box's corner

    // A value below 0 keeps the ground textures.
    ASSERT_TRUE(areaCrater(recordOf(map), centre.x, centre.y, radius, 100, -1));
    // The second crater digs on from the first one's floor: 200 - 100 = 100. Depths add up and do
    // not start from the original ground.
    EXPECT_EQ(view.cell(10, 10).groundHeight(), 100);
    EXPECT_EQ(view.cell(10, 11).flags() & 0xff, 7u);
}

// The drives' mark of rewritten cells lasts through one whole tick of
// thinks after the rewrite (the tick ages it first), whatever the renderer
// did with its own bit meanwhile; a rewrite between two ticks marks again.
TEST_F(AreaOpsTest, RewrittenCellsStayMarkedForTheWorldOneWholeTick) {
    // The crater sets the changed and relight bits and clears the seen bit. Ageing adds the seen
    // bit to a fresh change, and on the next call drops changed and seen together. It leaves the
    // relight bit alone throughout.
    Bytes map = makeMap(12, 12, [](uint32_t, uint32_t) { return MapCellSpec{.ground = 500}; });
    MapRecord* record = recordOf(map);
    const MapRecordView view = viewOf(map);
    // Starts from no bits at all, so that the whole word can be compared below and a stray bit
    // would show.
    view.setHeaderWord(kMapStateBits, 0);
    const Point centre = at(6, 6);
    ASSERT_TRUE(areaCrater(record, centre.x, centre.y, 2 * 2305, 300, -1));
    EXPECT_EQ(view.stateBits(), kMapCellsChanged | kMapCellsRelight);
    view.setHeaderWord(kMapStateBits, view.stateBits() & ~kMapCellsRelight);  // drawn at once
    areaAgeChanges(record);  // the next tick: its thinks see the mark
    EXPECT_EQ(view.stateBits(), kMapCellsChanged | kMapCellsSeenByWorld);
    ASSERT_TRUE(areaCrater(record, centre.x, centre.y, 2 * 2305, 300, -1));  // dug during that tick
    // The seen bit is gone again although the map had already aged once. Without that, the next
    // ageing would drop the mark before a whole tick had seen the new digging.
    EXPECT_EQ(view.stateBits(), kMapCellsChanged | kMapCellsRelight);
    areaAgeChanges(record);
    // Masked because the relight bit from the second crater is still pending here; nothing has
    // cleared it as the step after the first crater did.
    EXPECT_EQ(view.stateBits() & (kMapCellsChanged | kMapCellsSeenByWorld), kMapCellsChanged | kMapCellsSeenByWorld);
    areaAgeChanges(record);  // a tick later the mark is gone; the renderer's bit waits for the renderer
    EXPECT_EQ(view.stateBits(), kMapCellsRelight);
    // With no map loaded the call must simply return.
    areaAgeChanges(nullptr);
}

// Craters centred on the border ring still succeed, but they lower and relight inner cells only.
// The ring must keep its height, normal and colour.
TEST_F(AreaOpsTest, CraterChangesOnlyInnerCellsOfTheMap) {
    Bytes map = makeMap(12, 10, [](uint32_t, uint32_t) {
        MapCellSpec cell;
        cell.ground = 500;
        cell.groundNormal = kStaleNormal;
        return cell;
    });
    // The map is followed by 512 bytes of 0xee in the same buffer, so a write past the last cell
    // changes a known byte and does not go unnoticed.
    Bytes guarded(map.size() + 512, 0xee);
    std::copy(map.begin(), map.end(), guarded.begin());
    MapRecord* record = reinterpret_cast<MapRecord*>(guarded.data());
    const MapRecordView view = MapRecordView::of(record);
    // Three corners and one side, so the disc hangs over each of the four edges at least once.
    for (const Point p : {at(0, 0), at(9, 11), at(0, 11), at(5, 0)}) {
        ASSERT_TRUE(areaCrater(record, p.x, p.y, 5 * 2305, 300, 9));
    }
    uint32_t inner = 0;
    for (uint32_t r = 0; r < 10; ++r) {
        for (uint32_t c = 0; c < 12; ++c) {
            const bool border = r == 0 || c == 0 || r == 9 || c == 11;
            if (border) {
                EXPECT_EQ(view.cell(r, c).groundHeight(), 500) << r << "," << c;
                EXPECT_EQ(view.cell(r, c).groundNormal(), kStaleNormal) << r << "," << c;
                EXPECT_EQ(view.cell(r, c).word(kCellGroundSunColour), 0u) << r << "," << c;
            } else {
                inner += view.cell(r, c).groundHeight() < 500 ? 1 : 0;
            }
        }
    }
    // Shows that the craters did dig: without it, an operation that changed nothing would pass the
    // border checks.
    EXPECT_GT(inner, 10u);
    for (size_t i = map.size(); i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xee);

    // Off the map, or a radius of 0: nothing, not even the changed bit.
    Bytes clean = makeMap(12, 10);
    // The comparison at the end covers the header as well as the cells, so a refused crater may
    // not even set a state bit.
    const Bytes untouched = clean;
    EXPECT_FALSE(areaCrater(recordOf(clean), -100000, 100000, 5000, 300, 9));
    EXPECT_FALSE(areaCrater(recordOf(clean), at(5, 5).x, at(5, 5).y, 0, 300, 9));
    EXPECT_FALSE(areaCrater(recordOf(clean), at(5, 5).x, at(5, 5).y, -50, 300, 9));
    EXPECT_FALSE(areaCrater(nullptr, 0, 0, 5000, 300, 9));
    EXPECT_EQ(clean, untouched);
}

// A neighbour's level is its ground plus its offset, and its offset drops by (level - 100) >> 3.
// The rows at 107 and 50 pin down the direction of the subtraction: 7 >> 3 is 0 and -50 >> 3 is
// -7, whereas 100 - level would give -1 and 6.
TEST(AreaSettle, WaterMovesAnEighthTowardTheSettlingLevel) {
    struct Neighbour {
        uint32_t row, column;
        int32_t ground, offset;
        uint32_t flags;
        int32_t offsetAfter;
    };
    // The inner cell (1, 1) of a 3 x 3 map lies at level 100; its six
    // neighbours on the ring.
    const Neighbour ring[] = {
        {0, 1, 108, 0, 0, -1},                 // 8 above: down by 1
        {0, 2, 0, 92, 0, 93},                  // 8 below: up by 1
        {2, 1, 100, 0, 0, 0},                  // level: unchanged
        {2, 0, 150, 0, kCellWaterHeld, 0},     // held
        {1, 0, 107, 0, 0, 0},                  // 7 above rounds to nothing
        {1, 2, 0, 50, 0, 57},                  // 50 below: -50 >> 3 is -7
    };
    struct Centre {
        const char* what;
        int32_t offset;
        uint32_t flags;
        bool settles;
    };
    // Each centre is run against the same ring. Only the first settles its neighbours; the other
    // two must leave all six offsets as they were.
    for (const Centre centre : {Centre{"water", 0, 0, true}, Centre{"does not settle", 0, kCellWaterNoSettle, false},
                                Centre{"transparent surface", -1, 0, false}}) {
        SCOPED_TRACE(centre.what);
        // With a single inner cell the order of the pass cannot matter, so both directions must
        // give the same result.
        for (const bool backward : {false, true}) {
            Bytes map = makeMap(3, 3, [&](uint32_t r, uint32_t c) {
                MapCellSpec cell;
                if (r == 1 && c == 1) {
                    // Takes the offset out of the ground so that the centre lies at level 100 in
                    // all cases, also with the offset -1. Only the kind of surface differs then.
                    cell.ground = 100 - centre.offset;
                    cell.surfaceOffset = centre.offset;
                    cell.flags = centre.flags;
                }
                for (const Neighbour& n : ring) {
                    if (n.row == r && n.column == c) {
                        cell.ground = n.ground;
                        cell.surfaceOffset = n.offset;
                        cell.flags = n.flags;
                    }
                }
                return cell;
            });
            backward ? areaSettleBackward(recordOf(map)) : areaSettleForward(recordOf(map));
            for (const Neighbour& n : ring) {
                EXPECT_EQ(viewOf(map).cell(n.row, n.column).surfaceOffset(), centre.settles ? n.offsetAfter : n.offset)
                    << n.row << "," << n.column;
            }
            // A cell settles its neighbours, not itself. The ring cells carry border flags and are
            // still moved, but being on the edge they settle nothing in turn.
            EXPECT_EQ(viewOf(map).cell(1, 1).surfaceOffset(), centre.offset);
        }
    }
}

// Ground is 0, so offsets are levels. Forward, 64 first drops by 8 to 56, and then 0 rises by 7
// toward 56. Backward, 0 first rises by 8, and then 64 drops by (64 - 8) >> 3 = 7 to 57. A pass
// working from a snapshot would give 8 and 56 both ways.
TEST(AreaSettle, ChangesOfAPassCountAsTheyAreMade) {
    // Two inner cells side by side, everything else held: forward, the first
    // settles the second and then the second the first; backward the other way.
    auto build = [] {
        return makeMap(4, 3, [](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            // Holding the ring leaves just the two inner cells to act on each other, so no third
            // cell disturbs the numbers.
            if (r != 1 || c == 0 || c == 3) cell.flags = kCellWaterHeld;
            if (r == 1 && c == 2) cell.surfaceOffset = 64;
            return cell;
        });
    };
    Bytes forward = build();
    // Called through the routine table and not by name, so the test also covers that each table
    // entry leads to the right direction.
    tickWorkRoutines.areaSettleForward(recordOf(forward));  // as the tick's phase 1 does
    EXPECT_EQ(viewOf(forward).cell(1, 1).surfaceOffset(), 7);
    EXPECT_EQ(viewOf(forward).cell(1, 2).surfaceOffset(), 56);
    Bytes backward = build();
    tickWorkRoutines.areaSettleBackward(recordOf(backward));  // phase 5
    EXPECT_EQ(viewOf(backward).cell(1, 1).surfaceOffset(), 8);
    EXPECT_EQ(viewOf(backward).cell(1, 2).surfaceOffset(), 57);
    // Maps without inner cells and no map at all.
    Bytes thin = makeMap(2, 5);
    const Bytes same = thin;
    areaSettleForward(recordOf(thin));
    areaSettleBackward(recordOf(thin));
    areaSettleForward(nullptr);
    EXPECT_EQ(thin, same);
}

// The radius 0x480 is twice 0x240, a walk limit of 2. The six direct neighbours have ring index 0
// and the next cells 4, so the site is the centre and those six. Cell (8, 9) is therefore inside
// and (8, 11) outside.
TEST(AreaSiteTests, LandSitesAreDryAndNearTheReferenceHeight) {
    struct Case {
        const char* what;
        uint32_t row, column;  // the cell changed
        int32_t ground, offset;
        uint32_t flags;
        bool valid;
    };
    // The height difference is allowed up to and including 0x400 either way. An offset of 0 still
    // counts as dry; water starts at 1.
    const Case cases[] = {
        {"level dry land", 8, 9, 500, -1, 0, true},
        {"0x400 above", 8, 9, 500 + 0x400, -1, 0, true},
        {"0x401 above", 8, 9, 500 + 0x401, -1, 0, false},
        {"0x400 below", 8, 9, 500 - 0x400, -1, 0, true},
        {"0x401 below", 8, 9, 500 - 0x401, -1, 0, false},
        {"surface offset 0", 8, 9, 500, 0, 0, true},
        {"water", 8, 9, 500, 1, 0, false},
        {"blocked", 8, 9, 500, -1, kCellFirstRow, false},
        {"the centre too high", 8, 8, 500 + 0x401, -1, 0, false},
        {"outside the disc", 8, 11, 9000, 50, kCellFirstRow, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes map = makeMap(16, 16, [&](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            cell.ground = 500;
            cell.surfaceOffset = -1;
            if (r == k.row && c == k.column) {
                cell.ground = k.ground;
                cell.surfaceOffset = k.offset;
                cell.flags = k.flags;
            }
            return cell;
        });
        const Point p = at(8, 8);
        EXPECT_EQ(areaTestLandSite(recordOf(map), p.x, p.y, 0x480, 500), k.valid);
        // The same call through the site rule table, where entry 3 must be the land test.
        EXPECT_EQ(SiteRuleTable.test[3](recordOf(map), p.x, p.y, 0x480, 500), k.valid);
    }
    Bytes map = makeMap(16, 16);
    EXPECT_FALSE(areaTestLandSite(recordOf(map), -90000, 0, 0x480, 0));
    EXPECT_FALSE(areaTestLandSite(recordOf(map), at(0, 4).x, at(0, 4).y, 0x480, 0));  // blocked centre
    EXPECT_FALSE(areaTestLandSite(nullptr, 0, 0, 0x480, 0));
    // A limit of 20 reaches five cells straight out, as 4 * 5 - 4 = 16, so rows and columns 3 to
    // 13 stay clear of the border. With 40 the walk gets ten cells out and meets it.
    EXPECT_TRUE(areaTestLandSite(recordOf(map), at(8, 8).x, at(8, 8).y, 0x240 * 20, 0));
    EXPECT_FALSE(areaTestLandSite(recordOf(map), at(8, 8).x, at(8, 8).y, 0x240 * 40, 0));  // reaches the border
}

// The centre is judged by its ground normal and the cells around it by their surface normal, each
// needing an elevation of at least 0x3000. That is why a steep surface is accepted at the centre,
// and steep ground elsewhere.
TEST(AreaSiteTests, WaterSitesAreWaterWithFlatNormals) {
    struct Case {
        const char* what;
        uint32_t row, column;
        int32_t offset;
        uint32_t groundNormal, surfaceNormal, flags;
        bool valid;
    };
    // An offset of 0 passes here as it does for a land site; only a negative one is refused. The
    // last row needs a signed comparison: 0xc000 is -0x4000, but read as unsigned it would pass
    // the limit.
    const Case cases[] = {
        {"level water", 8, 9, 100, 0x40000000, 0x40000000, 0, true},
        {"surface elevation 0x3000", 8, 9, 100, 0x40000000, 0x30001234, 0, true},
        {"surface elevation 0x2fff", 8, 9, 100, 0x40000000, 0x2fff0000, 0, false},
        {"steep ground under flat water", 8, 9, 100, 0x10000000, 0x40000000, 0, true},
        {"surface offset 0", 8, 9, 0, 0x40000000, 0x40000000, 0, true},
        {"land", 8, 9, -1, 0x40000000, 0x40000000, 0, false},
        {"blocked", 8, 9, 100, 0x40000000, 0x40000000, kCellLastRow, false},
        {"centre over steep ground", 8, 8, 100, 0x2fff0000, 0x40000000, 0, false},
        {"centre with a steep surface", 8, 8, 100, 0x40000000, 0x10000000, 0, true},
        {"surface tilted below the horizon", 8, 9, 100, 0x40000000, 0xc0000000, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes map = makeMap(16, 16, [&](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            cell.surfaceOffset = 100;
            if (r == k.row && c == k.column) {
                cell.surfaceOffset = k.offset;
                cell.groundNormal = k.groundNormal;
                cell.flags = k.flags;
            }
            return cell;
        });
        // Surface normals are written straight into the built map. All cells are made flat first
        // and the case's own cell is set after that, as the other order would wipe out its value.
        for (uint32_t i = 0; i < viewOf(map).cellCount(); ++i) viewOf(map).cell(i).setWord(kCellSurfaceNormal, 0x40000000);
        viewOf(map).cell(k.row, k.column).setWord(kCellSurfaceNormal, k.surfaceNormal);
        const Point p = at(8, 8);
        EXPECT_EQ(areaTestWaterSite(recordOf(map), p.x, p.y, 0x480, 0), k.valid);
        EXPECT_EQ(SiteRuleTable.test[1](recordOf(map), p.x, p.y, 0x480, 0), k.valid);
    }
}

// With the limit 12 each open sector holds 9 cells, up to three steps straight out. Five sectors
// and the centre make 46 levelled cells, sector 0 being cut off at its first cell.
TEST_F(AreaOpsTest, FlattenLevelsTheDiscKeepingWaterSurfaces) {
    auto build = [](int32_t centreOffset) {
        return makeMap(20, 20, [=](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            // Heights are multiples of 100, so none equals the target 1234 and each levelled cell
            // shows a change.
            cell.ground = static_cast<int32_t>(100 * (r + c));
            cell.surfaceOffset = (r * 3 + c) % 4 == 0 ? 300 : -1;
            cell.groundNormal = kStaleNormal;
            if (r == 10 && c == 10) cell.surfaceOffset = centreOffset;
            if (r == 10 && c == 11) cell.flags = kCellFirstRow;  // blocked: ends sector 0
            return cell;
        });
    };
    Bytes map = build(-1);
    const Bytes before = map;
    const ConstMapRecordView old = ConstMapRecordView::of(reinterpret_cast<const MapRecord*>(before.data()));
    const Point centre = at(10, 10);
    const int32_t limit = 12;
    ASSERT_TRUE(areaFlatten(recordOf(map), centre.x, centre.y, 0x240 * limit, 1234));
    EXPECT_TRUE(changedBit(map));
    const MapRecordView view = viewOf(map);
    // The lows start above and the highs below what a 20 by 20 map can give, so the first levelled
    // cell sets all four.
    uint32_t rowLow = 99, rowHigh = 0, columnLow = 99, columnHigh = 0, levelled = 0;
    for (uint32_t r = 0; r < 20; ++r) {
        for (uint32_t c = 0; c < 20; ++c) {
            const int32_t dc = static_cast<int32_t>(c) - 10, dr = static_cast<int32_t>(r) - 10;
            // Sector 0 (between D0 and D1) starts at the blocked cell.
            const bool sector0 = dr <= 0 && dc + dr >= 1;
            const bool reached = reachedByWalk(dc, dr, limit) && !sector0;
            const MapCell now = view.cell(r, c);
            const ConstMapCell was = old.cell(r, c);
            if (reached) {
                EXPECT_EQ(now.groundHeight(), 1234) << r << "," << c;
                // The sum is kept for land as well as water. Cell (10, 9) goes from 1900 - 1 to
                // 1234 + 665, both 1899.
                EXPECT_EQ(now.groundHeight() + now.surfaceOffset(), was.groundHeight() + was.surfaceOffset());
                rowLow = std::min(rowLow, r), rowHigh = std::max(rowHigh, r);
                columnLow = std::min(columnLow, c), columnHigh = std::max(columnHigh, c);
                ++levelled;
            } else {
                EXPECT_EQ(now.groundHeight(), was.groundHeight()) << r << "," << c;
                EXPECT_EQ(now.surfaceOffset(), was.surfaceOffset()) << r << "," << c;
            }
        }
    }
    EXPECT_GT(levelled, 30u);
    // The levelled cells and their neighbours get new normals and colours;
    // a cell levelled all round lies flat.
    EXPECT_TRUE(relitExactly(map, rowLow - 1, rowHigh + 1, columnLow - 1, columnHigh + 1));
    // All six neighbours of this cell are levelled too. A cell at the edge of the disc would lean
    // toward the old slope.
    EXPECT_EQ(view.cell(10, 8).groundNormal(), 0x40000000u);

    // A centre under water: nothing levelled, only the changed bit.
    Bytes wet = build(5);
    const Bytes wetBefore = wet;
    EXPECT_FALSE(areaFlatten(recordOf(wet), centre.x, centre.y, 0x240 * limit, 1234));
    EXPECT_TRUE(changedBit(wet));
    // The changed bit is the one difference allowed, so the state word is cleared before the maps
    // are compared whole.
    viewOf(wet).setHeaderWord(kMapStateBits, 0);
    EXPECT_EQ(wet, wetBefore);
    EXPECT_FALSE(areaFlatten(recordOf(wet), -70000, 0, 0x240 * limit, 1234));
    EXPECT_FALSE(areaFlatten(recordOf(wet), at(10, 11).x, at(10, 11).y, 0x240 * limit, 1234));  // blocked
    EXPECT_FALSE(areaFlatten(nullptr, 0, 0, 0x240, 0));
}

// Land painting wants the mask on each cell. Water painting tests it on the centre alone, so a
// centre without it stays untinted while the water around it is still painted.
TEST(AreaPaint, TintsTheCellsOfTheDiscThatQualify) {
    // Resource A on every other cell; water from column 9 on.
    auto build = [] {
        return makeMap(20, 20, [](uint32_t r, uint32_t c) {
            MapCellSpec cell;
            cell.tint = 0x11111111;
            // A checkerboard of flags, so neighbouring cells differ. Cells without a flag must
            // stay untinted on land even under the mask 0xffffffff.
            cell.flags = (r + c) % 2 == 0 ? kCellResourceA : 0;
            cell.surfaceOffset = c >= 9 ? 50 : -1;
            return cell;
        });
    };
    constexpr uint32_t kTint = 0xffa0b0c0;
    // The limit 14 reaches four cells straight out. From columns 6, 7 and 12 that crosses the
    // shore at column 9, so each disc holds both land and water.
    const int32_t limit = 14;
    struct Case {
        const char* what;
        bool water;
        uint32_t column;  // the centre, on row 8
        uint32_t mask;
    };
    const Case cases[] = {
        {"land, resource A", false, 6, kCellResourceA},
        {"land, any flag", false, 6, 0xffffffff},
        {"land, a mask the centre lacks", false, 7, kCellResourceA},
        {"water, resource A", true, 12, kCellResourceA},
        {"water, a mask the centre lacks", true, 12, kCellResourceB},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes map = build();
        const Point p = at(8, k.column);
        // Entry 1 of the table paints water and entry 2 land. The call must return true even where
        // the centre itself does not qualify.
        const auto painter = SiteRuleTable.paint[k.water ? 1 : 2];
        ASSERT_TRUE(painter(recordOf(map), p.x, p.y, 0x240 * limit, k.mask, kTint));
        const MapRecordView view = viewOf(map);
        uint32_t tinted = 0;
        for (uint32_t r = 0; r < 20; ++r) {
            for (uint32_t c = 0; c < 20; ++c) {
                const MapCell cell = view.cell(r, c);
                const bool isCentre = r == 8 && c == k.column;
                const bool reached = reachedByWalk(static_cast<int32_t>(c) - static_cast<int32_t>(k.column),
                                                   static_cast<int32_t>(r) - 8, limit) &&
                                     (cell.flags() & kCellBorder) == 0;
                const bool hasFlag = (cell.flags() & k.mask) != 0;
                bool expect;
                if (k.water) {
                    expect = reached && cell.surfaceOffset() > 0 && (!isCentre || hasFlag);
                } else {
                    expect = reached && cell.surfaceOffset() < 0 && hasFlag;
                }
                EXPECT_EQ(cell.word(kCellTint), expect ? kTint : 0x11111111u) << r << "," << c;
                tinted += expect ? 1 : 0;
            }
        }
        EXPECT_GT(tinted, 10u);
    }
    Bytes map = build();
    const Bytes untouched = map;
    EXPECT_FALSE(areaPaintLand(recordOf(map), -80000, 0, 0x240 * limit, ~0u, kTint));
    EXPECT_FALSE(areaPaintWater(recordOf(map), at(0, 5).x, at(0, 5).y, 0x240 * limit, ~0u, kTint));  // blocked
    EXPECT_FALSE(areaPaintWater(nullptr, 0, 0, 0x240, ~0u, kTint));
    EXPECT_EQ(map, untouched);

    // Unlike the painters this takes no disc, mask or kind of cell: the border ring is coloured
    // too.
    areaSetColourAll(recordOf(map), 0xff808080);
    for (uint32_t i = 0; i < viewOf(map).cellCount(); ++i) EXPECT_EQ(viewOf(map).cell(i).word(kCellTint), 0xff808080u);
    areaSetColourAll(nullptr, 0);
}

// The wall fills column 12 in every row, so the walk has no way round it. On open ground a limit
// of 40 would reach ten cells from column 10, well past the wall.
TEST(AreaPaint, PaintStopsAtAWall) {
    Bytes map = makeMap(20, 20, [](uint32_t, uint32_t c) {
        MapCellSpec cell;
        cell.surfaceOffset = -1;
        cell.flags = c == 12 ? kCellLastColumn : kCellResourceB;
        return cell;
    });
    const Point p = at(10, 10);
    ASSERT_TRUE(areaPaintLand(recordOf(map), p.x, p.y, 0x240 * 40, kCellResourceB, 0xff00ff00));
    for (uint32_t r = 1; r < 19; ++r) {
        for (uint32_t c = 12; c < 20; ++c) EXPECT_EQ(viewOf(map).cell(r, c).word(kCellTint), 0u) << r << "," << c;
    }
    EXPECT_EQ(viewOf(map).cell(10, 5).word(kCellTint), 0xff00ff00u);
    // The cell right before the wall is still painted: a blocked cell ends the walk at itself and
    // not one step earlier.
    EXPECT_EQ(viewOf(map).cell(10, 11).word(kCellTint), 0xff00ff00u);
}

// Without border flags nothing in the cells stops the walk, so the operations have to check the
// map's bounds themselves. A limit of 100 reaches 25 cells straight out, past each edge of a 10 by
// 8 map.
TEST_F(AreaOpsTest, DiscOperationsAtTheEdgeOfAMapWithoutItsBorderStayOnTheMap) {
    Bytes map = makeMap(10, 8, [](uint32_t, uint32_t) {
        MapCellSpec cell;
        cell.surfaceOffset = -1;
        cell.flags = kCellResourceA;
        cell.groundNormal = kStaleNormal;
        return cell;
    }, false);
    Bytes guarded(map.size() + 512, 0xee);
    std::copy(map.begin(), map.end(), guarded.begin());
    MapRecord* record = reinterpret_cast<MapRecord*>(guarded.data());
    for (const Point p : {at(0, 0), at(7, 9), at(0, 9), at(7, 0)}) {
        EXPECT_FALSE(areaTestLandSite(record, p.x, p.y, 0x240 * 100, 0));  // reaches past the map
        // Levelling succeeds at all four corners because the land offsets stay negative through
        // the earlier rounds, so no centre counts as water.
        EXPECT_TRUE(areaFlatten(record, p.x, p.y, 0x240 * 100, 77));
        EXPECT_TRUE(areaPaintLand(record, p.x, p.y, 0x240 * 100, ~0u, 0x12345678));
        areaCrater(record, p.x, p.y, 0x240 * 100, 10, 1);
    }
    areaSettleForward(record);
    areaSettleBackward(record);
    for (size_t i = map.size(); i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xee);
    // Flattening and painting do reach the outermost cells. The crater leaves them alone, so the
    // height 77 still stands after the last round.
    EXPECT_EQ(MapRecordView::of(record).cell(0, 0).groundHeight(), 77);
    EXPECT_EQ(MapRecordView::of(record).cell(7, 9).word(kCellTint), 0x12345678u);
    // The first and last rows and columns are never relit.
    for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t c = 0; c < 10; ++c) {
            // Skips the inner cells, which the operations may relight.
            if (r != 0 && c != 0 && r != 7 && c != 9) continue;
            EXPECT_EQ(MapRecordView::of(record).cell(r, c).groundNormal(), kStaleNormal);
            EXPECT_EQ(MapRecordView::of(record).cell(r, c).word(kCellGroundSunColour), 0u);
        }
    }

    // The ends of the 32-bit range wrap as written (a radius whose box
    // reach wraps gives an empty box), without overflow.
    EXPECT_FALSE(areaCrater(record, at(4, 4).x, at(4, 4).y, INT32_MAX, INT32_MIN, 5));
    EXPECT_TRUE(areaCrater(record, at(4, 4).x, at(4, 4).y, 0x10000000, INT32_MIN, 5));
    EXPECT_TRUE(areaFlatten(record, at(4, 4).x, at(4, 4).y, INT32_MAX, INT32_MIN));
    areaSettleForward(record);
    // Looks at the guard bytes again, because the extreme radii and depths come after the first
    // check.
    for (size_t i = map.size(); i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xee);
}

}  // namespace
