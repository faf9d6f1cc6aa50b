/*
 * Turns orders into changes of a unit's flag words, goal, way points and target, for one unit or
 * for a 32-entry list. An order that needs a path sets orderFlags and then calls askPath, which
 * stores the next way point, the goal as the search corrected it and the retry state. After that
 * orderNextWaypoint carries the move on: it keeps the current way point, asks a new path, takes
 * the head of the queue or turns the unit back to its home point. On the attack side,
 * orderAimPoint builds on orderTarget, which also drops a target that is gone or unseen. List
 * orders skip unusable entries and reuse the single-unit orders, adding their own flags afterwards
 * because orderAttack and orderAttackPoint overwrite attackMode.
 */
#include "world/unit_orders.h"

#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_search.h"
#include "platform/wrapping.h"

namespace {

// With this speed the lead in orderAimPoint practically vanishes: distance 0x4000 times top speed
// 0x100 is 0x400000, which divided by 0x7fffffff gives 0.
int32_t instantShot(const ShotType*) { return kInstantShotSpeed; }
int32_t noDrop(const ShotType*) { return 0; }
void offsetsKept(OrderList) {}
std::array<uint32_t, 3> noRouteTypes() { return {0, 0, 0}; }

constexpr uint32_t kClassAircraft = 21;
constexpr uint32_t kClassAirfield = 22;
constexpr uint32_t kClassFactory = 13;
constexpr uint32_t kExitPointGroup = 5;
constexpr uint32_t kExitPointIndex = 1;
// Byte offset 0x78 serves two classes: a factory keeps its rally x there, an airfield its first
// production slot. The object class must therefore be checked before these words are touched.
constexpr uint32_t kRallyX = 0x78;
constexpr uint32_t kRallyY = 0x7c;
constexpr uint32_t kProductionSlots = 0x78;
constexpr uint32_t kProductionSlotCount = 13;
// The airfield's words must not overlap. The 13 slots run from 0x78 up to 0xac, and the three
// routes of 12 bytes run from 0xb8 up to 0xdc, where the mission counts begin.
constexpr uint32_t kRoutes = 0xb8;
constexpr uint32_t kRouteBytes = 12;
constexpr uint32_t kMissionCounts = 0xdc;
// Object trees are a few levels deep; the bound only guards damaged links.
constexpr uint32_t kTreeDepthLimit = 64;

// The difference is taken in 64 bits because two far coordinates can overflow 32: 0x7fffffff minus
// -1 is 0x80000000.
int64_t absDiff(int32_t a, int32_t b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return d < 0 ? -d : d;
}

bool canMove(const UnitRecord* unit) { return unit->lead->type->acceleration != 0; }
bool hasWeapon(const UnitRecord* unit) { return unit->attack[0] != 0; }
bool held(const UnitRecord* unit) { return (unit->orderFlags & kOrderHeld) != 0; }
// The helpers above and orderPosition follow node and lead without a check, so list entries have
// to pass this test first.
bool listed(const UnitRecord* unit) { return unit != nullptr && unit->node != nullptr && unit->lead != nullptr; }
uint32_t leadClass(const UnitRecord* unit) { return unit->lead->type->objectClass; }

// The queue's length as a count of filled slots: none without the queued
// bit, at most the slots there are.
uint32_t queueLength(const UnitRecord* unit) {
    // waypointCount may be stale when the bit is clear: orderStop, for one, clears the bit and
    // leaves the count as it was.
    if ((unit->orderFlags & kOrderQueued) == 0) return 0;
    return std::min(unit->waypointCount, kOrderWaypointSlots);
}

PathMover moverOf(const UnitRecord* unit) {
    const ObjectType* type = unit->lead->type;
    const WorldPoint at = orderPosition(unit);
    return PathMover{
        .object = unit->lead,
        .docked = unit->lead->dockLink,
        .x = at.x,
        .y = at.y,
        .sizeClass = static_cast<uint32_t>(type->sizeClass),
        .terrainClass = static_cast<uint32_t>(type->terrainClass),
        .owner = unit->owner,
        .heldByProducer = held(unit),
    };
}

// The common path request: the next way point and the corrected goal; the
// retry countdown starts from here. Gives the corrected goal.
WorldPoint askPath(UnitRecord* unit, ViewRecord* view, int32_t x, int32_t y) {
    // pathFind takes the goal y first and may change both values, so it works on local copies and
    // the unit stores what comes back.
    int32_t goalX = x;
    int32_t goalY = y;
    const PathStep step = pathFind(goalY, goalX, moverOf(unit), view);
    unit->nextWaypoint = {step.waypoint.x, step.waypoint.y};
    unit->goal = {goalX, goalY};
    unit->pathRetry = kOrderPathRetry;
    // Together with pathRetry this spares repeated searches: orderNextWaypoint asks no new path
    // while the countdown is not zero and the unit still stands here.
    unit->pathFrom = orderPosition(unit);
    return unit->goal;
}

ViewRecord* viewOf(const UnitRecord* unit) { return unit->node->view; }

void clearTreeFlags(ObjectRecord* object, uint32_t bits, uint32_t depth) {
    if (object == nullptr || depth > kTreeDepthLimit) return;
    object->flags &= ~bits;
    for (const AttachmentSlot& slot : object->slots) clearTreeFlags(slot.child, bits, depth + 1);
}

void dropExplicitTarget(UnitRecord* unit) {
    // Only the two explicit target bits go; the other attackMode bits survive, unlike in
    // orderAttack, which replaces the whole word.
    unit->attackMode &= ~(kAttackUnit | kAttackPoint);
    unit->attackMode |= kAttackAuto;
    unit->retargetTimer = RetargetTimes[0];
    unit->targetUnit = nullptr;
}

// Has to run before the caller overwrites attackMode, since kAttackAutoChosen decides which drop
// is used. The quick one leaves the home point alone, while orderDropMove moves it to the unit's
// position unless a player's move is under way.
void dropApproach(UnitRecord* unit) {
    if ((unit->orderFlags & kOrderApproaching) == 0) return;
    if ((unit->attackMode & kAttackAutoChosen) != 0)
        orderDropMoveQuick(unit);
    else
        orderDropMove(unit);
}

// The queue's tail: a way point after the last, the eighth replaced when
// all are taken.
void queueWaypoint(UnitRecord* unit, int32_t x, int32_t y) {
    // Without the queued bit the old count means nothing, so the queue starts again from zero.
    if ((unit->orderFlags & kOrderQueued) == 0) {
        unit->waypointCount = 0;
        unit->orderFlags |= kOrderQueued;
    }
    unit->orderFlags |= kOrderOrdered;
    // A count of 3 becomes 4 and fills slot 3; a full count of 8 is cut to 7, becomes 8 again and
    // overwrites slot 7.
    unit->waypointCount = std::min(unit->waypointCount, kOrderWaypointSlots - 1) + 1;
    unit->attackMode &= ~(kAttackListOrdered | kAttackWaypointReset);
    unit->waypoints[unit->waypointCount - 1] = {x, y};
}

// Shared by orderMove and orderMoveNext, which differ in clearedBits: the first also drops the
// queue and kOrderHomeFollows.
void moveWith(UnitRecord* unit, int32_t x, int32_t y, uint32_t clearedBits) {
    if (!canMove(unit)) return;
    if (held(unit)) {
        // Clearing the bit makes queueWaypoint start at slot 0, so a held unit keeps just the
        // latest point. No path is asked for it here.
        unit->orderFlags &= ~kOrderQueued;
        queueWaypoint(unit, x, y);
        return;
    }
    unit->orderFlags |= kOrderMoving | kOrderOrdered | kOrderPlayerMove;
    unit->orderFlags &= ~clearedBits;
    unit->attackMode &= ~kAttackListOrdered;
    // The home point takes the corrected goal rather than the ordered point, so that backHome
    // measures from the place the path really leads to.
    unit->homePoint = askPath(unit, viewOf(unit), x, y);
}

void repathIn(UnitRecord* unit, ViewRecord* view, int32_t x, int32_t y) {
    if (held(unit)) return;
    unit->orderFlags |= kOrderMoving | kOrderReturning;
    unit->orderFlags &= ~(kOrderQueued | kOrderNewPath | kOrderApproaching | kOrderOrdered);
    // The corrected goal is not stored as the home point, which is what keeps the home point
    // across a repath.
    askPath(unit, view, x, y);
}

// The end of a move: the unit stays when it is near its home point, else it
// goes back there.
OrderSteer backHome(UnitRecord* unit, ViewRecord* view) {
    const WorldPoint at = orderPosition(unit);
    // The test is a square around the home point: 0x1000 off on both axes still stays, 0x1001 on
    // either one sends the unit back.
    if (absDiff(at.x, unit->homePoint.x) <= kOrderHomeDistance &&
        absDiff(at.y, unit->homePoint.y) <= kOrderHomeDistance) {
        unit->orderFlags &= ~(kOrderMoving | kOrderQueued | kOrderNewPath | kOrderApproaching | kOrderOrdered |
                              kOrderReturning);
        return {at, true};
    }
    repathIn(unit, view, unit->homePoint.x, unit->homePoint.y);
    // For a held unit repathIn changes nothing, and the steer repeats the way point it already
    // had.
    return {unit->nextWaypoint, false};
}

template <class Apply>
void forListed(OrderList list, Apply apply) {
    for (UnitRecord*& entry : list)
        if (listed(entry)) apply(entry);
}

uint32_t listedCount(OrderList list) {
    uint32_t count = 0;
    forListed(list, [&](UnitRecord*) { ++count; });
    return count;
}

UnitRecord* onlyListed(OrderList list) {
    UnitRecord* only = nullptr;
    forListed(list, [&](UnitRecord* unit) { only = unit; });
    // The loop leaves the last usable entry in only, so the count has to confirm that it was the
    // sole one. Empty lists and longer ones give null.
    return listedCount(list) == 1 ? only : nullptr;
}

void clearList(OrderList list) { std::fill(list.begin(), list.end(), nullptr); }

bool isImmobileFactory(const UnitRecord* unit) { return !canMove(unit) && leadClass(unit) == kClassFactory; }

template <class Order>
void spreadOrder(OrderList list, int32_t x, int32_t y, Order order) {
    // Decided once for the whole list, before the first order, so that all units use the same
    // rule.
    const bool formation = orderListBounds(list);
    forListed(list, [&](UnitRecord* unit) {
        // The offset is subtracted from the ordered point: for x 0x5000 and an offset of 0x300 the
        // unit is sent to 0x4d00.
        if (formation)
            order(unit, wrapSub(x, unit->formationOffset.x), wrapSub(y, unit->formationOffset.y));
        else
            order(unit, x, y);
    });
}

}  // namespace

