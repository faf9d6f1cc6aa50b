// Unit orders on hand-made units over a small explored grid: moves and the
// way point queue, arrival and the way home, path use around a wall, attack
// orders and aiming, stop and halt, the list commands, and determinism.
#include "world/unit_orders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/slot_override.h"
#include "world/order_bodies.h"
#include "world/path_search.h"
#include "world/path_test_grid.h"

namespace {

using order_test::Bodies;
using order_test::Body;
using order_test::BodySpec;

constexpr uint32_t kKnown = 0x2;  // explored by player 1
constexpr uint32_t kBlocked0 = 0x100;

// Takes the row first, which goes with y, then the column, which goes with x. Goals come back as
// exact cell centres on open ground, so tests can compare with ==.
WorldPoint cell(int32_t row, int32_t column) {
    const PathPoint p = pathCellCentre(row, column);
    return {p.x, p.y};
}

class OrdersTest : public PathGridTest {
protected:
    // The 16 x 16 are not path cells: the tests use cells beyond row 50 and column 50, and take
    // the number of path rows from rows().
    void SetUp() override { makeGrid(16, 16, kKnown); }

    // Position fields in the spec are overwritten by the point given. Tests hold the returned
    // reference while they add further units, so Bodies has to keep its elements in place.
    Body& unitAt(WorldPoint at, BodySpec spec = {}) {
        spec.x = at.x;
        spec.y = at.y;
        return bodies_.add(spec);
    }
    // Changes the position and gives no order. To have the unit notice an arrival, a test sets
    // kOrderNewPath itself before it calls orderNextWaypoint.
    static void moveTo(Body& b, WorldPoint at) { Bodies::place(b, at.x, at.y); }

    // Declared before bodies_, which is constructed with a reference to it.
    ViewRecord view_{};
    Bodies bodies_{view_};
};

TEST_F(OrdersTest, AMoveAsksThePathAndMakesTheGoalHome) {
    UnitRecord& u = unitAt(cell(20, 20)).unit;
    // Leftovers of earlier orders. A new move has to clear them all, or the unit would go on with
    // an old queue or an old approach.
    u.orderFlags = kOrderQueued | kOrderNewPath | kOrderApproaching | kOrderReturning | kOrderHomeFollows;
    u.attackMode = kAttackListOrdered | kAttackUnit;
    const WorldPoint target = cell(40, 30);
    orderMove(&u, target.x, target.y);
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderOrdered | kOrderPlayerMove);
    // The move drops the list mark but not the attack itself: a unit can drive and keep its
    // target.
    EXPECT_EQ(u.attackMode, kAttackUnit);
    EXPECT_EQ(u.nextWaypoint, target);  // open ground: straight there
    EXPECT_EQ(u.goal, target);
    EXPECT_EQ(u.homePoint, target);
    EXPECT_EQ(u.pathRetry, kOrderPathRetry);
    // The place of the last search is remembered. orderNextWaypoint compares with it to see
    // whether a unit has moved since.
    EXPECT_EQ(u.pathFrom, cell(20, 20));

    // A blocked target becomes the nearest free cell, and so does the home point.
    flagsAt(50, 50) |= kBlocked0;
    // The eight neighbours are closed as well, so the search for a free cell has to go beyond the
    // first ring. The test leaves open which cell is chosen and asks just that goal and home
    // agree.
    for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 1}})
        flagsAt(50 + dr, 50 + dc) |= kBlocked0;
    const WorldPoint blocked = cell(50, 50);
    orderMove(&u, blocked.x, blocked.y);
    EXPECT_NE(u.goal, blocked);
    EXPECT_EQ(u.homePoint, u.goal);
}

TEST_F(OrdersTest, ImmobileAndHeldUnitsTakeMovesTheirWay) {
    // No acceleration makes the unit immobile, and orderMove then leaves its flags and goal as
    // they were.
    Body& tower = unitAt(cell(20, 20), {.acceleration = 0});
    const WorldPoint target = cell(40, 30);
    const UnitRecord before = tower.unit;
    orderMove(&tower.unit, target.x, target.y);
    EXPECT_EQ(tower.unit.orderFlags, before.orderFlags);
    EXPECT_EQ(tower.unit.goal, before.goal);

    // A held unit's queue becomes the single point, with or without the return bit.
    for (const uint32_t extra : {0u, kOrderReturning}) {
        // A fresh unit for each round, so the first round's queue cannot help the second one pass.
        UnitRecord& u = unitAt(cell(20, 20)).unit;
        u.orderFlags = kOrderHeld | kOrderMoving | kOrderQueued | extra;
        u.waypointCount = 3;
        orderMove(&u, target.x, target.y);
        // Unlike a plain move, the order to a held unit sets no kOrderPlayerMove and leaves the
        // moving and queued bits alone. The target waits in the queue until the unit is let go.
        EXPECT_EQ(u.orderFlags, kOrderHeld | kOrderMoving | kOrderQueued | kOrderOrdered | extra);
        EXPECT_EQ(u.waypointCount, 1u);
        EXPECT_EQ(u.waypoints[0], target);
    }
}

TEST_F(OrdersTest, WayPointsQueueUpToEightAndTheNinthReplacesTheEighth) {
    UnitRecord& u = unitAt(cell(20, 20)).unit;
    // Idle: the first way point is a move.
    orderAddWaypoint(&u, cell(30, 20).x, cell(30, 20).y);
    // An idle unit has nothing to queue behind, so the point becomes the goal at once and the
    // queued bit stays off.
    EXPECT_EQ(u.orderFlags & (kOrderMoving | kOrderQueued), kOrderMoving);
    EXPECT_EQ(u.goal, cell(30, 20));
    u.waypointCount = 5;  // left over from an earlier queue: not counted without the queued bit
    u.attackMode = kAttackListOrdered | kAttackWaypointReset | kAttackPoint;
    // Points 0 to 6 fill slots 0 to 6. Point 7, cell (37, 25), takes slot 7 and is then replaced
    // by point 8, cell (38, 25).
    for (int32_t i = 0; i < 9; ++i) orderAddWaypoint(&u, cell(30 + i, 25).x, cell(30 + i, 25).y);
    EXPECT_TRUE(u.orderFlags & kOrderQueued);
    EXPECT_EQ(u.waypointCount, 8u);
    EXPECT_EQ(u.waypoints[0], cell(30, 25));
    EXPECT_EQ(u.waypoints[6], cell(36, 25));
    EXPECT_EQ(u.waypoints[7], cell(38, 25));
    // Queueing clears the list mark and the reset mark and keeps the kind of attack.
    EXPECT_EQ(u.attackMode, kAttackPoint);
    // The unit still drives to its first goal; nine queued points have not touched it.
    EXPECT_EQ(u.goal, cell(30, 20));

    // A unit on its way home takes a way point as a move.
    u.orderFlags |= kOrderReturning;
    orderAddWaypoint(&u, cell(45, 45).x, cell(45, 45).y);
    // The way home is no order worth keeping, so the new point replaces it and the old queue is
    // dropped with it.
    EXPECT_FALSE(u.orderFlags & kOrderQueued);
    EXPECT_EQ(u.goal, cell(45, 45));
}

