// The object pool of a running game: 8192 ObjectRecords, one per part of
// every unit, with the scene nodes of their models; building and removing
// the object trees of units; and the conversion of the pool to and from its
// stored form in a saved game.
//
// In memory an object's references are pointers. In the saved game every
// object is 512 bytes of little-endian words at fixed offsets: an object as
// its byte offset in the stored array plus 1 (the pool's offset base is its
// start minus 1, so 0 is none), a unit likewise in the stored unit table, a
// node as its node offset, a type as its id.
//
// Main thread only; lockstep simulation (first free slot in pool order).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"
#include "world/object_types.h"

struct PaletteFile;
struct TextureSet;
struct UnitRecord;
struct ViewRecord;

inline constexpr uint32_t kObjectPoolCount = 8192;
inline constexpr uint32_t kStoredObjectBytes = 0x200;
inline constexpr uint32_t kObjectPoolStoredBytes = kObjectPoolCount * kStoredObjectBytes;
static_assert(kObjectPoolStoredBytes == 0x400000);
inline constexpr uint32_t kObjectAttachmentSlots = 6;

inline constexpr ErrorNumber kErrObjectPoolFull = 0x14;    // no free object or scene node (or no pool)
inline constexpr ErrorNumber kErrObjSectionSize = 5;       // a stored pool of the wrong size
inline constexpr ErrorNumber kErrObjSectionDamaged = 6;    // references outside what they name

// Object flags (0xec).
inline constexpr uint32_t kObjUnpowered = 0x1;
inline constexpr uint32_t kObjAnimDirection = 0x2;
inline constexpr uint32_t kObjDestroyed = 0x8;
inline constexpr uint32_t kObjRecycling = 0x10;
inline constexpr uint32_t kObjGone = 0x20;
inline constexpr uint32_t kObjResearching = 0x40;
inline constexpr uint32_t kObjResearchWaiting = 0x80;
inline constexpr uint32_t kObjProducing = 0x100;
inline constexpr uint32_t kObjRecycled = 0x200;
inline constexpr uint32_t kObjNoRepair = 0x400;
inline constexpr uint32_t kObjRallyPoint = 0x800;

// Where a child object is mounted on its parent.
struct AttachmentSlot {
    ObjectRecord* child;               // 0x00, none = empty
    const ModelNamedPoint* point;      // 0x04: the named point of the parent's model; memory only
    SceneNode* parentNode;             // 0x08: the node that carries the point
    uint32_t childIndex;               // 0x0c: the child slot in that node
    NodeAngles mountAngles;            // 0x10: from the attachment model node
    uint32_t unused1c;                 // 0x1c
};

struct ObjectRecord {
    ObjectType* type;          // 0x00
    SceneNode* node;           // 0x04: root of the object's model tree; none = free slot
    UnitRecord* unit;          // 0x08
    uint32_t attachmentCount;  // 0x0c: slots in use, 0..6
    uint32_t classWork[8];     // 0x10..0x2c: zeroed when built (0x14, 0x18 turret turn speeds)
    uint32_t classWords30[2];  // 0x30
    ObjectRecord* cause;       // 0x38: itself once destroyed, none = alive
    int32_t hitPoints;         // 0x3c
    int32_t destructionCountdowns[8];  // 0x40
    uint32_t classWords60[32];         // 0x60..0xdc
    uint32_t emitterPointIndex;        // 0xe0
    int32_t shotEmitterCountdown;      // 0xe4
    int32_t effectEmitterCountdown;    // 0xe8
    uint32_t flags;                    // 0xec: kObj...
    ObjectRecord* dockLink;            // 0xf0
    int32_t energyDemand;              // 0xf4
    int32_t repairCountdown;           // 0xf8
    int32_t recycleCountdown;          // 0xfc
    uint32_t research[5];              // 0x100: technology, time, progress, energy demand, price
    uint32_t classWords114[11];        // 0x114..0x13c (0x118 zeroed when built)
    AttachmentSlot slots[kObjectAttachmentSlots];  // 0x140
};

// The class word at a record offset (0x60..0xdc, or 0x114..0x13c), for the
// class behaviours that name their words by offset.
uint32_t& objClassWord(ObjectRecord& object, uint32_t offset);

struct ObjectPool {
    ObjectRecord* objects = nullptr;  // kObjectPoolCount, or none
};
extern ObjectPool objectPool;

// ---- Stored form ------------------------------------------------------------------------

namespace stored_object {
inline constexpr uint32_t kType = 0x00;
inline constexpr uint32_t kNode = 0x04;
inline constexpr uint32_t kUnit = 0x08;
inline constexpr uint32_t kAttachmentCount = 0x0c;
inline constexpr uint32_t kClassWork = 0x10;
inline constexpr uint32_t kClassWords30 = 0x30;
inline constexpr uint32_t kCause = 0x38;
inline constexpr uint32_t kHitPoints = 0x3c;
inline constexpr uint32_t kCountdowns = 0x40;
inline constexpr uint32_t kClassWords60 = 0x60;
inline constexpr uint32_t kEmitterPoint = 0xe0;
inline constexpr uint32_t kShotCountdown = 0xe4;
inline constexpr uint32_t kEffectCountdown = 0xe8;
inline constexpr uint32_t kFlags = 0xec;
inline constexpr uint32_t kDockLink = 0xf0;
inline constexpr uint32_t kEnergyDemand = 0xf4;
inline constexpr uint32_t kRepairCountdown = 0xf8;
inline constexpr uint32_t kRecycleCountdown = 0xfc;
inline constexpr uint32_t kResearch = 0x100;
inline constexpr uint32_t kClassWords114 = 0x114;
inline constexpr uint32_t kSlots = 0x140;
inline constexpr uint32_t kSlotBytes = 0x20;
// In a slot.
inline constexpr uint32_t kSlotChild = 0x00;
inline constexpr uint32_t kSlotPoint = 0x04;  // stored as 0
inline constexpr uint32_t kSlotParentNode = 0x08;
inline constexpr uint32_t kSlotChildIndex = 0x0c;
inline constexpr uint32_t kSlotMountAngles = 0x10;
inline constexpr uint32_t kSlotUnused = 0x1c;
}  // namespace stored_object
static_assert(stored_object::kSlots + kObjectAttachmentSlots * stored_object::kSlotBytes == kStoredObjectBytes);