// constinit guarantees initialization at compile time, so the defaults are in place before any
// dynamic initializer runs.
constinit OrderRoutines orderRoutines{
    .shotSpeed = instantShot,
    .shotDrop = noDrop,
    .selectionUpdateOffsets = offsetsKept,
    .routeTypeIds = noRouteTypes,
};

WorldPoint orderPosition(const UnitRecord* unit) { return {unit->node->world.t[0], unit->node->world.t[1]}; }

// ---- Single units ---------------------------------------------------------------

void orderStop(UnitRecord* unit) {
    unit->orderFlags &= ~(kOrderMoving | kOrderQueued | kOrderNewPath | kOrderApproaching);
    if (hasWeapon(unit) && (unit->attackMode & (kAttackUnit | kAttackPoint)) != 0) dropExplicitTarget(unit);
    const WorldPoint at = orderPosition(unit);
    // With all three points at the unit's own position, a later backHome finds distance 0 and lets
    // it stay instead of sending it to an old home point.
    unit->goal = at;
    unit->homePoint = at;
    unit->nextWaypoint = at;
    ObjectRecord* lead = unit->lead;
    // The flags are cleared on the lead and everything attached below it. A lead without hit
    // points left keeps them, so its recycling is not called off.
    if ((lead->flags & kObjRecycling) != 0 && lead->hitPoints > 0)
        clearTreeFlags(lead, kObjDestroyed | kObjRecycling | kObjRecycled, 0);
}

