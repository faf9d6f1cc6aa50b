// The two-legged walker (class 3): the body stands between feet A and B and
// moves by alternate steps; a step swings one foot from where it stands to
// a target on the ground, and the pose puts the body between the feet and
// bends the legs to reach them.
#include <algorithm>

#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "world/class_arith.h"
#include "world/class_methods.h"
#include "world/damage.h"
#include "world/drive_classes.h"
#include "world/effects.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/positional_sound.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"
#include "world/units.h"

using namespace cls_arith;
namespace w = walker_word;

namespace {

// Packed in the form unitOfPacked reads: one angle in the upper half, taken as signed, and one in
// the lower. cls03OnAdded writes this mark to all four normals, and clsArticulatedReset replaces
// it when it puts the feet down.
constexpr uint32_t kUnsetNormal = 0x80000000u;
constexpr uint32_t kUprightNormal = 0x40000000u;
// The gap between the two limits is 0x100, which is why clsArticulatedSolve can scale the hip turn
// with a shift by 8. Changing either value means changing that shift as well.
constexpr int32_t kHipDeadZone = 0x40;
constexpr int32_t kHipFullReach = 0x140;
constexpr int32_t kWalkEnd = 0x40;
// cls03OnAdded leaves this in foot A's x and cls03Think tests for it, so it must stay a value that
// no real foot position takes.
constexpr int32_t kFeetUnplaced = 0x7fffffff;
constexpr uint32_t kWalkerClass = 3;  // foot A's x until the feet are put down

// The walker's words: its step speed among the first class words, the rest
// from 0x60 on.
uint32_t& uword(ObjectRecord* object, uint32_t offset) {
    // Offsets below kClassWords30 index the classWork array in steps of four bytes; higher ones go
    // through objClassWord. The result is a reference, so callers read and write the object's own
    // storage.
    if (offset < stored_object::kClassWords30) return object->classWork[(offset - stored_object::kClassWork) / 4];
    return objClassWord(*object, offset);
}
// The same storage seen as signed. Angles, positions and progress use this view, while flags and
// packed normals use uword.
int32_t& word(ObjectRecord* object, uint32_t offset) { return reinterpret_cast<int32_t&>(uword(object, offset)); }

int32_t gameSpeed() { return static_cast<int32_t>(tickGameSpeed()); }
const MapRecord* mapOf(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }

bool mapRelit(const ViewRecord* view) {
    const MapRecord* map = mapOf(view);
    return map != nullptr && (ConstMapRecordView::of(map).stateBits() & kMapCellsChanged) != 0;
}

// The fields of one foot, and of the other one.
struct FootWords {
    // These are offsets into the class words, not values. Passing kFootA or kFootB lets one
    // routine serve either foot, and a step takes the swinging foot and the other one as a pair.
    uint32_t normal, targetNormal, x, y, z, targetX, targetY, targetZ, progress, heading, targetHeading;
    uint32_t swingBit;
};
constexpr FootWords kFootA{w::kNormalA, w::kTargetNormalA, w::kFootXA,   w::kFootYA,     w::kFootZA,
                           w::kTargetXA, w::kTargetYA,     w::kTargetZA, w::kProgressA, w::kHeadingA,
                           w::kTargetHeadingA, kStepSwingA};
constexpr FootWords kFootB{w::kNormalB, w::kTargetNormalB, w::kFootXB,   w::kFootYB,     w::kFootZB,
                           w::kTargetXB, w::kTargetYB,     w::kTargetZB, w::kProgressB, w::kHeadingB,
                           w::kTargetHeadingB, kStepSwingB};

Angle16 bodyHeading(const SceneNode& node) { return static_cast<Angle16>(low16(facingOf(node))); }

// The ground under (x, y), or none without a map or where it fails.
std::optional<HeightNormal> groundAt(const ViewRecord* view, int32_t x, int32_t y) {
    const MapRecord* map = mapOf(view);
    if (map == nullptr) return std::nullopt;
    return modelWorldRoutines.mapGroundHeightNormalAt(map, x, y);
}

// The step rate that swings a foot over its distance to the target in the
// time of a stride; the lift counts `lifts` times.
void setStepRate(ObjectRecord* object, const FootWords& foot, int32_t lifts) {
    // The rate falls as the step grows longer or the lift counts more. With classValues[0] =
    // 0x400, classValues[1] = 0x80, a distance of 0x300 and two lifts, the divisor is 0x400 and
    // the rate 0x2000. The length includes the height difference, so the target's z must be
    // sampled before this is called.
    const ObjectType* type = object->type;
    const int32_t length = static_cast<int32_t>(vecLength3(wsub(word(object, foot.targetX), word(object, foot.x)),
                                                           wsub(word(object, foot.targetY), word(object, foot.y)),
                                                           wsub(word(object, foot.targetZ), word(object, foot.z))));
    const int32_t divisor = wadd(length, wmul(lifts, type->classValues[1]));
    const int32_t dividend = wmul(type->classValues[0], 0x2000);
    // A zero divisor means the foot already stands on its target and no lift counts; the default
    // rate still lets that step finish. Dividing in 64 bits keeps the quotient from overflowing
    // before the cast.
    word(object, w::kStepRate) =
        divisor == 0 ? kStepRateDefault : static_cast<int32_t>(static_cast<int64_t>(dividend) / divisor);
}

// Samples the ground at the foot's target moved out by the leg side offset;
// on success the target's height and normal are set.
bool sampleTarget(ObjectRecord* object, ViewRecord* view, const FootWords& foot, Angle16 side) {
    // Only the probe point is moved sideways; the target's own x and y stay as they are. When the
    // ground query fails, the height and normal from the previous target remain in place.
    const Vec2 at = pointAt(word(object, foot.targetX), word(object, foot.targetY), side, word(object, w::kLegSide));
    const auto ground = groundAt(view, at.x, at.y);
    if (!ground) return false;
    word(object, foot.targetZ) = ground->height;
    uword(object, foot.targetNormal) = ground->normal;
    return true;
}

WorldPoint bodyPoint(const ObjectRecord* object) { return {nodeX(*object->node), nodeY(*object->node)}; }

// Plans a walking step for `foot`. `want` is the new heading, `dist` the distance to the waypoint,
// and `sideTurn` the quarter turn from the heading to this foot's side. choose sets the swing bits
// before the call, so the fall-back path below can still take them away.
void moveContact(Angle16 want, int32_t dist, ObjectRecord* object, ViewRecord* view, const FootWords& foot,
                 const FootWords& other, int32_t sideTurn) {
    uint32_t& state = uword(object, w::kStepState);
    word(object, w::kBodyHeadingTo) = want;
    word(object, foot.targetHeading) = want;
    const Angle16 side = wadd(want, sideTurn);
    // Half the foot spacing toward this foot's side. Added to the other foot's target it gives the
    // middle between the feet, and added to a body point it gives this foot's place.
    const Vec2 o = angToVec2(side, word(object, w::kHalfSpacing));
    const WorldPoint body = bodyPoint(object);
    // The furthest the body point may be planned ahead: the distance from the body to the middle
    // beside the other foot's target, plus one stride. With the body on that middle and a stride
    // of 0x200, a waypoint 0x500 away gives a point 0x200 ahead, while one 0x150 away is stepped
    // to directly.
    const int32_t reach = wadd(static_cast<int32_t>(vec2Length(wsub(wadd(word(object, other.targetX), o.x), body.x),
                                                                wsub(wadd(word(object, other.targetY), o.y), body.y))),
                               object->type->classValues[0]);
    Vec2 p{};
    if (reach < dist) {
        p = pointAt(body.x, body.y, want, reach);
    } else {
        const Vec2 ahead = pointAt(body.x, body.y, want, dist);
        const OrderSteer steer = object->unit != nullptr ? orderNextWaypoint(object->unit, view) : OrderSteer{{}, true};
        p = steer.stay ? ahead : Vec2{steer.point.x, steer.point.y};
    }
    word(object, foot.targetX) = wadd(p.x, o.x);
    word(object, foot.targetY) = wadd(p.y, o.y);
    // Without a map the target's x and y are already set, but its height, its normal and the step
    // rate stay as the previous step left them.
    if (mapOf(view) == nullptr) return;
    if (sampleTarget(object, view, foot, side)) {
        // y comes before x in this call, and likewise in motionCollide and motionOverlap.
        ObjectRecord* hit = motionSweep(word(object, foot.targetY), word(object, foot.targetX), object, view);
        if (hit == nullptr) {
            state &= ~kStepFellBack;
            setStepRate(object, foot, 2);
            return;
        }
        motionCollide(object, body.y, body.x, hit, view);
    }
    // Blocked or no ground: the foot falls back beside the other one.
    word(object, foot.targetX) = wadd(word(object, other.x), wmul(2, o.x));
    word(object, foot.targetY) = wadd(word(object, other.y), wmul(2, o.y));
    if (!sampleTarget(object, view, foot, side)) return;
    // The planned way could not be taken, so the unit is asked for a new path while the foot
    // closes up. The step rate is not set here and stays that of an earlier step or the default.
    if (object->unit != nullptr) object->unit->orderFlags |= kOrderNewPath;
    // A second fall-back in a row cancels the swing that choose has just begun, so the walker
    // stands still instead of stepping on the spot. kStepFellBack is cleared when a later contact
    // finds its ground and, for a walking step, a free way.
    if ((state & kStepFellBack) != 0) state &= ~(kStepSwingA | kStepSwingB);
    state |= kStepFellBack;
}

// Plans the step that closes the stance: the foot goes a full spacing, twice the half spacing, to
// the side of the other foot's target, and foot and body both end at heading `f`. Unlike
// moveContact it makes no sweep for obstacles.
void fitContact(Angle16 f, ObjectRecord* object, ViewRecord* view, const FootWords& foot, const FootWords& other,
                int32_t sideTurn) {
    word(object, w::kBodyHeadingTo) = static_cast<int32_t>(low16(f));
    word(object, foot.targetHeading) = static_cast<int32_t>(low16(f));
    const Angle16 side = wadd(f, sideTurn);
    const Vec2 o = angToVec2(side, word(object, w::kHalfSpacing));
    word(object, foot.targetX) = wadd(word(object, other.targetX), wmul(2, o.x));
    word(object, foot.targetY) = wadd(word(object, other.targetY), wmul(2, o.y));
    if (mapOf(view) == nullptr || !sampleTarget(object, view, foot, side)) return;
    // Four lifts instead of the two of a walking step enlarge the divisor, so for a positive lift
    // a closing step of the same length swings more slowly.
    setStepRate(object, foot, 4);
    uword(object, w::kStepState) &= ~kStepFellBack;
}

// The pose, and what follows it: the emitters when the body moved, the
// matrices and the block masks.
struct Before {
    int32_t x, y, heading;
};

// Every path that changes the stance ends here. clsArticulatedSolve derives the body from the
// feet, and comparing it with `before` shows whether the walker really moved. cls03Think sets
// kOrderStalled at the start of each tick, so a walker that did not move keeps it.
void pose(ObjectRecord* object, ViewRecord* view, const Before& before) {
    SceneNode& node = *object->node;
    clsArticulatedSolve(&node, view);
    if (nodeX(node) != before.x || nodeY(node) != before.y || bodyHeading(node) != before.heading) {
        clsEmitterThink(object, view);
        if (object->unit != nullptr) object->unit->orderFlags &= ~kOrderStalled;
    }
    // The solver leaves the node marked as changed after setting the foot angles, so the matrices
    // are brought up to date here before the block masks are made from the node.
    modelUpdate(node);
    modelUpdateBlockMasks(node, object->type->footprintRadius);
}

// A standing walker skips the solver altogether unless the map reports changed cells.
void idle(ObjectRecord* object, ViewRecord* view, const Before& before) {
    if (mapRelit(view)) pose(object, view, before);
}

void fittingStep(ObjectRecord* object, ViewRecord* view, const Before& before) {
    uint32_t& state = uword(object, w::kStepState);
    // The upper half of the state holds the signed half turn that cls03FitBody stored. With a
    // start heading of 0 and a turn of 0x1000, the body was sent to 0x800 and the half is 0x800,
    // so this step finishes at 0x1000. After a walking step the half is 0 and the heading stays.
    const Angle16 f = static_cast<Angle16>(
        low16(wadd(word(object, w::kBodyHeadingTo), static_cast<int32_t>(state) >> 16)));
    // The feet alternate: if A stepped last, B closes up now, otherwise A does. The mask clears
    // the low six bits, and the bits put in start the new step.
    if ((state & kStepLastA) != 0) {
        state = (state & 0xffffffc0u) | 0x4a;
        cls03FitContactB(f, object, view);
    } else {
        state = (state & 0xffffffc0u) | 0x45;
        cls03FitContactA(f, object, view);
    }
    pose(object, view, before);
}

void squarenessCheck(ObjectRecord* object, ViewRecord* view, const Before& before) {
    const uint32_t state = uword(object, w::kStepState);
    // The feet have already been closed up by a fitting step. Without this test a stance that
    // stays crooked, for instance on uneven ground, would start one fitting step after another.
    if ((state & kStepFitting) != 0) return idle(object, view, before);
    const Angle16 across = angAtan2(wsub(word(object, w::kFootYA), word(object, w::kFootYB)),
                                    wsub(word(object, w::kFootXA), word(object, w::kFootXB)));
    // The line from foot B to foot A should lie a quarter turn from the heading, so `a` is the
    // error. Up to about 0x1000 either way passes, as does the same line reversed near 0x8000.
    // With heading 0 and a line at 0x5800 the error is 0x1800 and a fitting step follows.
    const uint32_t a = low16(wsub(wsub(across, bodyHeading(*object->node)), 0x4000));
    if (a < 0x1000 || (a >= 0x7000 && a < 0x9000) || a >= 0xf000) return idle(object, view, before);
    fittingStep(object, view, before);
}

void endWalk(ObjectRecord* object, ViewRecord* view, const Before& before) {
    uword(object, w::kStepState) &= ~(kStepTurning | kStepWalking);
    // The walk ended while the orders still name a waypoint, so the unit is asked for a new path.
    if (object->unit != nullptr && !orderNextWaypoint(object->unit, view).stay) {
        object->unit->orderFlags |= kOrderNewPath;
    }
    pose(object, view, before);
}

SceneNode* firstChild(SceneNode* node) {
    return node != nullptr && node->childCount > 0 ? node->children[0] : nullptr;
}
// Child 0 of the body is the hip of foot A and child 1 that of foot B. A model with fewer children
// gives null, which callers must expect.
SceneNode* hipOf(SceneNode* body, uint32_t leg) {
    return body != nullptr && body->childCount > leg ? body->children[leg] : nullptr;
}

// Advances the swinging foot by one tick. On landing it makes the target the new standing place,
// and once no foot swings it decides whether the walk is over. The next step is not chosen here
// but by the next cls03Think.
void swing(ObjectRecord* object, ViewRecord* view, const Before& before) {
    uint32_t& state = uword(object, w::kStepState);
    int32_t& speed = word(object, w::kStepSpeed);
    const int32_t old = speed;
    const int32_t acc = object->type->acceleration;
    // Progress runs to 0x1000, so 0x800 is the middle of the step: the speed rises in the first
    // half and falls in the second. The advance below still uses the old speed.
    if (word(object, w::kProgressA) > 0x800 || word(object, w::kProgressB) > 0x800) {
        speed = wsub(speed, acc);
    } else {
        speed = wadd(speed, acc);
    }
    // With a speed of 2, a rate of 0x2000 and a game speed of 0x40 the advance is 0x100, a
    // sixteenth of a full step.
    const int64_t advance = wmul64(wmul64(old, word(object, w::kStepRate)), gameSpeed()) >> 12;
    for (uint32_t leg = 0; leg < 2; ++leg) {
        const FootWords& foot = leg == 0 ? kFootA : kFootB;
        if ((state & foot.swingBit) == 0) continue;
        int32_t& progress = word(object, foot.progress);
        progress = wadd(progress, static_cast<int32_t>(advance));
        // Compared as unsigned, so a progress driven below zero by a negative speed counts as a
        // finished step and the foot lands instead of swinging backwards.
        if (static_cast<uint32_t>(progress) < static_cast<uint32_t>(kStepFull)) continue;
        state &= ~foot.swingBit;
        // Progress returns to 0 in the same tick as the targets are copied to the standing values.
        // The interpolation then gives the same place as at full progress; doing only one of the
        // two would throw the foot and the body back.
        progress = 0;
        word(object, foot.x) = word(object, foot.targetX);
        word(object, foot.y) = word(object, foot.targetY);
        word(object, foot.z) = word(object, foot.targetZ);
        uword(object, foot.normal) = uword(object, foot.targetNormal);
        word(object, foot.heading) = word(object, foot.targetHeading);
        word(object, w::kBodyHeadingFrom) = word(object, w::kBodyHeadingTo);
        // Braking and accelerating have changed the speed during the step, so each landing
        // restores the value the next step starts from.
        speed = word(object, w::kRestingSpeed);
        cls03StepEvent(hipOf(object->node, leg), view, object);
    }
    if ((state & (kStepSwingA | kStepSwingB)) != 0) return pose(object, view, before);

    UnitRecord* unit = object->unit;
    const OrderSteer steer = unit != nullptr ? orderNextWaypoint(unit, view) : OrderSteer{{}, true};
    const SceneNode& node = *object->node;
    if (!steer.stay) {
        // The node still holds the position of the last pose, since the pose of this tick comes
        // only after the decision.
        const uint32_t left = vec2Length(wsub(steer.point.x, nodeX(node)), wsub(steer.point.y, nodeY(node)));
        if (left <= static_cast<uint32_t>(kWalkEnd)) return endWalk(object, view, before);
        return pose(object, view, before);
    }
    const std::optional<Vec3> target = unit != nullptr ? orderTarget(unit) : std::nullopt;
    if (!target) return endWalk(object, view, before);
    const Angle16 toward = angAtan2(wsub(target->y, nodeY(node)), wsub(target->x, nodeX(node)));
    // An error of up to 0x800 to either side, a thirty-second of a full turn, counts as facing the
    // target. Beyond that the step bits stay, so after a turning step the next tick goes on to
    // close the feet.
    const uint32_t e = low16(wsub(toward, bodyHeading(node)));
    if (e <= 0x800 || e >= 0xf800) return endWalk(object, view, before);
    pose(object, view, before);
}

// Runs only with both feet down and picks the next action. `dist` above 0 is the way to a
// waypoint, 0 means the body stands exactly on it, and -1 means there is only a target to face.
// With neither waypoint nor target the stance alone is checked.
void choose(ObjectRecord* object, ViewRecord* view, const Before& before) {
    uint32_t& state = uword(object, w::kStepState);
    UnitRecord* unit = object->unit;
    const SceneNode& node = *object->node;
    const Angle16 heading = bodyHeading(node);
    int32_t dist = 0;
    Angle16 want = heading;
    const OrderSteer steer = unit != nullptr ? orderNextWaypoint(unit, view) : OrderSteer{{}, true};
    if (!steer.stay) {
        const int32_t dx = wsub(steer.point.x, nodeX(node));
        const int32_t dy = wsub(steer.point.y, nodeY(node));
        if (dx != 0 || dy != 0) {
            const Polar2 polar = vec2Polar(dx, dy);
            dist = static_cast<int32_t>(polar.length);
            want = polar.angle;
        }
    } else if (const std::optional<Vec3> target = unit != nullptr ? orderTarget(unit) : std::nullopt) {
        want = static_cast<Angle16>(low16(angAtan2(wsub(target->y, nodeY(node)), wsub(target->x, nodeX(node)))));
        dist = -1;
    } else {
        return squarenessCheck(object, view, before);
    }
    const uint32_t e = low16(wsub(want, heading));
    // A walking walker keeps its line only within 0x200, while a standing one may set off with up
    // to 0x2000 of error. With a limit of 0x200 a heading error of 0xff00, which is -0x100, passes
    // because it is above 0xfe00.
    const uint32_t lim = (state & kStepWalking) != 0 ? 0x200 : 0x2000;
    if (dist > 0 && (e <= lim || e >= 0x10000 - lim)) {
        if ((state & kStepLastA) != 0) {
            // The mask also drops the upper half of the state. A half turn left there would
            // otherwise be added to the heading by a later fittingStep.
            state = (state & 0xffa0u) | 0x2a;
            cls03MoveContactB(want, dist, object, view);
        } else {
            state = (state & 0xffa0u) | 0x25;
            cls03MoveContactA(want, dist, object, view);
        }
        return pose(object, view, before);
    }
    // The way has turned off the line of the walk. The feet are closed first, which also ends the
    // walk, and the next choice is made from a standing stance with the wider limit.
    if ((state & kStepWalking) != 0) return fittingStep(object, view, before);
    if (dist >= 0 && dist <= kWalkEnd) return endWalk(object, view, before);
    if (dist == -1 && (e <= 0x800 || e >= 0xf800)) return squarenessCheck(object, view, before);
    // A turning step; a turn of exactly half a turn goes to foot A, whose
    // target cls03FitBody sets for it.
    cls03FitBody(e, object, view);
    // cls03FitBody has just put the half turn into the upper half, so this mask must keep those
    // bits, unlike the one for a walking step.
    state = (state & 0xffffffa0u) | (e <= 0x8000 ? 0x15u : 0x1au);
    pose(object, view, before);
}

}  // namespace

