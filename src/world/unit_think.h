// The unit row of the node kinds: what the tick does with a unit's lead node
// (think every tick, visibility in phases 3 and 7, the fog reveal in phase
// 7, sound every frame), the per-unit visibility bookkeeping, the tests of
// whether a unit may stand or be placed somewhere, the technology routines
// of unit types and the two weapon predicates.
//
// Lockstep: what a unit marks in the fog and its seenBy/knownBy words are
// the same on every machine. Only the node's colour flags (in sight, known,
// fading) and the seen-without-sight marks of areaMarkSeen depend on the
// machine's own player; nothing of the simulation reads them.
//
// Main thread only, inside the game lock.
#pragma once

#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "platform/result.h"

struct ObjectRecord;
struct SceneNode;
struct UnitRecord;
struct UnitType;
struct ViewRecord;

// The node routines (the tick calls them with the view and the node).
void unitThink(ViewRecord* view, SceneNode* node);
void unitUpdateVisibility(ViewRecord* view, SceneNode* node);
void unitRevealFog(ViewRecord* view, SceneNode* node);
void unitPlaySounds(ViewRecord* view, SceneNode* node);

// The unit's seenBy and knownBy words from the cells under it, and its
// node's colour state for the view's local player.
void unitUpdateCell(UnitRecord* unit, ViewRecord* view);

// The unit's attack value for armour class 0 is not 0 / is negative.
bool unitHasWeapon(const UnitRecord* unit);
bool unitIsRepairer(const UnitRecord* unit);

// The lead class's test of the node's present position.
bool unitCheckPosition(ViewRecord* view, UnitRecord* unit);
// May a new unit of the type be placed at (x, y)? The class's result (0, or
// the part of the margin used), nothing when refused; off the map refused.
// kErrUnitTypeUnknown, or kErrObjTypeUnknown for the root part's first
// variant.
Result<std::optional<int32_t>> unitCheckPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x,
                                                  int32_t y, Angle16 heading, int32_t margin, uint32_t flags);

// The spots unitFindPlacement tries after the point itself: the point with
// its low 8 bits cleared and its three neighbours this far apart.
inline constexpr int32_t kPlacementStep = 0x240;
struct PlacementSpot {
    bool allowed;
    int32_t x;
    int32_t y;
};
// The first allowed of (x, y), (X, Y), (X + step, Y), (X + step, Y + step),
// (X, Y + step); not allowed with (x, y) when none is.
PlacementSpot unitFindPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x, int32_t y,
                                Angle16 heading, uint32_t flags);
// The lead class's clsOnPlaced: a new building settles.
void unitPlace(ViewRecord* view, UnitRecord* unit);
// Tints the local player's build area for a building type (the preview
// while placing): the discs of the build radii of the local player's units.
void unitShowBuildArea(ViewRecord* view, const UnitType* type);

// The player knows, for every part of the type, the required technology of
// the part's first variant.
bool unitTypeAvailableTo(const UnitType* type, uint32_t player);
// objApplyUpgrades on the unit's lead.
void unitApplyUpgrades(UnitRecord* unit, uint32_t player);
// The class-21 check that always allows.
bool cls21CheckStub(const ObjectRecord* object, int32_t x, int32_t y);

// Fills the slots these routines own (once is enough, again is harmless):
// the unit row of nodeKindMethods; unitRoutines' unitUpdateCell and the
// walks of object_walks.h; unitTypeRoutines.unitTypeAvailableTo;
// playerRoutines.unitApplyUpgrades.
void unitInstallRoutines();