TEST_F(OrdersTest, ArrivalWalksTheQueueAndTheLastPointBecomesHome) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    // After these three orders the goal is cell (30, 20) and the queue holds (30, 40) and (45,
    // 40).
    orderMove(&u, cell(30, 20).x, cell(30, 20).y);
    orderAddWaypoint(&u, cell(30, 40).x, cell(30, 40).y);
    orderAddWaypoint(&u, cell(45, 40).x, cell(45, 40).y);

    // Not yet there: 0x40 off on one axis is not arrived; the path is asked again.
    const WorldPoint a = cell(30, 20);
    // The limit is exclusive: exactly kOrderArriveDistance away on x is still under way, even with
    // y exact.
    moveTo(b, {a.x + kOrderArriveDistance, a.y});
    u.orderFlags |= kOrderNewPath;
    OrderSteer steer = orderNextWaypoint(&u, &view_);
    EXPECT_FALSE(steer.stay);
    EXPECT_EQ(u.goal, a);
    EXPECT_EQ(u.waypointCount, 2u);

    // Each axis is measured by itself. At 0x3f off on both the straight distance is about 0x59,
    // more than 0x40, and the unit has still arrived.
    moveTo(b, {a.x + kOrderArriveDistance - 1, a.y - (kOrderArriveDistance - 1)});
    u.orderFlags |= kOrderNewPath;
    steer = orderNextWaypoint(&u, &view_);
    EXPECT_EQ(steer.point, cell(30, 40));
    EXPECT_EQ(u.goal, cell(30, 40));
    // The first queued point moved up to be the goal and the rest shifted down one slot. One is
    // left, so the queued bit stays.
    EXPECT_EQ(u.waypointCount, 1u);
    EXPECT_EQ(u.waypoints[0], cell(45, 40));
    EXPECT_TRUE(u.orderFlags & kOrderQueued);

    moveTo(b, cell(30, 40));
    u.orderFlags |= kOrderNewPath;
    steer = orderNextWaypoint(&u, &view_);
    EXPECT_EQ(steer.point, cell(45, 40));
    // Taking the last point empties the queue and clears the bit. In the same step that point
    // becomes home, so the unit will not turn back after it arrives.
    EXPECT_FALSE(u.orderFlags & kOrderQueued);
    EXPECT_EQ(u.homePoint, cell(45, 40));

    // At the last point, which is home: the unit stays and every move bit is cleared.
    moveTo(b, cell(45, 40));
    u.orderFlags |= kOrderNewPath;
    steer = orderNextWaypoint(&u, &view_);
    EXPECT_TRUE(steer.stay);
    EXPECT_EQ(steer.point, cell(45, 40));
    // The low byte holds the move bits and is empty once the unit rests. kOrderPlayerMove lies
    // above it and survives the arrival.
    EXPECT_EQ(u.orderFlags & 0xff, 0u);
    EXPECT_TRUE(u.orderFlags & kOrderPlayerMove);
}

TEST_F(OrdersTest, AnIdleUnitFarFromHomeGoesBackAndOneNearItStays) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    u.homePoint = cell(20, 20);
    // Within 0x1000 on both axes (inclusive): stays.
    moveTo(b, {u.homePoint.x + kOrderHomeDistance, u.homePoint.y - kOrderHomeDistance});
    OrderSteer steer = orderNextWaypoint(&u, &view_);
    // The unit is idle and has no kOrderNewPath: the check of the distance from home does not wait
    // for that bit.
    EXPECT_TRUE(steer.stay);
    EXPECT_EQ(steer.point, orderPosition(&u));

    // One unit beyond the limit on a single axis is enough to send it back.
    moveTo(b, {u.homePoint.x + kOrderHomeDistance + 1, u.homePoint.y});
    steer = orderNextWaypoint(&u, &view_);
    EXPECT_FALSE(steer.stay);
    EXPECT_EQ(steer.point, u.homePoint);
    // kOrderReturning marks this move as the unit's own. Later orders, such as a way point, may
    // replace it outright.
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderReturning);
    EXPECT_EQ(u.goal, u.homePoint);
}

TEST_F(OrdersTest, APathIsAskedAgainOnlyAfterTheUnitMoved) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    orderMove(&u, cell(40, 40).x, cell(40, 40).y);
    // A point no search would give back. If it is still there after the call, no search has run.
    const WorldPoint marker{1, 2};
    u.nextWaypoint = marker;
    u.orderFlags |= kOrderNewPath;
    // The unit still stands at pathFrom, where orderMove searched, so a new search would give the
    // same answer.
    EXPECT_EQ(orderNextWaypoint(&u, &view_).point, marker);  // blocked in place: no new search
    // The request is used up even when no search follows.
    EXPECT_FALSE(u.orderFlags & kOrderNewPath);

    moveTo(b, cell(22, 22));
    u.orderFlags |= kOrderNewPath;
    // After the move to cell (22, 22) the marker is overwritten, which shows that the search ran.
    EXPECT_EQ(orderNextWaypoint(&u, &view_).point, cell(40, 40));
    EXPECT_EQ(u.pathFrom, cell(22, 22));
    EXPECT_EQ(u.pathRetry, kOrderPathRetry);

    // Without the bit a moving unit keeps its way point.
    u.nextWaypoint = marker;
    EXPECT_EQ(orderNextWaypoint(&u, &view_).point, marker);
}

