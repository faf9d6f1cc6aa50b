// The classes that neither drive nor aim: research and plain buildings (4,
// 10), the construction producer (11), debris (12), the unit factory (13),
// the resource extractor (14), the store (15), the power plant (16), the
// airfield (22) and the dock (23); their per-tick behaviour, their set-up
// and take-down, their machine sounds, and the part animation most of them
// share. clsInstallBuildingMethods puts them into objectClassMethods (the
// defence tower's row, class 20, with them).
//
// Producers (11, 13, 22) take the first type of the owner's production
// queue that they build and the owner can pay, and build it for its build
// time. A construction producer hands it to the player to place; a factory
// sends the new unit out through its exit, held until it has left; an
// airfield keeps it in one of its 13 slots and launches it on the missions
// the player gives.
//
// Class words are named by record offset (objClassWord). Division by a type
// field or a count that can be 0 is guarded: the store's share of a stock
// with no capacity, the hit points carried over from an airfield whose
// type has no maximum.
//
// Main thread only; lockstep simulation: integer arithmetic only, random
// numbers from the shared generator only.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"

struct ObjectRecord;
struct ObjectType;
struct UnitRecord;
struct ViewRecord;

// Object flag (0xec): the attributes were last computed as unpowered.
inline constexpr uint32_t kObjAttributesUnpowered = 0x4;
// Object flags under which a producer does nothing at all.
inline constexpr uint32_t kObjProducerIdleMask = 0xc9;

// Producer words (11, 13, 22).
inline constexpr uint32_t kProduceType = 0x60;      // unit type id being built, 0 none
inline constexpr uint32_t kProduceProgress = 0x64;  // time units
inline constexpr uint32_t kProduceDuration = 0x68;
inline constexpr uint32_t kProduceEnergy = 0x74;    // demand added while building
inline constexpr uint32_t kProduceState = 0xb8;     // classes 11 and 13
// Factory words (13).
inline constexpr uint32_t kFactoryUnit = 0x6c;      // the unit just built (unit offset)
inline constexpr uint32_t kFactoryExitX = 0x78;     // where new units go (the rally point)
inline constexpr uint32_t kFactoryExitY = 0x7c;
inline constexpr uint32_t kFactoryFlags = 0xbc;     // bit 0: the exit point is still to compute
// Factory states (kProduceState).
inline constexpr uint32_t kFactoryIdle = 0;
inline constexpr uint32_t kFactoryBuilding = 1;
inline constexpr uint32_t kFactoryOpening = 2;
inline constexpr uint32_t kFactoryLeaving = 3;
inline constexpr uint32_t kFactoryClosing = 4;
// The door is open at this texture offset.
inline constexpr int32_t kDoorOpen = 0x80000;
// Airfield words (22).
inline constexpr uint32_t kAirfieldCount = 0x6c;    // aircraft it owns
inline constexpr uint32_t kAirfieldAtHome = 0x70;
inline constexpr uint32_t kAirfieldSlots = 0x78;    // 13 unit type ids
inline constexpr uint32_t kAirfieldSlotCount = 13;
inline constexpr uint32_t kAirfieldProducing = 0xac;
inline constexpr uint32_t kAirfieldLaunch = 0xb0;   // launch state 0..6
inline constexpr uint32_t kAirfieldOut = 0xb4;      // bit i: the aircraft of slot i is out
inline constexpr uint32_t kAirfieldRoutes = 0xb8;   // three (x, y, heading)
inline constexpr uint32_t kAirfieldMissions = 0xdc; // three bytes: missions still to launch
// Launch states.
inline constexpr uint32_t kLaunchIdle = 0;
inline constexpr uint32_t kLaunchDoorOpening = 1;
inline constexpr uint32_t kLaunchLiftRising = 2;
inline constexpr uint32_t kLaunchLiftUp = 3;
inline constexpr uint32_t kLaunchLiftFalling = 4;
inline constexpr uint32_t kLaunchDoorClosing = 5;
inline constexpr uint32_t kLaunchDone = 6;
// Extractor, debris and dock words.
inline constexpr uint32_t kExtractorYield = 0x60;
inline constexpr uint32_t kDebrisDepth = 0x60;
inline constexpr uint32_t kDockLift = 0x60;         // 0 at rest, negative lowered
inline constexpr uint32_t kDockCheck = 0x64;        // re-check countdown of the docked drive
inline constexpr uint32_t kDockWord = 0xb8;         // kDockOccupied, kDockLiftLowered
inline constexpr int32_t kDockCheckTicks = 8;
// Economy steps between two alarms of a player.
inline constexpr int32_t kAlarmSteps = 0x11;
// The construction part an extractor and a store keep while their unit
// word 0xbc holds this.
inline constexpr uint32_t kKeepConstructionPart = 0x6000000;

