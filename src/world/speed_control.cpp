/*
 * Sets a moving object's speed from slope and acceleration, and tests circles on the map against
 * the footprints of standing units and the exits of factories. The overlap searches walk the
 * view's active list, most of them dropping distant nodes by block masks before the exact distance
 * test. motionCollide applies the effect of a hit, and the dockLink it writes makes later sweeps
 * ignore that pair. Sound, damage and the exit test go through the replaceable motionRoutines.
 */
#include "world/speed_control.h"

#include <algorithm>
#include <cstdlib>

#include "engine3d/fixed_math.h"
#include "engine3d/map_lattice.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/positional_sound.h"
#include "world/units.h"

namespace {

// Returning null keeps motionSteer silent until a real routine is installed.
SoundEmitter* noSample(ViewRecord*, int32_t) { return nullptr; }
void noDamage(ObjectRecord*, int32_t, int32_t) {}

constexpr uint32_t kClassScenery = 0;
constexpr uint32_t kClassDebris = 12;
constexpr uint32_t kClassFactory = 13;
constexpr uint32_t kClassDock = 23;
// A class counts as a building only when its whole sight word equals this value; sharing some bits
// is not enough.
constexpr uint32_t kBuildingSight = 0x90;
constexpr uint32_t kDockState = 0xb8;
constexpr uint32_t kDockRecheck = 0x64;
constexpr uint32_t kExitPointGroup = 5;
constexpr uint32_t kExitPointIndex = 1;

// (ax - bx)^2 + (ay - by)^2 <= r^2, exact for every 32-bit input.
bool withinRadius(int32_t ax, int32_t ay, int32_t bx, int32_t by, int64_t r) {
    const uint64_t reach = static_cast<uint64_t>(r < 0 ? -r : r);
    const uint64_t dx = static_cast<uint64_t>(std::abs(static_cast<int64_t>(ax) - bx));
    const uint64_t dy = static_cast<uint64_t>(std::abs(static_cast<int64_t>(ay) - by));
    // Besides being a quick exit, this keeps the subtraction below from going under zero.
    if (dx > reach || dy > reach) return false;
    const uint64_t reachSquared = reach * reach;  // reach < 2^32
    // The sum of two squares could overflow 64 bits, so one square is moved to the other side.
    // Touching counts: with reach 5, dx 3 and dy 4, 9 <= 25 - 16 holds.
    return dx * dx <= reachSquared - dy * dy;
}

// Gives null unless the node is a unit part whose owner has both a type and a node, so the
// visitors below may read those two without checking.
const ObjectRecord* unitObject(const SceneNode* node) {
    if (node->kind != kNodeKindUnitPart || node->owner == nullptr) return nullptr;
    const auto* object = static_cast<const ObjectRecord*>(node->owner);
    return object->type != nullptr && object->node != nullptr ? object : nullptr;
}

uint32_t classOf(const ObjectRecord* object) { return object->type->objectClass; }

// A link recorded on either side is enough.
bool linked(const ObjectRecord* a, const ObjectRecord* b) { return a->dockLink == b || b->dockLink == a; }

bool masksMeet(uint32_t maskX, uint32_t maskY, const SceneNode* node) {
    return mapBlockMasksOverlap(maskX, maskY, node->blockMaskX, node->blockMaskY);
}

// Visits the unit nodes of the active list until the test says stop.
template <class Test>
const ObjectRecord* firstUnitObject(const ViewRecord* view, Test test) {
    if (view == nullptr) return nullptr;
    for (const SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        const ObjectRecord* other = unitObject(node);
        if (other != nullptr && test(node, other)) return other;
    }
    return nullptr;
}

// A place is taken by a footprint or, for a factory, also by closeness to its exit, so units are
// not blocked from leaving. The exit test still runs when the footprint test fails because a
// radius is 0.
bool siteTaken(const ObjectRecord* other, int32_t radius, int32_t y, int32_t x) {
    if (motionOverlap(radius, y, x, other)) return true;
    return classOf(other) == kClassFactory &&
           motionRoutines.clsExitBlocked(other, radius, y, x);
}

bool sceneryOrDebris(const ObjectRecord* object) {
    return classOf(object) == kClassScenery || classOf(object) == kClassDebris;
}

}  // namespace

// Constant initialisation makes the slots usable before any run-time initialiser. The exit test
// starts with the working routine below, the other two with ones that do nothing.
constinit MotionRoutines motionRoutines{
    .sampleEmitter = noSample,
    .combatDamageAt = noDamage,
    .clsExitBlocked = motionExitNear,
};

