// The drive classes on a small map: turning, the heading tolerance, the
// step to the way point, collisions, track scroll, the craft's rotors and
// tilt, the walker's steps and legs, and every drive class driven to a goal.
#include "world/drive_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "engine3d/fixed_math.h"
#include "world/drive_world.h"
#include "world/class_methods.h"
#include "world/object_pool.h"
#include "world/unit_orders.h"

namespace {

using drive_test::DriveWorld;
using drive_test::GameSpeed;
using order_test::Body;

int32_t speedOf(const Body& b) { return static_cast<int32_t>(b.lead.classWork[0]); }
int32_t turnRateOf(const Body& b) { return static_cast<int32_t>(b.lead.classWork[1]); }
int32_t& classWord(Body& b, uint32_t offset) {
    if (offset < 0x30) return reinterpret_cast<int32_t&>(b.lead.classWork[(offset - 0x10) / 4]);
    return reinterpret_cast<int32_t&>(objClassWord(b.lead, offset));
}
// The facing of a unit's node: the angle that turns its model about the up axis.
int32_t headingOf(const Body& b) { return b.node.angles.roll & 0xffff; }
int32_t xOf(const Body& b) { return b.node.world.t[0]; }
int32_t yOf(const Body& b) { return b.node.world.t[1]; }

// The world point of a map cell.
area_test::Point cell(uint32_t row, uint32_t column) { return area_test::at(row, column); }

// The legs of a walker: two hips beside the body, each with an upper leg
// offset sideways, a lower leg and a foot below it.
struct WalkerRig {
    std::deque<SceneNode> nodes;

    SceneNode& child(SceneNode& parent, Vec3 offset) {
        SceneNode& n = nodes.emplace_back();
        n.parent = &parent;
        n.view = parent.view;
        n.kind = kNodeKindUnitPart;
        n.owner = parent.owner;
        n.parentOffset = offset;
        n.parentAngles = {0, 0x4000, 0};
        parent.children[parent.childCount++] = &n;
        return n;
    }

    void build(Body& b, int32_t halfSpacing, int32_t legSide, int32_t bone) {
        for (const int32_t side : {halfSpacing, -halfSpacing}) {
            SceneNode& hip = child(b.node, {0, side, 0});
            SceneNode& upper = child(hip, {0, side > 0 ? legSide : -legSide, 0});
            SceneNode& lower = child(upper, {0, 0, -bone});
            child(lower, {0, 0, -bone});
        }
    }
};

class DriveTest : public DriveWorld {
protected:
    void SetUp() override {
        DriveWorld::SetUp();
        makeMap();
    }

    // A walker with a stride of 0x800, a foot lift of 0x100 and turning
    // steps of at most 0x2000.
    Body& addWalker(int32_t x, int32_t y, Angle16 heading = 0) {
        Body& b = addDrive(3, x, y, heading);
        b.type.classValues[0] = 0x800;
        b.type.classValues[1] = 0x100;
        b.type.classValues[2] = 0x2000;
        b.type.siteRule = 3;
        b.type.acceleration = 0x10;
        rig_.build(b, 0x180, 0x40, 0x300);
        cls03OnAdded(&b.lead, &b.type);
        ModelPlacementTable[3](&view_, b.node, x, y, 0);
        return b;
    }

    // A plain move order to the point (without a path search).
    static void steerTo(Body& b, int32_t x, int32_t y) {
        b.unit.orderFlags = kOrderMoving;
        b.unit.nextWaypoint = {x, y};
        b.unit.goal = {x, y};
        b.unit.homePoint = {x, y};
    }

    WalkerRig rig_;
};

// ---- Turning and the heading tolerance -------------------------------------------

TEST_F(DriveTest, TurningFollowsTheTurnRateAndSnapsTheLastPart) {
    struct Case {
        int32_t heading;
        int32_t rate;
        int32_t wantAngle;  // of the way point, far away
        int32_t heading2;
        int32_t rate2;
    };
    // Largest rate 0x400, turn acceleration 0x100 per time step.
    const Case cases[] = {
        {0, 0, 0x2000, 0, 0x100},            // starts turning: the rate grows first
        {0, 0x100, 0x2000, 0x100, 0x200},    // then the heading moves by the old rate
        {0, 0x400, 0x2000, 0x400, 0x400},    // held at the largest rate
        {0x1f00, 0x400, 0x2000, 0x2000, 0},  // the rest fits into one step: snaps
        {0, -0x200, 0x2000, 0, 0},           // turning the wrong way: stops first
        {0, 0, 0xe000, 0, -0x100},           // to negative angles
        {0xe100, -0x200, 0xe000, 0xe000, 0},
        {0, 0x200, 0xe000, 0, 0},
        {0, 0, 0x8000, 0, -0x100},  // exactly half a turn counts as negative
    };
    for (const Case& c : cases) {
        Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, c.heading);
        b.lead.classWork[1] = static_cast<uint32_t>(c.rate);
        const Vec2 far = angToVec2(c.wantAngle, 0x20000);
        steerTo(b, b.node.world.t[0] + far.x, b.node.world.t[1] + far.y);
        const Angle16 want = vec2Polar(far.x, far.y).angle;
        b.unit.nextWaypoint = {xOf(b) + far.x, yOf(b) + far.y};
        think(b);
        EXPECT_EQ(headingOf(b), c.heading2 == 0x2000 || c.heading2 == 0xe000 ? want : c.heading2)
            << std::hex << c.heading << " " << c.rate << " " << c.wantAngle;
        EXPECT_EQ(turnRateOf(b), c.rate2) << std::hex << c.heading << " " << c.rate << " " << c.wantAngle;
        b.node.world.t[0] = 0x7000000;  // out of the way of the next case
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
    }
}

