// The class method rows, the footprints in the movement grid, the position
// and placement tests of drives and buildings (with the factory's exit and
// the extractor's resource), a building settling on its site, and the
// emitters and damage smoke.
#include "world/class_methods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine3d/model_file.h"
#include "platform/services.h"
#include "world/drive_classes.h"
#include "world/drive_world.h"
#include "world/object_pool.h"

namespace {

using drive_test::DriveWorld;
using drive_test::kPlayer;
using order_test::Body;

// Takes the row first and the column second, while the point it returns is used as x and y.
area_test::Point cell(uint32_t row, uint32_t column) { return area_test::at(row, column); }
// Well away from the lake that some fixtures put in rows and columns 3 to 6, so a refusal here has
// to come from something other than water.
const area_test::Point kSite = cell(12, 12);

// ---- The rows ----------------------------------------------------------------------

class ClassRowsTest : public DriveWorld {};

// Checks the method table against a list written out by hand, one entry per class number. The kind
// of a class decides its position and placement tests, and its footprint letter, which is
// independent of the kind, decides how it marks the grid.
TEST_F(ClassRowsTest, EachClassHasTheSharedRoutinesOfItsKind) {
    enum Kind { kNone, kDrive, kBuilding, kFactory, kExtractor };
    // Footprint: 'S' solid, 's' soft, '-' none.
    struct Row {
        Kind kind;
        char footprint;
    };
    // The position in the list is the class number. An entry left off the end would be
    // zero-filled, which reads as kNone without a footprint, so a new class needs its own entry.
    // Two rows break the usual pairing: class 12 has a solid footprint without being a building,
    // and class 23 is a building with a soft one.
    const Row rows[kObjectClassCount] = {
        {kNone, 's'},     {kDrive, 's'},     {kDrive, 's'},     {kDrive, 's'},    {kBuilding, 'S'},
        {kNone, '-'},     {kNone, '-'},      {kNone, '-'},      {kNone, '-'},     {kNone, '-'},
        {kBuilding, 'S'}, {kBuilding, 'S'},  {kNone, 'S'},      {kFactory, 'S'},  {kExtractor, 'S'},
        {kBuilding, 'S'}, {kBuilding, 'S'},  {kDrive, 's'},     {kDrive, 's'},    {kDrive, 's'},
        {kBuilding, 'S'}, {kNone, '-'},      {kBuilding, 'S'},  {kBuilding, 's'},
    };
    const ObjectClassMethods& m = objectClassMethods;
    for (uint32_t c = 0; c < kObjectClassCount; ++c) {
        const Row& row = rows[c];
        // Factories and extractors count as buildings too and share the building routine for being
        // placed. Just their position and placement tests are their own.
        const bool building = row.kind == kBuilding || row.kind == kFactory || row.kind == kExtractor;
        EXPECT_EQ(clsIsBuildingClass(c), building) << c;
        EXPECT_TRUE(m.clsOnPlaced[c].holds(building ? clsBuildingOnPlaced : clsDefaultOnPlaced)) << c;
        switch (row.kind) {
        case kNone:
            EXPECT_TRUE(m.clsCheckPosition[c].holds(clsDefaultCheckPosition)) << c;
            EXPECT_TRUE(m.clsCheckPlacement[c].holds(clsDefaultCheckPlacement)) << c;
            break;
        case kDrive:
            EXPECT_TRUE(m.clsCheckPosition[c].holds(clsDriveCheckPosition)) << c;
            EXPECT_TRUE(m.clsCheckPlacement[c].holds(clsDriveCheckPlacement)) << c;
            break;
        case kBuilding:
            EXPECT_TRUE(m.clsCheckPosition[c].holds(clsBuildingCheckPosition)) << c;
            EXPECT_TRUE(m.clsCheckPlacement[c].holds(clsBuildingCheckPlacement)) << c;
            break;
        case kFactory:
            EXPECT_TRUE(m.clsCheckPosition[c].holds(cls13CheckPosition)) << c;
            EXPECT_TRUE(m.clsCheckPlacement[c].holds(cls13CheckPlacement)) << c;
            break;
        case kExtractor:
            EXPECT_TRUE(m.clsCheckPosition[c].holds(cls14CheckPosition)) << c;
            EXPECT_TRUE(m.clsCheckPlacement[c].holds(cls14CheckPlacement)) << c;
            break;
        }
        // Marking and unmarking are chosen from the same letter, because a class that marked one
        // way and unmarked another would leave traces in the grid.
        const auto mark = row.footprint == 'S' ? clsMarkSolidFootprint
                          : row.footprint == 's' ? clsMarkSoftFootprint
                                                 : clsDefaultMarkFootprint;
        const auto unmark = row.footprint == 'S' ? clsUnmarkSolidFootprint
                            : row.footprint == 's' ? clsUnmarkSoftFootprint
                                                   : clsDefaultUnmarkFootprint;
        EXPECT_TRUE(m.clsMarkFootprint[c].holds(mark)) << c;
        EXPECT_TRUE(m.clsUnmarkFootprint[c].holds(unmark)) << c;
    }
    // The drives' own rows.
    EXPECT_TRUE(m.clsThink[1].holds(cls01Think));
    EXPECT_TRUE(m.clsThink[2].holds(cls02Think));
    EXPECT_TRUE(m.clsThink[3].holds(cls03Think));
    EXPECT_TRUE(m.clsThink[17].holds(cls17Think));
    EXPECT_TRUE(m.clsThink[18].holds(cls18Think));
    EXPECT_TRUE(m.clsThink[19].holds(cls19Think));
    EXPECT_TRUE(m.clsUpdateSound[18].holds(cls18Sound));
    EXPECT_TRUE(m.clsUpdateSound[3].holds(cls03Sound));
    EXPECT_TRUE(m.clsOnAdded[2].holds(cls02OnAdded));
    EXPECT_TRUE(m.clsOnAdded[3].holds(cls03OnAdded));
    EXPECT_TRUE(m.clsOnAdded[17].holds(cls17OnAdded));
    // Unlike classes 2, 3 and 17, class 19 keeps the default routine here.
    EXPECT_TRUE(m.clsOnAdded[19].holds(clsDefaultOnAdded));
    EXPECT_TRUE(m.clsThink[0].holds(clsEmitterThink));
    EXPECT_TRUE(m.clsThink[16].holds(clsEmitterThink));
    // This one is a single slot among the motion routines, not a row with an entry per class.
    EXPECT_TRUE(motionRoutines.clsExitBlocked.holds(clsExitBlocked));
}

// ---- Footprints ------------------------------------------------------------------

class FootprintTest : public DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        makeMap();
    }
    // A copy of the flags of the whole grid. Comparing two copies also catches marks left in cells
    // that a test does not look at one by one.
    static std::vector<uint32_t> flags() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < pathGrid.cellCount(); ++i) out.push_back(pathGrid.cells[i].flags);
        return out;
    }
};