// ---- Think -------------------------------------------------------------------------

void cls03Think(ObjectRecord* object, ViewRecord* view) {
    if (object->node == nullptr || object->type == nullptr) return;
    clsDamageSmoke(object, view);
    SceneNode& node = *object->node;
    // Set anew each tick and taken back by pose once the body has moved.
    if (object->unit != nullptr) object->unit->orderFlags |= kOrderStalled;
    // The link lasts only while the walker's footprint overlaps the linked object; a linked object
    // without a type is let go as well.
    if (ObjectRecord* linked = object->dockLink) {
        if (linked->type == nullptr ||
            !motionOverlap(object->type->footprintRadius, nodeY(node), nodeX(node), linked)) {
            object->dockLink = nullptr;
        }
    }
    if (const auto depth = mapDepthAt(mapOf(view), nodeX(node), nodeY(node));
        depth && *depth > object->type->waterDepthThreshold) {
        // A depth of 0x100 with a factor of 0x40 gives 0x4000 >> 7 = 0x80 damage. A negative
        // result is dropped, so it cannot reach combatDamage.
        const int32_t damage = wmul(*depth, object->type->waterDamageFactor) >> 7;
        if (damage >= 0) combatDamage(object, damage);
    }
    // Feet still at the mark the set-up leaves: the walker was placed
    // without the articulated placement, so its feet are put down under it
    // now rather than the body jumping to the middle of nowhere.
    if (word(object, w::kFootXA) == kFeetUnplaced) clsArticulatedReset(&node, view);
    const Before before{nodeX(node), nodeY(node), bodyHeading(node)};
    const uint32_t state = uword(object, w::kStepState);
    // The order of these tests matters. A step in the air is finished first, even for a destroyed
    // walker, and a turning step is then followed by its closing step. Only a walker with both
    // feet down and no turn pending chooses anew, and a destroyed one merely squares its feet.
    if ((state & (kStepSwingA | kStepSwingB)) != 0) return swing(object, view, before);
    if ((state & kStepTurning) != 0) return fittingStep(object, view, before);
    if ((object->flags & kObjDestroyed) != 0) return squarenessCheck(object, view, before);
    choose(object, view, before);
}

