// The wheeled, tracked, craft, builder and water drives: one movement step
// shared by all, with the differences of each class.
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
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/positional_sound.h"
#include "world/speed_control.h"
#include "world/unit_orders.h"
#include "world/units.h"

using namespace cls_arith;

namespace {

// Moves the wheeled, tracked, water, builder and rotor-craft units by one tick and feeds their
// engine sounds. A step remembers the old place, asks the orders for a way point, turns, picks a
// target point, sweeps the way there for obstacles and only then fits the node to the ground at
// the target. Rocking and tilt are composed on the fitted angles, and the model and its block
// masks are updated last. Speed and turn rate live in the object's class words between ticks,
// where the sound routines read them. Obstacles and arrivals set an order flag that asks for a new
// path, while a stalled flag set at the start is cleared only when the unit really moved or
// turned.
constexpr uint32_t kSiteRuleWater = 1;
constexpr uint32_t kRotorChildren = 3;

// What separates classes 1, 2 and 19 within driveStep; class 18 borrows the set of class 1 or 19.
struct DriveRules {
    bool waterDamage;
    bool collide;  // a collision also reaches motionCollide
    bool tracks;
};
constexpr DriveRules kWheeled{true, true, false};
constexpr DriveRules kTracked{true, true, true};
constexpr DriveRules kWaterDrive{false, false, false};

// Returns a reference into the object's class words, so an assignment is kept for the next tick
// and for the sound routines.
int32_t& speedOf(ObjectRecord* object) { return reinterpret_cast<int32_t&>(object->classWork[0]); }
int32_t& turnRateOf(ObjectRecord* object) { return reinterpret_cast<int32_t&>(object->classWork[1]); }
int32_t& word(ObjectRecord* object, uint32_t offset) {
    return reinterpret_cast<int32_t&>(objClassWord(*object, offset));
}

int32_t gameSpeed() { return static_cast<int32_t>(tickGameSpeed()); }

const MapRecord* mapOf(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }

// True when the map's cells changed; driveStep then refits even a standing unit to the ground.
bool mapRelit(const ViewRecord* view) {
    const MapRecord* map = mapOf(view);
    return map != nullptr && (ConstMapRecordView::of(map).stateBits() & kMapCellsChanged) != 0;
}

// The docking link lasts while the two footprints still overlap.
void checkDockLink(ObjectRecord* object) {
    ObjectRecord* linked = object->dockLink;
    if (linked == nullptr) return;
    const SceneNode& node = *object->node;
    // The motion routines take y before x, here and in the sweep and collide calls below.
    if (linked->type == nullptr || !motionOverlap(object->type->footprintRadius, nodeY(node), nodeX(node), linked)) {
        object->dockLink = nullptr;
    }
}

void waterDamage(ObjectRecord* object, const ViewRecord* view) {
    const SceneNode& node = *object->node;
    const auto depth = mapDepthAt(mapOf(view), nodeX(node), nodeY(node));
    if (!depth || *depth <= object->type->waterDepthThreshold) return;
    // Depth 64 with a factor of 10 gives 640 >> 7 = 5 points for this tick.
    const int32_t damage = wmul(*depth, object->type->waterDamageFactor) >> 7;
    // A negative product is dropped because combatDamage would take it as a repair.
    if (damage >= 0) combatDamage(object, damage);
}

struct Goal {
    WorldPoint point;
    int32_t dist;
    Angle16 want;
};

Goal goalOf(const WorldPoint& point, const SceneNode& node) {
    const int32_t dx = wsub(point.x, nodeX(node));
    const int32_t dy = wsub(point.y, nodeY(node));
    // On the point itself there is no direction to compute, so the present heading is returned and
    // no turn results.
    if (dx == 0 && dy == 0) return {point, 0, static_cast<Angle16>(low16(facingOf(node)))};
    const Polar2 polar = vec2Polar(dx, dy);
    return {point, static_cast<int32_t>(polar.length), polar.angle};
}

// Turns the heading toward want by the turn rate, which grows by the turn
// acceleration up to the largest rate; the last part of a turn is taken at
// once. True when the heading changed.
bool turnToward(ObjectRecord* object, Angle16 want) {
    SceneNode& node = *object->node;
    const ObjectType* type = object->type;
    int32_t& rate = turnRateOf(object);
    const int32_t before = static_cast<int32_t>(low16(facingOf(node)));
    int32_t h = before;
    // Both limits scale with the game speed and are held in 64 bits, so the products cannot
    // overflow.
    const int64_t top = static_cast<int64_t>(type->headingRate) * gameSpeed();
    const int64_t acc = static_cast<int64_t>(type->headingAcceleration) * gameSpeed();
    // The difference modulo a full turn picks the shorter way: below 0x8000 the heading grows,
    // from 0x8000 on it falls. The rate carries the sign of the turn.
    const int64_t e = low16(wsub(want, h));
    if (e < 0x8000) {
        if (rate < 0) {
            // A rate left over from the opposite turn is only cleared; the new turn starts
            // building up on the next call.
            rate = 0;
        } else if (e <= rate) {
            h = want;
            rate = 0;
        } else {
            // The old rate is applied before it grows, so a turn from rest changes nothing on its
            // first tick. With a limit of 300 and an acceleration of 100, a turn from 0 to 1000
            // passes 0, 100, 300, 600, 900 and then 1000.
            h = wadd(h, rate);
            rate = static_cast<int32_t>(std::clamp<int64_t>(std::min(top, rate + acc), INT32_MIN, INT32_MAX));
        }
    } else {
        if (rate > 0) {
            // The mirror of the branch above, with a rate of 0 or less.
            rate = 0;
        } else if (e >= static_cast<int64_t>(rate) + 0x10000) {
            h = want;
            rate = 0;
        } else {
            h = wadd(h, rate);
            rate = static_cast<int32_t>(std::clamp<int64_t>(std::max(-top, rate - acc), INT32_MIN, INT32_MAX));
        }
    }
    const int32_t after = static_cast<int32_t>(low16(h));
    if (after == before) return false;
    facingOf(node) = after;
    // The up axis's heading carries the same value for those who read the
    // heading there; the ground fit that follows sets it again where the
    // node is tilted to the slope.
    node.angles.heading = after;
    node.flags |= kNodeChanged;
    return true;
}

// The heading tolerance at the distance: the far tolerance beyond the
// slow-down distance, shrinking linearly to the near one at the way point.
int64_t headingTolerance(const ObjectType* type, int32_t dist) {
    const int64_t far = type->classValues[1];
    const int64_t near = type->classValues[2];
    const int64_t slow = type->classValues[0];
    // The test on slow also keeps the division below from a zero divisor.
    if (dist >= slow || slow <= 0) return far;
    // With a far tolerance of 2000, a near one of 400 and a slow-down distance of 400, a distance
    // of 100 gives 400 + 1600 * 100 / 400 = 800.
    return near + wmul64(far - near, dist) / slow;
}

// False when the ground has no place at (x, y) (off the map or on its
// border ring): the node then stays where it was.
bool groundFit(ObjectRecord* object, ViewRecord* view, int32_t x, int32_t y) {
    const ObjectType* type = object->type;
    // A site rule outside the table falls back to entry 0.
    return ModelPlacementTable[type->siteRule < ModelPlacementTable.size() ? type->siteRule : 0](
        view, *object->node, x, y, type->placementHeight);
}

// A drive steering to a point the ground cannot carry stays where it was,
// with no object in its way to tell it so; it is blocked like one that hit
// an object, and its next step asks a new path. Without this it would
// steer to that way point for ever.
void fitOrBlock(ObjectRecord* object, ViewRecord* view, const WorldPoint& target) {
    if (groundFit(object, view, target.x, target.y)) return;
    const SceneNode& node = *object->node;
    // A unit that was not going anywhere is not blocked, even if its own place fails the fit.
    if (target.x == nodeX(node) && target.y == nodeY(node)) return;
    speedOf(object) = 0;
    if (object->unit != nullptr) object->unit->orderFlags |= kOrderNewPath;
}

// The rocking after a shot: one step of its countdown.
bool rock(ObjectRecord* object) {
    UnitRecord* unit = object->unit;
    if (unit == nullptr || unit->recoilTicks <= 0) return false;
    SceneNode& node = *object->node;
    // The tilt shrinks to nothing over the countdown: 3 ticks with a step of 0x100 tilt by 0x200,
    // 0x100 and 0. An elevation of 0x4000 is upright, so the last step leaves the node as the
    // ground fit set it.
    const int32_t a = wmul(unit->recoilTicks - 1, unit->recoilStep);
    unit->recoilTicks -= 1;
    const Angle16 h = static_cast<Angle16>(low16(facingOf(node)));
    // The tilt points opposite to the recoil heading, and the node's own heading is subtracted
    // because the tilt is composed in the body's frame.
    const NodeAngles tilt{0, wsub(0x4000, a), static_cast<Angle16>(low16(wsub(wadd(unit->recoilHeading, 0x8000), h)))};
    node.angles = angCompose(tilt, node.angles);
    node.flags |= kNodeChanged;
    return true;
}

bool rocking(const ObjectRecord* object) { return object->unit != nullptr && object->unit->recoilTicks > 0; }

struct Before {
    int32_t x;
    int32_t y;
    int32_t heading;
};

Before remember(const SceneNode& node) {
    return {nodeX(node), nodeY(node), static_cast<int32_t>(low16(facingOf(node)))};
}

// Turning on the spot counts as moving; a change of height or tilt alone does not.
bool moved(const Before& before, const SceneNode& node) {
    return nodeX(node) != before.x || nodeY(node) != before.y ||
           static_cast<int32_t>(low16(facingOf(node))) != before.heading;
}

// Ends each step once place and angles are final, since the model and block masks are built from
// them. With emitterAlways the caller has already dealt with the emitter itself, so it must not
// run a second time here.
void finish(ObjectRecord* object, ViewRecord* view, const Before& before, bool emitterAlways) {
    SceneNode& node = *object->node;
    const bool hasMoved = moved(before, node);
    if (hasMoved && !emitterAlways) clsEmitterThink(object, view);
    if (hasMoved && object->unit != nullptr) object->unit->orderFlags &= ~kOrderStalled;
    clsDamageSmoke(object, view);
    modelUpdate(node);
    modelUpdateBlockMasks(node, object->type->footprintRadius);
}

// The way point to steer to, or none when the unit stands.
std::optional<WorldPoint> waypointOf(ObjectRecord* object, ViewRecord* view) {
    if ((object->flags & kObjDestroyed) != 0 || object->unit == nullptr) return std::nullopt;
    const OrderSteer steer = orderNextWaypoint(object->unit, view);
    if (steer.stay) return std::nullopt;
    return steer.point;
}

// Asked when the step reaches the way point. If the orders now say to stay, the unit still
// finishes at the point it was heading for.
WorldPoint waypointAgain(ObjectRecord* object, ViewRecord* view, const WorldPoint& previous) {
    const OrderSteer steer = orderNextWaypoint(object->unit, view);
    return steer.stay ? previous : steer.point;
}

// The displacement of a track's side point, negated when it points
// backward, times the scroll factor, added to the scroll word and wrapped
// once by a texture period.
void scrollTrack(int32_t& scroll, const Before& before, const SceneNode& node, int32_t halfWidth, int32_t side,
                 int32_t factor) {
    // The side point is taken with the old heading here and the new one below, so a turn on the
    // spot moves it as well, and the two tracks scroll against each other.
    const Vec2 from = pointAt(before.x, before.y, wadd(before.heading, side), halfWidth);
    const Angle16 heading = static_cast<Angle16>(low16(facingOf(node)));
    const Vec2 to = pointAt(nodeX(node), nodeY(node), wadd(heading, side), halfWidth);
    const int32_t dx = wsub(to.x, from.x);
    const int32_t dy = wsub(to.y, from.y);
    int32_t length = static_cast<int32_t>(vec2Length(dx, dy));
    if (length == 0) return;
    const uint32_t relative = low16(wsub(angAtan2(dy, dx), heading));
    // More than a quarter turn away from the heading means backward. The exact quarter turns count
    // as forward.
    if (relative > 0x4000 && relative < 0xc000) length = wneg(length);
    int32_t sum = wadd(scroll, wmul(length, factor));
    // One correction is enough only while a tick's scroll stays within a period: 0xff000 plus
    // 0x3000 gives 0x102000, which becomes 0x2000.
    if (sum > 0x100000) {
        sum = wsub(sum, 0x100000);
    } else if (sum < -0x100000) {
        sum = wadd(sum, 0x100000);
    }
    scroll = sum;
}

void scrollTracks(ObjectRecord* object, const Before& before) {
    SceneNode& node = *object->node;
    // Without a model the width is 0, and both tracks follow the centre of the unit.
    const int32_t halfWidth = node.model != nullptr ? node.model->minY : 0;
    const int32_t factor = object->type->pitchRate;
    scrollTrack(node.textureAnim1.u, before, node, halfWidth, -0x4000, factor);
    scrollTrack(node.textureAnim2.u, before, node, halfWidth, 0x4000, factor);
}

// The step of classes 1, 2, 18 and 19.
void driveStep(ObjectRecord* object, ViewRecord* view, const DriveRules& rules) {
    if (object->node == nullptr || object->type == nullptr) return;
    SceneNode& node = *object->node;
    const ObjectType* type = object->type;
    UnitRecord* unit = object->unit;
    // Set in advance; finish clears it again if this step changes the place or heading.
    if (unit != nullptr) unit->orderFlags |= kOrderStalled;
    const Before before = remember(node);
    checkDockLink(object);
    if (rules.waterDamage) waterDamage(object, view);

    bool standing = true;
    // The target starts as the present place, so a unit that only turns is refitted where it
    // stands.
    WorldPoint target{before.x, before.y};
    if (const auto waypoint = waypointOf(object, view)) {
        const Goal goal = goalOf(*waypoint, node);
        turnToward(object, goal.want);
        const Angle16 h = static_cast<Angle16>(low16(facingOf(node)));
        const int64_t tolerance = headingTolerance(type, goal.dist);
        const int64_t off = low16(wsub(h, goal.want));
        standing = false;
        // off is taken modulo a full turn, so being slightly to either side passes: with a
        // tolerance of 0x400, 0x300 and 0xfd00 may drive, while 0x800 stops the unit until it has
        // turned further.
        if (tolerance < off && off < 0x10000 - tolerance) {
            speedOf(object) = 0;
        } else {
            motionSteer(view, object);
            const int32_t step = wmul(speedOf(object), gameSpeed());
            // A step of half the remaining distance or more takes the way point at once, which
            // avoids creeping up to it and overshooting. At distance 100 a step of 49 advances by
            // 49, and a step of 50 arrives and asks for a new path.
            if (step < (goal.dist >> 1)) {
                const Vec2 p = pointAt(before.x, before.y, h, step);
                target = {p.x, p.y};
            } else {
                target = waypointAgain(object, view, goal.point);
                unit->orderFlags |= kOrderNewPath;
            }
            if (ObjectRecord* hit = motionSweep(target.y, target.x, object, view)) {
                if (rules.collide) motionCollide(object, before.y, before.x, hit, view);
                speedOf(object) = 0;
                // The sweep ran before the node was moved, so putting the target back is all it
                // takes to stay clear of the obstacle.
                target = {before.x, before.y};
                unit->orderFlags |= kOrderNewPath;
            }
        }
    } else {
        speedOf(object) = 0;
        turnRateOf(object) = 0;
    }

    // A standing unit skips the fit unless something forces it. A rocking one needs it each tick,
    // because rock composes its tilt on the angles the fit leaves.
    if (!standing || rocking(object) || mapRelit(view)) fitOrBlock(object, view, target);
    rock(object);
    // Comes after the fit, since the scroll is measured from the old place to the one really
    // reached.
    if (rules.tracks) scrollTracks(object, before);
    finish(object, view, before, false);
}

// ---- Sound -----------------------------------------------------------------------

void feedSample(ObjectRecord* object, ViewRecord* view, int32_t sample) {
    if (sample == 0) return;
    SoundEmitter* emitter = motionRoutines.sampleEmitter(view, sample);
    if (emitter == nullptr) return;
    const SceneNode& node = *object->node;
    // The local player must not hear units in places it does not know.
    if (!areaIsKnown(view, nodeX(node), nodeY(node))) return;
    cueFeedEmitter(emitter, Vec3{nodeX(node), nodeY(node), nodeZ(node)},
                   static_cast<uint32_t>(object->type->soundVolume), static_cast<uint32_t>(object->type->soundRange));
}

void driveSound(ObjectRecord* object, ViewRecord* view) {
    if (object->node == nullptr || object->type == nullptr) return;
    const int32_t speed = speedOf(object);
    const int32_t rate = turnRateOf(object);
    if (speed == 0 && rate == 0) return;
    // A unit turning on the spot feeds both samples: the running one below depends on speed or
    // turn rate, not on speed alone.
    if (rate != 0) feedSample(object, view, object->type->samples[2]);
    feedSample(object, view, object->type->samples[0]);
}

}  // namespace

