// Class methods: which routine fills each slot of objectClassMethods for the
// 24 object classes, and the methods the classes share rather than own:
// marking a footprint in the movement grid, the tests of an existing
// object's position and of a new object's placement, what happens when a
// building is placed, and the count of sites refused for a blocked exit.
//
// Installers. clsInstallMethods fills, for every class, the slots of the
// shared routines (clsCheckPosition, clsCheckPlacement, clsOnPlaced,
// clsMarkFootprint, clsUnmarkFootprint) and the clsThink of classes 0 and 16
// (clsEmitterThink), and every slot of the drive classes 1, 2, 3, 17, 18 and
// 19 (drive_classes.h). The other rows are filled by their own installers:
//   clsInstallWeaponMethods   classes 5, 6, 7, 8, 9, 21: clsThink,
//                             clsUpdateSound, clsOnAdded, clsOnRemoved,
//                             clsToOffsets/clsFromOffsets (class 21);
//   clsInstallBuildingMethods classes 4, 10, 11, 12, 13, 14, 15, 16, 20, 22,
//                             23: clsThink (but 16), clsUpdateSound,
//                             clsOnAdded, clsOnRemoved,
//                             clsToOffsets/clsFromOffsets (class 13).
// The installers touch disjoint slots, so they may run in any order. A slot
// no installer names keeps the empty default of object_types.h.
// clsInstallMethods also puts the class dispatch of the footprints into
// pathWorldRoutines and clsExitBlocked into motionRoutines.
//
// A building class is one whose clsOnPlaced holds clsBuildingOnPlaced
// (clsIsBuildingClass).
//
// Main thread only; lockstep simulation: integer arithmetic only, random
// numbers from the shared generator only.
#pragma once

#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "platform/slot.h"

struct ObjectRecord;
struct ObjectType;
struct SceneNode;
struct UnitRecord;
struct ViewRecord;

// clsCheckPlacement flags.
inline constexpr uint32_t kPlaceNoBuilders = 0x1;       // builders (class 18) do not give a build radius
inline constexpr uint32_t kPlaceReportDistance = 0x2;   // the result is the part of the margin used
inline constexpr uint32_t kPlaceOnlyBuildings = 0x4;    // only buildings block the site

// Order flag (UnitRecord 0x18) of a builder the computer player steers.
inline constexpr uint32_t kOrderAiBuilder = 0x100;

// The radius of a factory's exit point in the site tests.
inline constexpr int32_t kClsExitRadius = 0xc00;
// The damage that knocks down scenery and debris under a new building.
inline constexpr int32_t kClsClearDamage = 0x100000;

// Sites refused because they would block an exit (or a factory's own exit
// is blocked, or an extractor finds no resource); the map view's placement
// preview sets it to 1 before a test and reads whether the tests raised it.
extern uint32_t exitBlockCount;

// What the shared routines and the drives ask of later parts. The defaults
// stand for a world without them: no computer-controlled builder.
struct ClassRoutines {
    // The computer player's control of one of its builders (the order flag
    // kOrderAiBuilder is set).
    Slot<void(const ObjectType* type, UnitRecord* unit, uint32_t player, ViewRecord* view)> aiControlBuilder;
};
extern ClassRoutines classRoutines;

// ---- Installers ------------------------------------------------------------------

void clsInstallMethods();
// True when the class's clsOnPlaced is clsBuildingOnPlaced.
bool clsIsBuildingClass(uint32_t objectClass);

// ---- Footprints ------------------------------------------------------------------

// Solid: the grid's blocked disc of the footprint radius at the node
// (nothing for radius 0). Soft: the costly disc at the node, the place kept
// in the unit's footprintAt so that the unmark clears exactly what was
// marked.
void clsMarkSolidFootprint(ObjectRecord* object);
void clsUnmarkSolidFootprint(ObjectRecord* object);
void clsMarkSoftFootprint(ObjectRecord* object);
void clsUnmarkSoftFootprint(ObjectRecord* object);

// ---- Position and placement tests --------------------------------------------

// Drives: the grid cell is free for the type's size and terrain class, no
// other object is there, and the owner knows the map there.
bool clsDriveCheckPosition(ObjectRecord* object, ViewRecord* view);
std::optional<int32_t> clsDriveCheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                              int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                              uint32_t flags);

// Buildings: the site is free, the site rule of the type accepts it, the
// owner knows the map there, and an own unit with a build radius reaches it.
// The placement test gives 0, or with kPlaceReportDistance the part of the
// margin used.
bool clsBuildingCheckPosition(ObjectRecord* object, ViewRecord* view);
std::optional<int32_t> clsBuildingCheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type,
                                                 int32_t x, int32_t y, int32_t groundHeight, Angle16 heading,
                                                 int32_t margin, uint32_t flags);

// The unit factory (class 13): the building test, and its exit point must be
// free and on good ground. The extractor (class 14): the building test, and
// the nearest map cell holds the type's resource. Each refusal of the extra
// test adds 1 to exitBlockCount.
bool cls13CheckPosition(ObjectRecord* object, ViewRecord* view);
std::optional<int32_t> cls13CheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                           int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                           uint32_t flags);
bool cls14CheckPosition(ObjectRecord* object, ViewRecord* view);
std::optional<int32_t> cls14CheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                           int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                           uint32_t flags);

// The factory's exit lies within radius + kClsExitRadius of (x, y); counts
// the refusal in exitBlockCount (motionRoutines.clsExitBlocked).
bool clsExitBlocked(const ObjectRecord* factory, int32_t radius, int32_t y, int32_t x);

// ---- A building is placed --------------------------------------------------------

// Scenery and debris in the way are knocked down, the ground is flattened
// (unless the type says otherwise), and when no own building but a builder
// reaches the site, the last such builder is used up.
void clsBuildingOnPlaced(ObjectRecord* object, ViewRecord* view);
// The object (scenery or debris) stands in the exit of the new factory:
// within its collision radius + kClsExitRadius of the exit point.
bool clsExitCovered(const ObjectRecord* factory, const ObjectRecord* object);
// Some part of the object's tree overlaps the building by collision radii.
bool clsTreeOverlap(const ObjectRecord* building, const ObjectRecord* object);

// ---- Emitters and smoke ----------------------------------------------------------

// The object's shot and effect emitters, then clsDamageSmoke.
void clsEmitterThink(ObjectRecord* object, ViewRecord* view);
// Smoke from a damaged object at its smoke points.
void clsDamageSmoke(ObjectRecord* object, ViewRecord* view);