TEST_F(DriveTest, ADriveFittedToTheSlopeKeepsTurning) {
    // The tilted fit writes the ground normal into the node's up axis; the
    // facing is the angle about that axis and stays the drive's own.
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
    b.type.siteRule = 2;
    steerTo(b, xOf(b), yOf(b) + 0x10000);  // a quarter turn to the left
    for (int tick = 0; tick < 24; ++tick) think(b);
    // Turned to face the way point (which it drove toward meanwhile).
    const Polar2 toWayPoint = vec2Polar(b.unit.nextWaypoint.x - xOf(b), b.unit.nextWaypoint.y - yOf(b));
    EXPECT_NEAR(headingOf(b), toWayPoint.angle, 0x10);
    EXPECT_GT(headingOf(b), 0x3c00);
    EXPECT_EQ(b.node.angles.elevation, 0x4000);  // the flat map's normal
    EXPECT_GT(yOf(b), cell(12, 12).y);
}

TEST_F(DriveTest, TheHeadingToleranceShrinksTowardTheWayPoint) {
    // Tolerance 0x4000 from the slow-down distance 0x1000 on, 0x800 at the
    // way point, linear between. A unit facing `off` from the way point
    // advances only within the tolerance.
    struct Case {
        int32_t dist;
        int32_t off;
        bool advances;
    };
    const Case cases[] = {
        {0x1000, 0x3f00, true},  {0x4000, 0x4100, false}, {0x800, 0x2300, true},
        {0x800, 0x2500, false},  {0x100, 0xa00, true},    {0x100, 0xc00, false},
    };
    for (const Case& c : cases) {
        Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
        b.type.headingRate = 0;  // holds its heading
        const Vec2 to = angToVec2(c.off, c.dist);
        steerTo(b, xOf(b) + to.x, yOf(b) + to.y);
        const int32_t x0 = xOf(b);
        think(b);
        EXPECT_EQ(xOf(b) != x0, c.advances) << std::hex << c.dist << " " << c.off;
        EXPECT_EQ(speedOf(b) != 0, c.advances);
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
    }
}

TEST_F(DriveTest, AWayPointAtTheUnitKeepsTheHeadingAndIsTakenAtOnce) {
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0x1234);
    steerTo(b, xOf(b), yOf(b));
    b.unit.orderFlags |= kOrderStalled;
    think(b);
    EXPECT_EQ(headingOf(b), 0x1234);
    EXPECT_EQ(xOf(b), cell(12, 12).x);
    EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u);
    // Nothing moved, so the unit counts as stalled.
    EXPECT_NE(b.unit.orderFlags & kOrderStalled, 0u);
}

TEST_F(DriveTest, AStepAlongTheHeadingAndTheSnapOntoANearWayPoint) {
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    const int32_t x0 = xOf(b);
    think(b);
    EXPECT_EQ(speedOf(b), 0x20);
    EXPECT_EQ(xOf(b), x0 + 0x20);
    EXPECT_EQ(b.unit.orderFlags & (kOrderNewPath | kOrderStalled), 0u);
    // A way point closer than twice the step is taken at once.
    steerTo(b, xOf(b) + 0x70, yOf(b));
    think(b);
    EXPECT_EQ(xOf(b), x0 + 0x90);
    EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u);
}

TEST_F(DriveTest, TheStepIsScaledByTheGameSpeed) {
    GameSpeed speed(3);
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    const int32_t x0 = xOf(b);
    think(b);
    EXPECT_EQ(speedOf(b), 0x60);
    EXPECT_EQ(xOf(b), x0 + 0x60 * 3);
}

// ---- Collisions ------------------------------------------------------------------

int collisions = 0;
void countDamage(ObjectRecord*, int32_t, int32_t) { ++collisions; }

