// Speed control and the collision tests on hand-made units: the slope
// limits, acceleration and braking at every game speed, footprint overlaps
// at their edges, the block-mask broad phase, the site and building
// searches, and the effects of a collision with a dock or with scenery.
#include "world/speed_control.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/slot_override.h"
#include "world/game_clock.h"
#include "world/order_bodies.h"

namespace {

using order_test::Bodies;
using order_test::Body;
using order_test::BodySpec;

class MotionTest : public testing::Test {
protected:
    Body& add(BodySpec spec) { return bodies_.add(spec); }
    ViewRecord view_{};
    Bodies bodies_{view_};
};

class GameSpeed {
public:
    explicit GameSpeed(uint32_t speed) : speed_(speed) { tickSession.gameSpeed = &speed_; }
    ~GameSpeed() { tickSession.gameSpeed = nullptr; }
    GameSpeed(const GameSpeed&) = delete;
    GameSpeed& operator=(const GameSpeed&) = delete;

private:
    uint32_t speed_;
};

TEST_F(MotionTest, TheSpeedLimitFollowsTheSlope) {
    Body& b = add({.acceleration = 0x1000, .topSpeed = 0x800});
    b.type.slopeLimit = 0x3800;
    b.type.limits[0] = 0x3000;
    struct Case {
        int32_t elevation;
        int32_t heading;
        int32_t roll;
        uint32_t limit;
    };
    const Case cases[] = {
        {0x4000, 0, 0, 0x800},       // level
        {0x3800, 0x8000, 0, 0x800},  // at the slope limit: still full
        {0x37ff, 0x8000, 0, 0x500},  // steep, climbing: 5/8
        {0x37ff, 0x4001, 0, 0x500},
        {0x37ff, 0x4000, 0, 0x800},  // climbing starts past a quarter turn
        {0x37ff, 0xc000, 0, 0x800},
        {0x37ff, 0x1000, 0x9000, 0x500},   // heading - roll wraps to 0x8000
        {0x37ff, 0x1000, 0x2000, 0x800},   // and to 0xf000: downhill
        {0x3000, 0x8000, 0, 0x500},        // at the steep limit
        {0x2fff, 0, 0, 0x280},             // beyond it: 5/16 whatever the direction
        {0x2fff, 0x8000, 0, 0x280},
    };
    for (const Case& c : cases) {
        b.node.angles = {.roll = c.roll, .elevation = c.elevation, .heading = c.heading};
        b.lead.classWork[0] = 0x7fffffff;  // far above: braked to the limit at once
        motionSteer(&view_, &b.lead);
        EXPECT_EQ(b.lead.classWork[0], c.limit) << std::hex << c.elevation << " " << c.heading << " " << c.roll;
    }
}

TEST_F(MotionTest, AccelerationIsScaledByTheGameSpeedAndStopsAtTheLimit) {
    Body& b = add({.acceleration = 0x30, .topSpeed = 0x100});
    for (const uint32_t speed : {1u, 2u, 5u}) {
        GameSpeed gs(speed);
        b.lead.classWork[0] = 0;
        uint32_t expected = 0;
        for (int tick = 0; tick < 12; ++tick) {
            motionSteer(&view_, &b.lead);
            expected = std::min<uint32_t>(0x100, expected + 0x30 * speed);
            EXPECT_EQ(b.lead.classWork[0], expected) << speed << " tick " << tick;
        }
    }
    // Without a registered game speed the step is 1.
    b.lead.classWork[0] = 0;
    motionSteer(&view_, &b.lead);
    EXPECT_EQ(b.lead.classWork[0], 0x30u);
    // Braking onto a lower limit happens in one step.
    b.lead.classWork[0] = 0x100;
    b.node.angles.elevation = 0;
    motionSteer(&view_, &b.lead);
    EXPECT_EQ(b.lead.classWork[0], 0x50u);
}

int sampleAsks = 0;
SoundEmitter* askSample(ViewRecord*, int32_t sample) {
    EXPECT_EQ(sample, 9);
    ++sampleAsks;
    return nullptr;
}

TEST_F(MotionTest, TheStartSampleIsAskedOnlyWhenLeavingRest) {
    SlotOverride sample(motionRoutines.sampleEmitter, askSample);
    Body& b = add({.acceleration = 0x30, .topSpeed = 0x100});
    sampleAsks = 0;
    motionSteer(&view_, &b.lead);  // no start sample
    EXPECT_EQ(sampleAsks, 0);
    b.type.samples[1] = 9;
    b.lead.classWork[0] = 0;
    motionSteer(&view_, &b.lead);
    motionSteer(&view_, &b.lead);
    EXPECT_EQ(sampleAsks, 1);
    b.type.topSpeed = 0;  // stays at rest
    b.lead.classWork[0] = 0;
    motionSteer(&view_, &b.lead);
    EXPECT_EQ(sampleAsks, 1);
}

TEST_F(MotionTest, FootprintsOverlapUpToTheirRadiusSum) {
    Body& other = add({.x = 1000, .y = -2000, .footprint = 300});
    struct Case {
        int32_t radius;
        int32_t x;
        int32_t y;
        bool overlap;
    };
    const Case cases[] = {
        {200, 1500, -2000, true},   // exactly touching
        {200, 1501, -2000, false},
        {200, 1000, -1500, true},
        {200, 1353, -1647, true},   // 2 x 353^2 <= 500^2
        {200, 1354, -1646, false},  // 2 x 354^2 > 500^2
        {0, 1000, -2000, false},    // radius 0 never collides
        {200, -0x7fffffff, 0x7fffffff, false},  // far apart: no overflow
        {-0x7fffffff, 1000, 0x7fffffff, false},
    };
    for (const Case& c : cases) EXPECT_EQ(motionOverlap(c.radius, c.y, c.x, &other.lead), c.overlap) << c.x << " " << c.y;
    other.type.footprintRadius = 0;
    EXPECT_FALSE(motionOverlap(200, -2000, 1000, &other.lead));
}

TEST_F(MotionTest, TheSweepSkipsItselfLinkedObjectsAndDistantMasks) {
    Body& mover = add({.x = 0x8000, .y = 0x8000, .footprint = 500});
    Body& far = add({.x = 0x8000 + 0x40000, .y = 0x8000, .footprint = 500});
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), nullptr);

    Body& near = add({.x = 0x8000 + 900, .y = 0x8000, .footprint = 500});
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), &near.lead);
    EXPECT_EQ(motionSweep(0x8000, 0x8000 - 101, &mover.lead, &view_), nullptr);

    // Docked either way: no collision.
    near.lead.dockLink = &mover.lead;
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), nullptr);
    near.lead.dockLink = nullptr;
    mover.lead.dockLink = &near.lead;
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), nullptr);
    mover.lead.dockLink = nullptr;

    // The broad phase uses the masks as last refreshed: a footprint moved
    // next to the point but whose masks were not refreshed is not seen.
    far.node.world.t[0] = 0x8000 - 900;
    near.type.footprintRadius = 0;  // radius 0 never blocks
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), nullptr);
    Bodies::place(far, 0x8000 - 900, 0x8000);
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), &far.lead);

    mover.type.footprintRadius = 0;
    EXPECT_EQ(motionSweep(0x8000, 0x8000, &mover.lead, &view_), nullptr);
}