// ---- Contacts -----------------------------------------------------------------------

void cls03MoveContactA(Angle16 want, int32_t dist, ObjectRecord* object, ViewRecord* view) {
    // Foot A stands a quarter turn, 0x4000, to one side of the heading and foot B the same amount
    // to the other. The fitting contacts, cls03FitBody and clsArticulatedReset use the same signs,
    // and they must agree or the feet would cross.
    moveContact(want, dist, object, view, kFootA, kFootB, 0x4000);
}
void cls03MoveContactB(Angle16 want, int32_t dist, ObjectRecord* object, ViewRecord* view) {
    moveContact(want, dist, object, view, kFootB, kFootA, -0x4000);
}
void cls03FitContactA(Angle16 f, ObjectRecord* object, ViewRecord* view) {
    fitContact(f, object, view, kFootA, kFootB, 0x4000);
}
void cls03FitContactB(Angle16 f, ObjectRecord* object, ViewRecord* view) {
    fitContact(f, object, view, kFootB, kFootA, -0x4000);
}

// Plans the first half of a turn on the spot. `e` is the wanted heading relative to the body, from
// 0 to 0xffff: up to 0x8000 turns the positive way with foot A, above that the negative way with
// foot B. The closing step of the other foot completes the turn.
void cls03FitBody(uint32_t e, ObjectRecord* object, ViewRecord* view) {
    const int32_t largest = object->type->classValues[2];
    const bool footA = e <= 0x8000;
    int32_t turn = 0;
    if (footA) {
        // Each turn is capped at classValues[2]. With a cap of 0x1000, an `e` of 0x3000 gives
        // 0x1000 and an `e` of 0xe000 gives 0xf000 - 0x10000 = -0x1000.
        turn = static_cast<int32_t>(std::min<int64_t>(e, largest));
    } else {
        turn = static_cast<int32_t>(std::max<int64_t>(e, 0x10000 - static_cast<int64_t>(largest)) - 0x10000);
    }
    const FootWords& foot = footA ? kFootA : kFootB;
    const int32_t h = word(object, w::kBodyHeadingFrom);
    // One and a half times the half spacing: 0x40 gives 0x60.
    const int32_t r = static_cast<int32_t>((static_cast<int64_t>(0x1800) * word(object, w::kHalfSpacing)) >> 12);
    const WorldPoint body = bodyPoint(object);
    // The stance is swung about a point `r` behind the body: back along the old heading, then
    // forward by the same length along the new one. With no turn the two moves cancel out and the
    // pivot is the body point.
    const Vec2 behind = pointAt(body.x, body.y, wadd(h, 0x8000), r);
    const Vec2 pivot = pointAt(behind.x, behind.y, wadd(h, turn), r);
    const Angle16 faced = wadd(h, turn);
    word(object, foot.targetHeading) = static_cast<int32_t>(low16(faced));
    const Angle16 side = wadd(faced, footA ? 0x4000 : -0x4000);
    const Vec2 target = pointAt(pivot.x, pivot.y, side, word(object, w::kHalfSpacing));
    word(object, foot.targetX) = target.x;
    word(object, foot.targetY) = target.y;
    (void)sampleTarget(object, view, foot, side);
    // One foot alone carries the body through only half of the turn. The other half is kept in the
    // upper half of the state, where fittingStep finds it.
    word(object, w::kBodyHeadingTo) = static_cast<int32_t>(low16(wadd(h, turn >> 1)));
    uint32_t& state = uword(object, w::kStepState);
    // Half the turn into the upper half; the step bits below are kept as
    // they are, also for an odd turn.
    state = (state & 0xffffu) | ((static_cast<uint32_t>(turn) << 15) & 0xffff0000u);
    setStepRate(object, foot, 4);
}