void orderHalt(UnitRecord* unit) {
    unit->orderFlags &= ~(kOrderMoving | kOrderQueued | kOrderNewPath | kOrderApproaching);
    const WorldPoint at = orderPosition(unit);
    unit->goal = at;
    unit->homePoint = at;
    unit->nextWaypoint = at;
}

void orderCeaseFire(UnitRecord* unit) {
    if ((unit->attackMode & (kAttackUnit | kAttackPoint)) != 0) dropExplicitTarget(unit);
}

void orderAttack(UnitRecord* unit, UnitRecord* target) {
    dropApproach(unit);
    if (target != nullptr) {
        unit->attackMode = kAttackUnit;
        unit->retargetTimer = RetargetTimes[0];
    } else {
        // With no target even kAttackAuto is cleared; a caller that wants automatic targeting must
        // set the bit afterwards, as orderAttackObjectList does.
        unit->attackMode = 0;
        unit->retargetTimer = 0;
    }
    unit->targetUnit = target;
}

void orderAttackApproach(UnitRecord* unit, UnitRecord* target) {
    orderAttack(unit, target);
    if (target != nullptr && target->node != nullptr) {
        const WorldPoint at = orderPosition(target);
        // This may have no effect: orderApproach refuses held units, units on a player's move and
        // units whose path retry is still running. The target is set all the same.
        orderApproach(unit, at.x, at.y);
    }
}

