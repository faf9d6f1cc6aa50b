// The tower and the aircraft; the turrets are in turret_classes.cpp.
#include "world/weapon_classes.h"

#include <algorithm>

#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "world/building_classes.h"
#include "world/class_methods.h"
#include "world/damage.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/play_census.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/units.h"
#include "platform/wrapping.h"

namespace {

constexpr uint32_t kClassBuildingPart = 10;
constexpr uint32_t kClassAirfield = 22;
// Depths 0 to 64 are visited and anything deeper is cut off, so an attachment chain that looped
// back on itself could not recurse without end.
constexpr uint32_t kTreeDepthLimit = 64;
constexpr uint32_t kBombPoints = 7;

__extension__ using Int128 = __int128;
// Both overloads keep the low 32 bits and drop the rest, so an oversized product wraps:
// 0x100000005 becomes 5. Going through the unsigned types makes the cut explicit instead of
// leaving it to a signed overflow.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t low32(Int128 v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(v))); }

int32_t speed() { return static_cast<int32_t>(tickGameSpeed()); }

// A class word by record offset: the work words 0x10..0x2c, or those from 0x60.
uint32_t& word(ObjectRecord& o, uint32_t offset) {
    // An offset below 0x30 indexes classWork, so 0x24 is (0x24 - 0x10) / 4 = entry 5. The offset
    // must be a multiple of 4 and at least 0x10, because the unsigned subtraction would wrap below
    // that.
    return offset < 0x30 ? o.classWork[(offset - 0x10) / 4] : objClassWord(o, offset);
}
// The words are stored unsigned but read back as signed, which lets countdowns and distances go
// below zero.
int32_t get(ObjectRecord& o, uint32_t offset) { return static_cast<int32_t>(word(o, offset)); }
void set(ObjectRecord& o, uint32_t offset, int32_t value) { word(o, offset) = static_cast<uint32_t>(value); }

Vec3 nodePosition(const SceneNode* node) { return {node->world.t[0], node->world.t[1], node->world.t[2]}; }

SceneNode* firstChild(const SceneNode* node) {
    if (node == nullptr || node->childCount == 0) return nullptr;
    return node->children[0];
}

// ---- Tower scan --------------------------------------------------------------------

struct TowerScan {
    ObjectRecord* target = nullptr;
    bool ownShotFlying = false;
};
// Shared between cls20Think and cls20ScanTarget. It holds one tower's findings for one scan, and
// cls20Think clears it before use and again after the shot.
TowerScan towerScan;

// The first intact building part of the tree, depth first.
ObjectRecord* intactBuildingPart(ObjectRecord* object, uint32_t depth) {
    // A null child, or an object without a node or type, ends that branch, so callers may rely on
    // the node and type of the part they get back.
    if (object == nullptr || object->node == nullptr || object->type == nullptr || depth > kTreeDepthLimit) return nullptr;
    // A destroyed building part is passed over, but its attachments are still searched below.
    if (object->type->objectClass == kClassBuildingPart && (object->flags & kObjDestroyed) == 0) return object;
    for (uint32_t s = 0; s < std::min(object->attachmentCount, kObjectAttachmentSlots); ++s)
        if (ObjectRecord* found = intactBuildingPart(object->slots[s].child, depth + 1)) return found;
    return nullptr;
}

// ---- Aircraft ----------------------------------------------------------------------

SceneNode* body(const ObjectRecord* aircraft) { return firstChild(aircraft->node); }

// The lift is the airfield node's first child. Without an airfield or without that child, the
// default body height stands in, so callers need no null check.
int32_t liftHeight(ObjectRecord* airfield) {
    const SceneNode* lift = firstChild(airfield != nullptr ? airfield->node : nullptr);
    return lift != nullptr ? lift->parentOffset.z : kAircraftBodyHeight;
}

uint32_t launchState(ObjectRecord* airfield) { return objClassWord(*airfield, kAirfieldLaunch); }
void setLaunchState(ObjectRecord* airfield, uint32_t state) { objClassWord(*airfield, kAirfieldLaunch) = state; }

// The node faces by its first angle (the model turns about its up axis by
// it); an upright node carries the heading in its third angle too.
void face(SceneNode* node, Angle16 heading) {
    node->angles.roll = heading;
    node->angles.heading = heading;
}

// The direction comes from angles.roll, so face() has to run before the first move on a new
// heading.
void moveAlongHeading(SceneNode* node, int32_t distance) {
    const Vec2 step = angToVec2(node->angles.roll, distance);
    node->world.t[0] = wrapAdd(node->world.t[0], step.x);
    node->world.t[1] = wrapAdd(node->world.t[1], step.y);
    node->flags |= kNodeChanged;
}

void parkOffMap(SceneNode* node) {
    node->world.t[0] = kAircraftParkX;
    node->world.t[1] = kAircraftParkY;
    node->flags |= kNodeChanged;
}

// The climb (take-off, landing) or the run: the body's height on the curve
// of the distance v, its pitch along it; v moves on by one step.
void flyCurve(ObjectRecord* aircraft, int32_t curvature, int32_t base, bool move) {
    const ObjectType* type = aircraft->type;
    const int32_t gs = speed();
    // 128 bits: the type's curvature and speed are a file's numbers.
    const Int128 v = get(*aircraft, kAircraftDistance);
    // The 128 bits are needed: v * v >> 12 can reach 2^50 and bend 2^62, and their product of
    // 2^112 would not fit 64 bits.
    const Int128 bend = Int128{curvature} * gs;
    if (SceneNode* b = body(aircraft)) {
        // A parabola with its lowest point at v = 0, where the height equals base. With v = 8192
        // and bend = 256, v * v >> 12 is 16384, and times 256 >> 12 gives 1024 above base. A v of
        // -8192 gives the same height, which is why one formula serves both climb and descent.
        b->parentOffset.z = low32((((v * v) >> 12) * bend >> 12) + base);
        // The first argument is the slope of the height curve in units of 1/0x1000, hence the
        // shift by 11 for the derivative of a square. For v = 8192 and bend = 256 it is 1024, a
        // rise of one in four, so the pitch follows the path flown.
        b->parentAngles.elevation = wrapSub(0x4000, angAtan2(low32((v * bend) >> 11), 0x1000));
        b->parentAngles.roll = 0x8000;
        b->flags |= kNodeChanged;
    }
    // The same step advances the distance word and, if asked, the node, so height and ground
    // position stay matched. The height above was taken from the distance before this step.
    const int32_t step = wrapMul(type->topSpeed, gs);
    set(*aircraft, kAircraftDistance, wrapAdd(get(*aircraft, kAircraftDistance), step));
    // The run passes false because it has already moved the node itself; moving here too would
    // double its speed over the ground.
    if (move) moveAlongHeading(aircraft->node, step);
}

int32_t countDown(ObjectRecord& o, uint32_t word) {
    // Returns the new value, so the caller's test sets the length. A count of 3 tested with == 0
    // ends on the third call, and tested with < 0 on the fourth.
    const int32_t v = wrapSub(get(o, word), 1);
    set(o, word, v);
    return v;
}

// The run starts (+0x0c x +0xc8) before the target along the mission's
// heading; its cruise height clears the highest ground along it.
void startRun(ObjectRecord* aircraft, ViewRecord* view) {
    const ObjectType* type = aircraft->type;
    SceneNode* node = aircraft->node;
    const Angle16 heading = get(*aircraft, kAircraftHeading) & 0xffff;
    const int32_t ticks = type->classValues[2];
    // With a top speed of 512 and 100 ticks the run starts 51200 units short of the target. The
    // distance word starts at -51200 and the timer at 200, so at game speed 1 the curve's lowest
    // point lies about the target and the far leg is as long as the near one.
    const int32_t lead = low32(int64_t{type->topSpeed} * ticks);
    const Vec2 back = angToVec2(heading, lead);
    node->world.t[0] = wrapSub(get(*aircraft, kAircraftTargetX), back.x);
    node->world.t[1] = wrapSub(get(*aircraft, kAircraftTargetY), back.y);
    face(node, heading);
    node->flags |= kNodeChanged;
    set(*aircraft, kAircraftToTarget, ticks);
    set(*aircraft, kAircraftTimer, wrapMul(2, ticks));
    set(*aircraft, kAircraftDistance, low32(-int64_t{ticks} * type->topSpeed));
    set(*aircraft, kAircraftState, kFlightRun);
    censusAircraft("run", node->world.t[0], node->world.t[1]);

    // One sample per ten ticks of flight, both ends included: 100 ticks each way give 200 / 10 + 1
    // = 21 samples. The clamp keeps at least one sample for a zero or negative tick count and
    // bounds the loop for a huge one.
    const int64_t samples = std::clamp<int64_t>(int64_t{2} * ticks / 10 + 1, 1, kAircraftMaxSamples);
    const Vec2 spacing = angToVec2(heading, wrapMul(10, type->topSpeed));
    int32_t highest = 0;
    // Tells "no reading yet" from a reading of 0, so ground that lies wholly below zero still
    // yields its true maximum. If no sample has a height, the cruise height is built on 0.
    bool any = false;
    int32_t x = node->world.t[0];
    int32_t y = node->world.t[1];
    const MapRecord* map = view != nullptr ? view->map : nullptr;
    for (int64_t i = 0; i < samples; ++i) {
        if (const std::optional<int32_t> h = modelWorldRoutines.mapTopHeightAt(map, x, y)) {
            highest = any ? std::max(highest, *h) : *h;
            any = true;
        }
        x = wrapAdd(x, spacing.x);
        y = wrapAdd(y, spacing.y);
    }
    set(*aircraft, kAircraftCruise, wrapAdd(wrapAdd(highest, wrapMul(2, get(*aircraft, kAircraftLiftHeight))), 0x800));
}

void dropBombs(ObjectRecord* aircraft, ViewRecord* view) {
    const ObjectType* type = aircraft->type;
    const int32_t interval = type->reloadTicks;
    // This test must come before the remainder below, which would otherwise divide by zero.
    if (interval == 0 || type->shot == nullptr) return;
    const int64_t toTarget = get(*aircraft, kAircraftToTarget);
    // Hard points 1..7 at 3T, 2T, T, 0, -T, -2T, -3T before the target.
    if (toTarget % interval != 0) return;
    // The remainder was zero, so the division is exact on both sides of the target. With an
    // interval of 20, 60 ticks before the target gives point 1, 0 gives point 4 and -60 gives
    // point 7; 80 gives 0 and is rejected.
    const int64_t k = 4 - toTarget / interval;
    if (k < 1 || k > kBombPoints) return;
    SceneNode* b = body(aircraft);
    SceneNode* from = b != nullptr ? b : aircraft->node;
    Vec3 aim = nodePosition(from);
    // The aim point is straight below the release point, so the bomb gets no target object and no
    // lead.
    aim.z = wrapSub(aim.z, 0x2000);
    (void)combatFireAuto(view, from, aircraft->node, type->shot, static_cast<uint32_t>(k), aim, nullptr);
}

void fitToGround(ObjectRecord* aircraft, ViewRecord* view) {
    const ObjectType* type = aircraft->type;
    SceneNode* node = aircraft->node;
    // Both angles are saved across the placement call and put back after it, so whatever tilt the
    // placement rule applies, the aircraft keeps its heading and moveAlongHeading its direction.
    const Angle16 elevation = node->angles.elevation;
    const Angle16 roll = node->angles.roll;
    // The rule number comes from the type, and one outside the table falls back to entry 0 rather
    // than indexing past the end.
    const uint32_t rule = type->siteRule < ModelPlacementTable.size() ? type->siteRule : 0;
    (void)ModelPlacementTable[rule](view, *node, node->world.t[0], node->world.t[1], type->placementHeight);
    node->angles.elevation = elevation;
    node->angles.roll = roll;
}

void landingDamage(ObjectRecord* aircraft, ObjectRecord* airfield) {
    // The airfield suffers what the aircraft lost of its share of the
    // airfield's health; a type without a maximum takes nothing.
    const int32_t fieldMax = airfield->type->maxHitPoints;
    if (fieldMax == 0) return;
    // The aircraft's maximum is scaled by the airfield's present health, then compared with what
    // the aircraft has left. An airfield at 500 of 1000 and an aircraft with a maximum of 200 give
    // 100; with 60 points left, d is 40 and the airfield takes 20. An aircraft at or above its
    // share costs nothing.
    const int64_t d = int64_t{airfield->hitPoints} * aircraft->type->maxHitPoints / fieldMax - aircraft->hitPoints;
    if (d > 0) combatDamage(airfield, low32(d / 2));
}

}  // namespace

