// Speed control and collision tests: the speed controller of the drives, the
// circle overlap of two footprints, the searches for an object that overlaps
// a point (for a move, a new object, a building site, an existing building)
// and the response to a collision.
//
// A footprint is a circle of the object type's footprint radius around its
// node's (x, y); radius 0 never collides. The searches walk the view's active
// node list, unit nodes only (the object is the node's owner), and test
// exactly only the nodes whose two block masks overlap the masks of the
// point (mapBlockMask) or of the moving object's node (as last refreshed by
// modelUpdateBlockMasks). Two objects linked by docking never collide.
//
// Main thread only; lockstep simulation: integer arithmetic only.
#pragma once

#include <cstdint>

#include "platform/slot.h"

struct ObjectRecord;
struct ObjectType;
struct SceneNode;
struct SoundEmitter;
struct ViewRecord;

inline constexpr int32_t kMotionExitReach = 0xc00;       // added to a radius for a factory's exit
inline constexpr int32_t kMotionSceneryDamage = 0x100000;
inline constexpr int32_t kMotionDockRecheck = 0x20;
inline constexpr uint32_t kMotionOnlyBuildings = 0x4;    // motionFindOverlapSite flags
inline constexpr uint32_t kDockOccupied = 0x1;           // dock word 0xb8
inline constexpr uint32_t kDockLiftLowered = 0x2;

// What the speed control and the collisions ask of other parts. The
// defaults stand for a world without them: no samples loaded, no damage,
// and a factory's exit tested by geometry alone (its world exit point within
// radius + kMotionExitReach of the point, nothing counted).
struct MotionRoutines {
    // The emitter of the level's sample number (0 = none), or none when it
    // is not loaded.
    Slot<SoundEmitter*(ViewRecord* view, int32_t sample)> sampleEmitter;
    // Damage at the object from the direction (combatDamageAt).
    Slot<void(ObjectRecord* object, int32_t damage, int32_t direction)> combatDamageAt;
    // The factory's exit lies within radius + kMotionExitReach of (x, y);
    // counts a refused site (clsExitBlocked).
    Slot<bool(const ObjectRecord* factory, int32_t radius, int32_t y, int32_t x)> clsExitBlocked;
};
extern MotionRoutines motionRoutines;

// The geometric exit test that clsExitBlocked starts from: the factory's
// exit point (named point group 5, index 1 of its node) within radius +
// kMotionExitReach of (x, y). A node without an exit point blocks nothing.
bool motionExitNear(const ObjectRecord* factory, int32_t radius, int32_t y, int32_t x);

// The object's speed (ObjectRecord 0x10) toward the limit of its slope: the
// top speed on level ground, 5/8 of it climbing a steep slope, 5/16 beyond
// the steep-slope limit. Below the limit it rises by the acceleration times
// the game speed; above it, it drops to the limit at once. Starting from
// rest plays the type's start sample where the local player knows the map.
void motionSteer(ViewRecord* view, ObjectRecord* object);

// The circle of the radius at (x, y) overlaps the other object's footprint
// (touching counts); never when either radius is 0.
bool motionOverlap(int32_t radius, int32_t y, int32_t x, const ObjectRecord* other);

// The first object the object would hit at (x, y), or none.
ObjectRecord* motionSweep(int32_t y, int32_t x, const ObjectRecord* object, ViewRecord* view);

// A new object of the type at (x, y) would overlap one already there.
bool motionFindOverlapAt(int32_t y, int32_t x, const ObjectType* type, ViewRecord* view);

// A building site of the radius at (x, y) is taken: by a footprint that is
// neither scenery nor debris (with kMotionOnlyBuildings, buildings alone),
// or by a factory's exit.
bool motionFindOverlapSite(uint32_t flags, int32_t radius, int32_t y, int32_t x, ViewRecord* view);

// An existing building's place at (x, y) is taken: the object's footprint
// (its own node and linked objects skipped, its node's masks used), or a
// plain radius, used plus 1, against every unit node. The node to ignore is
// always skipped, scenery and debris too.
bool motionFindOverlapBuilding(const SceneNode* ignore, int32_t y, int32_t x, const ObjectRecord* object,
                               ViewRecord* view);
bool motionFindOverlapBuilding(const SceneNode* ignore, int32_t y, int32_t x, int32_t plainRadius, ViewRecord* view);

// The object at (x, y) hit the other: a free dock of the same owner is
// claimed (and linked once its lift is down); scenery is knocked down.
void motionCollide(ObjectRecord* object, int32_t y, int32_t x, ObjectRecord* other, ViewRecord* view);