void orderAttackPoint(UnitRecord* unit, int32_t x, int32_t y, int32_t z) {
    dropApproach(unit);
    unit->attackMode = kAttackPoint;
    unit->targetPoint = {x, y, z};
    unit->targetUnit = nullptr;
    unit->orderFlags &= ~kOrderApproaching;
    unit->retargetTimer = RetargetTimes[0];
}

std::optional<Vec3> orderTarget(UnitRecord* unit) {
    if ((unit->attackMode & kAttackUnit) != 0) {
        const UnitRecord* target = unit->targetUnit;
        if (target == nullptr) return std::nullopt;
        // Each owner has two bits in seenBy and the odd one is tested: owner 3 gives bit 7.
        // Masking the owner with 7 keeps the shift at 15 or less.
        const uint32_t seenBit = 2 * (unit->owner & 7) + 1;
        if (target->node == nullptr || target->lead == nullptr || ((target->seenBy >> seenBit) & 1) == 0) {
            unit->targetUnit = nullptr;
            unit->attackMode = 0;
            return std::nullopt;
        }
        const ObjectType* type = target->lead->type;
        const SceneNode* node = target->node;
        // For an aircraft the point is taken from the lead node's first child when it has one, so
        // it can differ from orderPosition.
        if (type->objectClass == kClassAircraft && node->children[0] != nullptr) node = node->children[0];
        return Vec3{node->world.t[0], node->world.t[1], wrapAdd(node->world.t[2], type->aimHeight)};
    }
    if ((unit->attackMode & kAttackPoint) != 0) return unit->targetPoint;
    return std::nullopt;
}

std::optional<Vec3> orderAimPoint(UnitRecord* unit, const ShotType* shot, int32_t fromX, int32_t fromY,
                                  int32_t fromZ) {
    // Must come first: when it gives a point and kAttackUnit is set, the target is known to have a
    // node and a lead, which the code below follows unchecked.
    const std::optional<Vec3> point = orderTarget(unit);
    if (!point || (unit->attackMode & kAttackUnit) == 0) return point;
    const UnitRecord* target = unit->targetUnit;
    const ObjectType* type = target->lead->type;
    // A target that cannot move, or did not in its last drive step, is aimed at directly.
    if (type->acceleration == 0 || (target->orderFlags & kOrderStalled) != 0) return point;

    const uint32_t distance = vecLength3(wrapSub(point->x, fromX), wrapSub(point->y, fromY), wrapSub(point->z, fromZ));
    const int64_t speed = orderRoutines.shotSpeed(shot);
    // The lead is the way the target covers at its type's top speed, whatever its present speed.
    // For distance 0x1000, shot speed 0x200 and top speed 0x40, the flight part is 0x40000 / 0x200
    // = 0x200.
    const int64_t topSpeed = type->topSpeed;
    // A shot of speed 0 never arrives: it is given no lead of its flight.
    const int64_t flight = speed != 0 ? static_cast<int64_t>(distance) * topSpeed / speed : 0;
    // Each extra step adds one step of top speed: 2 steps at 0x40 add 0x80. The product and the
    // sum are unsigned so that they wrap instead of overflowing.
    const uint32_t drop = static_cast<uint32_t>(orderRoutines.shotDrop(shot)) * static_cast<uint32_t>(type->topSpeed);
    const int32_t lead = static_cast<int32_t>(static_cast<uint32_t>(flight) + drop);

    const WorldPoint node = orderPosition(target);
    const WorldPoint next = target->nextWaypoint;
    const Angle16 heading = angAtan2(wrapSub(next.y, node.y), wrapSub(next.x, node.x));
    const Vec2 offset = angToVec2(heading, lead);
    // On the last leg the aim must not pass the goal, so squared lengths are compared. An offset
    // of (300, 400) gives 250000; with 400 left to go, 160000, the aim becomes the goal. A target
    // just stopped by orderStop has nothing left to go, so it is aimed at where it stands.
    if (next == target->goal) {
        const int64_t restX = static_cast<int64_t>(next.x) - node.x;
        const int64_t restY = static_cast<int64_t>(next.y) - node.y;
        const uint64_t ahead = static_cast<uint64_t>(static_cast<int64_t>(offset.x) * offset.x) +
                               static_cast<uint64_t>(static_cast<int64_t>(offset.y) * offset.y);
        const uint64_t rest = static_cast<uint64_t>(restX * restX) + static_cast<uint64_t>(restY * restY);
        if (ahead >= rest) return Vec3{target->goal.x, target->goal.y, point->z};
    }
    return Vec3{wrapAdd(point->x, offset.x), wrapAdd(point->y, offset.y), point->z};
}