TEST_F(DriveTest, ACollisionStopsTheDriveAndOnlyTheWaterDriveKnocksNothingDown) {
    SlotOverride damage(motionRoutines.combatDamageAt, countDamage);
    for (const uint32_t objectClass : {1u, 17u, 19u}) {
        collisions = 0;
        Body& tree = addBody({.x = cell(12, 12).x + 1300, .y = cell(12, 12).y, .objectClass = 0, .footprint = 600});
        Body& b = addDrive(objectClass, cell(12, 12).x, cell(12, 12).y, 0);
        b.lead.classWork[0] = 0x100;
        steerTo(b, xOf(b) + 0x4000, yOf(b));
        // The craft already steers to this way point (a new one would stop it).
        classWord(b, drive_word::kLastWaypointX) = b.unit.nextWaypoint.x;
        classWord(b, drive_word::kLastWaypointY) = b.unit.nextWaypoint.y;
        const int32_t x0 = xOf(b);
        think(b);
        EXPECT_EQ(xOf(b), x0) << objectClass;
        EXPECT_EQ(speedOf(b), 0) << objectClass;
        EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u);
        EXPECT_EQ(collisions, objectClass == 19 ? 0 : 1) << objectClass;
        for (Body* out : {&tree, &b}) {
            out->node.world.t[0] = 0x7000000;
            out->node.blockMaskX = 0;
            out->node.blockMaskY = 0;
        }
    }
}

TEST_F(DriveTest, ADriveTheGroundCannotCarryFurtherStopsAndAsksANewPath) {
    // From the map's second row toward its border ring, where the ground
    // has no place: the drive stays, as if it had hit something, so that its
    // next step asks a new path instead of steering there for ever.
    for (const uint32_t objectClass : {1u, 17u}) {
        Body& b = addDrive(objectClass, cell(1, 12).x, cell(1, 12).y, 0x4000);
        b.lead.classWork[0] = 0x100;
        steerTo(b, xOf(b), cell(0, 12).y);
        classWord(b, drive_word::kLastWaypointX) = b.unit.nextWaypoint.x;
        classWord(b, drive_word::kLastWaypointY) = b.unit.nextWaypoint.y;
        const int32_t y0 = yOf(b);
        think(b);
        EXPECT_EQ(yOf(b), y0) << objectClass;
        EXPECT_EQ(speedOf(b), 0) << objectClass;
        EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u) << objectClass;
        EXPECT_NE(b.unit.orderFlags & kOrderStalled, 0u) << objectClass;
        // Back on carrying ground it drives on and asks nothing.
        steerTo(b, xOf(b), cell(3, 12).y);
        b.unit.orderFlags &= ~kOrderNewPath;
        classWord(b, drive_word::kLastWaypointX) = b.unit.nextWaypoint.x;
        classWord(b, drive_word::kLastWaypointY) = b.unit.nextWaypoint.y;
        b.node.angles.roll = b.node.angles.heading = static_cast<Angle16>(0xc000);
        for (int i = 0; i < 3; ++i) think(b);
        EXPECT_LT(yOf(b), y0) << objectClass;
        EXPECT_EQ(b.unit.orderFlags & kOrderNewPath, 0u) << objectClass;
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = b.node.blockMaskY = 0;
    }
}

TEST_F(DriveTest, TheDockingLinkLastsWhileTheFootprintsOverlap) {
    Body& factory = addBody({.x = cell(12, 12).x, .y = cell(12, 12).y, .objectClass = 13, .footprint = 1000});
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
    b.lead.dockLink = &factory.lead;
    steerTo(b, xOf(b) + 0x8000, yOf(b));
    think(b);  // passes through the factory it leaves
    EXPECT_EQ(b.lead.dockLink, &factory.lead);
    EXPECT_GT(xOf(b), cell(12, 12).x);
    b.node.world.t[0] = cell(12, 12).x + 1601;
    think(b);
    EXPECT_EQ(b.lead.dockLink, nullptr);
}

// ---- Tracks, rotors and tilt ----------------------------------------------------

TEST_F(DriveTest, TracksScrollByTheDistanceEachSideMoved) {
    Body& b = addDrive(2, cell(12, 12).x, cell(12, 12).y, 0);
    b.type.pitchRate = 0x10;
    b.type.trackAnimations[0] = 3;
    b.type.trackAnimations[1] = 4;
    cls02OnAdded(&b.lead, &b.type);
    EXPECT_EQ(b.node.flags & (kNodeScroll1 | kNodeScroll2), kNodeScroll1 | kNodeScroll2);
    EXPECT_EQ(b.node.textureAnim1.textureIndex, 3);
    EXPECT_EQ(b.node.textureAnim2.textureIndex, 4);
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    think(b);  // 0x20 straight ahead: both tracks alike
    EXPECT_EQ(b.node.textureAnim1.u, 0x20 * 0x10);
    EXPECT_EQ(b.node.textureAnim2.u, 0x20 * 0x10);
    // Backward motion scrolls back, and a sum past the period wraps once.
    b.node.textureAnim1.u = -0xfff00;
    b.node.textureAnim2.u = 0xfff00;
    b.type.pitchRate = -0x10;
    think(b);
    EXPECT_EQ(b.node.textureAnim1.u, -0xfff00 - 0x40 * 0x10 + 0x100000);
    EXPECT_EQ(b.node.textureAnim2.u, 0xfff00 - 0x40 * 0x10);
}