// Called for the foot that has just landed, with the hip of its leg. The sound depends on the area
// being known to the view; the ground effect does not.
void cls03StepEvent(SceneNode* hip, ViewRecord* view, ObjectRecord* object) {
    const ObjectType* type = object->type;
    const SceneNode& body = *object->node;
    const int32_t sample = type->classValues[3];
    if (sample != 0) {
        SoundEmitter* emitter = motionRoutines.sampleEmitter(view, sample);
        if (emitter != nullptr && areaIsKnown(view, nodeX(body), nodeY(body))) {
            cuePlayAt(emitter, Vec3{nodeX(body), nodeY(body), nodeZ(body)}, static_cast<uint32_t>(type->soundVolume),
                      static_cast<uint32_t>(type->soundRange));
        }
    }
    // The foot is three levels below the hip: upper leg, lower leg, foot. firstChild passes null
    // through, so a shorter chain simply gives no effect.
    SceneNode* foot = firstChild(firstChild(firstChild(hip)));
    if (foot == nullptr) return;
    EffectType* effect =
        mapDepthAtVertex(mapOf(view), nodeX(*foot), nodeY(*foot)) > 0 ? type->waterEffect : type->emitterEffect;
    if (effect == nullptr) return;
    (void)effectSpawn(view, effect, nodeX(*foot), nodeY(*foot), nodeZ(*foot), foot->angles.roll,
                      foot->angles.elevation, foot->angles.heading, nullptr, kEffectOwnerNone);
}