void orderMove(UnitRecord* unit, int32_t x, int32_t y) {
    moveWith(unit, x, y, kOrderQueued | kOrderNewPath | kOrderApproaching | kOrderReturning | kOrderHomeFollows);
}

void orderMoveNext(UnitRecord* unit, int32_t x, int32_t y) {
    moveWith(unit, x, y, kOrderNewPath | kOrderApproaching | kOrderReturning);
}

void orderAddWaypoint(UnitRecord* unit, int32_t x, int32_t y) {
    // A way home or a leashed chase is replaced at once rather than queued behind. A held unit
    // that is not returning goes on to the append below, so it can collect several points, unlike
    // with orderMove.
    if ((unit->orderFlags & kOrderReturning) != 0 || (unit->orderFlags & (kOrderMoving | kOrderHeld)) == 0) {
        orderMove(unit, x, y);
        return;
    }
    queueWaypoint(unit, x, y);
}

void orderMoveVia(UnitRecord* unit, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    unit->orderFlags |= kOrderMoving | kOrderHeld | kOrderQueued | kOrderOrdered | kOrderPlayerMove;
    unit->orderFlags &= ~(kOrderNewPath | kOrderApproaching | kOrderReturning);
    unit->attackMode &= ~kAttackListOrdered;
    // The count is set outright, so whatever was queued before is replaced by the second point
    // alone.
    unit->waypointCount = 1;
    unit->homePoint = askPath(unit, viewOf(unit), x1, y1);
    unit->waypoints[0] = {x2, y2};
}

void orderApproach(UnitRecord* unit, int32_t x, int32_t y) {
    if ((unit->orderFlags & (kOrderHeld | kOrderPlayerMove)) != 0 || unit->pathRetry != 0) return;
    // Must be read before the next line clears kOrderQueued, or the length would come out as 0.
    const uint32_t queued = queueLength(unit);
    unit->orderFlags &= ~(kOrderQueued | kOrderNewPath | kOrderReturning | kOrderHomeFollows);
    if ((unit->orderFlags & kOrderMoving) != 0) {
        // The current goal goes first; the eighth point falls off.
        for (uint32_t i = kOrderWaypointSlots - 1; i > 0; --i) unit->waypoints[i] = unit->waypoints[i - 1];
        // With goal G and queue A, B the queue becomes G, A, B with a count of 3, so the
        // interrupted move resumes after the approach. A unit that was not moving skips this block
        // and loses its queue.
        unit->waypoints[0] = unit->goal;
        unit->orderFlags |= kOrderQueued;
        unit->waypointCount = std::min(queued + 1, kOrderWaypointSlots);
    }
    unit->orderFlags |= kOrderMoving | kOrderApproaching | kOrderOrdered;
    unit->homePoint = askPath(unit, viewOf(unit), x, y);
}