TEST_F(FootprintTest, ASolidFootprintBlocksItsDiscAndARadiusOfZeroNothing) {
    // The body starts with radius 0, so marking it must leave the grid as it was. The same body
    // then gets a radius of 1000.
    Body& b = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .footprint = 0});
    const std::vector<uint32_t> before = flags();
    pathWorldRoutines.clsMarkFootprint(&b.lead);
    EXPECT_EQ(flags(), before);
    b.type.footprintRadius = 1000;
    pathWorldRoutines.clsMarkFootprint(&b.lead);
    EXPECT_FALSE(pathCellFree(kSite.y, kSite.x, 0, drive_test::kLandTerrain));
    // The path functions take y before x. This point lies exactly on the rim of the disc, 1000
    // from the centre, and is blocked as well.
    EXPECT_FALSE(pathCellFree(kSite.y, kSite.x + 1000, 0, drive_test::kLandTerrain));
    pathWorldRoutines.clsUnmarkFootprint(&b.lead);
    EXPECT_EQ(flags(), before);
}

TEST_F(FootprintTest, ASoftFootprintIsClearedWhereItWasMade) {
    Body& b = addDrive(1, kSite.x, kSite.y);
    const std::vector<uint32_t> before = flags();
    pathWorldRoutines.clsMarkFootprint(&b.lead);
    // The unit remembers where its footprint was made, since it may have moved by the time the
    // marks are removed.
    EXPECT_EQ(b.unit.footprintAt, (WorldPoint{kSite.x, kSite.y}));
    const PathCellPos at = pathCellOf(kSite.y, kSite.x);
    EXPECT_NE(pathGrid.at(at.row, at.column).flags & pathCostlyBit(0), 0u);
    EXPECT_TRUE(pathCellFree(kSite.y, kSite.x, 0, drive_test::kLandTerrain));  // costly, not blocked
    // Moves the drive 5000 away without touching the grid. Unmarking at its present position would
    // miss the old cells, and the comparison below would fail.
    order_test::Bodies::place(b, kSite.x + 5000, kSite.y);
    pathWorldRoutines.clsUnmarkFootprint(&b.lead);
    EXPECT_EQ(flags(), before);
}