// ---- Tower --------------------------------------------------------------------------------

void cls20ScanTarget(ObjectRecord* tower, SceneNode* node) {
    const ShotType* shot = tower->type->shot;
    // The node's kind decides what its owner pointer may be cast to, so it is tested before each
    // cast.
    if (node->kind == kNodeKindShot) {
        const auto* record = static_cast<const ShotRecord*>(node->owner);
        // The match is by shot type, not by who fired, so another tower's shot of the same type
        // also holds this one back.
        if (record != nullptr && shot != nullptr && record->type == shot) towerScan.ownShotFlying = true;
        return;
    }
    if (node->kind != kNodeKindUnitPart || shot == nullptr || tower->unit == nullptr) return;
    auto* lead = static_cast<ObjectRecord*>(node->owner);
    if (lead == nullptr || lead->unit == nullptr) return;
    const uint32_t owner = lead->unit->owner;
    // Neither its own owner's, nor nobody's, nor a friend's.
    if (owner == tower->unit->owner || owner == 0 || !playerIsAllied(tower->unit->owner, owner)) return;
    const int64_t dx = int64_t{node->world.t[0]} - tower->node->world.t[0];
    const int64_t dy = int64_t{node->world.t[1]} - tower->node->world.t[1];
    const int64_t range = shot->reach;
    // Distance is measured on the ground plane to the lead object, height ignored, and a target
    // exactly at the reach counts. The squares need 64 bits, since a difference of 0x10000 already
    // squares to 2^32.
    if (dx * dx + dy * dy > range * range) return;
    // Each later match replaces the earlier one, so the tower fires at the last fitting unit in
    // the list, not the nearest. A unit without an intact building part leaves the previous find
    // in place.
    if (ObjectRecord* part = intactBuildingPart(lead, 0)) towerScan.target = part;
}