// ---- Installer ---------------------------------------------------------------------

// clsThink, clsUpdateSound, clsOnAdded, clsOnRemoved and the save
// conversions of classes 4, 10, 11, 12, 13, 14, 15, 16 (all but its
// clsThink), 20, 22 and 23.
void clsInstallBuildingMethods();

// ---- Think ---------------------------------------------------------------------------

// The three animated parts while powered (attributes recomputed when the
// power comes back or goes), then the damage smoke.
void clsAnimateParts(ObjectRecord* object, ViewRecord* view);
void cls04Think(ObjectRecord* object, ViewRecord* view);
void cls11Think(ObjectRecord* object, ViewRecord* view);
void cls12Think(ObjectRecord* object, ViewRecord* view);
void cls13Think(ObjectRecord* object, ViewRecord* view);
void cls14Think(ObjectRecord* object, ViewRecord* view);
void cls15Think(ObjectRecord* object, ViewRecord* view);
void cls22Think(ObjectRecord* object, ViewRecord* view);
void cls23Think(ObjectRecord* object, ViewRecord* view);

// ---- Set-up and take-down ------------------------------------------------------------

void cls11OnAdded(ObjectRecord* object, const ObjectType* type);
void cls12OnAdded(ObjectRecord* object, const ObjectType* type);
void cls13OnAdded(ObjectRecord* object, const ObjectType* type);
void cls14OnAdded(ObjectRecord* object, const ObjectType* type);
void cls15OnAdded(ObjectRecord* object, const ObjectType* type);
void cls16OnAdded(ObjectRecord* object, const ObjectType* type);
void cls22OnAdded(ObjectRecord* object, const ObjectType* type);
void cls23OnAdded(ObjectRecord* object, const ObjectType* type);
void cls14OnRemoved(ObjectRecord* object, const ObjectType* type);
void cls15OnRemoved(ObjectRecord* object, const ObjectType* type);
void cls16OnRemoved(ObjectRecord* object, const ObjectType* type);
// The produced unit is kept as its unit offset in memory already; a stored
// offset that names no unit slot becomes 0.
void cls13ToOffsets(ObjectRecord* object);
void cls13FromOffsets(ObjectRecord* object);

// ---- Sound ---------------------------------------------------------------------------

void clsMachineSound(ObjectRecord* object, ViewRecord* view);
void cls04Sound(ObjectRecord* object, ViewRecord* view);
void cls11Sound(ObjectRecord* object, ViewRecord* view);
void cls13Sound(ObjectRecord* object, ViewRecord* view);
void cls22Sound(ObjectRecord* object, ViewRecord* view);

// ---- Helpers -------------------------------------------------------------------------

// Launches an aircraft of the type from the first slot holding it that is
// not out, toward the target; false when no slot matches or the unit
// cannot be created.
bool cls22ProduceUnit(ObjectRecord* airfield, ViewRecord* view, uint32_t typeId, int32_t x, int32_t y,
                      int32_t heading);
// Bits 1, 2, 4: which of the three route types occur among the slots.
uint32_t clsFactorySlotMask(const ObjectRecord* airfield);
// One 32nd of the value of the lead parts of the aircraft at home.
int32_t cls22RecycleRefund(const ObjectRecord* airfield);
// The airfield's aircraft count and its slots.
std::array<int32_t, 2> objFillLevel(const ObjectRecord* airfield);
// Warns the players hostile to `player` who see the point now: each such
// player whose last alarm is at least kAlarmSteps economy steps ago has its
// count reset on every machine alike, and the sample plays once when that
// player is the local one.
void clsEnemyAlarm(uint32_t player, int32_t x, int32_t y, int32_t sample, ViewRecord* view);
// The sample of the level (0 none) once at the point, or fed for this frame,
// where the local player knows the spot.
void clsPlaySample(ViewRecord* view, const ObjectRecord* object, int32_t sample);
void clsFeedSample(ViewRecord* view, const ObjectRecord* object, int32_t sample);
