// Unit types: what a player commands as one piece (a vehicle, a building, a
// craft, a wreck), read from "arm" type files into typed records, with the
// tree of parts each type is built from; and the registry of loaded types.
//
// A type file is untrusted: it is checked whole (record lengths, part
// offsets, child counts, tree depth and size) before anything of it is
// registered, and a damaged file is refused with kErrUnitTypeFile. Each
// type's part tree is copied into the type's own records, its offsets turned
// into pointers; the file image is not kept and never written to.
//
// Main thread only; read by the lockstep simulation.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/result.h"
#include "platform/slot.h"

struct ObjectType;
struct SpriteSet;

inline constexpr uint32_t kUnitTypeVersion = 0x00020008;
inline constexpr uint32_t kUnitTypeTableSlots = 768;
inline constexpr uint32_t kUnitTypeFirstRecord = 0x200;
inline constexpr uint32_t kUnitTypeMinRecordBytes = 0x7c;

inline constexpr ErrorNumber kErrUnitTypeFile = 0x40;       // not an "arm" file of this version, or damaged
inline constexpr ErrorNumber kErrUnitTypeUnknown = 0x41;    // no registered type of that id
inline constexpr ErrorNumber kErrUnitTypeTableFull = 0x42;  // all 768 slots in use
inline constexpr ErrorNumber kErrUnitTypeDuplicate = 0x4c;  // id already registered

inline constexpr uint32_t kUnitPartChildSlots = 5;
inline constexpr uint32_t kUnitPartVariants = 8;
// Limits of a type's part tree; a file beyond them is damaged.
inline constexpr uint32_t kUnitPartMaxDepth = 16;
inline constexpr uint32_t kUnitPartMaxCount = 128;

// Offsets in a part of the file.
namespace arm_part {
inline constexpr uint32_t kChildCount = 0x08;
inline constexpr uint32_t kChildren = 0x0c;
inline constexpr uint32_t kVariants = 0x20;
inline constexpr uint32_t kBytes = 0x40;
}  // namespace arm_part

// A part of a unit: up to eight alternative object types, of which the
// owner's technologies choose one; child part i is mounted on attachment
// slot i of this part's object.
struct UnitPart {
    uint32_t childCount;  // at most kUnitPartChildSlots
    UnitPart* children[kUnitPartChildSlots];  // null for an empty slot
    uint32_t variants[kUnitPartVariants];     // ObjectType ids, 0 = empty
};

// UnitType flags (0x14).
inline constexpr uint32_t kUnitTypeBuildable = 0x01;
inline constexpr uint32_t kUnitTypeConstruction = 0x10;  // made by construction producers
inline constexpr uint32_t kUnitTypeProducerBits = 0xfe;  // any set: portraits are rendered

struct UnitType {
    uint32_t length;    // 0x00
    uint32_t kindText;  // 0x04
    uint32_t id;        // 0x08
    UnitPart* rootPart;  // 0x0c: none = no parts
    uint32_t category;   // 0x10
    uint32_t flags;      // 0x14: kUnitType...
    SpriteSet* smallPortrait;  // 0x18: made at level load
    SpriteSet* largePortrait;  // 0x1c
    uint32_t word20;           // 0x20: not read
    int32_t buildTime;         // 0x24: the file's value plus the parts' production times
    int32_t price;             // 0x28: plus the parts' prices
    int32_t buildEnergy;       // 0x2c: plus the parts' production energies
    uint32_t offers[16];       // 0x30: unit type ids a producer of this type offers, 0 = empty
    int32_t aiRatings[3];      // 0x70: guard, defence, attack

    // Memory only: the parts (rootPart is the first).
    UnitPart* parts;
    uint32_t partCount;
};

// 768 pointers in load order, null = empty.
extern std::array<UnitType*, kUnitTypeTableSlots> UnitTypeTable;

// What the type registry asks of the technology and visibility units. The
// defaults stand for players that know no technology and may have every
// type.
struct UnitTypeRoutines {
    // The player knows the object type's required technology.
    Slot<bool(const ObjectType* type, uint32_t player)> objTypeTechKnown;
    // The unit type is available to the player.
    Slot<bool(const UnitType* type, uint32_t player)> unitTypeAvailableTo;
};
extern UnitTypeRoutines unitTypeRoutines;

// Checks magic and version, then the whole file (either wrong:
// kErrUnitTypeFile, nothing registered), then registers the records one
// after the other; the first failure stops the load and is returned. A type
// whose part names an unknown object type stays registered and the load
// fails with kErrObjTypeUnknown.
Result<> unitTypeLoad(std::span<const uint8_t> file);
// The registered type, or kErrUnitTypeUnknown with the id as decimal text in
// error line 0.
Result<UnitType*> unitTypeById(uint32_t id);
// The type exists and may be produced.
bool unitTypeIsBuildable(uint32_t id);
// One of the type's offers exists, may be produced, is available to the
// player, has its large portrait and shares a flag bit with mask.
bool unitTypeCanProduceKind(const UnitType* type, uint32_t mask, uint32_t player);
// The variant the player gets: the last non-empty id whose object type's
// technology the player knows, else the first id.
uint32_t unitPartVariantId(const UnitPart* part, uint32_t player);
Result<ObjectType*> unitPartObjectType(const UnitPart* part, uint32_t player);
// Empties UnitTypeTable and frees the type records (not their portraits,
// which the unit table frees).
void unitTypeForgetAll();