// ---- Set-up -----------------------------------------------------------------------

void cls03OnAdded(ObjectRecord* object, const ObjectType* type) {
    for (uint32_t offset : {w::kNormalA, w::kNormalB, w::kTargetNormalA, w::kTargetNormalB}) {
        uword(object, offset) = kUnsetNormal;
    }
    word(object, w::kProgressA) = 0;
    word(object, w::kProgressB) = 0;
    uword(object, w::kStepState) = 0;
    // The step rate until a step sets its own: a first step that falls
    // back (which sets none) must still come to an end.
    word(object, w::kStepRate) = kStepRateDefault;
    word(object, w::kFootXA) = kFeetUnplaced;
    // The spacing comes from the model: the sideways offset of the first hip and that of the upper
    // leg within it. Only the first leg is read, and the other foot uses the same lengths
    // mirrored. A missing node gives 0, so the feet would stand on the body's centre line.
    SceneNode* hip = firstChild(object->node);
    SceneNode* upper = firstChild(hip);
    word(object, w::kHalfSpacing) = hip != nullptr ? hip->parentOffset.y : 0;
    word(object, w::kLegSide) = upper != nullptr ? upper->parentOffset.y : 0;

    // The resting speed: a stride's worth of the top speed, less what the
    // acceleration gains over it. A type without a stride or a top speed has
    // no such term.
    const int64_t s = type->topSpeed;
    const int64_t c = type->classValues[0];
    const int64_t l = type->classValues[1];
    const int64_t acc = type->acceleration;
    // For a top speed of 0x10, a stride of 0x100, a lift of 0x40 and an acceleration of 8: 0x10000
    // / 0x100 = 0x100, times 0x140, over 0x100 gives 0x140. The gain is 0x800 / 0x40 = 0x20, so
    // the resting speed is 0x120.
    const int64_t stride = c != 0 ? wmul64((s * 0x1000) / c, c + l) / c : 0;
    const int64_t gain = s != 0 ? (c * acc) / (4 * s) : 0;
    const int32_t resting = static_cast<int32_t>(stride - gain);
    word(object, w::kStepSpeed) = resting;
    word(object, w::kRestingSpeed) = resting;
    object->effectEmitterCountdown = 0x7fffffff;
}