TEST_F(OrdersTest, AFailedSearchEndsTheMoveNearHome) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    orderMove(&u, cell(40, 40).x, cell(40, 40).y);
    // Home is one cell away. Otherwise the unit would be sent back there after the failed move,
    // and the test could not see it stay.
    u.homePoint = cell(20, 21);
    pathFreeGrid();  // without a grid every search fails
    moveTo(b, cell(20, 20));
    // The unit has not moved since its last search. In contrast to the unit blocked in place
    // above, its retry count has run out.
    u.pathRetry = 0;
    u.orderFlags |= kOrderNewPath;
    const OrderSteer steer = orderNextWaypoint(&u, &view_);
    EXPECT_TRUE(steer.stay);
    EXPECT_FALSE(u.orderFlags & kOrderMoving);
}

TEST_F(OrdersTest, TheDriveFollowsTheWayPointsThroughAGapInAWall) {
    // A wall along column 32, open at rows 10 to 12. Row 0 and the last row are left as makeGrid
    // set them.
    for (int32_t r = 1; r + 1 < rows(); ++r)
        if (r < 10 || r > 12) flagsAt(r, 32) |= kBlocked0;
    // Start and target both lie in row 50, on either side of the wall. The way leads up to the gap
    // and down again.
    Body& b = unitAt(cell(50, 10));
    UnitRecord& u = b.unit;
    const WorldPoint target = cell(50, 54);
    orderMove(&u, target.x, target.y);
    EXPECT_EQ(u.goal, target);
    // The straight line crosses the wall, so the first way point has to be a corner on the way
    // round.
    EXPECT_NE(u.nextWaypoint, target);
    bool stayed = false;
    // The limit of 12 hops makes a path that goes in circles fail at the check below instead of
    // running for ever.
    for (int hop = 0; hop < 12 && !stayed; ++hop) {
        const PathCellPos from = pathCellOf(orderPosition(&u).y, orderPosition(&u).x);
        const PathCellPos to = pathCellOf(u.nextWaypoint.y, u.nextWaypoint.x);
        // The drive goes straight from one way point to the next, so each leg by itself has to be
        // clear of the wall.
        EXPECT_TRUE(pathStraightFree(0, from.row, from.column, to.row, to.column)) << "hop " << hop;
        moveTo(b, u.nextWaypoint);  // the drive reaches its way point
        // Without the bit a moving unit keeps its old way point and would never take the next one.
        u.orderFlags |= kOrderNewPath;
        stayed = orderNextWaypoint(&u, &view_).stay;
    }
    EXPECT_TRUE(stayed);
    EXPECT_EQ(orderPosition(&u), target);
}

TEST_F(OrdersTest, StopAndHaltEndTheMoveStopAlsoDropsTheTarget) {
    Body& b = unitAt(cell(20, 20));
    ObjectType childType{};
    ObjectRecord child{};
    child.type = &childType;
    // Three flags on the child: calling off the recycling has to clear the first two and leave the
    // unpowered state alone.
    child.flags = kObjRecycling | kObjDestroyed | kObjUnpowered;
    b.lead.slots[0].child = &child;
    b.lead.flags = kObjRecycling | kObjRallyPoint;
    UnitRecord& u = b.unit;
    UnitRecord target{};
    // Puts the unit back into the same busy state before each of the three cases: moving with a
    // queue, approaching, and attacking a target.
    const auto order = [&] {
        orderMove(&u, cell(30, 30).x, cell(30, 30).y);
        orderAddWaypoint(&u, cell(40, 30).x, cell(40, 30).y);
        u.orderFlags |= kOrderNewPath | kOrderApproaching;
        u.attackMode = kAttackUnit | kAttackListOrdered;
        u.targetUnit = &target;
    };
    order();
    orderHalt(&u);
    EXPECT_EQ(u.orderFlags, kOrderOrdered | kOrderPlayerMove);
    EXPECT_EQ(u.goal, cell(20, 20));
    EXPECT_EQ(u.homePoint, cell(20, 20));
    EXPECT_EQ(u.nextWaypoint, cell(20, 20));
    // Halting ends the drive alone: the target and the recycling both stay.
    EXPECT_EQ(u.targetUnit, &target);
    EXPECT_EQ(b.lead.flags, kObjRecycling | kObjRallyPoint);

    order();
    orderStop(&u);
    EXPECT_EQ(u.orderFlags, kOrderOrdered | kOrderPlayerMove);
    // A stopped unit goes over to choosing targets for itself. The list mark is left for
    // orderStopList, which clears it separately.
    EXPECT_EQ(u.attackMode, kAttackAuto | kAttackListOrdered);
    EXPECT_EQ(u.retargetTimer, 0x400);
    EXPECT_EQ(u.targetUnit, nullptr);
    // Recycling is called off over the whole tree.
    EXPECT_EQ(b.lead.flags, kObjRallyPoint);
    // The destroyed flag goes together with the recycling one, in the child as well as in the lead
    // object.
    EXPECT_EQ(child.flags, kObjUnpowered);

    // No weapon: the target stays; no hit points left: the recycling goes on.
    order();
    // Without a weapon the stop leaves the attack state untouched, so the target survives.
    u.attack[0] = 0;
    b.lead.flags = kObjRecycling;
    // An object without hit points is past saving: its recycling flag has to stay set through the
    // stop.
    b.lead.hitPoints = 0;
    orderStop(&u);
    EXPECT_EQ(u.targetUnit, &target);
    EXPECT_EQ(b.lead.flags, kObjRecycling);
}