void cls20Think(ObjectRecord* object, ViewRecord* view) {
    towerScan = {};
    // Returning before the countdown means a tower without power also stops reloading and goes on
    // from the same value afterwards.
    if ((object->flags & (kObjUnpowered | kObjDestroyed)) != 0 || view == nullptr) return;
    SceneNode* node = object->node;
    int32_t reload = wrapSub(get(*object, kTowerReload), speed());
    // The list is walked only once the reload has run out, which spares a loading tower the scan.
    if (reload < 1) {
        reload = 0;
        // Part bit 0 is on while the tower is ready and is cleared when it fires, so it stays off
        // for the whole reload.
        node->partMask |= 1;
        // The walk does not stop at the first target, because a shot still in flight may come
        // later in the list and must veto the firing.
        for (SceneNode* n = view->activeHead; n != nullptr; n = n->next) cls20ScanTarget(object, n);
    }
    set(*object, kTowerReload, reload);
    // If a shot in flight holds the tower back, the reload stays at 0 and the scan is repeated on
    // the next tick.
    if (towerScan.target != nullptr && !towerScan.ownShotFlying && object->type->shot != nullptr) {
        set(*object, kTowerReload, wrapAdd(reload, object->type->reloadTicks));
        node->partMask &= ~1u;
        (void)combatFire(view, node, node, object->type->shot, nodePosition(towerScan.target->node),
                         towerScan.target);
    }
    // Dropped here so that no pointer to the target outlives this tick; the object may be gone by
    // the next.
    towerScan = {};
}