// ---- The pose ------------------------------------------------------------------------

JointAngles cls03JointAngle(int32_t a, int32_t b, int32_t d) {
    // The triangle has no shape below a distance of 0x10; that also keeps
    // the divisions by d away from 0.
    if (d > 0x10) {
        // `b` is the bone at the near end of the distance `d` and `a` the one at the far end. `q`
        // is four times the squared height of the knee above the line `d`, so half its root is
        // that height. For a = b = 80 and d = 96, q is 25600 - 9216 = 16384 and the height is 64.
        const int64_t a2 = wmul64(a, a);
        const int64_t b2 = wmul64(b, b);
        const int64_t d2 = wmul64(d, d);
        const int64_t ratio = wsub64(a2, b2) / d;
        const int64_t q = wsub64(wsub64(wadd64(wmul64(2, a2), wmul64(2, b2)), d2), wmul64(ratio, ratio));
        // A negative value means that the three lengths form no triangle; the fallback below then
        // handles it.
        if (q >= 0) {
            const int32_t h = static_cast<int32_t>(fixSqrt64(static_cast<uint64_t>(q)) >> 1);
            // `xb` and `xa` are the parts of `d` on either side of the knee's foot point, 48 and
            // 48 in the example. alpha is the angle at the near end, and the second angle adds
            // that at the far end, which makes the whole bend of the knee.
            const int32_t xb = static_cast<int32_t>((wsub64(wadd64(d2, b2), a2) / d) >> 1);
            const int32_t xa = static_cast<int32_t>((wadd64(wsub64(d2, b2), a2) / d) >> 1);
            const Angle16 alpha = angAtan2(h, xb);
            return {alpha, wadd(alpha, angAtan2(h, xa))};
        }
    }
    // Without a triangle the leg is either folded back, when the aim is no further than `a`, or
    // stretched straight toward it. The unsigned comparison makes a negative distance count as
    // far.
    const Angle16 folded = static_cast<uint32_t>(d) <= static_cast<uint32_t>(a) ? 0x8000 : 0;
    return {folded, folded};
}

namespace {

struct FootPose {
    int32_t x, y, z;
    Angle16 heading;
    Angle16 normalHeading;
    Angle16 normalElevation;
};

// `p` runs from 0 to 0x1000, and the product is taken in 64 bits so that large map distances do
// not overflow. From 0x100 to 0x300 at 0x800 gives 0x200.
int32_t lerp(int32_t from, int32_t to, int32_t p) {
    return wadd(from, static_cast<int32_t>((static_cast<int64_t>(wsub(to, from)) * p) >> 12));
}

Vec3 unitOfPacked(uint32_t packed) {
    return vecUnitFromAngles(static_cast<int16_t>(packed >> 16), static_cast<Angle16>(packed & 0xffff));
}

FootPose interpolateFoot(ObjectRecord* object, const FootWords& foot) {
    const int32_t p = word(object, foot.progress);
    FootPose pose{};
    pose.x = lerp(word(object, foot.x), word(object, foot.targetX), p);
    pose.y = lerp(word(object, foot.y), word(object, foot.targetY), p);
    const int32_t z0 = word(object, foot.z);
    // The lift shrinks as the foot advances, and the interpolation below multiplies it by the
    // progress, which makes an arc that is zero at both ends. With classValues[1] = 0x40 and p =
    // 0x800 the lift is 0x80 and half of it counts, so the top of the arc is 0x40 above the
    // straight line.
    const int32_t lift = static_cast<int32_t>(wmul64(int64_t{0x1000} - p, object->type->classValues[1]) >> 10);
    pose.z = lerp(z0, wadd(word(object, foot.targetZ), lift), p);
    const int32_t h0 = word(object, foot.heading);
    // Reducing the difference to a signed 16-bit angle makes the foot turn the short way: from
    // 0xf000 to 0x1000 it goes forward by 0x2000, not back by 0xe000.
    pose.heading = wadd(h0, static_cast<int32_t>((static_cast<int64_t>(signed16(wsub(word(object, foot.targetHeading),
                                                                                        h0))) *
                                                  p) >>
                                                 12));
    const Vec3 to = unitOfPacked(uword(object, foot.targetNormal));
    const Vec3 from = unitOfPacked(uword(object, foot.normal));
    // The normals are blended as vectors and turned back into angles afterwards, so a heading that
    // passes through 0 causes no jump.
    const auto mix = [p](int32_t t, int32_t f) {
        return static_cast<int32_t>(wadd64(wmul64(t, p), wmul64(f, int64_t{0x1000} - p)) >> 12);
    };
    const HeadingElevation normal = vecAngles(mix(to.x, from.x), mix(to.y, from.y), mix(to.z, from.z));
    pose.normalHeading = normal.heading;
    pose.normalElevation = normal.elevation;
    return pose;
}

Vec3 positionOf(const SceneNode& node) { return {nodeX(node), nodeY(node), nodeZ(node)}; }


// The articulated body of a node: a walker's object, or none (another
// class placed by position only has no feet to solve).
ObjectRecord* walkerOf(SceneNode* node) {
    // The kind is tested before the owner is cast, because only a unit part's owner is taken to be
    // an ObjectRecord here.
    if (node == nullptr || node->kind != kNodeKindUnitPart || node->owner == nullptr) return nullptr;
    auto* object = static_cast<ObjectRecord*>(node->owner);
    return object->type != nullptr && object->type->objectClass == kWalkerClass ? object : nullptr;
}

}  // namespace