TEST_F(OrdersTest, AttackOrdersSetTheModeAndDropAnApproach) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    UnitRecord& enemy = unitAt(cell(30, 30), {.owner = 2}).unit;
    orderAttack(&u, &enemy);
    EXPECT_EQ(u.attackMode, kAttackUnit);
    EXPECT_EQ(u.retargetTimer, 0x400);
    EXPECT_EQ(u.targetUnit, &enemy);
    // A null target is a valid order and means cease fire: mode and timer both go to 0.
    orderAttack(&u, nullptr);
    EXPECT_EQ(u.attackMode, 0u);
    EXPECT_EQ(u.retargetTimer, 0);

    // An approach under way is dropped first: plainly (goal kept under a
    // player's move) or quickly (the queue goes on) for an automatic target.
    orderMove(&u, cell(40, 40).x, cell(40, 40).y);
    orderAddWaypoint(&u, cell(40, 20).x, cell(40, 20).y);
    u.orderFlags |= kOrderApproaching;
    // kAttackAutoChosen selects the quick way to drop the approach; a target the player chose gets
    // the plain one.
    u.attackMode = kAttackAutoChosen;
    orderAttackPoint(&u, 7, 8, 9);
    EXPECT_EQ(u.attackMode, kAttackPoint);
    EXPECT_EQ(u.targetPoint, (Vec3{7, 8, 9}));
    EXPECT_EQ(u.goal, cell(20, 20));  // quick drop with a queue: goal := position
    // The goal now equals the unit's own position, so the next step counts as an arrival and takes
    // up the queue. The moving bit has to stay for that.
    EXPECT_TRUE(u.orderFlags & kOrderMoving);
    EXPECT_FALSE(u.orderFlags & kOrderApproaching);

    // The attack mode is now kAttackPoint from the order above, no longer an automatic choice, so
    // the next attack takes the plain way.
    u.orderFlags = kOrderMoving | kOrderApproaching | kOrderPlayerMove;
    u.goal = cell(40, 40);
    orderAttack(&u, &enemy);
    // There is no queue, so the move ends. Under kOrderPlayerMove the goal is not pulled back to
    // the unit's position.
    EXPECT_EQ(u.orderFlags, kOrderPlayerMove);
    EXPECT_EQ(u.goal, cell(40, 40));

    // Attack and approach: the target's position becomes the goal.
    u.orderFlags = 0;
    // The last search left a retry count, and an approach is refused until it is 0.
    u.pathRetry = 0;
    orderAttackApproach(&u, &enemy);
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderApproaching | kOrderOrdered);
    EXPECT_EQ(u.goal, cell(30, 30));
}

TEST_F(OrdersTest, TheTargetIsTheSeenUnitsAimPointOrThePoint) {
    UnitRecord& u = unitAt(cell(20, 20)).unit;  // owner 1: seen bit 3
    Body& enemy = unitAt(cell(30, 30), {.owner = 2});
    // Added to the target's height, so the shot goes at 0x1000 + 0x300 = 0x1300 and not at the
    // ground under it.
    enemy.type.aimHeight = 0x300;
    Bodies::place(enemy, cell(30, 30).x, cell(30, 30).y, 0x1000);
    // No attack order yet, so there is nothing to aim at.
    EXPECT_FALSE(orderTarget(&u).has_value());
    orderAttackPoint(&u, 1, 2, 3);
    // A point needs no sighting; it is handed back as it was ordered.
    EXPECT_EQ(orderTarget(&u), (Vec3{1, 2, 3}));

    orderAttack(&u, &enemy.unit);
    // The sight bit is the owner's number plus 2: owner 1 looks at bit 3.
    enemy.unit.seenBy = 1u << 3;
    EXPECT_EQ(orderTarget(&u), (Vec3{cell(30, 30).x, cell(30, 30).y, 0x1300}));

    // An aircraft is aimed at through the node in its first child slot.
    SceneNode body{};
    body.world.t[0] = 5;
    body.world.t[1] = 6;
    body.world.t[2] = 7;
    // The aim takes all three coordinates from this node and not from the unit. The aim height is
    // still added: 7 + 0x300 = 0x307.
    enemy.node.children[0] = &body;
    enemy.type.objectClass = 21;
    EXPECT_EQ(orderTarget(&u), (Vec3{5, 6, 0x307}));

    // Not seen by the attacker's owner: dropped.
    enemy.unit.seenBy = 1u << 2 | 1u << 5;
    EXPECT_FALSE(orderTarget(&u).has_value());
    // The query itself clears the order when the target is out of sight. A caller cannot ask twice
    // and expect the attack to be still there.
    EXPECT_EQ(u.targetUnit, nullptr);
    EXPECT_EQ(u.attackMode, 0u);
}

int32_t slowShot(const ShotType*) { return 0x200; }
int32_t dropTwo(const ShotType*) { return 2; }

TEST_F(OrdersTest, AMovingTargetIsLedByTheShotsFlight) {
    SlotOverride speed(orderRoutines.shotSpeed, slowShot);
    SlotOverride drop(orderRoutines.shotDrop, dropTwo);
    UnitRecord& u = unitAt({0, 0}).unit;
    Body& enemy = unitAt({0x4000, 0}, {.owner = 2, .topSpeed = 0x40});
    enemy.unit.seenBy = 1u << 3;
    // The direction of the lead comes from the next way point. The goal lies farther on, so the
    // lead is not cut short at this point.
    enemy.unit.nextWaypoint = {0x4000, 0x8000};  // heading along +y
    enemy.unit.goal = {0x4000, 0x20000};
    orderAttack(&u, &enemy.unit);

    // d = 0x4000, lead = 0x4000 * 0x40 / 0x200 + 2 * 0x40 = 0x880.
    const std::optional<Vec3> aim = orderAimPoint(&u, nullptr, 0, 0, 0);
    // The shot needs 0x4000 / 0x200 = 0x20 steps, in which the target covers 0x20 * 0x40 = 0x800.
    // The drop adds two more steps, 0x80.
    ASSERT_TRUE(aim.has_value());
    // Two units of leeway, for the rounding of the direction and the lead.
    EXPECT_NEAR(aim->x, 0x4000, 2);
    EXPECT_NEAR(aim->y, 0x880, 2);

    // The lead reaches past a next way point that is the goal: aim at the goal.
    enemy.unit.nextWaypoint = {0x4000, 0x800};
    enemy.unit.goal = enemy.unit.nextWaypoint;
    // The target will stop at 0x800, short of the full lead of 0x880, and a shot beyond its goal
    // would miss.
    EXPECT_EQ(orderAimPoint(&u, nullptr, 0, 0, 0), (Vec3{0x4000, 0x800, 0}));

    // A target that did not move last step, or cannot move, is aimed at where it is.
    enemy.unit.orderFlags = kOrderStalled;
    EXPECT_EQ(orderAimPoint(&u, nullptr, 0, 0, 0), (Vec3{0x4000, 0, 0}));
    enemy.unit.orderFlags = 0;
    // No acceleration means the target cannot move. The stalled bit is cleared first, so this
    // alone has to stop the lead.
    enemy.type.acceleration = 0;
    EXPECT_EQ(orderAimPoint(&u, nullptr, 0, 0, 0), (Vec3{0x4000, 0, 0}));

    // A shot of speed 0 adds only its drop.
    SlotOverride still(orderRoutines.shotSpeed, [](const ShotType*) { return 0; });
    // Makes the target mobile again; without this the drop would not show.
    enemy.type.acceleration = 1;
    enemy.unit.nextWaypoint = {0x4000, 0x8000};
    // Speed 0 must not be divided by. What is left is 2 * 0x40 = 0x80.
    EXPECT_NEAR(orderAimPoint(&u, nullptr, 0, 0, 0)->y, 0x80, 2);
}

