// The scene nodes, the unit table and the object pool of a saved game,
// checked against each other before any of them is put in place.
//
// Each section's own restore checks only what it can see: offsets inside
// their pools. The links between the three (a unit's lead object and node,
// an object's node and unit, the node kinds and owners, the types by id)
// need all three sections at once, and must hold before the first is
// applied, since the order code reads through them from the first tick.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

struct ViewRecord;

// "widget.hex" (the view's nodeCount records), "army.hex" and "modul.hex"
// as read from the archive.
struct SavedWorldSections {
    std::span<const uint8_t> nodes;
    std::span<const uint8_t> units;
    std::span<const uint8_t> objects;
};

// Every used unit: its node an allocated unit-part node, its lead a used
// object of this unit standing on that node, its owner a player 0..7, its
// type registered, its targets used units or none. Every used object: its
// type registered, its node an allocated unit-part node owned by it, its
// unit, cause, dock link and attachment children used records or none, its
// attachment parents allocated nodes. Every allocated unit-part node: its
// owner a used object or none. Sizes that do not fit give the sections'
// size errors; broken links kErrUnitSectionDamaged or kErrObjSectionDamaged.
// Changes nothing.
Result<> savedSectionsCheck(const ViewRecord* view, const SavedWorldSections& sections);

// savedSectionsCheck, then nodeFromOffsets, unitFromOffsets and
// objFromOffsets in that order; a refused set changes nothing. The saved
// game's load calls it before the shot and effect sections.
Result<> savedSectionsRestore(ViewRecord* view, const SavedWorldSections& sections);