// The stored words of an object's references.
struct StoredObjectRefs {
    uint32_t type = 0;  // id
    uint32_t node = 0;
    uint32_t unit = 0;
    uint32_t cause = 0;
    uint32_t dockLink = 0;
    std::array<uint32_t, kObjectAttachmentSlots> slotChild{};
    std::array<uint32_t, kObjectAttachmentSlots> slotParentNode{};
};

// Writes the plain fields and the given reference words at their offsets
// (a slot's named point is stored as 0).
void objStoreFields(const ObjectRecord& object, const StoredObjectRefs& refs,
                    std::span<uint8_t, kStoredObjectBytes> out);
// Reads the plain fields (its references are left as they are) and returns
// the reference words.
StoredObjectRefs objLoadFields(std::span<const uint8_t, kStoredObjectBytes> in, ObjectRecord& object);

// An object's stored offset (0 for none): its index * 0x200 + 1.
uint32_t objOffset(const ObjectRecord* object);
// The object of a stored offset: none for 0 or an offset that names no slot.
ObjectRecord* objFromOffset(uint32_t offset);

// ---- Routines of other units --------------------------------------------------------

// What removing an object asks of the session and of the shot and effect
// pools. Each default stands for a world without that part: no building
// panel is open, and shots and effects keep no references.
struct ObjectPoolRoutines {
    // Every participant's open building panel lets go of the object.
    Slot<void(ObjectRecord* object)> buildPanelForget;
    // A shot node's target object, an effect node's owner object: cleared
    // when it is the removed object.
    Slot<void(SceneNode* node, ObjectRecord* removed)> shotForgetObject;
    Slot<void(SceneNode* node, ObjectRecord* removed)> effectForgetObject;
};
extern ObjectPoolRoutines objectPoolRoutines;

// ---- The pool ------------------------------------------------------------------------

// Allocates and zeroes the pool; the memory manager's error. The first call
// also tells the node pool's save conversion about unit part nodes
// (objInstallNodeSaveRoutines); every call gives the view's picking the
// objects' class priorities (objInstallPickRoutines) and fills the shared
// rows of the class method tables (clsInstallMethods).
Result<> objPoolAlloc();
// Unit part nodes (kind 0) in nodeSaveRoutines: their owner is an object,
// stored as its offset; their player is their unit's owner; a restored node
// wears that player's look. Other kinds go to the routines installed before.
// Installs once; later calls do nothing.
void objInstallNodeSaveRoutines();
// Frees the pool and forgets every object type (objTypeForgetAll).
void objPoolFree();

// A new object of the type with its scene nodes (not linked), in the first
// free slot. kErrObjectPoolFull (no slot or no node), or kErrObjTypeUnknown
// for an unknown type or one whose model tree does not begin with a model
// part (no object can stand for it: a slot without a node is free).
Result<ObjectRecord*> objBuildTree(ViewRecord* view, uint32_t typeId, UnitRecord* unit, TextureSet* textures,
                                   const PaletteFile* palette);
// The scene node tree of a model node (none for an attachment point, which
// takes the object's next attachment slot instead).
Result<SceneNode*> objAllocNodes(ViewRecord* view, const ObjectModelNode* modelNode, ObjectRecord* object,
                                 TextureSet* textures, const PaletteFile* palette);
// A child object of the type on the parent's attachment slot; none (and no
// failure) when the slot is not in use.
Result<ObjectRecord*> objBuildChild(ViewRecord* view, ObjectRecord* parent, uint32_t typeId, uint32_t slotIndex,
                                    TextureSet* textures, const PaletteFile* palette);
// Removes the object, everything mounted on it and their nodes. A unit's
// lead removed on its own leaves the type's remains and destroys the unit.
void objRemoveTree(ObjectRecord* object, ViewRecord* view);
// Frees the node and its tree, and clears the parent's child slot that held
// it.
void objFreeNodes(SceneNode* node);
// For one node of the active list: its references to the removed object
// are cleared (argument: the object).
void objForgetRefs(void* removed, SceneNode* node);

// ---- The saved game ----------------------------------------------------------------------

// The pool in stored form into the section (at least kObjectPoolStoredBytes);
// returns the bytes written. Nothing in memory changes except what the
// classes' own conversions do. kErrObjSectionSize for a short section.
Result<uint32_t> objToOffsets(const ViewRecord* view, std::span<uint8_t> section);
// The pool back from a stored section of exactly kObjectPoolStoredBytes,
// after the node pool and the unit table: references become addresses, types
// are found by id (a slot whose type is not registered refuses the section), the
// attachment slots' named points are rebuilt from the type's model tree. The
// whole section is checked first; a bad one leaves the pool as it was.
Result<> objFromOffsets(ViewRecord* view, std::span<const uint8_t> section);