TEST_F(OrdersTest, AnApproachPutsTheGoalAtTheHeadOfTheQueue) {
    UnitRecord& u = unitAt(cell(20, 20)).unit;
    orderMove(&u, cell(40, 40).x, cell(40, 40).y);
    // Fills all eight slots with cells (30, 20) to (30, 27), so that the approach has to push one
    // out.
    for (int32_t i = 0; i < 8; ++i) orderAddWaypoint(&u, cell(30, 20 + i).x, cell(30, 20 + i).y);
    // A player's move refuses an approach, and so does a running retry count. Both are taken away
    // to let this one through.
    u.orderFlags &= ~kOrderPlayerMove;
    u.pathRetry = 0;
    orderApproach(&u, cell(25, 25).x, cell(25, 25).y);
    EXPECT_EQ(u.orderFlags & 0xff, kOrderMoving | kOrderQueued | kOrderApproaching | kOrderOrdered);
    EXPECT_EQ(u.waypointCount, 8u);
    // The interrupted goal goes to the front and the others move back one slot: (30, 26) ends up
    // in slot 7, and (30, 27) is lost.
    EXPECT_EQ(u.waypoints[0], cell(40, 40));
    EXPECT_EQ(u.waypoints[7], cell(30, 26));  // the eighth fell off
    EXPECT_EQ(u.goal, cell(25, 25));
    EXPECT_EQ(u.homePoint, cell(25, 25));

    // A moving unit without a queue gets just its goal queued.
    u.orderFlags = kOrderMoving;
    u.pathRetry = 0;
    // A stale count. Without the queued bit it must not be read, or five old points would follow
    // the goal.
    u.waypointCount = 6;
    orderApproach(&u, cell(26, 26).x, cell(26, 26).y);
    EXPECT_EQ(u.waypointCount, 1u);
    EXPECT_EQ(u.waypoints[0], cell(25, 25));

    // Nothing while held, under a player's move or before the retry ran out.
    for (const auto& [flags, retry] : {std::pair{kOrderHeld, 0}, {kOrderPlayerMove, 0}, {0u, 1}}) {
        u.orderFlags = flags;
        u.pathRetry = retry;
        u.goal = cell(1, 1);
        orderApproach(&u, cell(27, 27).x, cell(27, 27).y);
        EXPECT_EQ(u.orderFlags, flags);
        EXPECT_EQ(u.goal, cell(1, 1));
    }
}

TEST_F(OrdersTest, ALeashedChaseStaysNearHome) {
    UnitRecord& u = unitAt(cell(30, 30)).unit;
    u.homePoint = cell(30, 30);
    u.orderFlags = kOrderQueued | kOrderOrdered | kOrderHomeFollows;
    // 0x6000 from home on x alone, farther than the leash reaches.
    const WorldPoint far{u.homePoint.x + 0x6000, u.homePoint.y};
    orderChaseLeashed(&u, far.x, far.y);
    // The old queue is dropped. kOrderReturning shows that the unit still belongs to its home, and
    // the home point is not moved along.
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderApproaching | kOrderReturning);
    // The goal is cut back to the leash length in the direction of the target, measured from home.
    EXPECT_EQ(u.goal, (WorldPoint{u.homePoint.x + kOrderLeash, u.homePoint.y}));
    EXPECT_EQ(u.homePoint, cell(30, 30));

    // Near enough: the point itself. Not while moving.
    u.orderFlags = 0;
    u.pathRetry = 0;
    orderChaseLeashed(&u, u.homePoint.x + 0x1000, u.homePoint.y + 0x1000);
    EXPECT_EQ(u.goal, (WorldPoint{u.homePoint.x + 0x1000, u.homePoint.y + 0x1000}));
    // With the retry count out of the way, the moving bit is the one thing left to refuse the
    // second chase.
    u.pathRetry = 0;
    orderChaseLeashed(&u, far.x, far.y);
    EXPECT_EQ(u.goal, (WorldPoint{u.homePoint.x + 0x1000, u.homePoint.y + 0x1000}));
}