TEST_F(MotionTest, AMoveOverAStripsEdgeHitsWhatStandsJustBeyondIt) {
    // The mover's masks cover one strip only, the other's only the next;
    // the circle at the target reaches into the other's strip and overlaps
    // it there.
    constexpr int32_t kEdge = 4 << 14;
    Body& mover = add({.x = kEdge - 501, .y = 0x8000, .footprint = 500});
    Body& other = add({.x = kEdge + 600, .y = 0x8000, .footprint = 500});
    ASSERT_FALSE(mapBlockMasksOverlap(mover.node.blockMaskX, mover.node.blockMaskY, other.node.blockMaskX,
                                      other.node.blockMaskY));
    EXPECT_EQ(motionSweep(0x8000, kEdge - 300, &mover.lead, &view_), &other.lead);
    EXPECT_EQ(motionSweep(0x8000, kEdge - 401, &mover.lead, &view_), nullptr);
    // The same the other way, to where the two just touch.
    EXPECT_EQ(motionSweep(0x8000, kEdge + 499, &other.lead, &view_), &mover.lead);
}

TEST_F(MotionTest, ANewObjectOverlapsWhatStandsAtThePoint) {
    add({.x = 0x10000, .y = 0x10000, .footprint = 1000});
    ObjectType type{};
    type.footprintRadius = 500;
    EXPECT_TRUE(motionFindOverlapAt(0x10000 + 1500, 0x10000, &type, &view_));
    EXPECT_FALSE(motionFindOverlapAt(0x10000 + 1501, 0x10000, &type, &view_));
    type.footprintRadius = 0;
    EXPECT_FALSE(motionFindOverlapAt(0x10000, 0x10000, &type, &view_));
}

TEST_F(MotionTest, ASiteIsTakenByFootprintsAndFactoryExitsNotByScenery) {
    const int32_t at = 0x20000;
    Body& tree = add({.x = at, .y = at, .objectClass = 0, .footprint = 800});
    Body& debris = add({.x = at + 100, .y = at, .objectClass = 12, .footprint = 800});
    EXPECT_FALSE(motionFindOverlapSite(0, 1000, at, at, &view_));
    (void)tree;
    (void)debris;

    Body& tank = add({.x = at + 1500, .y = at, .objectClass = 2, .footprint = 500});
    EXPECT_TRUE(motionFindOverlapSite(0, 1000, at, at, &view_));
    EXPECT_FALSE(motionFindOverlapSite(kMotionOnlyBuildings, 1000, at, at, &view_));  // class 2 is no building
    EXPECT_FALSE(motionFindOverlapSite(0, 0, at, at, &view_));
    tank.type.objectClass = 4;  // a building
    EXPECT_TRUE(motionFindOverlapSite(kMotionOnlyBuildings, 1000, at, at, &view_));
    Bodies::place(tank, at + 0x10000, at);

    // A factory whose exit point lies within radius + 0xc00, its footprint far enough.
    Body& factory = add({.x = at + 0x3000, .y = at, .objectClass = 13, .acceleration = 0, .footprint = 100});
    Bodies::setPoints(factory, {{0x51, -0x3000 + 1000 + kMotionExitReach, 0, 0}});
    EXPECT_TRUE(motionFindOverlapSite(0, 1000, at, at, &view_));
    Bodies::setPoints(factory, {{0x51, -0x3000 + 1001 + kMotionExitReach, 0, 0}});
    EXPECT_FALSE(motionFindOverlapSite(0, 1000, at, at, &view_));

    // The exit test goes through the class routine (which counts refusals).
    static int asked = 0;
    asked = 0;
    SlotOverride exit(motionRoutines.clsExitBlocked, [](const ObjectRecord*, int32_t, int32_t, int32_t) {
        ++asked;
        return true;
    });
    EXPECT_TRUE(motionFindOverlapSite(0, 1000, at, at, &view_));
    EXPECT_EQ(asked, 1);
}