void orderChaseLeashed(UnitRecord* unit, int32_t x, int32_t y) {
    // Unlike orderApproach, this does not interrupt a move; the unit must be idle, free and past
    // its path retry.
    if ((unit->orderFlags & (kOrderMoving | kOrderHeld)) != 0 || unit->pathRetry != 0) return;
    const int64_t dx = static_cast<int64_t>(x) - unit->homePoint.x;
    const int64_t dy = static_cast<int64_t>(y) - unit->homePoint.y;
    const uint64_t squared = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    constexpr uint64_t kLeashSquared = static_cast<uint64_t>(kOrderLeash) * kOrderLeash;
    if (squared > kLeashSquared) {
        // The point is pulled back along the line from the home point. An offset of (0x6000,
        // 0x8000) has length 0xa000 and shrinks to (0x1333, 0x1999), rounded toward zero.
        const int64_t length = std::max<int64_t>(fixSqrt64(squared), 1);
        x = static_cast<int32_t>(unit->homePoint.x + dx * kOrderLeash / length);
        y = static_cast<int32_t>(unit->homePoint.y + dy * kOrderLeash / length);
    }
    unit->orderFlags &= ~(kOrderQueued | kOrderNewPath | kOrderOrdered | kOrderHomeFollows);
    unit->orderFlags |= kOrderMoving | kOrderApproaching | kOrderReturning;
    // The result is dropped so that the home point stays the centre of the leash and the place to
    // return to.
    askPath(unit, viewOf(unit), x, y);
}

void orderRepath(UnitRecord* unit, int32_t x, int32_t y) { repathIn(unit, viewOf(unit), x, y); }

void orderSetWaypoint(UnitRecord* unit, int32_t x, int32_t y) {
    if (held(unit)) return;
    unit->nextWaypoint = {x, y};
    // A moving unit keeps its goal, so the next path search after the detour still leads there.
    if ((unit->orderFlags & kOrderMoving) == 0) unit->goal = {x, y};
    if ((unit->orderFlags & kOrderHomeFollows) != 0) unit->homePoint = {x, y};
    unit->orderFlags |= kOrderMoving;
    unit->orderFlags &= ~(kOrderNewPath | kOrderApproaching);
    unit->pathRetry = kOrderPathRetry;
    unit->pathFrom = orderPosition(unit);
}

void orderDropMove(UnitRecord* unit) {
    // With a queue the unit counts as moving still. Its goal is usually set to its own position
    // below, so the next request for a path finds it arrived and takes the queue's head.
    if ((unit->orderFlags & kOrderQueued) == 0) unit->orderFlags &= ~kOrderMoving;
    if ((unit->orderFlags & kOrderPlayerMove) == 0) {
        const WorldPoint at = orderPosition(unit);
        unit->goal = at;
        unit->homePoint = at;
        unit->nextWaypoint = at;
    }
    unit->orderFlags &= ~(kOrderNewPath | kOrderApproaching | kOrderOrdered | kOrderReturning);
}

void orderDropMoveQuick(UnitRecord* unit) {
    // In contrast to orderDropMove, the home point is left alone, kOrderPlayerMove is not looked
    // at, and without a queue the goal and next way point stay too.
    if ((unit->orderFlags & kOrderQueued) == 0) {
        unit->orderFlags &= ~kOrderMoving;
    } else {
        const WorldPoint at = orderPosition(unit);
        unit->goal = at;
        unit->nextWaypoint = at;
    }
    unit->orderFlags &= ~(kOrderNewPath | kOrderApproaching | kOrderOrdered | kOrderReturning);
}

