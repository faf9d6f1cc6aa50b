// Units: the unit table of a running game (1024 UnitRecords), creating a
// unit with its tree of objects and destroying it again, the per-player
// looks of the units, the aggregates other parts of the world read (hit
// points, energy demand, attributes), and the conversion of the table to and
// from its stored form in a saved game ("army.hex").
//
// In memory a unit's references are pointers. Stored, every unit is 0x120
// bytes of little-endian words at fixed offsets: a unit as its byte offset in
// the stored table plus 1 (the table's offset base is its start minus 1, so
// 0 is none), its lead object as an object offset, its node as a node offset.
//
// Main thread only; lockstep simulation (first free slot in table order).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"

struct ObjectRecord;
struct PaletteFile;
struct SpriteSet;
struct TextureSet;
struct UnitPart;
struct UnitType;
struct ViewRecord;

inline constexpr uint32_t kUnitTableCount = 1024;
inline constexpr uint32_t kStoredUnitBytes = 0x120;
inline constexpr uint32_t kUnitTableStoredBytes = kUnitTableCount * kStoredUnitBytes;
static_assert(kUnitTableStoredBytes == 0x48000);
inline constexpr uint32_t kPlayerCount = 8;

inline constexpr ErrorNumber kErrUnitTableFull = 0x14;  // no free slot, or no table
inline constexpr ErrorNumber kErrUnitSectionSize = 5;
inline constexpr ErrorNumber kErrUnitSectionDamaged = 6;

// unitCreate flags.
inline constexpr uint32_t kUnitCreateReceived = 0x2;   // counted as received by the local player
inline constexpr uint32_t kUnitCreateGrantTechs = 0x4; // the owner gets the parts' technologies

// Attack mode bits that name the target unit.
inline constexpr uint32_t kAttackUnit = 0x1;
inline constexpr uint32_t kAttackTargetBits = 0x1 | 0x4 | 0x8;

inline constexpr std::array<int32_t, 3> RetargetTimes{0x400, 0x20, 0x200};

struct WorldPoint {
    int32_t x;
    int32_t y;
    friend constexpr bool operator==(const WorldPoint&, const WorldPoint&) = default;
};

struct UnitRecord {
    ObjectRecord* lead;        // 0x00: root of the object tree
    SceneNode* node;           // 0x04: the lead's node; none = free slot
    uint32_t category;         // 0x08
    uint32_t owner;            // 0x0c: player 0..7
    uint32_t reserved10[2];    // 0x10
    uint32_t orderFlags;       // 0x18
    UnitRecord* targetUnit;    // 0x1c: attack mode 1
    Vec3 targetPoint;          // 0x20: attack mode 2
    uint32_t attackMode;       // 0x2c
    int32_t retargetTimer;     // 0x30
    Angle16 recoilHeading;     // 0x34
    int32_t recoilTicks;       // 0x38
    int32_t recoilStep;        // 0x3c
    uint32_t reserved40;       // 0x40
    uint32_t sightRadius;      // 0x44
    int32_t topHeight;         // 0x48
    int32_t reach;             // 0x4c
    uint32_t seenBy;           // 0x50: 2 bits per player
    uint32_t knownBy;          // 0x54
    WorldPoint nextWaypoint;   // 0x58
    WorldPoint formationOffset;  // 0x60
    WorldPoint footprintAt;    // 0x68
    WorldPoint pathFrom;       // 0x70
    WorldPoint homePoint;      // 0x78
    int32_t aiRatings[3];      // 0x80
    int32_t aiCounter;         // 0x8c
    uint32_t detectRadius;     // 0x90
    uint32_t aiGroupFlags;     // 0x94
    UnitRecord* aiTarget;      // 0x98
    uint32_t sightMark;        // 0x9c
    uint32_t typeId;           // 0xa0
    int32_t pathRetry;         // 0xa4
    uint32_t waypointCount;    // 0xa8
    uint32_t reservedAC[3];    // 0xac
    WorldPoint goal;           // 0xb8
    WorldPoint waypoints[8];   // 0xc0
    int32_t attack[8];         // 0x100: one per armour class; negative repairs
};