// ---- Drives --------------------------------------------------------------------------

class DrivePlacementTest : public DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        // The predicate marks the water: a square lake of four by four cells that contains cell
        // (5, 5).
        makeMap([](uint32_t r, uint32_t c) { return r >= 3 && r <= 6 && c >= 3 && c <= 6; });
    }
};

TEST_F(DrivePlacementTest, ADriveNeedsAFreeCellNoOverlapAndAKnownMap) {
    Body& b = addDrive(1, kSite.x, kSite.y);
    // The building's radius of 1000 and the drive's footprint of 600 add up to 1600. A distance
    // equal to the sum counts as touching and is refused, and 1601 is the first that passes.
    addBody({.x = cell(12, 16).x, .y = cell(12, 16).y, .objectClass = 4, .footprint = 1000});
    const area_test::Point lake = cell(5, 5);
    struct Case {
        int32_t x, y;
        uint32_t player;
        bool allowed;
    };
    const Case cases[] = {
        {kSite.x, kSite.y, kPlayer, true},
        {cell(12, 16).x - 1601, cell(12, 16).y, kPlayer, true},   // just clear of the building
        {cell(12, 16).x - 1600, cell(12, 16).y, kPlayer, false},  // touching it
        {lake.x, lake.y, kPlayer, false},                         // water for a land drive
        {kSite.x, kSite.y, 2, false},                             // a map the owner does not know
    };
    for (const Case& c : cases) {
        // The owner is switched as well as the position, because the standing test asks whether
        // the unit's own player knows the map, while the placement test is handed the player.
        b.unit.owner = c.player;
        order_test::Bodies::place(b, c.x, c.y);
        EXPECT_EQ(clsDriveCheckPosition(&b.lead, &view_), c.allowed) << c.x << " " << c.player;
        // The new-object test looks the same, but a unit standing there
        // (this one) blocks it.
        const auto placed = clsDriveCheckPlacement(&view_, c.player, &b.type, c.x, c.y, 0, 0, 0, 0);
        // Expected in every case, even on good ground, because the drive itself occupies the spot.
        EXPECT_FALSE(placed.has_value()) << c.x;
        // Takes the drive out of the way by moving it far off and clearing its block masks. The
        // next case places it again.
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
        EXPECT_EQ(clsDriveCheckPlacement(&view_, c.player, &b.type, c.x, c.y, 0, 0, 0, 0).has_value(), c.allowed)
            << c.x << " " << c.player;
    }
}

// ---- Buildings ---------------------------------------------------------------------

class BuildingPlacementTest : public DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        makeMap([](uint32_t r, uint32_t c) { return r >= 3 && r <= 6 && c >= 3 && c <= 6; });
        // This type is tested for a building that does not exist yet, so there is no object to
        // leave out of the search. A footprint of 1000 and a second radius of 500 are the numbers
        // behind the distances in the cases below.
        type_.objectClass = 4;
        type_.footprintRadius = 1000;
        type_.buildRadius2 = 500;
        // The counter is global and would otherwise carry over from an earlier test.
        exitBlockCount = 0;
    }

    // A unit with a build radius of 3000 at the distance east of the site.
    Body& giver(int32_t distance, uint32_t objectClass = 4, uint32_t owner = kPlayer) {
        // The small footprint of 200 keeps the giver clear of the site's 1000 at the distances
        // used, so it lends its reach without blocking the ground.
        Body& b = addBody({.x = kSite.x + distance, .y = kSite.y, .owner = owner, .objectClass = objectClass,
                           .footprint = 200});
        b.type.buildRadius = 3000;
        return b;
    }

    // An empty result means the site is refused. A value means it is allowed, and is 0 unless the
    // distance is asked for.
    std::optional<int32_t> place(int32_t margin = 0, uint32_t flags = 0, int32_t x = kSite.x, int32_t y = kSite.y) {
        return clsBuildingCheckPlacement(&view_, kPlayer, &type_, x, y, 0, 0, margin, flags);
    }

    ObjectType type_{};
};