OrderSteer orderNextWaypoint(UnitRecord* unit, ViewRecord* view) {
    // The common case: with no new path wanted, a moving unit gets its stored way point without
    // any search.
    if ((unit->orderFlags & kOrderNewPath) == 0) {
        if ((unit->orderFlags & kOrderMoving) != 0) return {unit->nextWaypoint, false};
        return backHome(unit, view);
    }
    unit->orderFlags &= ~kOrderNewPath;
    const WorldPoint at = orderPosition(unit);
    // Arrival is judged against the goal, not the next way point, and strictly: 0x3f away on both
    // axes has arrived, 0x40 on either has not.
    const bool arrived =
        absDiff(unit->goal.x, at.x) < kOrderArriveDistance && absDiff(unit->goal.y, at.y) < kOrderArriveDistance;
    if (!arrived) {
        if (unit->pathRetry != 0 && at == unit->pathFrom) return {unit->nextWaypoint, false};
        unit->pathRetry = kOrderPathRetry;
        unit->pathFrom = at;
        int32_t goalX = unit->goal.x;
        int32_t goalY = unit->goal.y;
        const PathStep step = pathFind(goalY, goalX, moverOf(unit), view);
        // The goal and next way point are still the old ones here. backHome may run a second
        // search in this same call, toward the home point.
        if (step.failed) return backHome(unit, view);
        unit->nextWaypoint = {step.waypoint.x, step.waypoint.y};
        unit->goal = {goalX, goalY};
        return {unit->nextWaypoint, false};
    }
    const uint32_t queued = queueLength(unit);
    if (queued == 0) {
        unit->orderFlags &= ~kOrderQueued;
        return backHome(unit, view);
    }
    // Copied before the shift below overwrites slot 0.
    const WorldPoint next = unit->waypoints[0];
    unit->waypointCount = queued - 1;
    if (unit->waypointCount == 0) {
        unit->orderFlags &= ~kOrderQueued;
    } else {
        for (uint32_t i = 0; i + 1 < kOrderWaypointSlots; ++i) unit->waypoints[i] = unit->waypoints[i + 1];
    }
    // Keeps kOrderQueued as just set, so the remaining points stay valid. If the unit is still
    // held, the point is queued again instead.
    orderMoveNext(unit, next.x, next.y);
    // Goes one level deep at most: kOrderNewPath was cleared above and is not set again, so the
    // inner call returns from its first branch.
    return orderNextWaypoint(unit, view);
}

// ---- Lists ------------------------------------------------------------------------

void orderAttackObjectList(OrderList list, UnitRecord* target) {
    forListed(list, [&](UnitRecord* unit) {
        if (!hasWeapon(unit)) return;
        orderAttack(unit, target);
        unit->aiTarget = target;
        unit->attackMode |= kAttackAuto | kAttackListOrdered;
        // Otherwise orderApproach would refuse to bring the unit closer to the target. It is
        // cleared after orderAttack, because dropping an approach there reads this bit.
        unit->orderFlags &= ~kOrderPlayerMove;
    });
}

void orderAttackPointList(OrderList list, int32_t x, int32_t y, int32_t z) {
    forListed(list, [&](UnitRecord* unit) {
        if (!hasWeapon(unit)) return;
        orderAttackPoint(unit, x, y, z);
        unit->attackMode |= kAttackAuto | kAttackListOrdered;
        unit->orderFlags &= ~kOrderPlayerMove;
        // Replaces the shorter-lived value from RetargetTimes[0] that orderAttackPoint has just
        // set.
        unit->retargetTimer = kOrderListRetarget;
    });
}

bool orderListBounds(OrderList list) {
    bool any = false;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    forListed(list, [&](UnitRecord* unit) {
        const WorldPoint offset = unit->formationOffset;
        // The first offset seeds the bounds; starting from the zeros would stretch them to the
        // origin.
        if (!any) {
            minX = maxX = offset.x;
            minY = maxY = offset.y;
            any = true;
            return;
        }
        minX = std::min(minX, offset.x);
        maxX = std::max(maxX, offset.x);
        minY = std::min(minY, offset.y);
        maxY = std::max(maxY, offset.y);
    });
    if (!any) return true;
    const int64_t spanX = static_cast<int64_t>(maxX) - minX;
    const int64_t spanY = static_cast<int64_t>(maxY) - minY;
    // Spans of 0x4000 and 0x3000 pass with a sum of 0x7000; 0x4000 on both axes fits each limit
    // but fails on the sum of 0x8000.
    return spanX <= kOrderListSpan && spanY <= kOrderListSpan && spanX + spanY <= kOrderListSpanSum;
}

void orderMoveList(OrderList list, int32_t x, int32_t y) {
    // An immobile factory passes through this unchanged, since moveWith returns at once for units
    // that cannot move.
    spreadOrder(list, x, y, orderMove);
    UnitRecord* only = onlyListed(list);
    if (only == nullptr || !isImmobileFactory(only)) return;
    ObjectRecord& factory = *only->lead;
    objClassWord(factory, kRallyX) = static_cast<uint32_t>(x);
    objClassWord(factory, kRallyY) = static_cast<uint32_t>(y);
    factory.flags |= kObjRallyPoint;
    clearList(list);
}