struct UnitTable {
    UnitRecord* units = nullptr;  // kUnitTableCount, or none
    ViewRecord* view = nullptr;   // the view whose node pool the units' nodes are in
};
extern UnitTable unitTable;

// A player's look: the texture sheet and palette of every node of its units.
struct UnitLook {
    TextureSet* textures;
    PaletteFile* palette;
};
extern std::array<UnitLook, kPlayerCount> UnitLookTable;

// ---- Stored form ----------------------------------------------------------------------

namespace stored_unit {
inline constexpr uint32_t kLead = 0x00;
inline constexpr uint32_t kNode = 0x04;
inline constexpr uint32_t kCategory = 0x08;
inline constexpr uint32_t kOwner = 0x0c;
inline constexpr uint32_t kReserved10 = 0x10;
inline constexpr uint32_t kOrderFlags = 0x18;
inline constexpr uint32_t kTargetUnit = 0x1c;
inline constexpr uint32_t kTargetPoint = 0x20;
inline constexpr uint32_t kAttackMode = 0x2c;
inline constexpr uint32_t kRetargetTimer = 0x30;
inline constexpr uint32_t kRecoilHeading = 0x34;
inline constexpr uint32_t kRecoilTicks = 0x38;
inline constexpr uint32_t kRecoilStep = 0x3c;
inline constexpr uint32_t kReserved40 = 0x40;
inline constexpr uint32_t kSightRadius = 0x44;
inline constexpr uint32_t kTopHeight = 0x48;
inline constexpr uint32_t kReach = 0x4c;
inline constexpr uint32_t kSeenBy = 0x50;
inline constexpr uint32_t kKnownBy = 0x54;
inline constexpr uint32_t kNextWaypoint = 0x58;
inline constexpr uint32_t kFormationOffset = 0x60;
inline constexpr uint32_t kFootprintAt = 0x68;
inline constexpr uint32_t kPathFrom = 0x70;
inline constexpr uint32_t kHomePoint = 0x78;
inline constexpr uint32_t kAiRatings = 0x80;
inline constexpr uint32_t kAiCounter = 0x8c;
inline constexpr uint32_t kDetectRadius = 0x90;
inline constexpr uint32_t kAiGroupFlags = 0x94;
inline constexpr uint32_t kAiTarget = 0x98;
inline constexpr uint32_t kSightMark = 0x9c;
inline constexpr uint32_t kTypeId = 0xa0;
inline constexpr uint32_t kPathRetry = 0xa4;
inline constexpr uint32_t kWaypointCount = 0xa8;
inline constexpr uint32_t kReservedAC = 0xac;
inline constexpr uint32_t kGoal = 0xb8;
inline constexpr uint32_t kWaypoints = 0xc0;
inline constexpr uint32_t kAttack = 0x100;
}  // namespace stored_unit
static_assert(stored_unit::kAttack + 8 * 4 == kStoredUnitBytes);

struct StoredUnitRefs {
    uint32_t lead = 0;
    uint32_t node = 0;
    uint32_t targetUnit = 0;
    uint32_t aiTarget = 0;
};

void unitStoreFields(const UnitRecord& unit, const StoredUnitRefs& refs, std::span<uint8_t, kStoredUnitBytes> out);
StoredUnitRefs unitLoadFields(std::span<const uint8_t, kStoredUnitBytes> in, UnitRecord& unit);

// A unit's stored offset (0 for none): its index * 0x120 + 1.
uint32_t unitOffset(const UnitRecord* unit);
// The unit of a stored offset: none for 0 or an offset that names no slot.
UnitRecord* unitFromOffset(uint32_t offset);

// ---- Routines of other units ----------------------------------------------------------