TEST_F(BuildingPlacementTest, AnOwnBuildRadiusMustReachTheSite) {
    struct Case {
        const char* what;
        int32_t distance;
        uint32_t objectClass;
        uint32_t owner;
        int32_t margin;
        uint32_t flags;
        uint32_t giverFlags;
        bool allowed;
    };
    // The reach is the giver's 3000 plus the site type's 500, so 3500 is the last distance
    // allowed, and a margin of 100 extends it to 3600. The flags of the giver matter for builders
    // (class 18) but not for class 4: a destroyed building still gives its radius.
    const Case cases[] = {
        {"building in reach", 3500, 4, kPlayer, 0, 0, 0, true},
        {"just beyond", 3501, 4, kPlayer, 0, 0, 0, false},
        {"the margin helps", 3600, 4, kPlayer, 100, 0, 0, true},
        {"another player's", 2000, 4, 2, 0, 0, 0, false},
        {"a builder", 2000, 18, kPlayer, 0, 0, 0, true},
        {"builders not counted", 2000, 18, kPlayer, 0, kPlaceNoBuilders, 0, false},
        {"a destroyed builder", 2000, 18, kPlayer, 0, 0, kObjDestroyed, false},
        {"a recycling builder", 2000, 18, kPlayer, 0, 0, kObjRecycling, false},
        {"a destroyed building still gives", 2000, 4, kPlayer, 0, 0, kObjDestroyed, true},
    };
    for (const Case& c : cases) {
        // Empties the list of active nodes, or the giver of an earlier case would still be in
        // reach and allow the later ones.
        view_.activeHead = nullptr;
        Body& g = giver(c.distance, c.objectClass, c.owner);
        g.lead.flags = c.giverFlags;
        const auto result = place(c.margin, c.flags);
        EXPECT_EQ(result.has_value(), c.allowed) << c.what;
        if (result) {
            EXPECT_EQ(*result, 0) << c.what;
        }
    }
}

TEST_F(BuildingPlacementTest, TheSiteMustBeFreeGoodGroundAndKnown) {
    giver(2000);
    EXPECT_TRUE(place().has_value());
    // Scenery does not block a site; a building does.
    Body& tree = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 0, .footprint = 500});
    EXPECT_TRUE(place().has_value());
    // The same body in the same place is turned from scenery into a building, so the class alone
    // changes the answer.
    tree.type.objectClass = 10;
    EXPECT_FALSE(place().has_value());
    tree.type.objectClass = 0;
    // Ground too high above the reference, water, an unknown map.
    EXPECT_FALSE(clsBuildingCheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0x401, 0, 0, 0).has_value());
    // The map is flat at 0, so 0x400 is the largest height difference that passes and 0x401 the
    // first that fails.
    EXPECT_TRUE(clsBuildingCheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0x400, 0, 0, 0).has_value());
    const area_test::Point lake = cell(5, 5);
    // The giver is created with the lake's x and then moved to its y, which puts it right at the
    // new site. Reach is therefore no reason for the refusal, and the site rule alone decides
    // between the next two results.
    giver(lake.x - kSite.x).node.world.t[1] = lake.y;
    EXPECT_FALSE(place(0, 0, lake.x, lake.y).has_value());
    type_.siteRule = 1;  // a water site
    EXPECT_TRUE(place(0, 0, lake.x, lake.y).has_value());
    type_.siteRule = 0;
    EXPECT_FALSE(clsBuildingCheckPlacement(&view_, 2, &type_, kSite.x, kSite.y, 0, 0, 0, 0).has_value());
}

TEST_F(BuildingPlacementTest, TheDistanceReportedIsThePartOfTheMarginUsed) {
    giver(4000);
    giver(3800);
    giver(4100, 18);  // a farther builder is not the nearest
    // Nearest giver: 3800 away, radius 3000, the type's own 500: 300 of the margin.
    EXPECT_EQ(place(1000, kPlaceReportDistance), 300);
    // The nearest giver is the same as above and still needs 300 of the margin.
    EXPECT_EQ(place(1000), 0);  // without the bit only whether it is allowed
    view_.activeHead = nullptr;
    giver(3200);
    EXPECT_EQ(place(0, kPlaceReportDistance), 0);  // within its own reach: none of the margin
    view_.activeHead = nullptr;
    // 5000 less the reach of 3500 leaves 1500, more than the margin of 1000, so the site is
    // refused and there is no distance to report.
    giver(5000);
    EXPECT_FALSE(place(1000, kPlaceReportDistance).has_value());
}