TEST_F(OrdersTest, SetWaypointRepathAndDroppingAMove) {
    Body& b = unitAt(cell(20, 20));
    UnitRecord& u = b.unit;
    u.orderFlags = kOrderNewPath | kOrderApproaching | kOrderHomeFollows;
    orderSetWaypoint(&u, 11, 12);
    EXPECT_EQ(u.nextWaypoint, (WorldPoint{11, 12}));
    EXPECT_EQ(u.goal, (WorldPoint{11, 12}));
    EXPECT_EQ(u.homePoint, (WorldPoint{11, 12}));
    // The unit was idle, so the point becomes way point, goal and home together. The pending path
    // request and the approach are cancelled, and kOrderHomeFollows is kept.
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderHomeFollows);
    orderSetWaypoint(&u, 13, 14);  // moving: the goal stays
    EXPECT_EQ(u.goal, (WorldPoint{11, 12}));

    u.orderFlags = kOrderQueued | kOrderOrdered | kOrderApproaching;
    u.homePoint = cell(1, 1);
    orderRepath(&u, cell(35, 35).x, cell(35, 35).y);
    // A repath drops the queue and marks the move as a return. The home point stays where it was,
    // unlike after orderMove.
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderReturning);
    EXPECT_EQ(u.goal, cell(35, 35));
    EXPECT_EQ(u.homePoint, cell(1, 1));

    // One row per way of dropping a move: the flags before, which routine is called, the flags
    // after, and whether goal and home are pulled to the unit's position.
    struct Drop {
        uint32_t flags;
        bool quick;
        uint32_t after;
        bool toPosition;
        bool homeToPosition;
    };
    const uint32_t busy = kOrderMoving | kOrderNewPath | kOrderApproaching | kOrderOrdered | kOrderReturning;
    // The plain drop resets goal and home unless the player gave the move. The quick drop touches
    // the goal only when a queue follows, and leaves home alone. With a queue both keep the unit
    // moving, so that it goes on to the next point.
    for (const Drop d : {Drop{busy, false, 0, true, true},
                         Drop{busy | kOrderPlayerMove, false, kOrderPlayerMove, false, false},
                         Drop{busy | kOrderQueued, false, kOrderMoving | kOrderQueued, true, true},
                         Drop{busy, true, 0, false, false},
                         Drop{busy | kOrderQueued, true, kOrderMoving | kOrderQueued, true, false}}) {
        u.orderFlags = d.flags;
        // All three points start away from the unit, so a point equal to cell (20, 20) afterwards
        // was put there by the drop.
        u.goal = u.homePoint = u.nextWaypoint = cell(40, 40);
        d.quick ? orderDropMoveQuick(&u) : orderDropMove(&u);
        EXPECT_EQ(u.orderFlags, d.after) << d.flags << d.quick;
        EXPECT_EQ(u.goal == cell(20, 20), d.toPosition) << d.flags << d.quick;
        EXPECT_EQ(u.nextWaypoint == cell(20, 20), d.toPosition) << d.flags << d.quick;
        EXPECT_EQ(u.homePoint == cell(20, 20), d.homeToPosition) << d.flags << d.quick;
    }
}

TEST_F(OrdersTest, AMoveViaLeavesTheExitFirst) {
    UnitRecord& u = unitAt(cell(20, 20)).unit;
    orderMoveVia(&u, cell(22, 20).x, cell(22, 20).y, cell(40, 40).x, cell(40, 40).y);
    // kOrderHeld covers the way to the exit. Until it is cleared, the list commands for halt and
    // stop pass the unit over.
    EXPECT_EQ(u.orderFlags, kOrderMoving | kOrderHeld | kOrderQueued | kOrderOrdered | kOrderPlayerMove);
    EXPECT_EQ(u.goal, cell(22, 20));
    EXPECT_EQ(u.homePoint, cell(22, 20));
    EXPECT_EQ(u.waypointCount, 1u);
    // The real target waits as the one queued point and is taken up after the exit is reached.
    EXPECT_EQ(u.waypoints[0], cell(40, 40));
}

// ---- Lists --------------------------------------------------------------------------

class OrderListTest : public OrdersTest {
protected:
    // Starts with every slot null. Tests put units into scattered slots, because the list commands
    // have to step over gaps.
    std::array<UnitRecord*, kOrderListCount> list_{};
};

TEST_F(OrderListTest, AttackListsReachOnlyUnitsWithWeapons) {
    UnitRecord& gun = unitAt(cell(20, 20)).unit;
    UnitRecord& truck = unitAt(cell(21, 20), {.weapon = 0}).unit;
    UnitRecord& enemy = unitAt(cell(30, 30), {.owner = 2}).unit;
    gun.orderFlags = truck.orderFlags = kOrderPlayerMove;
    list_[3] = &gun;
    list_[7] = &truck;
    orderAttackObjectList(list_, &enemy);
    // The list order adds two marks that orderAttack does not set: kAttackAuto and
    // kAttackListOrdered.
    EXPECT_EQ(gun.attackMode, kAttackUnit | kAttackAuto | kAttackListOrdered);
    EXPECT_EQ(gun.aiTarget, &enemy);
    // Clearing the player's move lets the unit approach its target, which kOrderPlayerMove would
    // forbid.
    EXPECT_EQ(gun.orderFlags, 0u);
    EXPECT_EQ(truck.attackMode, 0u);
    // The unarmed unit keeps its player's move; a list attack must not disturb it.
    EXPECT_EQ(truck.orderFlags, kOrderPlayerMove);

    orderAttackPointList(list_, 1, 2, 3);
    EXPECT_EQ(gun.attackMode, kAttackPoint | kAttackAuto | kAttackListOrdered);
    EXPECT_EQ(gun.retargetTimer, kOrderListRetarget);
    EXPECT_EQ(truck.attackMode, 0u);
}

TEST_F(OrderListTest, ListBoundsLimitTheFormation) {
    struct Case {
        std::vector<WorldPoint> offsets;
        bool formation;
    };
    // The spread between units counts, not the offset itself, so one unit far out is still a
    // formation. One axis may span 0x5000. The step from 0x3800 to 0x3801 fails although each axis
    // is within that, so the two are judged together as well.
    const Case cases[] = {
        {{}, true},
        {{{0x9000, -0x9000}}, true},
        {{{0, 0}, {0x5000, 0}}, true},
        {{{0, 0}, {0x5001, 0}}, false},
        {{{0, 0}, {0, -0x5001}}, false},
        {{{0, 0}, {0x3800, 0x3800}}, true},
        {{{0, 0}, {0x3800, 0x3801}}, false},
        {{{-0x7fffffff, 0}, {0x7fffffff, 0}}, false},  // no wrap-around
    };
    for (const Case& c : cases) {
        // Units of earlier cases stay in bodies_, but must not count in this one.
        list_.fill(nullptr);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            UnitRecord& u = unitAt(cell(20, 20)).unit;
            u.formationOffset = c.offsets[i];
            // Every second slot stays null, so the bounds have to be taken across gaps.
            list_[2 * i] = &u;
        }
        EXPECT_EQ(orderListBounds(list_), c.formation) << c.offsets.size();
    }
}