TEST_F(DriveTest, TheCraftsRotorsStartOnceFreeAndRunDown) {
    Body& b = addDrive(17, cell(12, 12).x, cell(12, 12).y, 0);
    std::deque<SceneNode> blades(3);
    for (SceneNode& blade : blades) {
        blade.parent = &b.node;
        b.node.children[b.node.childCount++] = &blade;
    }
    cls17OnAdded(&b.lead, &b.type);
    const uint32_t& rotor = objClassWord(b.lead, drive_word::kRotorState);
    EXPECT_EQ(rotor, kRotorEmitterOff | kRotorStartPending);
    EXPECT_EQ(classWord(b, drive_word::kTiltElevation), 0x4000);
    Body& producer = addBody({.x = cell(12, 12).x, .y = cell(12, 12).y, .objectClass = 13, .footprint = 1000});
    b.lead.dockLink = &producer.lead;
    think(b);  // still over its producer
    EXPECT_EQ(rotor & kRotorsSpinning, 0u);
    b.lead.dockLink = nullptr;
    for (int tick = 0; tick < kRotorRunDown; ++tick) {
        think(b);
        EXPECT_EQ(blades[0].parentAngles.elevation, kRotorTurn * (tick + 1));
    }
    EXPECT_EQ(rotor, 0u);
    think(b);
    EXPECT_EQ(blades[0].parentAngles.elevation, kRotorTurn * kRotorRunDown);
}

TEST_F(DriveTest, ACraftStopsOnlyForAWayPointWithBothCoordinatesNew) {
    Body& b = addDrive(17, cell(12, 12).x, cell(12, 12).y, 0);
    cls17OnAdded(&b.lead, &b.type);
    steerTo(b, xOf(b) + 0x8000, yOf(b) + 0x100);
    think(b);  // a new way point: stored, and the craft starts from rest
    const int32_t lastX = classWord(b, drive_word::kLastWaypointX);
    const int32_t lastY = classWord(b, drive_word::kLastWaypointY);
    EXPECT_EQ(lastX, cell(12, 12).x + 0x8000);
    for (int tick = 0; tick < 3; ++tick) think(b);
    const int32_t moving = speedOf(b);
    EXPECT_EQ(moving, 0x80);
    // Same x, another y: no stop and no new stored way point.
    b.unit.nextWaypoint = {lastX, lastY - 0x100};
    think(b);
    EXPECT_EQ(speedOf(b), moving + 0x20);
    EXPECT_EQ(classWord(b, drive_word::kLastWaypointY), lastY);
    // Both new: the craft stops and starts again.
    b.unit.nextWaypoint = {lastX + 0x100, lastY + 0x100};
    think(b);
    EXPECT_EQ(speedOf(b), 0x20);
    EXPECT_EQ(classWord(b, drive_word::kLastWaypointY), lastY + 0x100);
}

TEST_F(DriveTest, TheCraftTiltsIntoItsRunAndLevelsWhenSlow) {
    Body& b = addDrive(17, cell(12, 12).x, cell(12, 12).y, 0);
    cls17OnAdded(&b.lead, &b.type);
    steerTo(b, xOf(b) + 0x10000, yOf(b));
    int32_t previous = 0x4000;
    for (int tick = 0; tick < 12; ++tick) {
        think(b);
        const int32_t elevation = classWord(b, drive_word::kTiltElevation);
        EXPECT_EQ(elevation, std::max(0x3800, previous - 0x100));
        previous = elevation;
    }
    b.unit.orderFlags = 0;  // no way point: levels out
    b.unit.homePoint = {xOf(b), yOf(b)};
    think(b);
    EXPECT_EQ(classWord(b, drive_word::kTiltElevation), previous + 0x40);
}

TEST_F(DriveTest, TheCraftLeansTowardWhereItFlies) {
    // Facing +y and flying there: the up axis leans the same way, whatever
    // the facing.
    Body& b = addDrive(17, cell(12, 12).x, cell(12, 12).y, 0x4000);
    cls17OnAdded(&b.lead, &b.type);
    steerTo(b, xOf(b), yOf(b) + 0x10000);
    for (int tick = 0; tick < 10; ++tick) think(b);
    EXPECT_EQ(classWord(b, drive_word::kTiltElevation), 0x3800);
    EXPECT_NEAR(b.node.angles.elevation, 0x3800, 4);
    EXPECT_NEAR(b.node.angles.heading & 0xffff, 0x4000, 4);
    EXPECT_NEAR(headingOf(b), 0x4000, 4);
}

// ---- The walker ------------------------------------------------------------------------

TEST_F(DriveTest, TheWalkersRestingSpeedAndUnusableTypes) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
    // ((0x100 * 0x1000) / 0x800) * 0x900 / 0x800 - (0x800 * 0x10) / (4 * 0x100)
    EXPECT_EQ(classWord(b, walker_word::kRestingSpeed), 0x240 - 0x20);
    EXPECT_EQ(classWord(b, walker_word::kHalfSpacing), 0x180);
    EXPECT_EQ(classWord(b, walker_word::kLegSide), 0x40);
    // A stride or top speed of 0 would divide by 0: that term is left out.
    b.type.classValues[0] = 0;
    cls03OnAdded(&b.lead, &b.type);
    EXPECT_EQ(classWord(b, walker_word::kRestingSpeed), 0);
    b.type.classValues[0] = 0x800;
    b.type.topSpeed = 0;
    cls03OnAdded(&b.lead, &b.type);
    EXPECT_EQ(classWord(b, walker_word::kRestingSpeed), 0);
}