TEST_F(BuildingPlacementTest, AStandingBuildingIsTestedWithoutItsOwnNode) {
    // The building stands on the very spot that is tested. If its own node were counted, its
    // footprint would overlap itself and no standing building could pass.
    Body& self = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .footprint = 1000});
    self.type.buildRadius2 = 500;
    EXPECT_FALSE(clsBuildingCheckPosition(&self.lead, &view_));  // nothing gives a build radius
    self.type.buildRadius = 9000;  // its own radius does not count
    EXPECT_FALSE(clsBuildingCheckPosition(&self.lead, &view_));
    // Exactly in reach, 3000 + 500, and the result turns to allowed with nothing else changed.
    giver(3500);
    EXPECT_TRUE(clsBuildingCheckPosition(&self.lead, &view_));
    // The footprints need 1000 + 600 = 1600 between the centres, but there are just 1500. The
    // giver still reaches the site, so the overlap is what refuses it.
    addBody({.x = kSite.x + 1500, .y = kSite.y, .objectClass = 10, .footprint = 600});
    EXPECT_FALSE(clsBuildingCheckPosition(&self.lead, &view_));
}

TEST_F(BuildingPlacementTest, AStandingBuildingIsJudgedAtTheGroundUnderIt) {
    Body& self = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .footprint = 1000});
    giver(3000);
    // This height is taken off the node's z before the comparison: 0x500 gives 0x400 and passes,
    // 0x501 gives 0x401 and fails. Downwards, -0x300 gives -0x400 and passes, -0x301 fails, so the
    // tolerance is the same both ways.
    self.type.placementHeight = 0x100;
    // Its node less its height above the ground: within the land rule's
    // tolerance of the flat map at 0, or not.
    for (const auto& [z, allowed] : {std::pair{0x500, true}, std::pair{0x501, false}, std::pair{-0x300, true},
                                     std::pair{-0x301, false}}) {
        self.node.world.t[2] = z;
        EXPECT_EQ(clsBuildingCheckPosition(&self.lead, &view_), allowed) << std::hex << z;
    }
}

TEST_F(BuildingPlacementTest, AnExtractorNeedsItsResourceUnderTheSite) {
    type_.objectClass = 14;
    giver(2000);
    struct Case {
        int32_t kind;
        CellFlags cellFlags;
        bool allowed;
    };
    // Kind 0 asks for resource A and kind 1 for resource B. Kind 2 is refused even where both are
    // present.
    const Case cases[] = {
        {0, kCellResourceA, true}, {1, kCellResourceB, true}, {0, kCellResourceB, false},
        {1, 0, false},             {2, kCellResourceA | kCellResourceB, false},  // no such kind
    };
    const size_t flagsAt = mapCellOffset(drive_test::kMapSide, 12, 12) + kCellFlags;
    // The original flags are kept aside so that each case adds its resource to the same plain cell
    // and not to that of the case before.
    const uint32_t plain = getU32(map_, flagsAt);
    uint32_t refusals = 0;
    for (const Case& c : cases) {
        type_.classValues[0] = c.kind;
        putU32(map_, flagsAt, plain | c.cellFlags);
        const auto result = cls14CheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, 0, 0);
        EXPECT_EQ(result.has_value(), c.allowed) << c.kind << " " << c.cellFlags;
        refusals += c.allowed ? 0 : 1;
        // Each refusal for want of the resource raises the counter by one, and an allowed site
        // leaves it alone.
        EXPECT_EQ(exitBlockCount, refusals);
    }
    // A site refused by the building test is not counted.
    putU32(map_, flagsAt, plain);
    // Player 2 does not know the map, so the general building test fails first and the resource
    // check does not add to the count.
    EXPECT_FALSE(cls14CheckPlacement(&view_, 2, &type_, kSite.x, kSite.y, 0, 0, 0, 0).has_value());
    EXPECT_EQ(exitBlockCount, refusals);
}