// ---- Aircraft ----------------------------------------------------------------------------

ObjectRecord* cls21Airfield(ObjectRecord* aircraft) {
    const uint32_t offset = objClassWord(*aircraft, kAircraftAirfield);
    if (offset == 0) return nullptr;
    ObjectRecord* airfield = objFromOffset(offset);
    // The stored offset may by now lead to a destroyed airfield or to an object of another class,
    // so everything is checked anew on each call. After one failure the word is 0 and later calls
    // return early.
    if (airfield == nullptr || airfield->node == nullptr || airfield->type == nullptr ||
        airfield->type->objectClass != kClassAirfield || (airfield->flags & kObjDestroyed) != 0) {
        set(*aircraft, kAircraftAirfield, 0);
        return nullptr;
    }
    return airfield;
}

void cls21OnAdded(ObjectRecord* object, const ObjectType*) {
    // Clears 23 words, up to and including the state word at 0xb8. Airfield, target and heading
    // must therefore be written after this has run, or they are wiped.
    for (uint32_t w = 0x60; w <= 0xb8; w += 4) set(*object, w, 0);
    set(*object, kAircraftState, kFlightParked);
    if (SceneNode* b = body(object)) b->parentOffset.z = kAircraftBodyHeight;
}

void cls21OnRemoved(ObjectRecord* object, const ObjectType*) {
    // With the airfield lost there are no slots left to settle, so nothing is done.
    ObjectRecord* airfield = cls21Airfield(object);
    if (airfield == nullptr || object->unit == nullptr) return;
    const uint32_t typeId = object->unit->typeId;
    uint32_t& out = objClassWord(*airfield, kAirfieldOut);
    for (uint32_t s = 0; s < kAirfieldSlotCount; ++s) {
        // Slots are matched by unit type and by being out, not by the individual aircraft, so two
        // of the same type are interchangeable here.
        if (objClassWord(*airfield, kAirfieldSlots + 4 * s) != typeId || (out >> s & 1) == 0) continue;
        out &= ~(1u << s);
        set(*airfield, kAirfieldAtHome, wrapAdd(get(*airfield, kAirfieldAtHome), 1));
        // kObjGone tells a return from a loss. With 3 aircraft counted and 2 at home, a return
        // leaves 3 and 3, while a loss empties the slot and leaves 2 and 2.
        if ((object->flags & kObjGone) == 0) {
            // Lost on its way: the slot is free again.
            set(*airfield, kAirfieldSlots + 4 * s, 0);
            set(*airfield, kAirfieldCount, wrapSub(get(*airfield, kAirfieldCount), 1));
            set(*airfield, kAirfieldAtHome, wrapSub(get(*airfield, kAirfieldAtHome), 1));
        }
        // One aircraft settles one slot; going on would also release others of the same type that
        // are still flying.
        return;
    }
}