TEST_F(DriveTest, TheResetPutsTheFeetAcrossTheHeading) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y, 0x4000);
    // Heading +y: foot A on the -x side (heading + a quarter), B opposite.
    EXPECT_EQ(classWord(b, walker_word::kFootXA), cell(12, 12).x - 0x180);
    EXPECT_EQ(classWord(b, walker_word::kFootXB), cell(12, 12).x + 0x180);
    EXPECT_EQ(classWord(b, walker_word::kFootYA), cell(12, 12).y);
    EXPECT_EQ(classWord(b, walker_word::kBodyHeadingTo), 0x4000);
    EXPECT_EQ(objClassWord(b.lead, walker_word::kNormalA), 0x40000000u);
    // The body stands between its feet.
    EXPECT_EQ(xOf(b), cell(12, 12).x);
    EXPECT_EQ(yOf(b), cell(12, 12).y);
}

TEST_F(DriveTest, AWalkersStepEndsAtFullProgressExactly) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    think(b);  // the first walking step: foot A swings
    uint32_t& state = objClassWord(b.lead, walker_word::kStepState);
    EXPECT_EQ(state & 0xff, kStepSwingA | kStepLastA | kStepWalking);
    const int32_t targetX = classWord(b, walker_word::kTargetXA);
    EXPECT_GT(targetX, classWord(b, walker_word::kFootXA));
    // One unit short of the end: still swinging. A speed of 0x1000 and a
    // rate of 1 advance the progress by exactly 1.
    classWord(b, walker_word::kStepSpeed) = 0x1000;
    classWord(b, walker_word::kStepRate) = 1;
    classWord(b, walker_word::kProgressA) = kStepFull - 2;
    think(b);
    EXPECT_EQ(classWord(b, walker_word::kProgressA), kStepFull - 1);
    EXPECT_NE(state & kStepSwingA, 0u);
    classWord(b, walker_word::kStepSpeed) = 0x1000;
    think(b);  // exactly 0x1000: the foot is down
    EXPECT_EQ(state & kStepSwingA, 0u);
    EXPECT_EQ(classWord(b, walker_word::kProgressA), 0);
    EXPECT_EQ(classWord(b, walker_word::kFootXA), targetX);
    EXPECT_EQ(classWord(b, walker_word::kStepSpeed), classWord(b, walker_word::kRestingSpeed));
    think(b);  // then foot B
    EXPECT_EQ(state & 0xff, kStepSwingB | kStepLastB | kStepWalking);
}

TEST_F(DriveTest, AWalkerBlockedTwiceDropsTheStep) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
    b.type.footprintRadius = 300;
    // Something a stride ahead, in the way of either foot.
    addBody({.x = cell(12, 12).x + 0x800, .y = cell(12, 12).y, .objectClass = 4, .footprint = 600});
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    uint32_t& state = objClassWord(b.lead, walker_word::kStepState);
    think(b);  // blocked: foot A falls back beside foot B and swings there
    EXPECT_EQ(state & (kStepFellBack | kStepSwingA), kStepFellBack | kStepSwingA);
    EXPECT_EQ(classWord(b, walker_word::kTargetXA), classWord(b, walker_word::kFootXB));
    EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u);
    int ticks = 0;
    while ((state & kStepSwingA) != 0 && ticks++ < 50) think(b);
    ASSERT_EQ(state & (kStepSwingA | kStepSwingB), 0u);
    // Foot B's step is blocked too, the second in a row: dropped at once.
    think(b);
    EXPECT_EQ(state & (kStepSwingA | kStepSwingB), 0u);
    EXPECT_EQ(state & (kStepFellBack | kStepLastB), kStepFellBack | kStepLastB);
    // The next tick tries again, with the other foot.
    b.unit.orderFlags &= ~kOrderNewPath;
    think(b);
    EXPECT_EQ(state & kStepLastA, kStepLastA);
    EXPECT_NE(b.unit.orderFlags & kOrderNewPath, 0u);
}

TEST_F(DriveTest, AHipFollowsItsFootOnlyBeyondADeadZone) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
    SceneNode* hipA = b.node.children[0];
    SceneNode* hipB = b.node.children[1];
    struct Case {
        int32_t reach;  // of each foot from its hip, 0x1000 off the heading
        int32_t hip;    // hip A's third parent angle, signed
    };
    const Case cases[] = {{0x3f, 0}, {0x20, 0}, {0xc0, 0x1000 * 0x80 >> 8}, {0x140, 0x1000}, {0x400, 0x1000}};
    for (const Case& c : cases) {
        // Foot A ahead of hip A, foot B behind hip B by the same vector: the
        // body stays between them, and both legs fold to the same angle.
        const Vec2 along = angToVec2(0x1000, c.reach);
        classWord(b, walker_word::kFootXA) = cell(12, 12).x + along.x;
        classWord(b, walker_word::kFootYA) = cell(12, 12).y + 0x180 + along.y;
        classWord(b, walker_word::kFootXB) = cell(12, 12).x - along.x;
        classWord(b, walker_word::kFootYB) = cell(12, 12).y - 0x180 - along.y;
        clsArticulatedSolve(&b.node, &view_);
        ASSERT_EQ(xOf(b), cell(12, 12).x);
        const int32_t a = static_cast<int16_t>(hipA->parentAngles.heading);
        const int32_t bHip = static_cast<int16_t>(hipB->parentAngles.heading - 0x8000);
        if (c.hip == 0) {
            EXPECT_EQ(hipA->parentAngles.heading, 0) << std::hex << c.reach;
            EXPECT_EQ(hipB->parentAngles.heading, 0x8000) << std::hex << c.reach;
        } else {
            EXPECT_NEAR(a, c.hip, 0x20) << std::hex << c.reach;
            EXPECT_NEAR(bHip, c.hip, 0x20) << std::hex << c.reach;
        }
    }
}