// What creating and destroying units asks of the players, technologies,
// visibility, selection, panels, effects and the attribute walks. Each
// default stands for a world without that part: no technologies granted,
// no visibility cells, nothing selected or grouped, no panels, effects
// without owners, no attributes beyond zero, no health or energy.
struct UnitRoutines {
    Slot<void(const UnitType* type, uint32_t player)> unitGrantTypeTechs;
    Slot<void(UnitRecord* unit, ViewRecord* view)> unitUpdateCell;
    // Adds each object's attributes (sight, height, reach, detection,
    // attack values) into its unit, over the tree.
    Slot<void(UnitRecord* unit, ObjectRecord* lead)> unitSumAttributes;
    // Health in 1/4096 and 4096; energy demand of the powered objects and
    // the total demand.
    Slot<std::array<int32_t, 2>(const ObjectRecord* lead)> objHealth;
    Slot<std::array<int32_t, 2>(const ObjectRecord* lead)> objEnergyDemand;
    // Every player's selection and unit groups let go of the unit.
    Slot<void(UnitRecord* unit)> selectionForget;
    Slot<void(UnitRecord* unit)> playerForgetUnit;
    // The production and factory popups and the info panel are refreshed.
    Slot<void()> panelsRefresh;
    // An effect node's owner unit is cleared when it is the unit.
    Slot<void(SceneNode* node, UnitRecord* unit)> effectForgetUnit;
    // The type waits in the player's production queue.
    Slot<bool(const UnitType* type, uint32_t player)> productionQueued;
};
extern UnitRoutines unitRoutines;

// What the level load asks of the players, the lobby and the session for
// the looks and portraits. The defaults stand for a game of player 0 alone
// with colour numbers equal to the player numbers, no participant portraits,
// no loading progress shown and no portrait sizes (no portraits rendered).
struct UnitLookRoutines {
    // Player slot k (1..7) is in play.
    Slot<bool(uint32_t player)> playerInPlay;
    // The player's colour number.
    Slot<uint32_t(uint32_t player)> playerColour;
    // The 0x1300-byte portrait block of the first participant in the
    // player's party slot who sent one (256 colours of red, green, blue,
    // then 64 x 64 palette indices), or none.
    Slot<const uint8_t*(uint32_t player)> participantPortrait;
    Slot<void()> loadProgressStep;
    // The large portrait's width and height, and the value a third of which
    // is the small portrait's side.
    Slot<std::array<int32_t, 3>()> portraitSizes;
};
extern UnitLookRoutines unitLookRoutines;

// The image of a unit sheet that shows the player's portrait.
inline constexpr uint32_t kUnitSheetPortraitImage = 113;
inline constexpr uint32_t kPortraitBlockBytes = 0x1300;

// ---- Table --------------------------------------------------------------------------------

// Allocates and zeroes the table for the view's units (the memory manager's
// error), loads the looks of player 0 and of every player in play from the
// unit sheet "<base><colour>.gfx" and its palette "<base><colour>.pal"
// (colour '0'..'9', then 'A' onward; '0' for player 0), each sheet with the
// player's portrait put in, and renders the portraits of every type that a
// producer makes. Loading errors are passed on; what was loaded stays for
// unitTableFree.
Result<> unitTableAlloc(const char16_t* baseName, ViewRecord* view);
// Frees the table, the looks and the portraits, and forgets every unit type.
void unitTableFree();
// The first step of unitTableAlloc alone: the zeroed table for the view's
// units.
Result<> unitTableAllocBlock(ViewRecord* view);
// Gives back every player's look.
void unitFreeLooks();
// The participant's portrait into image 113 of the sheet and its palette;
// a sheet without a 64 x 64 8-bit image 113 is left as it is.
void unitLoadPortraits(SpriteSet* sheet, uint32_t player);
// A picture of a unit of the type for the player, width x height pixels,
// rendered at twice the size and reduced: a one-image 32-bit "gfx" set in
// memory, freed as a copy (spriteFreeCopy).
Result<SpriteSet*> unitRenderPortrait(ViewRecord* view, uint32_t typeId, uint32_t player, int32_t width,
                                      int32_t height);
