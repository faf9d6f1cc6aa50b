// Unit orders: where a unit goes (a goal, a queue of up to eight way points,
// a home point) and what it attacks (a unit, a point, or nothing so that the
// automatic targeting may choose), and the commands that apply an order to
// every unit of a player's 32-entry list.
//
// The order state is the UnitRecord's orderFlags and attackMode words and
// its position fields. Routines that start a move ask the path search for
// the next way point on the grid of the unit's own view (its node's view);
// the drives steer toward nextWaypoint and call orderNextWaypoint to learn
// where to go next. The position of a unit is its lead node's position.
//
// Main thread only; lockstep simulation: integer arithmetic only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine3d/fixed_types.h"
#include "platform/slot.h"
#include "world/units.h"

struct ShotType;
struct ViewRecord;

// orderFlags bits (UnitRecord 0x18).
inline constexpr uint32_t kOrderMoving = 0x1;          // the unit has a goal to reach
inline constexpr uint32_t kOrderHeld = 0x2;            // a producer holds the new unit
inline constexpr uint32_t kOrderStalled = 0x4;         // did not move in the last drive step
inline constexpr uint32_t kOrderQueued = 0x8;          // way points are queued
inline constexpr uint32_t kOrderNewPath = 0x10;        // a new path must be asked
inline constexpr uint32_t kOrderApproaching = 0x20;    // coming within reach of an attack target
inline constexpr uint32_t kOrderOrdered = 0x40;        // the move was ordered
inline constexpr uint32_t kOrderReturning = 0x80;      // toward the home point, or a leashed chase
inline constexpr uint32_t kOrderPlayerMove = 0x200;    // a player's move order is under way
inline constexpr uint32_t kOrderHomeFollows = 0x400;   // orderSetWaypoint moves the home point too

// attackMode bits (UnitRecord 0x2c); kAttackUnit is in units.h.
inline constexpr uint32_t kAttackPoint = 0x2;
inline constexpr uint32_t kAttackAuto = 0x4;
inline constexpr uint32_t kAttackAutoChosen = 0x8;
inline constexpr uint32_t kAttackListOrdered = 0x10;
inline constexpr uint32_t kAttackWaypointReset = 0x400;  // cleared when a way point is added

inline constexpr uint32_t kOrderWaypointSlots = 8;
inline constexpr uint32_t kOrderListCount = 32;
inline constexpr int32_t kOrderArriveDistance = 0x40;  // per axis, strict
inline constexpr int32_t kOrderHomeDistance = 0x1000;  // per axis, inclusive
inline constexpr int32_t kOrderLeash = 0x2000;
inline constexpr int32_t kOrderPathRetry = 0x40;
inline constexpr int32_t kOrderListRetarget = 0x1000;
inline constexpr int32_t kOrderListSpan = 0x5000;      // per axis
inline constexpr int32_t kOrderListSpanSum = 0x7000;   // both axes together
inline constexpr int32_t kInstantShotSpeed = 0x7fffffff;

// A player's unit list (a selection): 32 units, none entries skipped.
using OrderList = std::span<UnitRecord*, kOrderListCount>;

// What the orders ask of the shots and of the selection. The defaults stand
// for a world without those parts: every shot instant and without drop, the
// formation offsets left as they are, no route types chosen.
struct OrderRoutines {
    // The shot type's speed (kInstantShotSpeed for beams and homing shots)
    // and its extra flight steps for the lead of an accelerating shot.
    Slot<int32_t(const ShotType* shot)> shotSpeed;
    Slot<int32_t(const ShotType* shot)> shotDrop;
    // The formation offsets of the list's units are computed again.
    Slot<void(OrderList list)> selectionUpdateOffsets;
    // The session's three route type ids (0 = none).
    Slot<std::array<uint32_t, 3>()> routeTypeIds;
};
extern OrderRoutines orderRoutines;

// Where the drive steers: the point, or stay (at the unit's position).
struct OrderSteer {
    WorldPoint point;
    bool stay;
};