TEST(WalkerJoints, TheTriangleOfTheBones) {
    struct Case {
        int32_t a, b, d;
        int32_t alpha, sigma;
        int32_t tolerance;
    };
    const Case cases[] = {
        {0x300, 0x300, 0, 0x8000, 0x8000, 0},     // no distance: folded, no division by 0
        {0x300, 0x300, 0x10, 0x8000, 0x8000, 0},  // at the limit of a shape
        {0x300, 0x300, 0x700, 0, 0, 0},           // out of reach: stretched
        {0x300, 0x300, 0x600, 0, 0, 8},           // just straight
        // Equal bones at a distance of one bone: 60 degrees each.
        {0x300, 0x300, 0x300, 0x2aab, 0x5555, 0x20},
    };
    for (const Case& c : cases) {
        const JointAngles j = cls03JointAngle(c.a, c.b, c.d);
        EXPECT_NEAR(j.alpha, c.alpha, c.tolerance) << std::hex << c.a << " " << c.b << " " << c.d;
        EXPECT_NEAR(j.sigma, c.sigma, c.tolerance) << std::hex << c.a << " " << c.b << " " << c.d;
    }
}

TEST_F(DriveTest, AWalkerTurnsInSteps) {
    struct Case {
        int32_t wayPointAngle;
        uint32_t swing;          // the foot whose swing bit the step sets
        int32_t targetHeading;   // that foot's target heading
        int32_t bodyTo;          // the body's heading at the end of the step
    };
    // Turns of at most 0x2000 a step; half a turn goes to foot A, like a
    // turn to the left.
    const Case cases[] = {
        {0x3000, kStepSwingA, 0x2000, 0x1000},
        {0x8000, kStepSwingA, 0x2000, 0x1000},
        {0xc000, kStepSwingB, 0xe000, 0xf000},
        {0xd000, kStepSwingB, 0xe000, 0xf000},
    };
    for (const Case& c : cases) {
        Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
        const Vec2 to = angToVec2(c.wayPointAngle, 0x4000);
        steerTo(b, xOf(b) + to.x, yOf(b) + to.y);
        think(b);
        const uint32_t state = objClassWord(b.lead, walker_word::kStepState);
        EXPECT_EQ(state & 0xff, c.swing | kStepTurning | (c.swing == kStepSwingA ? kStepLastA : kStepLastB))
            << std::hex << c.wayPointAngle;
        const uint32_t heading = c.swing == kStepSwingA ? walker_word::kTargetHeadingA : walker_word::kTargetHeadingB;
        EXPECT_EQ(classWord(b, heading), c.targetHeading) << std::hex << c.wayPointAngle;
        EXPECT_EQ(classWord(b, walker_word::kBodyHeadingTo), c.bodyTo) << std::hex << c.wayPointAngle;
        // Half the turn, kept in the upper half of the state for the fitting step.
        EXPECT_EQ(static_cast<int32_t>(state) >> 16, static_cast<int16_t>(c.bodyTo)) << std::hex << c.wayPointAngle;
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
    }
}

TEST_F(DriveTest, AnOddTurnLeavesTheStepBitsAsTheyWere) {
    // Turns of either sign, odd and even: the upper half of the state holds
    // half the turn, rounded down, and nothing of it reaches the bits below,
    // which every later step keeps.
    uint32_t odd = 0;
    for (const int32_t angle : {0x2801, 0x2802, 0x2803, 0x3000, 0xd7fd, 0xd7fe, 0xd7ff, 0xc000}) {
        Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
        b.type.classValues[2] = 0x2fff;  // the largest turn a step makes
        const Vec2 to = angToVec2(static_cast<Angle16>(angle), 0x4000);
        steerTo(b, xOf(b) + to.x, yOf(b) + to.y);
        think(b);
        const uint32_t& state = objClassWord(b.lead, walker_word::kStepState);
        const bool footA = (state & kStepSwingA) != 0;
        const int32_t turn = static_cast<int16_t>(
            classWord(b, footA ? walker_word::kTargetHeadingA : walker_word::kTargetHeadingB));
        odd += (turn & 1) != 0 ? 1 : 0;
        EXPECT_EQ(state & 0xffff, footA ? kStepSwingA | kStepTurning | kStepLastA : kStepSwingB | kStepTurning | kStepLastB)
            << std::hex << angle;
        EXPECT_EQ(static_cast<int32_t>(state) >> 16, turn >> 1) << std::hex << angle;
        // The fitting step and the walk after it keep the lower half.
        for (int tick = 0; tick < 200 && (state & kStepWalking) == 0; ++tick) {
            think(b);
            ASSERT_EQ(state & 0xff00, 0u) << std::hex << angle << " tick " << tick;
        }
        EXPECT_NE(state & kStepWalking, 0u) << std::hex << angle;
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
    }
    EXPECT_GT(odd, 0u);
}