TEST_F(OrderListTest, AMoveListKeepsTheFormationOrSendsAllToThePoint) {
    UnitRecord& a = unitAt(cell(20, 20)).unit;
    UnitRecord& b = unitAt(cell(20, 24)).unit;
    a.formationOffset = {0x100, 0};
    b.formationOffset = {-0x100, 0x200};
    list_[0] = &a;
    list_[5] = &b;
    const WorldPoint to = cell(40, 40);
    orderMoveList(list_, to.x, to.y);
    // The offset is subtracted from the point: a, at +0x100, goes to x - 0x100, and b, at -0x100,
    // to x + 0x100.
    EXPECT_EQ(a.goal, (WorldPoint{to.x - 0x100, to.y}));
    EXPECT_EQ(b.goal, (WorldPoint{to.x + 0x100, to.y - 0x200}));
    EXPECT_EQ(list_[0], &a);

    // The spread on x is now 0x100 + 0x5000 = 0x5100, over the limit, so both units get the point
    // itself.
    b.formationOffset = {-0x5000, 0};
    orderMoveList(list_, to.x, to.y);
    EXPECT_EQ(a.goal, to);
    EXPECT_EQ(b.goal, to);

    orderAddWaypointList(list_, cell(45, 45).x, cell(45, 45).y);
    EXPECT_EQ(a.waypoints[0], cell(45, 45));
    EXPECT_EQ(b.waypoints[0], cell(45, 45));
    EXPECT_EQ(a.waypointCount, 1u);
}

TEST_F(OrderListTest, AFactoryAloneTakesARallyPointAndStopPutsItBackAtTheExit) {
    Body& factory = unitAt(cell(20, 20), {.objectClass = 13, .acceleration = 0});
    // Two points with different numbers. The factory's exit is 0x51, and the values 9 of 0x50
    // would show if the wrong one were taken.
    Bodies::setPoints(factory, {{0x50, 9, 9, 9}, {0x51, 0x300, -0x200, 0}});
    list_[4] = &factory.unit;
    const WorldPoint to = cell(40, 40);
    orderMoveList(list_, to.x, to.y);
    // The class words 0x78 and 0x7c hold the rally point's x and y, stored as unsigned.
    EXPECT_EQ(objClassWord(factory.lead, 0x78), static_cast<uint32_t>(to.x));
    EXPECT_EQ(objClassWord(factory.lead, 0x7c), static_cast<uint32_t>(to.y));
    EXPECT_TRUE(factory.lead.flags & kObjRallyPoint);
    // The order is used up by setting the rally point, and the factory leaves the list. It has to
    // be put back in for the next case.
    EXPECT_EQ(list_[4], nullptr);

    // A mobile unit in the list: no rally point.
    Body& tank = unitAt(cell(21, 21));
    factory.lead.flags = 0;
    list_[4] = &factory.unit;
    list_[9] = &tank.unit;
    orderMoveList(list_, to.x, to.y);
    // One mobile unit turns the order into a plain move, which the factory cannot follow.
    EXPECT_FALSE(factory.lead.flags & kObjRallyPoint);
    EXPECT_EQ(list_[9], &tank.unit);

    // Stop: back to the world position of the exit point.
    factory.lead.flags = kObjRallyPoint;
    list_[9] = nullptr;
    orderStopList(list_);
    EXPECT_FALSE(factory.lead.flags & kObjRallyPoint);
    // The exit is given relative to the unit, so its position is added: x + 0x300 and y - 0x200.
    EXPECT_EQ(objClassWord(factory.lead, 0x78), static_cast<uint32_t>(cell(20, 20).x + 0x300));
    EXPECT_EQ(objClassWord(factory.lead, 0x7c), static_cast<uint32_t>(cell(20, 20).y - 0x200));
    EXPECT_EQ(list_[4], nullptr);
}

std::array<UnitRecord*, kOrderListCount>* offsetsSeen = nullptr;
// Keeps the address of the list that was passed, so the test can tell that the caller's own array
// was handed on and not a copy.
void noteOffsets(OrderList list) { offsetsSeen = reinterpret_cast<std::array<UnitRecord*, kOrderListCount>*>(list.data()); }

TEST_F(OrderListTest, StopHaltAndCeaseFireListsSkipHeldUnits) {
    SlotOverride offsets(orderRoutines.selectionUpdateOffsets, noteOffsets);
    UnitRecord& free = unitAt(cell(20, 20)).unit;
    UnitRecord& held = unitAt(cell(20, 21)).unit;
    Body& airfield = unitAt(cell(25, 25), {.objectClass = 22, .acceleration = 0});
    // The low three bytes are the counts of the three routes, here 1, 2 and 3, so a count that is
    // not cleared will show.
    objClassWord(airfield.lead, 0xdc) = 0x030201;
    UnitRecord enemy{};
    for (UnitRecord* u : {&free, &held, &airfield.unit}) {
        u->orderFlags = kOrderMoving | kOrderPlayerMove;
        u->attackMode = kAttackUnit | kAttackListOrdered;
        u->targetUnit = &enemy;
    }
    held.orderFlags |= kOrderHeld;
    // The assignment also sets all further slots to null.
    list_ = {&free, &held, &airfield.unit};

    orderHaltList(list_);
    // The list form clears even the marks that orderHalt leaves on a single unit, kOrderOrdered
    // and kOrderPlayerMove.
    EXPECT_EQ(free.orderFlags, 0u);
    EXPECT_EQ(held.orderFlags, kOrderMoving | kOrderPlayerMove | kOrderHeld);

    orderCeaseFireList(list_);
    EXPECT_EQ(free.attackMode, kAttackAuto);
    // The held unit keeps its attack: a list command does not reach it until it is released.
    EXPECT_EQ(held.attackMode, kAttackUnit | kAttackListOrdered);

    free.attackMode = kAttackListOrdered;
    free.orderFlags = kOrderPlayerMove;
    orderStopList(list_);
    EXPECT_EQ(free.attackMode, 0u);
    EXPECT_EQ(free.orderFlags, 0u);
    EXPECT_EQ(held.orderFlags, kOrderMoving | kOrderPlayerMove | kOrderHeld);
    EXPECT_EQ(list_[2], nullptr);  // the airfield leaves the list
    // Stopping an airfield takes back its routes: all three counts go to 0.
    EXPECT_EQ(objClassWord(airfield.lead, 0xdc), 0u);
    EXPECT_EQ(offsetsSeen, &list_);
    EXPECT_EQ(list_[0], &free);  // two remain: the list stays
}

TEST_F(OrderListTest, SelfDestructMarksTheTreesOfUnitsNotHeld) {
    UnitRecord& free = unitAt(cell(20, 20)).unit;
    Body& held = unitAt(cell(20, 21));
    held.unit.orderFlags = kOrderHeld;
    // The null slots behind these two units have to be skipped here as well.
    list_ = {&free, &held.unit};
    orderSelfDestructList(list_);
    EXPECT_TRUE(free.lead->flags & kObjRecycling);
    EXPECT_FALSE(held.lead.flags & kObjRecycling);
}

