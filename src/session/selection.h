// Selections: the units a player's next order applies to.
//
// Orders never list units: a command names only the target and its handler
// applies it to the sending player's selection. Every machine therefore
// holds all eight selections (the first field of each PlayerControlBlock)
// and changes them only inside command handlers and world events, which run
// alike everywhere. The interface reads the local player's selection through
// localSelection and changes it only by issuing commands.
//
// A selection is 32 slots, each a unit or none; members may sit in any slot
// (no count, no packing). Positions are those of the units' lead nodes.
//
// Main thread, inside the game lock; lockstep simulation (slot order, integer
// arithmetic).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"

struct UnitRecord;
struct ViewRecord;

inline constexpr uint32_t kSelectionSlots = 32;
using Selection = std::array<UnitRecord*, kSelectionSlots>;

// Object classes the selection tells apart.
inline constexpr uint32_t kClassFactory = 13;
inline constexpr uint32_t kClassAirfield = 22;

// The local player's selection, set at level start; none before.
extern Selection* localSelection;

// ---- Any list --------------------------------------------------------------------------

void selClear(Selection& list);
// Into the first empty slot unless present (a full list ignores it); the
// formation offsets are computed again in every case.
void selAdd(UnitRecord* unit, Selection& list);
// selAdd for every unit of the view's active list with the unit's type id
// and owner (the unit itself included), from the list's head.
void selAddSameType(UnitRecord* unit, Selection& list, const ViewRecord* view);
// The first slot holding it emptied; the formation offsets stay.
void selRemove(UnitRecord* unit, Selection& list);
bool selListContains(const UnitRecord* unit, const Selection& list);
// centre = the members' mean x and y (signed, truncating); each member's
// formation offset := centre minus its own position. Empty: nothing.
void selSetFormationOffsets(Selection& list);
// The unit leaves all eight players' selections.
void selRemoveUnitEverywhere(UnitRecord* unit);

// ---- The local selection ------------------------------------------------------------------

bool selAny();
UnitRecord* selFirst();
bool selContains(const UnitRecord* unit);
// The members' mean position; none for an empty selection.
std::optional<Vec3> selCentre();
std::optional<Vec3> selCentreOf(const Selection& list);
// Every member belongs to the player (an empty selection passes).
bool selAllOwnedBy(uint32_t player);
// Every member belongs to the player and is an airfield (class 22), and at
// least one of them has units in production; an empty selection fails.
bool selIsOwnFactoryGroup(uint32_t player);
// Some member can move, or the selection is exactly one factory (class 13).
bool selCanMove();
// The OR over the members: an airfield gives 8, a factory its type's
// producer kinds, others nothing.
uint32_t selProducerKind();
// Some member is not a repairer and has an attack value.
bool selCanAttack();
// Every member is a repairer (an empty selection passes).
bool selAllRepairers();
// Whether the selection could act at the point: the first mobile member's
// class test with its lead node put at the point for the test; without one,
// the first factory's grid cell at the point free for size class 7 and the
// terrain class of its producer kinds. False with neither kind of member.
bool selCheckActionAt(ViewRecord* view, int32_t x, int32_t y);