// Computes the pose entirely from the class words: feet first, then the body between them, then
// hips, knees and soles. Each stage reads world positions that depend on the one before, so the
// modelUpdate calls between them cannot be dropped or moved.
void clsArticulatedSolve(SceneNode* node, ViewRecord* view) {
    (void)view;
    ObjectRecord* object = walkerOf(node);
    if (object == nullptr) return;
    const ObjectType* type = object->type;

    FootPose feet[2] = {interpolateFoot(object, kFootA), interpolateFoot(object, kFootB)};
    // A foot on the ground has progress 0, so with one foot swinging the sum is that foot's
    // progress, and the body turns in time with it.
    const int32_t pSum = wadd(word(object, w::kProgressA), word(object, w::kProgressB));
    const int32_t from = word(object, w::kBodyHeadingFrom);
    const Angle16 heading = static_cast<Angle16>(low16(wadd(
        from, static_cast<int32_t>((static_cast<int64_t>(signed16(wsub(word(object, w::kBodyHeadingTo), from))) * pSum) >>
                                   12))));
    facingOf(*node) = heading;
    node->angles.heading = heading;  // the body stands upright: the same value for readers of either

    SceneNode* hips[2] = {hipOf(node, 0), hipOf(node, 1)};
    SceneNode* uppers[2] = {firstChild(hips[0]), firstChild(hips[1])};
    SceneNode* lowers[2] = {firstChild(uppers[0]), firstChild(uppers[1])};
    SceneNode* footNodes[2] = {firstChild(lowers[0]), firstChild(lowers[1])};
    // The ground height of the second foot's model raises both feet alike, so the two foot models
    // are treated as having the same sole.
    const int32_t base = footNodes[1] != nullptr && footNodes[1]->model != nullptr ? footNodes[1]->model->groundHeight : 0;
    for (FootPose& foot : feet) foot.z = wadd(foot.z, base);
    // Summed in 64 bits so that two large coordinates cannot overflow before halving. A body
    // position set from elsewhere does not last, since the feet alone decide it here.
    node->world.t[0] = static_cast<int32_t>((static_cast<int64_t>(feet[0].x) + feet[1].x) >> 1);
    node->world.t[1] = static_cast<int32_t>((static_cast<int64_t>(feet[0].y) + feet[1].y) >> 1);
    node->world.t[2] =
        wadd(static_cast<int32_t>((static_cast<int64_t>(feet[0].z) + feet[1].z) >> 1), type->placementHeight);
    node->flags |= kNodeChanged;
    modelUpdate(*node);
    if (hips[0] == nullptr || hips[1] == nullptr) return;

    // Hips turn toward their feet, not at all while the foot is right under
    // the hip, in full from a short distance on.
    Vec3 aims[2]{};
    for (uint32_t leg = 0; leg < 2; ++leg) {
        const SceneNode& hip = *hips[leg];
        const Polar2 toFoot = vec2Polar(wsub(feet[leg].x, nodeX(hip)), wsub(feet[leg].y, nodeY(hip)));
        uint32_t relative = low16(wsub(toFoot.angle, heading));
        // A foot behind the body would turn the hip right round. Half a turn is taken off, so
        // 0x7000 becomes 0xf000, which is -0x1000, and the hip only swings slightly while the
        // upper leg reaches backwards.
        if (relative >= 0x4000 && relative < 0xc000) relative = low16(static_cast<int32_t>(relative) - 0x8000);
        int32_t s = signed16(static_cast<int32_t>(relative));
        const int64_t length = toFoot.length;
        if (length < kHipDeadZone) {
            s = 0;
        } else if (length < kHipFullReach) {
            // Fades the hip turn in, so it does not jump when the foot passes under the hip: at a
            // length of 0xc0 it is s * 0x80 >> 8, half the angle, and at 0x140 the full one.
            s = static_cast<int32_t>((static_cast<int64_t>(s) * (length - kHipDeadZone)) >> 8);
        }
        // The second hip sits turned by half a turn against the first. This is why the roll values
        // for that leg are swapped further down.
        hips[leg]->parentAngles.heading = static_cast<int32_t>(low16(leg == 0 ? s : wadd(s, 0x8000)));
        // The upper leg hangs beside the hip by the leg side offset. Moving the aim by the same
        // offset keeps the leg in a plane parallel to the line from hip to foot.
        const Vec2 side = angToVec2(wadd(wadd(heading, s), 0x4000), word(object, w::kLegSide));
        aims[leg] = leg == 0 ? Vec3{wadd(feet[0].x, side.x), wadd(feet[0].y, side.y), feet[0].z}
                             : Vec3{wsub(feet[1].x, side.x), wsub(feet[1].y, side.y), feet[1].z};
        hips[leg]->flags |= kNodeChanged;
        modelUpdate(*hips[leg]);
    }

    // Knees: the triangle of the two bones and the distance to the aim.
    const int32_t l1 = lowers[0] != nullptr ? static_cast<int32_t>(vecLengthOf(lowers[0]->parentOffset)) : 0;
    // Both bone lengths are taken from the first leg and used for the second too, so the legs must
    // be built alike.
    const int32_t l2 = footNodes[0] != nullptr ? static_cast<int32_t>(vecLengthOf(footNodes[0]->parentOffset)) : 0;
    for (uint32_t leg = 0; leg < 2; ++leg) {
        SceneNode* upper = uppers[leg];
        if (upper == nullptr) continue;
        const Vec3 at = positionOf(*upper);
        const Polar3 reach = vecPolar(wsub(aims[leg].x, at.x), wsub(aims[leg].y, at.y), wsub(aims[leg].z, at.z));
        // Adding a quarter turn makes straight down 0, and an aim behind the body gets the
        // opposite sign. An elevation of -0x2000 becomes 0x2000 in front and -0x2000 behind.
        int32_t el = wadd(reach.elevation, 0x4000);
        const uint32_t relative = low16(wsub(reach.heading, heading));
        if (relative >= 0x4000 && relative < 0xc000) el = wneg(el);
        // The lower bone goes in as `a` and the upper one as `b`, so that alpha is the angle at
        // the hip end. Swapping them would give the angle at the foot.
        const JointAngles joint = cls03JointAngle(l2, l1, static_cast<int32_t>(reach.length));
        const int32_t t = wsub(joint.alpha, el);
        const bool bend = t >= 0;
        if (leg == 0) {
            upper->parentAngles.roll = bend ? 0 : 0x8000;
        } else {
            upper->parentAngles.roll = bend ? 0x8000 : 0;
        }
        // Both branches give a quarter turn less the size of `t`; which side the bone leans to is
        // carried by the roll alone. For alpha 0x1800 and el 0x800, t is 0x1000 and the elevation
        // 0x3000.
        upper->parentAngles.elevation = bend ? wsub(0x4000, t) : wadd(t, 0x4000);
        upper->flags |= kNodeChanged;
        if (lowers[leg] != nullptr) {
            // A straight leg has sigma 0 and keeps the elevation 0x4000; the more the knee bends,
            // the further this falls below it.
            lowers[leg]->parentAngles.elevation = wsub(0x4000, joint.sigma);
            lowers[leg]->flags |= kNodeChanged;
        }
    }

    // Feet flat on their ground, turned to their headings.
    for (SceneNode* foot : footNodes) {
        // The angles of the last pose must go first, because the matrices read below are to show
        // the foot as its leg carries it, without any turn of its own.
        if (foot != nullptr) foot->parentAngles = NodeAngles{0, 0x4000, 0};
    }
    node->flags |= kNodeChanged;
    modelUpdate(*node);
    for (uint32_t leg = 0; leg < 2; ++leg) {
        SceneNode* foot = footNodes[leg];
        if (foot == nullptr) continue;
        Mat3x4 wanted{};
        matFromAngles(feet[leg].heading, feet[leg].normalElevation, feet[leg].normalHeading, wanted);
        Mat3x4 inverse{};
        // The inverse of the foot's present matrix times the wanted one is the turn still lacking.
        // Written as the foot's own angles it cancels the tilt of the leg, so the sole follows the
        // ground normal and the foot's heading.
        matInvert(foot->world, inverse);
        Mat3x4 local{};
        matMultiply(inverse, wanted, local);
        const Angles3 angles = matToAngles(local);
        foot->parentAngles = NodeAngles{angles.a, angles.b, angles.c};
    }
    // The foot angles are not yet in the matrices on return; the caller has to run modelUpdate, as
    // pose does.
    node->flags |= kNodeChanged;
}

