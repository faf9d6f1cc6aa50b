// Walks over a unit's object tree: the per-tick think (each class's own
// behaviour, then the repair, recycling, destruction and research that all
// classes share), the per-frame sound, health, energy demand, the unit
// attributes (sight, detection, height, reach, attack values), technology
// upgrades; and the small helpers of the weapon classes (turret turning,
// points at an angle).
//
// A walk visits an object and then, in slot order, the children mounted in
// its attachment slots, depth first (never deeper than a unit's part tree
// can be).
//
// Main thread only; lockstep simulation: integer arithmetic, 32-bit wrapping
// sums, 64-bit products where a product can exceed 32 bits.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"
#include "platform/slot.h"

struct ObjectRecord;
struct SceneNode;
struct UnitRecord;
struct ViewRecord;

// The sessionFlags bit of the fast-build mode: research takes a sixteenth.
inline constexpr uint32_t kSessionFlagFastBuild = 0x100000;
// Ticks between repair steps, and between recycling steps.
inline constexpr int32_t kRepairInterval = 4;
inline constexpr int32_t kRecycleInterval = 12;
// A turret counts as aimed within this of the wanted angle.
inline constexpr int32_t kTurretAimedWithin = 0x400;
// The object class whose recycling also refunds its production slots.
inline constexpr uint32_t kAirfieldClass = 22;

// What the walks ask of the building classes. The default: an airfield has
// nothing of its own to refund.
struct ObjectWalkRoutines {
    // The refund of a recycled airfield's production slots.
    Slot<void(ObjectRecord* object)> cls22RecycleRefund;
};
extern ObjectWalkRoutines objectWalkRoutines;

// One tick of the object and its subtree.
void objThinkTree(ObjectRecord* object, ViewRecord* view);
// clsUpdateSound of every object of the subtree (every frame).
void objSoundTree(ObjectRecord* object, ViewRecord* view);

// Health in 1/4096 (first) and 4096 (second): own hit points over the
// maximum, weighed with the mean health of the children. A part whose type
// has no maximum counts its own share as whole.
std::array<int32_t, 2> objHealth(const ObjectRecord* object);
// Energy demand of the powered parts (first) and in total (second); the
// direct children count when the type has kObjTypeChildrenDemand.
std::array<int32_t, 2> objEnergyDemand(const ObjectRecord* object);
// Adds the subtree's sight, detection, height, reach and attack values into
// each object's unit (unitComputeAttributes clears them first).
void unitSumAttributes(ObjectRecord* object);
// The first upgrade of each object's type whose technology the player
// knows becomes its type (hit points scaled to the new maximum, the unit's
// attributes made again), over the whole subtree.
void objApplyUpgrades(ObjectRecord* object, uint32_t player);

// The type exists and its required technology is in the 256-bit set.
bool objTypeTechKnown(uint32_t typeId, const uint32_t* techs);
// The player gets the technology the type grants (none for an unknown type).
void objGrantTypeTech(uint32_t typeId, uint32_t player);
// Starts research of technology n in a research building (nothing while one
// runs or waits for payment, or for a technology the level has not).
void objStartResearch(ObjectRecord* object, uint32_t technology);

// One tick of turning the turret's heading (the node's parent heading) or
// pitch (parent elevation) toward the wanted angle; true when aimed.
bool objTurnTurret(Angle16 wanted, ObjectRecord* object, SceneNode* node);
bool objTurnTurretPitch(int32_t wanted, ObjectRecord* object, SceneNode* node);

struct WorldOffsetPoint {
    int32_t x;
    int32_t y;
};
// (x + distance cos angle, y + distance sin angle), 4.28 sines.
WorldOffsetPoint objPointAt(int32_t x, int32_t y, Angle16 angle, int32_t distance);

// Fills the slots these walks own: unitRoutines' unitSumAttributes,
// objHealth and objEnergyDemand.
void objInstallWalks();