// Routes 0 and 1 have a type, route 2 has none.
std::array<uint32_t, 3> chosenRoutes() { return {0x31, 0x32, 0}; }

TEST_F(OrderListTest, RoutesCountTheAirfieldsSlotsOfEachRouteType) {
    SlotOverride routes(orderRoutines.routeTypeIds, chosenRoutes);
    Body& airfield = unitAt(cell(25, 25), {.objectClass = 22, .acceleration = 0});
    Body& tank = unitAt(cell(20, 20));
    // Slot words start at 0x78. Type 0x31 sits in slots 0, 3 and 12, type 0x32 in slot 5, and 0x33
    // in slot 6 belongs to no route.
    for (const auto& [slot, id] : {std::pair{0u, 0x31u}, {3u, 0x31u}, {12u, 0x31u}, {5u, 0x32u}, {6u, 0x33u}})
        objClassWord(airfield.lead, 0x78 + 4 * slot) = id;
    // The top byte is not a count and has to come through both orders unchanged.
    objClassWord(airfield.lead, 0xdc) = 0x77000000;
    list_ = {&tank.unit, &airfield.unit};
    // The mask picks routes 0 and 2. Route r keeps its three target values from 0xb8 + 0xc * r on,
    // which gives 0xb8, 0xc4 and 0xd0, and its count in byte r of the word at 0xdc.
    orderSetRoutesList(list_, 100, 200, 0x4000, 0b101);
    EXPECT_EQ(objClassWord(airfield.lead, 0xdc), 0x77000003u);  // route 2 has no type: 0
    EXPECT_EQ(objClassWord(airfield.lead, 0xb8), 100u);
    EXPECT_EQ(objClassWord(airfield.lead, 0xbc), 200u);
    EXPECT_EQ(objClassWord(airfield.lead, 0xc0), 0x4000u);
    EXPECT_EQ(objClassWord(airfield.lead, 0xc4), 0u);  // route 1 not in the mask
    // Route 2 gets its target although it has no type and counts 0 slots.
    EXPECT_EQ(objClassWord(airfield.lead, 0xd0), 100u);
    orderSetRoutesList(list_, 1, 2, 3, 0b010);
    // The second order writes byte 1 alone: one slot of type 0x32. The 3 of route 0 is still
    // there.
    EXPECT_EQ(objClassWord(airfield.lead, 0xdc), 0x77000103u);
    EXPECT_EQ(objClassWord(tank.lead, 0xdc), 0u);
}

// ---- Determinism --------------------------------------------------------------------

struct Trace {
    // 64 bits wide, so that unsigned flags and signed coordinates fit side by side without loss.
    std::vector<int64_t> words;
    void note(const UnitRecord& u) {
        for (const int64_t w : {int64_t{u.orderFlags}, int64_t{u.attackMode}, int64_t{u.goal.x}, int64_t{u.goal.y},
                                int64_t{u.nextWaypoint.x}, int64_t{u.nextWaypoint.y}, int64_t{u.homePoint.x},
                                int64_t{u.homePoint.y}, int64_t{u.waypointCount}, int64_t{u.pathRetry}})
            words.push_back(w);
    }
};

// Everything the script does follows from the seed, so two runs with equal seeds from equal grids
// have to give equal traces.
Trace runScript(Bodies& bodies, ViewRecord& view, uint32_t seed) {
    Trace trace;
    std::vector<Body*> units;
    for (int32_t i = 0; i < 4; ++i) units.push_back(&bodies.add({.x = cell(10 + 5 * i, 10).x, .y = cell(10, 10).y}));
    uint32_t r = seed;
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
    // platform.
    const auto next = [&r] { return r = r * 1664525u + 1013904223u; };
    for (int step = 0; step < 200; ++step) {
        Body& b = *units[next() % units.size()];
        // Rows and columns from 2 to 61, which keeps the points off the first two.
        const WorldPoint p = cell(2 + static_cast<int32_t>(next() % 60), 2 + static_cast<int32_t>(next() % 60));
        // Values 4 and 5 both fall to the default, so a drive step comes up twice as often as any
        // one order.
        switch (next() % 6) {
        case 0: orderMove(&b.unit, p.x, p.y); break;
        case 1: orderAddWaypoint(&b.unit, p.x, p.y); break;
        case 2: orderApproach(&b.unit, p.x, p.y); break;
        case 3: orderStop(&b.unit); break;
        default:
            // Plays the drive: the unit jumps to its way point, and the path request makes
            // orderNextWaypoint see the arrival.
            Bodies::place(b, b.unit.nextWaypoint.x, b.unit.nextWaypoint.y);
            b.unit.orderFlags |= kOrderNewPath;
            // Counts the retry down by hand. Otherwise an approach would stay refused after the
            // first search.
            if (b.unit.pathRetry > 0) --b.unit.pathRetry;
            orderNextWaypoint(&b.unit, &view);
        }
        // Notes the unit touched in this step, so the first difference between two runs shows at
        // the step where it arose.
        trace.note(b.unit);
    }
    return trace;
}

TEST_F(OrdersTest, EqualOrdersGiveEqualStates) {
    // Wall along column 30, open at rows 20 to 24, so that moves across it need a real search. It
    // is a lambda because it has to be built again for the second grid.
    const auto wall = [] {
        for (int32_t r = 1; r + 1 < rows(); ++r)
            if (r < 20 || r > 24) flagsAt(r, 30) |= kBlocked0;
    };
    wall();
    ViewRecord otherView{};
    // The second run gets its own units and view, so no state of the first units can leak into it.
    Bodies other{otherView};
    const Trace first = runScript(bodies_, view_, 7);
    // The second run starts from an equal grid: with the class methods in
    // place (as a level has them) the first run's units left their
    // footprints in this one.
    makeGrid(16, 16, kKnown);
    wall();
    const Trace second = runScript(other, otherView, 7);
    EXPECT_EQ(first.words, second.words);
    // Another seed has to give another trace. Without this check, a script that records nothing of
    // interest would pass as well.
    EXPECT_NE(first.words, runScript(bodies_, view_, 8).words);
}

}  // namespace