// ---- Think -------------------------------------------------------------------------

void cls01Think(ObjectRecord* object, ViewRecord* view) { driveStep(object, view, kWheeled); }
void cls02Think(ObjectRecord* object, ViewRecord* view) { driveStep(object, view, kTracked); }
void cls19Think(ObjectRecord* object, ViewRecord* view) { driveStep(object, view, kWaterDrive); }

void cls18Think(ObjectRecord* object, ViewRecord* view) {
    UnitRecord* unit = object->unit;
    if (unit != nullptr && (unit->orderFlags & kOrderAiBuilder) != 0) {
        // Runs before the step so that orders it gives can already steer this tick.
        classRoutines.aiControlBuilder(object->type, unit, unit->owner, view);
    }
    if (object->type->siteRule == kSiteRuleWater) {
        cls19Think(object, view);
    } else {
        cls01Think(object, view);
    }
}

void cls17Think(ObjectRecord* object, ViewRecord* view) {
    if (object->node == nullptr || object->type == nullptr) return;
    SceneNode& node = *object->node;
    const ObjectType* type = object->type;
    UnitRecord* unit = object->unit;
    if (unit != nullptr) unit->orderFlags |= kOrderStalled;
    const Before before = remember(node);
    checkDockLink(object);

    // The rotors start once the craft is free of its producer.
    uint32_t& rotor = objClassWord(*object, drive_word::kRotorState);
    // The pending bit is set once in cls17OnAdded and cleared when the countdown ends, so the
    // start happens a single time. It waits until checkDockLink has dropped the link.
    if (object->dockLink == nullptr && node.childCount >= kRotorChildren && (rotor & kRotorStartPending) != 0 &&
        (rotor & kRotorsSpinning) == 0) {
        rotor |= kRotorsSpinning;
        const int32_t sample = type->classSamples[2];
        SoundEmitter* emitter = sample != 0 ? motionRoutines.sampleEmitter(view, sample) : nullptr;
        if (emitter != nullptr && areaIsKnown(view, before.x, before.y)) {
            cuePlayAt(emitter, Vec3{before.x, before.y, nodeZ(node)}, static_cast<uint32_t>(type->soundVolume),
                      static_cast<uint32_t>(type->soundRange));
        }
    }
    if ((rotor & kRotorsSpinning) != 0) {
        int32_t& countdown = word(object, drive_word::kRotorCountdown);
        countdown = wsub(countdown, 1);
        // The countdown of 0x18 gives 24 ticks of 0x2aa, about a quarter turn in all (0x3ff0).
        // Clearing the bits ends the turning and, from this same tick on, lets the emitter run.
        if (countdown <= 0) rotor &= ~(kRotorsSpinning | kRotorEmitterOff | kRotorStartPending);
        for (uint32_t i = 0; i < kRotorChildren && i < node.childCount; ++i) {
            SceneNode* blade = node.children[i];
            if (blade == nullptr) continue;
            blade->parentAngles.elevation = wadd(blade->parentAngles.elevation, kRotorTurn);
            blade->flags |= kNodeChanged;
        }
    }

    bool tiltForward = false;
    Angle16 want = before.heading;
    WorldPoint target{before.x, before.y};
    if (const auto waypoint = waypointOf(object, view)) {
        int32_t& lastX = word(object, drive_word::kLastWaypointX);
        int32_t& lastY = word(object, drive_word::kLastWaypointY);
        if (waypoint->x != lastX && waypoint->y != lastY) {
            lastX = waypoint->x;
            lastY = waypoint->y;
            speedOf(object) = 0;
            turnRateOf(object) = 0;
        }
        const Goal goal = goalOf(*waypoint, node);
        want = goal.want;
        // Close to the way point no new turn is begun, but one already under way is finished.
        if (turnRateOf(object) != 0 || goal.dist >= type->classValues[0]) turnToward(object, goal.want);
        motionSteer(view, object);
        const int32_t step = wmul(speedOf(object), gameSpeed());
        if (step < (goal.dist >> 1)) {
            // The craft moves straight toward the way point whatever its heading, so it can slide
            // sideways while it is still turning; the land drives move along their heading.
            const Vec2 p = pointAt(before.x, before.y, goal.want, step);
            target = {p.x, p.y};
        } else {
            target = waypointAgain(object, view, goal.point);
            unit->orderFlags |= kOrderNewPath;
        }
        if (ObjectRecord* hit = motionSweep(target.y, target.x, object, view)) {
            motionCollide(object, before.y, before.x, hit, view);
            speedOf(object) = 0;
            target = {before.x, before.y};
            unit->orderFlags |= kOrderNewPath;
        }
        // Leans only while under way and still more than 32 times the top speed from the way
        // point, which leaves room to straighten up before arriving.
        tiltForward = speedOf(object) != 0 && static_cast<int64_t>(goal.dist) > static_cast<int64_t>(type->topSpeed) * 32;
    } else {
        speedOf(object) = 0;
        turnRateOf(object) = 0;
    }

    // Done on each tick, even when standing, because the tilt below is composed anew on the fitted
    // angles.
    fitOrBlock(object, view, target);
    rock(object);

    int32_t& elevation = word(object, drive_word::kTiltElevation);
    int32_t& direction = word(object, drive_word::kTiltDirection);
    if (tiltForward) {
        // The signed difference turns the lean the shorter way, by at most 0x400 a tick: from
        // 0xff00 to 0x0100 it is 0x200, not almost a full turn back.
        const int32_t turn = std::clamp(signed16(wsub(want, direction)), -0x400, 0x400);
        direction = static_cast<int32_t>(low16(wadd(direction, turn)));
        // The lean builds up in 8 ticks, from 0x4000 down to 0x3800 by 0x100, and fades in 32
        // ticks by 0x40.
        elevation = std::max(0x3800, wsub(elevation, 0x100));
    } else {
        elevation = std::min(0x4000, wadd(elevation, 0x40));
    }
    if (elevation != 0x4000) {
        // The tilt direction is a world direction (it follows the way to
        // the way point); the tilt is composed in the body's frame, so it is
        // taken relative to the facing, as the rocking's is.
        const Angle16 relative = static_cast<Angle16>(low16(wsub(direction, facingOf(node))));
        node.angles = angCompose(NodeAngles{0, elevation, relative}, node.angles);
        node.flags |= kNodeChanged;
    }

    // The emitter runs here even when the craft hovers, but not before the rotors have finished
    // their start. Passing true to finish keeps it from running twice.
    if ((rotor & kRotorEmitterOff) == 0) clsEmitterThink(object, view);
    finish(object, view, before, true);
}

