// The classes that shoot: the turrets of units (7 turret, 8 twin turret, 9
// launcher, and the passive parts 5 and 6 beside them), the defence tower
// (20), and the aircraft (21), which takes off from its airfield (22), flies
// one bombing run over a target point and lands again. Each think routine
// runs once per tick; clsInstallWeaponMethods puts the rows of 5, 6, 7, 8, 9
// and 21 into objectClassMethods (the tower's row is installed with the
// buildings, clsInstallBuildingMethods).
//
// Turrets aim at the point of their unit's attack order (set by the orders
// or by the automatic target choice), turn toward it and fire when the
// heading and pitch are reached, the reload is done and the line of fire is
// free; a blocked line makes the unit's main weapon bring the unit closer.
// The tower scans the active list itself for hostile units in range that
// carry an intact building part, and never fires while a shot of its type
// is still in flight.
//
// The aircraft's airfield is held as its object offset (class word 0x60) in
// memory too; it is read only through cls21Airfield, which forgets an
// airfield that is destroyed or no longer an airfield, so an aircraft never
// reads a dead one.
//
// Main thread only; lockstep simulation: integer arithmetic only.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"

struct ObjectRecord;
struct ObjectType;
struct SceneNode;
struct ViewRecord;

// Turret words (classes 7, 8): class work 0x14, 0x18 are the turn speeds.
inline constexpr uint32_t kTurretShotCount = 0x20;  // class 8: odd first barrel, even second
inline constexpr uint32_t kTurretReload = 0x24;
inline constexpr uint32_t kTurretRecoil1 = 0x28;
inline constexpr uint32_t kTurretRecoil2 = 0x2c;
// Launcher words (class 9).
inline constexpr uint32_t kLauncherTubes = 0x60;   // eight countdowns, -1 a missing tube
inline constexpr uint32_t kLauncherTubeCount = 8;
inline constexpr uint32_t kLauncherSalvo = 0x80;
// Tower words (class 20).
inline constexpr uint32_t kTowerReload = 0x24;
// Aircraft words (class 21).
inline constexpr uint32_t kAircraftAirfield = 0x60;     // object offset, 0 none
inline constexpr uint32_t kAircraftPhase = 0x64;        // countdown to the airfield's next lift step
inline constexpr uint32_t kAircraftTimer = 0x68;        // countdown of the flight phase
inline constexpr uint32_t kAircraftToTarget = 0x6c;     // ticks to the target point
inline constexpr uint32_t kAircraftTargetX = 0x70;
inline constexpr uint32_t kAircraftTargetY = 0x74;
inline constexpr uint32_t kAircraftHeading = 0x78;
inline constexpr uint32_t kAircraftDistance = 0x7c;     // negative before the target or runway end
inline constexpr uint32_t kAircraftLiftHeight = 0x80;
inline constexpr uint32_t kAircraftCruise = 0x84;
inline constexpr uint32_t kAircraftState = 0xb8;
// Flight states.
inline constexpr uint32_t kFlightParked = 0;
inline constexpr uint32_t kFlightOnLift = 1;
inline constexpr uint32_t kFlightLanding = 2;
inline constexpr uint32_t kFlightTakeOff = 3;
inline constexpr uint32_t kFlightWaiting = 4;
inline constexpr uint32_t kFlightRun = 5;
inline constexpr uint32_t kFlightReturn = 6;
// Where an aircraft waits between its flight phases, off the map.
inline constexpr int32_t kAircraftParkX = -0x100000;
inline constexpr int32_t kAircraftParkY = 0x100000;
inline constexpr int32_t kAircraftBodyHeight = 0x1000;
// The run's ground is sampled at most this many times.
inline constexpr uint32_t kAircraftMaxSamples = 0x10000;

void clsInstallWeaponMethods();

// ---- Turrets -------------------------------------------------------------------------

void cls05Think(ObjectRecord* object, ViewRecord* view);
void cls06Think(ObjectRecord* object, ViewRecord* view);
void cls07Think(ObjectRecord* object, ViewRecord* view);
void cls08Think(ObjectRecord* object, ViewRecord* view);
void cls09Think(ObjectRecord* object, ViewRecord* view);
void cls09OnAdded(ObjectRecord* object, const ObjectType* type);
// True when the weapon may fire at the point: the line of fire is free (a
// pending approach is then dropped). A blocked line makes the unit's main
// weapon start an approach unless one is under way.
bool clsWeaponOrder(ObjectRecord* object, ViewRecord* view, const Vec3& point);
// The turning sample while a turret turns.
void clsWeaponSound(ObjectRecord* object, ViewRecord* view);

// ---- Tower ----------------------------------------------------------------------------

void cls20Think(ObjectRecord* object, ViewRecord* view);
// One node of the active list for the tower's scan.
void cls20ScanTarget(ObjectRecord* tower, SceneNode* node);

// ---- Aircraft --------------------------------------------------------------------------

void cls21Think(ObjectRecord* object, ViewRecord* view);
void cls21OnAdded(ObjectRecord* object, const ObjectType* type);
void cls21OnRemoved(ObjectRecord* object, const ObjectType* type);
void cls21ToOffsets(ObjectRecord* object);
void cls21FromOffsets(ObjectRecord* object);
void cls21Sound(ObjectRecord* object, ViewRecord* view);
// The airfield's door and lift samples, where the local player knows it.
void cls21PlaySoundA(ObjectRecord* airfield, ViewRecord* view);
void cls21PlaySoundB(ObjectRecord* airfield, ViewRecord* view);
// The aircraft's airfield, or none: one that is gone, destroyed or no
// longer an airfield is forgotten here.
ObjectRecord* cls21Airfield(ObjectRecord* aircraft);