// Nothing to convert, because the airfield word already holds an offset and not a pointer.
void cls21ToOffsets(ObjectRecord*) {}

// Only an offset that leads to no object is cleared here; the test for a destroyed or changed
// airfield is left to cls21Airfield at the next use.
void cls21FromOffsets(ObjectRecord* object) {
    if (objFromOffset(objClassWord(*object, kAircraftAirfield)) == nullptr) set(*object, kAircraftAirfield, 0);
}

// A goes with the lift starting to fall and B with the door opening. Both read the airfield's
// type, so the airfield must not be null.
void cls21PlaySoundA(ObjectRecord* airfield, ViewRecord* view) { clsPlaySample(view, airfield, airfield->type->classSamples[1]); }
void cls21PlaySoundB(ObjectRecord* airfield, ViewRecord* view) { clsPlaySample(view, airfield, airfield->type->classSamples[0]); }

void cls21Sound(ObjectRecord* object, ViewRecord* view) { clsFeedSample(view, object, object->type->workingSample); }

// One step of the flight per tick: lift, take-off, waiting, run, return, landing and lift again,
// with the airfield's launch state as the handshake at both ends. Parked is not left here; another
// routine has to set the aircraft on the lift. After the switch the node is fitted to the ground
// and the model updated, whatever the state.
void cls21Think(ObjectRecord* object, ViewRecord* view) {
    // Back home, waiting for its effect to take it away.
    if ((object->flags & kObjGone) != 0) return;
    const ObjectType* type = object->type;
    SceneNode* node = object->node;
    ObjectRecord* airfield = cls21Airfield(object);
    const uint32_t state = objClassWord(*object, kAircraftState);
    switch (state) {
        case kFlightParked:
            if (SceneNode* b = body(object)) b->parentOffset.z = liftHeight(airfield);
            break;
        case kFlightOnLift: {
            // Without an airfield the lift counts as up, so the aircraft takes off instead of
            // waiting for a lift that will not come.
            const uint32_t launch = airfield != nullptr ? launchState(airfield) : kLaunchLiftUp;
            if (launch == kLaunchLiftUp) {
                set(*object, kAircraftState, kFlightTakeOff);
                censusAircraft("take-off", node->world.t[0], node->world.t[1]);
                set(*object, kAircraftDistance, 0);
                // A phase of no ticks still moves the airfield on once.
                set(*object, kAircraftPhase, std::max(type->classValues[0], 1));
                set(*object, kAircraftTimer, type->classValues[1]);
            } else if (launch == kLaunchIdle || launch == kLaunchDone) {
                // Home again: the effect takes the aircraft away when it ends,
                // and the airfield gets it back into its slot. Without an
                // effect it goes at once.
                object->flags |= kObjGone;
                const bool spawned =
                    type->recycleEffect != nullptr &&
                    effectSpawn(view, type->recycleEffect, node->world.t[0], node->world.t[1], node->world.t[2],
                                node->angles.roll, node->angles.elevation, node->angles.heading, object,
                                kEffectOwnerObject)
                        .has_value();
                if (!spawned) {
                    // cls21OnRemoved reads kObjGone, so the flag has to be set before the removal
                    // for the slot to be kept. The object must not be touched after this call,
                    // hence the return past all the updates below.
                    objRemoveTree(object, view);
                    return;
                }
            } else {
                // The height is also kept in its own word, because take-off and landing use the
                // last one recorded here as the base of their curve.
                const int32_t h = liftHeight(airfield);
                if (SceneNode* b = body(object)) b->parentOffset.z = h;
                set(*object, kAircraftLiftHeight, h);
            }
            break;
        }
        case kFlightTakeOff:
        case kFlightLanding: {
            // Take-off starts at distance 0 and climbs away from the base; landing starts at a
            // negative distance and comes down the same parabola toward 0.
            flyCurve(object, type->pitchRate, get(*object, kAircraftLiftHeight), true);
            if (state == kFlightTakeOff) {
                // The > 0 test stops the count at 0, so the airfield is moved on once per
                // take-off. The airfield is tested last, which keeps the count running even
                // without one.
                if (get(*object, kAircraftPhase) > 0 && countDown(*object, kAircraftPhase) == 0 && airfield != nullptr) {
                    setLaunchState(airfield, kLaunchLiftFalling);
                    cls21PlaySoundA(airfield, view);
                }
                if (countDown(*object, kAircraftTimer) < 0) {
                    parkOffMap(node);
                    set(*object, kAircraftState, kFlightWaiting);
                }
                break;
            }
            if (countDown(*object, kAircraftTimer) >= 0) break;
            set(*object, kAircraftState, kFlightOnLift);
            if (airfield == nullptr) break;
            // Snaps the aircraft onto the airfield, since the steps flown need not end exactly on
            // it.
            node->world.t[0] = airfield->node->world.t[0];
            node->world.t[1] = airfield->node->world.t[1];
            setLaunchState(airfield, kLaunchLiftFalling);
            cls21PlaySoundA(airfield, view);
            landingDamage(object, airfield);
            break;
        }
        case kFlightWaiting:
            startRun(object, view);
            break;
        case kFlightRun: {
            const int32_t gs = speed();
            // The node moves first, so the ground height below is read at the place where the body
            // will be drawn.
            moveAlongHeading(node, wrapMul(type->topSpeed, gs));
            const MapRecord* map = view != nullptr ? view->map : nullptr;
            // The body's height is relative to its node, so the ground is taken off the cruise
            // height to keep the flight level over hills: cruise 0x3000 over ground 0x800 gives a
            // base of 0x2800.
            const int32_t ground = modelWorldRoutines.mapGroundHeightAt(map, node->world.t[0], node->world.t[1]).value_or(0);
            // The take-off's curve with the run's own curvature, over the
            // cruise height.
            flyCurve(object, type->classValues[3], wrapSub(get(*object, kAircraftCruise), ground), false);
            if (object->unit != nullptr)
                clsEnemyAlarm(object->unit->owner, node->world.t[0], node->world.t[1], type->classSamples[0], view);
            // Must come before the countdown. With 60 ticks and an interval of 20, point 1 is due
            // on the very first tick, when the count still reads 60; counting first would skip it.
            dropBombs(object, view);
            countDown(*object, kAircraftToTarget);
            if (countDown(*object, kAircraftTimer) < 0) {
                parkOffMap(node);
                set(*object, kAircraftState, kFlightReturn);
            }
            break;
        }
        case kFlightReturn:
            if (airfield == nullptr) {
                if (object->unit != nullptr) unitSelfDestruct(object->unit, view);
                break;
            }
            // The aircraft stays parked off the map until the airfield is idle. Setting the door
            // state right after claims it, so a second returning aircraft finds it busy and waits.
            if (launchState(airfield) != kLaunchIdle) break;
            setLaunchState(airfield, kLaunchDoorOpening);
            cls21PlaySoundB(airfield, view);
            {
                const SceneNode* field = airfield->node;
                face(node, field->angles.roll);
                // The approach starts as far behind the airfield as the landing ticks cover at top
                // speed, and the distance word starts at the negative of that length, so at game
                // speed 1 it reaches 0 over the airfield.
                const Vec2 back = angToVec2(field->angles.roll, low32(int64_t{type->topSpeed} * type->classValues[1]));
                node->world.t[0] = wrapSub(field->world.t[0], back.x);
                node->world.t[1] = wrapSub(field->world.t[1], back.y);
                node->flags |= kNodeChanged;
            }
            set(*object, kAircraftTimer, type->classValues[1]);
            set(*object, kAircraftDistance, low32(-int64_t{type->classValues[1]} * type->topSpeed));
            set(*object, kAircraftState, kFlightLanding);
            break;
        default:
            break;
    }
    if ((object->flags & kObjGone) != 0) return;
    fitToGround(object, view);
    // Read again because the switch may have changed the state; the copy taken before it would
    // pick the wrong effects on the tick of a change.
    const uint32_t now = objClassWord(*object, kAircraftState);
    if (now != kFlightParked && now != kFlightOnLift) {
        clsEmitterThink(object, view);
    } else {
        clsDamageSmoke(object, view);
    }
    // These work from the node's final position and angles, so they have to follow both the flight
    // step and fitToGround.
    modelUpdate(*node);
    modelUpdateRadius(*node);
    modelUpdateBlockMasks(*node, type->footprintRadius);
}