// A factory without a node or without the named exit point blocks nothing. The reach is added in
// 64 bits, so a large radius cannot overflow.
bool motionExitNear(const ObjectRecord* factory, int32_t radius, int32_t y, int32_t x) {
    const SceneNode* node = factory->node;
    if (node == nullptr) return false;
    const ModelNamedPoint* exit = modelPointFind(*node, kExitPointGroup, kExitPointIndex);
    if (exit == nullptr) return false;
    const Vec3 at = modelPointToWorld(*node, *exit);
    return withinRadius(at.x, at.y, x, y, static_cast<int64_t>(radius) + kMotionExitReach);
}

void motionSteer(ViewRecord* view, ObjectRecord* object) {
    const SceneNode* node = object->node;
    const ObjectType* type = object->type;
    const Angle16 elevation = node->angles.elevation;
    // The difference wraps within 16 bits: heading 0x1000 less roll 0xf000 gives 0x2000, which
    // lies outside the slowed half turn between 0x4000 and 0xc000.
    const uint32_t climb = static_cast<uint32_t>(node->angles.heading - node->angles.roll) & 0xffff;
    const int32_t top = type->topSpeed;
    const int32_t fiveTimes = static_cast<int32_t>(static_cast<uint32_t>(top) * 5);
    int32_t limit = top;
    // Smaller elevations are slower. From slopeLimit up the top speed stands; between limits[0]
    // and slopeLimit it drops to 5/8, but only in the slowed half turn; below limits[0] it is 5/16
    // in every direction. A top speed of 80 becomes 50 or 25.
    if (elevation < type->slopeLimit) {
        if (elevation >= type->limits[0]) {
            if (climb > 0x4000 && climb < 0xc000) limit = fiveTimes >> 3;
        } else {
            limit = fiveTimes >> 4;
        }
    }

    uint32_t& speed = object->classWork[0];
    const uint32_t before = speed;
    const uint32_t cap = static_cast<uint32_t>(limit);
    if (speed < cap) {
        // The 64-bit product cannot wrap before the clamp. From speed 10 with cap 50, acceleration
        // 8 and 3 game steps, the result is 34; the next call would reach 58 and stops at 50.
        const uint64_t step = static_cast<uint64_t>(static_cast<uint32_t>(type->acceleration)) * tickGameSpeed();
        speed = static_cast<uint32_t>(std::min<uint64_t>(cap, speed + step));
    } else {
        // Slowing down has no ramp: a lower limit applies at once.
        speed = cap;
    }

    // The sound marks a start from standstill, so it needs speed 0 before and above 0 now. The
    // speed is already stored, so no return from here on affects movement.
    if (before != 0 || speed == 0 || type->samples[1] == 0) return;
    SoundEmitter* sample = motionRoutines.sampleEmitter(view, type->samples[1]);
    if (sample == nullptr) return;
    const Vec3 at{node->world.t[0], node->world.t[1], node->world.t[2]};
    // The cue is heard only where the local player knows the ground.
    if (view == nullptr || !mapIsKnown(view->map, at.x, at.y, view->localPlayerIndex)) return;
    cuePlayAt(sample, at, static_cast<uint32_t>(type->soundVolume), static_cast<uint32_t>(type->soundRange));
}

// A footprint radius of 0 on either side means no collision at all, even at the same spot.
bool motionOverlap(int32_t radius, int32_t y, int32_t x, const ObjectRecord* other) {
    const int32_t otherRadius = other->type->footprintRadius;
    if (radius == 0 || otherRadius == 0 || other->node == nullptr) return false;
    return withinRadius(other->node->world.t[0], other->node->world.t[1], x, y,
                        static_cast<int64_t>(radius) + otherRadius);
}

// Returns the first overlapping unit in list order, not the nearest. Scenery and debris count
// here, unlike in the building searches; the object itself and its dock partner do not.
ObjectRecord* motionSweep(int32_t y, int32_t x, const ObjectRecord* object, ViewRecord* view) {
    const int32_t radius = object->type->footprintRadius;
    const SceneNode* own = object->node;
    if (radius == 0 || own == nullptr) return nullptr;
    // The node's masks cover where it stands; a move may end in a strip
    // they leave out, so the strips of the circle at (x, y) count too.
    // Without them a unit stepping over a strip's edge could drive into one
    // standing just beyond it, and two units that overlap block each other's
    // every step for good.
    const uint32_t maskX = own->blockMaskX | mapBlockMask(x, radius);
    const uint32_t maskY = own->blockMaskY | mapBlockMask(y, radius);
    const ObjectRecord* hit = firstUnitObject(view, [&](const SceneNode* node, const ObjectRecord* other) {
        return node != own && masksMeet(maskX, maskY, node) && !linked(object, other) &&
               motionOverlap(radius, y, x, other);
    });
    // The walk is read-only, but the caller needs a record it can change, as motionCollide does.
    return const_cast<ObjectRecord*>(hit);
}