// ---- Sound ---------------------------------------------------------------------------

void cls01Sound(ObjectRecord* object, ViewRecord* view) { driveSound(object, view); }
void cls02Sound(ObjectRecord* object, ViewRecord* view) { driveSound(object, view); }
void cls17Sound(ObjectRecord* object, ViewRecord* view) { driveSound(object, view); }
void cls19Sound(ObjectRecord* object, ViewRecord* view) { driveSound(object, view); }
// Chooses by the same site rule as cls18Think, so sound and movement follow the same drive.
void cls18Sound(ObjectRecord* object, ViewRecord* view) {
    if (object->type->siteRule == kSiteRuleWater) {
        cls19Sound(object, view);
    } else {
        cls01Sound(object, view);
    }
}
void cls03Sound(ObjectRecord*, ViewRecord*) {}

// ---- Set-up -----------------------------------------------------------------------

void cls02OnAdded(ObjectRecord* object, const ObjectType* type) {
    SceneNode* node = object->node;
    // The second track is set up only together with the first; a type with just the second
    // animation gets none.
    if (node == nullptr || type->trackAnimations[0] == 0) return;
    node->flags |= kNodeScroll1;
    node->textureAnim1 = {type->trackAnimations[0], 0, 0};
    if (type->trackAnimations[1] == 0) return;
    node->flags |= kNodeScroll2;
    node->textureAnim2 = {type->trackAnimations[1], 0, 0};
}

void cls17OnAdded(ObjectRecord* object, const ObjectType*) {
    SceneNode* node = object->node;
    // Upright, with the lean direction along the present heading, so the first lean starts from
    // where the craft faces.
    word(object, drive_word::kTiltElevation) = 0x4000;
    word(object, drive_word::kTiltDirection) = node != nullptr ? static_cast<int32_t>(low16(facingOf(*node))) : 0;
    uint32_t& rotor = objClassWord(*object, drive_word::kRotorState);
    rotor = 0;
    word(object, drive_word::kRotorCountdown) = kRotorRunDown;
    if (node == nullptr) return;
    // Only a node with at least three children has rotors to start. Others keep a state of 0, and
    // their emitter runs from the first tick.
    if (node->childCount > 2) rotor |= kRotorEmitterOff | kRotorStartPending;
    word(object, drive_word::kLastWaypointX) = nodeX(*node);
    word(object, drive_word::kLastWaypointY) = nodeY(*node);
}