// The reduction of a render: 0xAARRGGBB pixels of 2 width x 2 height into
// width x height at the start of the same buffer, each the mean alpha of the
// 2 x 2 under it and their alpha-weighted mean colour (transparent black
// where all four are transparent).
void unitReducePortrait(uint8_t* pixels, uint32_t width, uint32_t height);

// ---- Units ---------------------------------------------------------------------------------

// A new unit of the type for the player (8 and above become 7) at (x, y)
// with the heading, its object tree built, linked and placed. Failure:
// kErrUnitTableFull, kErrUnitTypeUnknown, or the object tree's error (the
// slot stays free; objects already built stay in the pool).
Result<UnitRecord*> unitCreate(ViewRecord* view, uint32_t typeId, uint32_t player, int32_t x, int32_t y,
                               Angle16 heading, uint32_t flags);
// Removes the unit at once (no effects, no counting) and every reference to
// it; its slot is free afterwards.
void unitDestroy(UnitRecord* unit, ViewRecord* view);
// Marks every object of the tree that is not destroyed for dismantling.
void unitSelfDestruct(UnitRecord* unit, ViewRecord* view);
// For one node of the active list: its references to the unit are cleared
// (argument: the unit).
void unitForgetRefs(void* unit, SceneNode* node);
// Every class-13 object of the tree whose produced unit (class word 0x6c)
// is the unit lets go of it.
void objForgetUnit(ObjectRecord* object, const UnitRecord* unit);
// The child objects of the part's children on the object's attachment
// slots, recursively.
Result<> unitBuildParts(uint32_t player, const PaletteFile* palette, TextureSet* textures, ObjectRecord* object,
                        const UnitPart* part, ViewRecord* view);

// The type waits in the player's production queue, or one of the player's
// producers (class 11 or 13 objects of units on the active list of the
// table's view) is making a unit of it.
bool playerTypeInProduction(const UnitType* type, uint32_t player);

// ---- Aggregates ----------------------------------------------------------------------------

// Sum over the parts of the chosen variants' maximum hit points.
int32_t unitTypeHitPoints(const UnitType* type, uint32_t player);
// Sum of the hit points of the objects of the tree.
int32_t unitHitPoints(const UnitRecord* unit);
// Health of the lead in 1/4096, and 4096.
std::array<int32_t, 2> unitHealth(const UnitRecord* unit);
std::array<int32_t, 2> unitHealthRatio(const UnitRecord* unit);
// Demand of the powered objects; and with the total demand.
int32_t unitEnergySupplied(const UnitRecord* unit);
std::array<int32_t, 2> unitEnergyBalance(const UnitRecord* unit);
// Sum of the chosen variants' working demand; a part's children count only
// when its type has kObjTypeChildrenDemand.
int32_t unitTypeEnergyDemand(const UnitType* type, uint32_t player);
// Sight, height, reach, detection and attack values from zero over the tree.
void unitComputeAttributes(UnitRecord* unit);
void unitNoteShot(UnitRecord* unit, int32_t ticks, int32_t step, Angle16 heading);
// The look on the node and every node below it.
void nodeSetPlayerLook(SceneNode* node, TextureSet* textures, const PaletteFile* palette);

// ---- The saved game -------------------------------------------------------------------------

// The table in stored form into the section (at least kUnitTableStoredBytes);
// returns the bytes written. Free slots are all zero.
Result<uint32_t> unitToOffsets(std::span<uint8_t> section);
// The table back from a stored section of exactly kUnitTableStoredBytes,
// after the node pool: every used slot's references become addresses (its
// lead object's address is that slot of the object pool, filled by
// objFromOffsets after this). The whole section is checked first (a used
// slot needs a lead and an owner below kPlayerCount); a bad one leaves the
// table as it was. The links across the sections are savedSectionsCheck's
// (world/saved_sections.h).
Result<> unitFromOffsets(std::span<const uint8_t> section);