// Puts both feet down around the node's present position, so that the next solve finds the body
// between them where it already is. Writing foot A's x also removes the mark that makes cls03Think
// call this.
void clsArticulatedReset(SceneNode* node, ViewRecord* view) {
    ObjectRecord* object = walkerOf(node);
    if (object == nullptr) return;
    const int32_t x = nodeX(*node);
    const int32_t y = nodeY(*node);
    const MapRecord* map = mapOf(view);
    int32_t z = 0;
    // One height, that of the ground under the body, serves both feet, even on a slope. Without a
    // map or ground it is 0.
    if (map != nullptr) z = modelWorldRoutines.mapGroundHeightAt(map, x, y).value_or(0);
    modelUpdate(*node);
    const Angle16 heading = bodyHeading(*node);
    const Vec2 o = angToVec2(wadd(heading, 0x4000), word(object, w::kHalfSpacing));
    const int32_t feet[2][2] = {{wadd(x, o.x), wadd(y, o.y)}, {wsub(x, o.x), wsub(y, o.y)}};
    for (uint32_t leg = 0; leg < 2; ++leg) {
        const FootWords& foot = leg == 0 ? kFootA : kFootB;
        word(object, foot.x) = feet[leg][0];
        word(object, foot.y) = feet[leg][1];
        word(object, foot.z) = z;
        // Standing place and target are made equal, so the solver has no distance left to cover.
        // The headings below are paired in the same way.
        word(object, foot.targetX) = feet[leg][0];
        word(object, foot.targetY) = feet[leg][1];
        word(object, foot.targetZ) = z;
    }
    for (uint32_t offset : {w::kBodyHeadingFrom, w::kBodyHeadingTo, w::kHeadingA, w::kHeadingB, w::kTargetHeadingA,
                            w::kTargetHeadingB}) {
        word(object, offset) = heading;
    }
    for (uint32_t offset : {w::kNormalA, w::kNormalB, w::kTargetNormalA, w::kTargetNormalB}) {
        uword(object, offset) = kUprightNormal;
    }
}