void orderAddWaypointList(OrderList list, int32_t x, int32_t y) { spreadOrder(list, x, y, orderAddWaypoint); }

void orderStopList(OrderList list) {
    // Written out instead of using forListed because airfield entries are set to null in place.
    for (UnitRecord*& entry : list) {
        if (!listed(entry) || held(entry)) continue;
        orderStop(entry);
        entry->attackMode &= ~kAttackListOrdered;
        entry->orderFlags &= ~kOrderPlayerMove;
        if (leadClass(entry) == kClassAirfield) {
            // One word holds the counts of all three routes, a byte each, so this clears them
            // together.
            objClassWord(*entry->lead, kMissionCounts) = 0;
            entry = nullptr;
        }
    }
    orderRoutines.selectionUpdateOffsets(list);
    // Counted after the airfields have left: a list of one immobile factory and two airfields that
    // are not held ends up as a single factory here.
    UnitRecord* only = onlyListed(list);
    if (only == nullptr || !isImmobileFactory(only)) return;
    ObjectRecord& factory = *only->lead;
    factory.flags &= ~kObjRallyPoint;
    // If the model has no such point the rally words keep their old values, but kObjRallyPoint is
    // already cleared.
    if (const ModelNamedPoint* exit = modelPointFind(*only->node, kExitPointGroup, kExitPointIndex)) {
        const Vec3 at = modelPointToWorld(*only->node, *exit);
        objClassWord(factory, kRallyX) = static_cast<uint32_t>(at.x);
        objClassWord(factory, kRallyY) = static_cast<uint32_t>(at.y);
    }
    clearList(list);
}

void orderHaltList(OrderList list) {
    forListed(list, [](UnitRecord* unit) {
        if (held(unit)) return;
        orderHalt(unit);
        unit->orderFlags &= ~kOrderPlayerMove;
    });
}

void orderCeaseFireList(OrderList list) {
    forListed(list, [](UnitRecord* unit) {
        if (held(unit)) return;
        orderCeaseFire(unit);
        unit->attackMode &= ~kAttackListOrdered;
    });
}

void orderSelfDestructList(OrderList list) {
    forListed(list, [](UnitRecord* unit) {
        if (!held(unit)) unitSelfDestruct(unit, viewOf(unit));
    });
}

void orderSetRoutesList(OrderList list, int32_t x, int32_t y, int32_t heading, uint32_t routeMask) {
    const std::array<uint32_t, 3> routeTypes = orderRoutines.routeTypeIds();
    forListed(list, [&](UnitRecord* unit) {
        if (leadClass(unit) != kClassAirfield) return;
        ObjectRecord& airfield = *unit->lead;
        for (uint32_t r = 0; r < 3; ++r) {
            // The shift binds before the mask, so this tests bit r: a mask of 5 sets routes 0 and
            // 2 and leaves route 1 as it was.
            if ((routeMask >> r & 1) == 0) continue;
            uint32_t count = 0;
            // A route type of 0 means none; skipping the loop keeps slots that hold 0 from being
            // counted as missions.
            for (uint32_t s = 0; s < kProductionSlotCount && routeTypes[r] != 0; ++s)
                count += objClassWord(airfield, kProductionSlots + 4 * s) == routeTypes[r] ? 1 : 0;
            uint32_t& counters = objClassWord(airfield, kMissionCounts);
            // Replaces byte r only. For route 1 and a count of 3, 0x00020104 becomes 0x00020304;
            // the count is at most 13, so it cannot spill into the next byte.
            counters = (counters & ~(0xffu << (8 * r))) | count << (8 * r);
            // Route 2 starts at 0xb8 + 24 = 0xd0, and its x, y and heading end right before the
            // counts at 0xdc.
            const uint32_t route = kRoutes + kRouteBytes * r;
            objClassWord(airfield, route) = static_cast<uint32_t>(x);
            objClassWord(airfield, route + 4) = static_cast<uint32_t>(y);
            objClassWord(airfield, route + 8) = static_cast<uint32_t>(heading);
        }
    });
}