// Tests a type rather than a placed object, so there is no own node or dock partner to leave out.
bool motionFindOverlapAt(int32_t y, int32_t x, const ObjectType* type, ViewRecord* view) {
    const int32_t radius = type->footprintRadius;
    if (radius == 0) return false;
    const uint32_t maskX = mapBlockMask(x, radius);
    const uint32_t maskY = mapBlockMask(y, radius);
    return firstUnitObject(view, [&](const SceneNode* node, const ObjectRecord* other) {
               return masksMeet(maskX, maskY, node) && motionOverlap(radius, y, x, other);
           }) != nullptr;
}

bool motionFindOverlapSite(uint32_t flags, int32_t radius, int32_t y, int32_t x, ViewRecord* view) {
    if (radius == 0) return false;
    const uint32_t maskX = mapBlockMask(x, radius);
    const uint32_t maskY = mapBlockMask(y, radius);
    return firstUnitObject(view, [&](const SceneNode* node, const ObjectRecord* other) {
               if (!masksMeet(maskX, maskY, node) || sceneryOrDebris(other)) return false;
               const uint32_t cls = classOf(other);
               // The range check must come before the table lookup; a class beyond the table is
               // treated as no building.
               if ((flags & kMotionOnlyBuildings) != 0 &&
                   (cls >= kObjectClassCount || ClassSightBits[cls] != kBuildingSight))
                   return false;
               return siteTaken(other, radius, y, x);
           }) != nullptr;
}

bool motionFindOverlapBuilding(const SceneNode* ignore, int32_t y, int32_t x, const ObjectRecord* object,
                               ViewRecord* view) {
    const int32_t radius = object->type->footprintRadius;
    const SceneNode* own = object->node;
    if (own == nullptr) return false;
    // There is no early exit for radius 0 here: footprints then never overlap, but a factory's
    // exit can still block the place.
    return firstUnitObject(view, [&](const SceneNode* node, const ObjectRecord* other) {
               return node != ignore && node != own && !linked(object, other) && !sceneryOrDebris(other) &&
                      masksMeet(own->blockMaskX, own->blockMaskY, node) && siteTaken(other, radius, y, x);
           }) != nullptr;
}

bool motionFindOverlapBuilding(const SceneNode* ignore, int32_t y, int32_t x, int32_t plainRadius,
                               ViewRecord* view) {
    // Adding 1 turns a plain radius of 0 into 1, which motionOverlap would otherwise take as no
    // footprint. The sum is unsigned so that it wraps instead of overflowing.
    const int32_t radius = static_cast<int32_t>(static_cast<uint32_t>(plainRadius) + 1);
    return firstUnitObject(view, [&](const SceneNode* node, const ObjectRecord* other) {
               return node != ignore && !sceneryOrDebris(other) && siteTaken(other, radius, y, x);
           }) != nullptr;
}

// Only docks and scenery react. A dock must belong to the same owner and be free; hitting any
// other class changes nothing.
void motionCollide(ObjectRecord* object, int32_t y, int32_t x, ObjectRecord* other, ViewRecord* /*view*/) {
    const uint32_t cls = classOf(other);
    if (cls == kClassDock) {
        const bool sameOwner =
            object->unit != nullptr && other->unit != nullptr && object->unit->owner == other->unit->owner;
        if (!sameOwner || other->dockLink != nullptr) return;
        uint32_t& state = objClassWord(*other, kDockState);
        // The dock is marked occupied and its recheck word set again even while the lift is up;
        // only a lowered lift makes the link.
        state |= kDockOccupied;
        objClassWord(*other, kDockRecheck) = kMotionDockRecheck;
        if ((state & kDockLiftLowered) != 0) {
            // Both sides are set together, and the filled dockLink turns away the next arrival at
            // the check above.
            other->dockLink = object;
            object->dockLink = other;
        }
        return;
    }
    if (cls == kClassScenery && other->node != nullptr) {
        // The direction runs from the point (x, y) to the scenery. Unsigned subtraction lets
        // extreme coordinates wrap without undefined behaviour.
        const int32_t direction = angAtan2(static_cast<int32_t>(static_cast<uint32_t>(other->node->world.t[1]) -
                                                                static_cast<uint32_t>(y)),
                                           static_cast<int32_t>(static_cast<uint32_t>(other->node->world.t[0]) -
                                                                static_cast<uint32_t>(x)));
        motionRoutines.combatDamageAt(other, kMotionSceneryDamage, direction);
    }
}