TEST_F(DriveTest, AWalkerFacingItsTargetStandsStill) {
    Body& b = addWalker(cell(12, 12).x, cell(12, 12).y);
    b.unit.homePoint = {xOf(b), yOf(b)};
    b.unit.attackMode = kAttackPoint;
    b.unit.targetPoint = {xOf(b) + 0x8000, yOf(b) + 0x400, 0};  // within 0x800 of straight ahead
    think(b);
    EXPECT_EQ(objClassWord(b.lead, walker_word::kStepState) & (kStepSwingA | kStepSwingB), 0u);
    EXPECT_NE(b.unit.orderFlags & kOrderStalled, 0u);
    // Well off to the side: it turns toward it.
    b.unit.targetPoint = {xOf(b), yOf(b) + 0x8000, 0};
    think(b);
    EXPECT_NE(objClassWord(b.lead, walker_word::kStepState) & kStepTurning, 0u);
}

TEST_F(DriveTest, AWalkerPlacedUprightPutsItsFeetDownFirst) {
    Body& b = addDrive(3, cell(12, 12).x, cell(12, 12).y);
    b.type.classValues[0] = 0x800;
    b.type.classValues[1] = 0x100;
    rig_.build(b, 0x180, 0x40, 0x300);
    cls03OnAdded(&b.lead, &b.type);
    ModelPlacementTable[0](&view_, b.node, cell(12, 12).x, cell(12, 12).y, 0);
    think(b);
    EXPECT_EQ(xOf(b), cell(12, 12).x);
    EXPECT_EQ(yOf(b), cell(12, 12).y);
    EXPECT_EQ(classWord(b, walker_word::kFootYA), cell(12, 12).y + 0x180);
}

// ---- Rocking, the builder and sound ------------------------------------------------------

TEST_F(DriveTest, AUnitRocksAfterAShotAndSettles) {
    Body& b = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0x2000);
    b.unit.recoilTicks = 3;
    b.unit.recoilStep = 0x200;
    b.unit.recoilHeading = 0x4000;
    think(b);  // standing, but fitted and tilted while it rocks
    EXPECT_EQ(b.unit.recoilTicks, 2);
    EXPECT_NEAR(b.node.angles.elevation, 0x4000 - 2 * 0x200, 8);
    think(b);
    think(b);
    EXPECT_EQ(b.unit.recoilTicks, 0);
    EXPECT_EQ(b.node.angles.elevation, 0x4000);
    EXPECT_EQ(headingOf(b), 0x2000);  // the facing survives the tilt
    think(b);
    EXPECT_EQ(b.unit.recoilTicks, 0);
}

int builderCalls = 0;
void countBuilderCall(const ObjectType*, UnitRecord* unit, uint32_t player, ViewRecord*) {
    ++builderCalls;
    EXPECT_EQ(player, unit->owner);
}

TEST_F(DriveTest, TheComputersBuilderIsControlledBeforeItDrives) {
    SlotOverride control(classRoutines.aiControlBuilder, countBuilderCall);
    builderCalls = 0;
    Body& b = addDrive(18, cell(12, 12).x, cell(12, 12).y, 0);
    steerTo(b, xOf(b) + 0x4000, yOf(b));
    think(b);
    EXPECT_EQ(builderCalls, 0);
    EXPECT_EQ(xOf(b), cell(12, 12).x + 0x20);
    b.unit.orderFlags |= kOrderAiBuilder;
    think(b);
    EXPECT_EQ(builderCalls, 1);
}

std::vector<int32_t> askedSamples;
SoundEmitter* askForSample(ViewRecord*, int32_t sample) {
    askedSamples.push_back(sample);
    return nullptr;
}