TEST_F(BuildingPlacementTest, AFactorysExitMustBeFreeToo) {
    // The factory's model: its exit 0x1800 ahead of it.
    const ModelNamedPoint exit{5 * 16 + 1, 0x1800, 0, 0};
    // The type reaches these local objects through plain pointers and the span points at the local
    // exit, so they all have to live until the last check of the test.
    ModelFile model{};
    model.namedPoints = std::span<const ModelNamedPoint>(&exit, 1);
    ObjectModelNode root{};
    root.model = &model;
    type_.objectClass = 13;
    type_.rootNode = &root;
    // Stands on the west side, away from the exit, which points east at heading 0.
    giver(-2000);
    EXPECT_TRUE(cls13CheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, 0, 0).has_value());
    // Something in front of the exit, clear of the footprint itself.
    addBody({.x = kSite.x + 0x1800 + 0xc00 + 500, .y = kSite.y, .objectClass = 4, .footprint = 600});
    // The exit lies 6144 out and needs 0xc00, or 3072, around it, which reaches to 9216. The
    // body's centre is at 9716 and its radius 600, so it comes as near as 9116 and blocks the exit
    // by 100.
    EXPECT_FALSE(cls13CheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, 0, 0).has_value());
    EXPECT_EQ(exitBlockCount, 1u);
    // Turned a quarter, the exit points away from it.
    EXPECT_TRUE(cls13CheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0x4000, 0, 0).has_value());
    // An allowed site does not add to the counter, which still shows the one refusal above.
    EXPECT_EQ(exitBlockCount, 1u);
}

TEST_F(BuildingPlacementTest, ASiteInAFactorysExitIsCounted) {
    giver(-2000);
    // The factory's body, 6000 away with a radius of 600, is well clear of the site's 1000. So the
    // refusal below is due to its exit and not to an overlap of footprints.
    Body& factory = addBody({.x = kSite.x + 6000, .y = kSite.y, .objectClass = 13, .footprint = 600});
    order_test::Bodies::setPoints(factory, {{5 * 16 + 1, -4000, 0, 0}});  // its exit 2000 east of the site
    EXPECT_FALSE(place().has_value());
    EXPECT_EQ(exitBlockCount, 1u);
}

TEST_F(BuildingPlacementTest, FarPointsAndHugeRadiiAreCompared) {
    // Units at opposite ends of the coordinate range, and radii beyond
    // 32 bits once summed: exact comparisons, no overflow.
    Body& far = giver(0);
    // With the largest radius, adding the site's 500 or the margin already goes past 32 bits, and
    // so does the squared distance between far corners.
    far.type.buildRadius = INT32_MAX;
    order_test::Bodies::place(far, INT32_MIN, INT32_MIN);
    // Some 3.04e9 away: beyond its radius alone, within reach with the
    // largest margin, which it then uses for the most part.
    EXPECT_FALSE(clsBuildingCheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, 0, 0).has_value());
    const auto used =
        clsBuildingCheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, INT32_MAX, kPlaceReportDistance);
    ASSERT_TRUE(used.has_value());
    // The distance is about 3.04e9. Taking off the radius of about 2.15e9 and the site's 500
    // leaves some 8.9e8, which lies between 0x30000000 (about 8.1e8) and 0x40000000 (about
    // 1.07e9).
    EXPECT_GT(*used, 0x30000000);
    EXPECT_LT(*used, 0x40000000);
    order_test::Bodies::place(far, kSite.x + 0x40000000, kSite.y);
    // A distance of 0x40000000 is half the radius, so none of the margin is needed.
    EXPECT_EQ(clsBuildingCheckPlacement(&view_, kPlayer, &type_, kSite.x, kSite.y, 0, 0, 0, kPlaceReportDistance), 0);
}

// ---- A building is placed ------------------------------------------------------------

struct Hit {
    ObjectRecord* object;
    int32_t damage;
    int32_t direction;
};
// Kept at file level because the routine that fills it is a plain function in a slot and cannot
// carry a pointer to the fixture. Each test that reads it has to clear it first.
std::vector<Hit> hits;
// Takes the place of the damage routine, so the scenery is recorded but not harmed, and the
// objects can still be examined afterwards.
void recordHit(ObjectRecord* object, int32_t damage, int32_t direction) { hits.push_back({object, damage, direction}); }

class PlacedTest : public BuildingPlacementTest {
protected:
    SlotOverride<decltype(motionRoutines.combatDamageAt)> damage_{motionRoutines.combatDamageAt, recordHit};
};