// ---- Single units ---------------------------------------------------------------

// The unit's position (its lead node's x and y).
WorldPoint orderPosition(const UnitRecord* unit);

// Ends the move; a unit with a weapon drops its explicit target for the
// automatic targeting; a recycling lead with hit points is called off.
void orderStop(UnitRecord* unit);
// Ends the move only.
void orderHalt(UnitRecord* unit);
// Drops an explicit target for the automatic targeting.
void orderCeaseFire(UnitRecord* unit);
// Attack the target unit (none: no target at all).
void orderAttack(UnitRecord* unit, UnitRecord* target);
// The same, and then approach the target.
void orderAttackApproach(UnitRecord* unit, UnitRecord* target);
void orderAttackPoint(UnitRecord* unit, int32_t x, int32_t y, int32_t z);

// The attack target's point (a unit's lead node, raised by its aim height);
// none when there is no target or the owner no longer sees the target unit
// (which is then dropped).
std::optional<Vec3> orderTarget(UnitRecord* unit);
// The point to aim a shot of the type at from (fromX, fromY, fromZ): the
// target point, led ahead of a moving target unit.
std::optional<Vec3> orderAimPoint(UnitRecord* unit, const ShotType* shot, int32_t fromX, int32_t fromY, int32_t fromZ);

// A player's move: the queue is dropped and the path asked; the home point
// becomes the goal. A held unit gets a single queued way point instead; a
// unit whose type cannot move ignores it.
void orderMove(UnitRecord* unit, int32_t x, int32_t y);
// On to the next queued way point (the queue stays).
void orderMoveNext(UnitRecord* unit, int32_t x, int32_t y);
// Queues a way point (a ninth replaces the eighth); an idle unit moves.
void orderAddWaypoint(UnitRecord* unit, int32_t x, int32_t y);
// Out of a producer's exit to the first point, then on to the second.
void orderMoveVia(UnitRecord* unit, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Closer to an attack target; the current goal goes to the head of the queue.
void orderApproach(UnitRecord* unit, int32_t x, int32_t y);
// A chase held within kOrderLeash of the home point.
void orderChaseLeashed(UnitRecord* unit, int32_t x, int32_t y);
// A new path to the point, the home point kept.
void orderRepath(UnitRecord* unit, int32_t x, int32_t y);
// Steer straight to the point (the local avoidance's detours).
void orderSetWaypoint(UnitRecord* unit, int32_t x, int32_t y);
// Drops the current move (the queue goes on when there is one).
void orderDropMove(UnitRecord* unit);
void orderDropMoveQuick(UnitRecord* unit);

// Where to steer now: asks a new path when the drive wants one, moves on
// through the queue on arrival and back to the home point at the end.
OrderSteer orderNextWaypoint(UnitRecord* unit, ViewRecord* view);

// ---- Lists ------------------------------------------------------------------------

void orderAttackObjectList(OrderList list, UnitRecord* target);
void orderAttackPointList(OrderList list, int32_t x, int32_t y, int32_t z);
// True when the list's formation offsets are close enough for a formation
// move (an empty list is).
bool orderListBounds(OrderList list);
// Moves the list (in formation when it is close enough); a single immobile
// factory takes the point as its rally point and the list is emptied.
void orderMoveList(OrderList list, int32_t x, int32_t y);
void orderAddWaypointList(OrderList list, int32_t x, int32_t y);
// Stops the list; airfields leave it and forget their missions; a single
// remaining factory's rally point goes back to its exit.
void orderStopList(OrderList list);
void orderHaltList(OrderList list);
void orderCeaseFireList(OrderList list);
void orderSelfDestructList(OrderList list);
// The routes of the airfields of the list: for route r with bit r of the
// mask, its mission count (the production slots holding the route's type)
// and its point and heading.
void orderSetRoutesList(OrderList list, int32_t x, int32_t y, int32_t heading, uint32_t routeMask);