TEST_F(DriveTest, TheDriveSoundFollowsSpeedAndTurning) {
    SlotOverride sample(motionRoutines.sampleEmitter, askForSample);
    struct Case {
        uint32_t objectClass;
        uint32_t siteRule;
        int32_t speed;
        int32_t turn;
        std::vector<int32_t> asked;
    };
    const Case cases[] = {
        {1, 0, 0, 0, {}},      {1, 0, 5, 0, {7}},     {1, 0, 0, -3, {9, 7}}, {2, 0, 5, 3, {9, 7}},
        {17, 0, 5, 0, {7}},    {19, 1, 0, 3, {9, 7}}, {18, 1, 5, 0, {7}},    {18, 0, 5, 0, {7}},
        {3, 0, 5, 3, {}},  // the walker's sound is its steps
    };
    for (const Case& c : cases) {
        Body& b = addDrive(c.objectClass, cell(12, 12).x, cell(12, 12).y, 0);
        b.type.siteRule = c.siteRule;
        b.type.samples[0] = 7;
        b.type.samples[2] = 9;
        b.lead.classWork[0] = static_cast<uint32_t>(c.speed);
        b.lead.classWork[1] = static_cast<uint32_t>(c.turn);
        askedSamples.clear();
        objectClassMethods.clsUpdateSound[c.objectClass](&b.lead, &view_);
        EXPECT_EQ(askedSamples, c.asked) << c.objectClass << " " << c.speed << " " << c.turn;
    }
    // No sample number: nothing is asked.
    Body& quiet = addDrive(1, cell(12, 12).x, cell(12, 12).y, 0);
    quiet.lead.classWork[0] = 5;
    askedSamples.clear();
    cls01Sound(&quiet.lead, &view_);
    EXPECT_TRUE(askedSamples.empty());
}

// Type files and saved games may hold any value; the drives must neither
// divide by zero nor overflow on them (the sanitizer build checks).
TEST_F(DriveTest, ExtremeTypeValuesAreSafe) {
    const int32_t extremes[] = {0, 1, -1, INT32_MAX, INT32_MIN};
    for (const int32_t v : extremes) {
        for (const uint32_t objectClass : {1u, 2u, 3u, 17u, 19u}) {
            Body& b = objectClass == 3 ? addWalker(cell(12, 12).x, cell(12, 12).y) : addDrive(objectClass, cell(12, 12).x, cell(12, 12).y);
            b.type.topSpeed = v;
            b.type.acceleration = v;
            b.type.headingRate = v;
            b.type.headingAcceleration = v;
            for (int32_t& value : b.type.classValues) value = v;
            b.type.pitchRate = v;
            b.type.waterDamageFactor = v;
            b.type.waterDepthThreshold = -1;
            objectClassMethods.clsOnAdded[objectClass](&b.lead, &b.type);
            if (objectClass == 3) {
                classWord(b, walker_word::kStepRate) = v;
                classWord(b, walker_word::kProgressA) = v;
                classWord(b, walker_word::kStepSpeed) = v;
            }
            b.lead.classWork[0] = static_cast<uint32_t>(v);
            b.lead.classWork[1] = static_cast<uint32_t>(v);
            steerTo(b, xOf(b) + 0x3000, yOf(b) - 0x2000);
            for (int tick = 0; tick < 4; ++tick) think(b);
            b.node.world.t[0] = 0x7000000;
            b.node.blockMaskX = 0;
            b.node.blockMaskY = 0;
        }
        (void)cls03JointAngle(v, v, v);
        (void)cls03JointAngle(v, 0x300, INT32_MAX);
    }
}

// ---- Every drive to a goal -------------------------------------------------------------

class DriveToGoal : public DriveWorld {};

TEST_F(DriveToGoal, EveryDriveClassReachesItsGoal) {
    struct Case {
        uint32_t objectClass;
        bool water;
    };
    const Case cases[] = {{1, false}, {2, false}, {3, false}, {17, false}, {18, false}, {18, true}, {19, true}};
    for (const Case& c : cases) {
        // A lake over the middle of the map for the water drives.
        makeMap([&](uint32_t r, uint32_t col) { return c.water && r >= 3 && r <= 20 && col >= 3 && col <= 20; });
        WalkerRig rig;
        const area_test::Point from = cell(6, 6);
        const area_test::Point to = cell(15, 12);
        Body& b = addDrive(c.objectClass, from.x, from.y, 0x2000);
        if (c.water) {
            b.type.siteRule = 1;
            b.type.terrainClass = drive_test::kWaterTerrain;
        }
        if (c.objectClass == 3) {
            b.type.classValues[0] = 0x800;
            b.type.classValues[1] = 0x100;
            b.type.classValues[2] = 0x2000;
            b.type.siteRule = 3;
            b.type.acceleration = 0x10;
            rig.build(b, 0x180, 0x40, 0x300);
        }
        objectClassMethods.clsOnAdded[c.objectClass](&b.lead, &b.type);
        ModelPlacementTable[b.type.siteRule](&view_, b.node, from.x, from.y, 0);
        orderMove(&b.unit, to.x, to.y);
        int ticks = 0;
        for (; ticks < 4000 && (b.unit.orderFlags & kOrderMoving) != 0; ++ticks) {
            think(b);
        }
        const int64_t dx = xOf(b) - to.x;
        const int64_t dy = yOf(b) - to.y;
        EXPECT_LE(dx * dx + dy * dy, 0x40 * 0x40) << c.objectClass << " after " << ticks;
        EXPECT_LT(ticks, 4000) << c.objectClass;
        b.node.world.t[0] = 0x7000000;
        b.node.blockMaskX = 0;
        b.node.blockMaskY = 0;
        b.unit.orderFlags = 0;
        pathFreeGrid();
    }
}

}  // namespace