TEST_F(PlacedTest, SceneryInTheWayIsKnockedDownFromTheBuilding) {
    hits.clear();
    Body& building = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 13, .footprint = 1000});
    // Here the collision radii count, not the footprints: 1000 + 500 reaches the object at 1500
    // exactly, and touching is enough.
    building.type.collisionRadius = 1000;
    building.type.flags = kObjTypeFirstPass;
    order_test::Bodies::setPoints(building, {{5 * 16 + 1, 0, 3000, 0}});
    Body& under = addBody({.x = kSite.x + 1500, .y = kSite.y, .objectClass = 0});
    under.type.collisionRadius = 500;  // touches the building's collision circle
    // Its distance is the root of 1600² + 1000², about 1887, which is beyond the 1500 at which the
    // circles would touch.
    Body& clear = addBody({.x = kSite.x - 1600, .y = kSite.y - 1000, .objectClass = 12});
    clear.type.collisionRadius = 500;
    // Far from the building itself, but its edge just touches the circle of 0xc00 around the exit
    // point at 3000, so the exit is cleared as well as the site.
    Body& inExit = addBody({.x = kSite.x, .y = kSite.y + 3000 + 0xc00 + 200, .objectClass = 12});
    inExit.type.collisionRadius = 200;
    Body& unit = addDrive(1, kSite.x + 900, kSite.y);  // not scenery: untouched
    unit.type.collisionRadius = 500;
    clsBuildingOnPlaced(&building.lead, &view_);
    ASSERT_EQ(hits.size(), 2u);
    // The list is newest first.
    EXPECT_EQ(hits[0].object, &inExit.lead);
    EXPECT_EQ(hits[0].damage, kClsClearDamage);
    // The direction points from the building to the object in 16-bit angles: 0 is along x and
    // 0x4000 a quarter turn, along y. The small tolerance allows for rounding.
    EXPECT_NEAR(hits[0].direction, 0x4000, 2);
    EXPECT_EQ(hits[1].object, &under.lead);
    EXPECT_EQ(hits[1].direction, 0);
}

TEST_F(PlacedTest, TheGroundIsFlattenedUnlessTheTypeSaysOtherwise) {
    const size_t groundAt = mapCellOffset(drive_test::kMapSide, 12, 12) + kCellGroundHeight;
    // The order matters, because both rounds use the same map. The round that keeps the ground has
    // to come first, while the cell is still at 0.
    for (const bool keep : {true, false}) {
        Body& building = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .footprint = 1000});
        building.type.flags = keep ? kObjTypeFirstPass : 0;
        building.type.placementHeight = 100;
        building.node.world.t[2] = 600;
        clsBuildingOnPlaced(&building.lead, &view_);
        // Flattening brings the cell to the building's z less its placement height, 600 - 100 =
        // 500.
        EXPECT_EQ(static_cast<int32_t>(getU32(map_, groundAt)), keep ? 0 : 500) << keep;
        // Moves the building aside, as it stays in the world while the next round puts another on
        // the same spot.
        building.node.world.t[0] = 0x7000000;
    }
}

TEST_F(PlacedTest, ABuilderIsUsedUpOnlyWhenNoBuildingReachesTheSite) {
    // Both builders reach the site, at 2000 and 2500 against 3500. The second one is added later
    // and so stands earlier in the list, which leaves this one as the last one found.
    Body& builder = giver(2000, 18);
    Body& other = giver(2500, 18);
    Body& building = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .footprint = 1000});
    building.type.flags = kObjTypeFirstPass;
    building.type.buildRadius2 = 500;
    clsBuildingOnPlaced(&building.lead, &view_);
    // The last builder of the list in reach (the list is newest first).
    EXPECT_EQ(builder.lead.flags & kObjDestroyed, kObjDestroyed);
    EXPECT_EQ(other.lead.flags & kObjDestroyed, 0u);
    // With an own building in reach every builder is kept.
    builder.lead.flags = 0;
    giver(3000);
    clsBuildingOnPlaced(&building.lead, &view_);
    EXPECT_EQ(builder.lead.flags & kObjDestroyed, 0u);
    EXPECT_EQ(other.lead.flags & kObjDestroyed, 0u);
}

// ---- Emitters and smoke -----------------------------------------------------------------

uint32_t nextRandom = 0;
// Counts the calls, which lets the tests see how many random numbers a routine takes and not just
// what it did with them.
uint32_t draws = 0;
uint32_t fixedRandom() {
    ++draws;
    return nextRandom;
}

class EmitterTest : public DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        makeMap();
        // The count alone is reset here. A test that depends on the value drawn sets nextRandom
        // itself.
        draws = 0;
    }
    SlotOverride<decltype(randomServices.randNext)> random_{randomServices.randNext, fixedRandom};
};