TEST_F(MotionTest, ABuildingsPlaceIsTestedWithItsObjectOrAPlainRadius) {
    const int32_t at = 0x30000;
    Body& building = add({.x = at, .y = at, .objectClass = 4, .acceleration = 0, .footprint = 1000});
    Body& other = add({.x = at + 1600, .y = at, .objectClass = 4, .acceleration = 0, .footprint = 600});
    Body& tree = add({.x = at, .y = at, .objectClass = 0, .footprint = 2000});
    (void)tree;
    EXPECT_TRUE(motionFindOverlapBuilding(&building.node, at, at, &building.lead, &view_));
    EXPECT_FALSE(motionFindOverlapBuilding(&other.node, at, at, &building.lead, &view_));
    other.lead.dockLink = &building.lead;
    EXPECT_FALSE(motionFindOverlapBuilding(&building.node, at, at, &building.lead, &view_));
    other.lead.dockLink = nullptr;

    // A plain radius of 0xc00 is used as 0xc01; its own node is not skipped.
    const int32_t edge = at + 1600 + 0xc01 + 600;
    EXPECT_TRUE(motionFindOverlapBuilding(&building.node, at, edge, 0xc00, &view_));
    EXPECT_FALSE(motionFindOverlapBuilding(&building.node, at, edge + 1, 0xc00, &view_));
    EXPECT_TRUE(motionFindOverlapBuilding(nullptr, at, at, 0xc00, &view_));  // the building itself
}

TEST_F(MotionTest, ADriveClaimsItsOwnDockAndPassesOnceTheLiftIsDown) {
    Body& drive = add({.x = 0, .y = 0, .owner = 1});
    Body& dock = add({.x = 500, .y = 0, .owner = 1, .objectClass = 23, .acceleration = 0});
    Body& foreign = add({.x = 500, .y = 0, .owner = 2, .objectClass = 23, .acceleration = 0});
    motionCollide(&drive.lead, 0, 0, &foreign.lead, &view_);
    EXPECT_EQ(objClassWord(foreign.lead, 0xb8), 0u);

    motionCollide(&drive.lead, 0, 0, &dock.lead, &view_);
    EXPECT_EQ(objClassWord(dock.lead, 0xb8), kDockOccupied);
    EXPECT_EQ(objClassWord(dock.lead, 0x64), 0x20u);
    EXPECT_EQ(dock.lead.dockLink, nullptr);

    objClassWord(dock.lead, 0xb8) |= kDockLiftLowered;
    objClassWord(dock.lead, 0x64) = 3;
    motionCollide(&drive.lead, 0, 0, &dock.lead, &view_);
    EXPECT_EQ(dock.lead.dockLink, &drive.lead);
    EXPECT_EQ(drive.lead.dockLink, &dock.lead);

    // Linked already: nothing more.
    objClassWord(dock.lead, 0x64) = 3;
    motionCollide(&drive.lead, 0, 0, &dock.lead, &view_);
    EXPECT_EQ(objClassWord(dock.lead, 0x64), 3u);
}

struct Hit {
    ObjectRecord* object;
    int32_t damage;
    int32_t direction;
};
Hit lastHit{};
void noteHit(ObjectRecord* object, int32_t damage, int32_t direction) { lastHit = {object, damage, direction}; }

TEST_F(MotionTest, SceneryHitIsKnockedDownAwayFromTheDrive) {
    SlotOverride damage(motionRoutines.combatDamageAt, noteHit);
    Body& drive = add({.x = 0, .y = 0});
    Body& tree = add({.x = 0, .y = 1000, .objectClass = 0});
    Body& wall = add({.x = 1000, .y = 0, .objectClass = 4});
    lastHit = {};
    motionCollide(&drive.lead, 0, 0, &wall.lead, &view_);
    EXPECT_EQ(lastHit.object, nullptr);
    motionCollide(&drive.lead, 0, 0, &tree.lead, &view_);
    EXPECT_EQ(lastHit.object, &tree.lead);
    EXPECT_EQ(lastHit.damage, kMotionSceneryDamage);
    EXPECT_NEAR(lastHit.direction, 0x4000, 4);
}

}  // namespace