TEST_F(EmitterTest, SmokeRisesFromTheSmokePointsInTurnWhileDamaged) {
    Body& b = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 4, .hitPoints = 40});
    b.type.maxHitPoints = 100;
    // With 40 of 100 hit points the body is below the limit of 41 percent. At 41, tested further
    // down, it no longer smokes, so the comparison is strict.
    b.type.smokeHealthPercent = 41;
    b.type.smokeInterval[0] = 3;
    order_test::Bodies::setPoints(b, {{3 * 16 + 0, 1, 0, 0}, {3 * 16 + 1, 2, 0, 0}});
    // References into the object's class words, so they follow each call: word 0x118 holds the
    // next smoke point and word 0x114 the time left until the next puff.
    uint32_t& point = objClassWord(b.lead, 0x118);
    auto& countdown = reinterpret_cast<int32_t&>(objClassWord(b.lead, 0x114));
    clsDamageSmoke(&b.lead, &view_);  // at 0: smoke at once from point 0
    EXPECT_EQ(point, 1u);
    EXPECT_EQ(countdown, 3);
    // Then every third call, from point 1, then round again from point 0.
    const uint32_t points[] = {2, 1, 2};
    for (const uint32_t expected : points) {
        clsDamageSmoke(&b.lead, &view_);
        clsDamageSmoke(&b.lead, &view_);
        EXPECT_EQ(countdown, 1);
        // Two calls after a puff the index has not moved yet and is still the one before the
        // expected value. The third call makes the puff and then moves it on.
        EXPECT_EQ(point, expected == 1 ? 2u : 1u);
        clsDamageSmoke(&b.lead, &view_);
        EXPECT_EQ(point, expected);
        EXPECT_EQ(countdown, 3);
    }
    // With the countdown at 0 a puff would be due at once, so the calls below stay quiet because
    // of the hit points and the flag, not because of the timing.
    countdown = 0;
    EXPECT_EQ(draws, 2u * 4);  // heading and elevation of each puff
    // Healthy enough, or recycling: nothing.
    b.lead.hitPoints = 41;
    clsDamageSmoke(&b.lead, &view_);
    b.lead.hitPoints = 10;
    b.lead.flags = kObjRecycling;
    clsDamageSmoke(&b.lead, &view_);
    EXPECT_EQ(draws, 8u);
    EXPECT_EQ(countdown, 0);
}

TEST_F(EmitterTest, TheEmittersReloadWithTheirRandomPart) {
    Body& b = addBody({.x = kSite.x, .y = kSite.y, .objectClass = 0});
    b.type.emitterShotId = 1;  // its type is not loaded: nothing leaves, the timing runs
    b.type.emitterShotInterval[0] = 20;
    b.type.emitterShotInterval[1] = 8;
    b.type.emitterEffectId = 5;
    b.type.emitterEffectInterval[0] = 30;
    nextRandom = 13;
    clsEmitterThink(&b.lead, &view_);
    // The fixed part is 20 and the random part is the drawn 13 modulo 8, which is 5, so the
    // countdown is 25.
    EXPECT_EQ(b.lead.shotEmitterCountdown, 20 + 13 % 8);
    EXPECT_EQ(b.lead.effectEmitterCountdown, 30);
    EXPECT_EQ(b.lead.emitterPointIndex, 1u);
    EXPECT_EQ(draws, 1u);  // the effect's interval has no random part and no points
    {
        drive_test::GameSpeed speed(5);
        // At speed 5 one call takes five time units off both countdowns, 25 to 20 and 30 to 25.
        // Neither has run out, so nothing is emitted or reloaded.
        clsEmitterThink(&b.lead, &view_);
    }
    EXPECT_EQ(b.lead.shotEmitterCountdown, 20);
    EXPECT_EQ(b.lead.effectEmitterCountdown, 25);
    // With effect points and in-order emission the index picks them in turn.
    b.type.flags = kObjTypeEmittersInOrder;
    order_test::Bodies::setPoints(b, {{6 * 16 + 0, 0, 0, 0}, {6 * 16 + 2, 0, 0, 0}});
    // Makes the effect due again while the shot countdown is still running, so any draw counted
    // below would belong to the effect.
    b.lead.effectEmitterCountdown = 0;
    draws = 0;
    clsEmitterThink(&b.lead, &view_);
    EXPECT_EQ(b.lead.emitterPointIndex, 2u);
    // Taking the points in order needs no random number, and this effect's interval has no random
    // part either.
    EXPECT_EQ(draws, 0u);
    b.type.flags = 0;
    b.lead.effectEmitterCountdown = 0;
    clsEmitterThink(&b.lead, &view_);
    EXPECT_EQ(draws, 1u);  // a random point
}

}  // namespace
