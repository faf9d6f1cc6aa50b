// Object types: what every part of a unit (hull, turret, gun, building,
// tree) is, read from "mdl" type files into typed records; the registry of
// the loaded types; the per-class value tables; and the table of class
// methods through which the world dispatches an object's behaviour by its
// class.
//
// A type file is untrusted: it is checked whole (record lengths, model node
// offsets, child counts, names, every number used as an index) before
// anything of it is registered, and a damaged file is refused with
// kErrObjTypeFile. Its model node trees are copied into the type's own
// records, their offsets turned into pointers; the file image is not kept
// and never written to.
//
// The model files the nodes name are loaded and registered with the model
// list as the types register; the images belong to the registry and are
// freed by objTypeForgetAll (through objPoolFree).
//
// Main thread only; the tables are read by the lockstep simulation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"

struct EffectType;
struct ModelFile;
struct ObjectRecord;
struct ShotType;
struct ViewRecord;

inline constexpr uint32_t kObjTypeMagicVersion = 0x0008000a;
inline constexpr uint32_t kObjTypeTableSlots = 768;
inline constexpr uint32_t kObjectClassCount = 24;
// Armour classes of object types (ObjectType 0x5c).
inline constexpr uint32_t kArmourClasses = 8;
inline constexpr uint32_t kObjTypeFirstRecord = 0x200;
// A record holds every field up to the detection radius.
inline constexpr uint32_t kObjTypeMinRecordBytes = 0x280;

inline constexpr ErrorNumber kErrObjTypeFile = 0x3d;       // not an "mdl" file of this version, or damaged
inline constexpr ErrorNumber kErrObjTypeUnknown = 0x3e;    // no registered type of that id
inline constexpr ErrorNumber kErrObjTypeTableFull = 0x3f;  // all 768 slots in use
inline constexpr ErrorNumber kErrObjTypeDuplicate = 0x4b;  // id already registered
inline constexpr ErrorNumber kErrObjTypeShot = 0x44;       // unknown shot type
inline constexpr ErrorNumber kErrObjTypeEffect = 0x48;     // unknown effect type

// ---- Model nodes -------------------------------------------------------------------

inline constexpr uint32_t kModelNodeChildSlots = 6;
// Limits of a type's model node tree; a file beyond them is damaged. No type
// of the game comes near them.
inline constexpr uint32_t kModelNodeMaxDepth = 16;
inline constexpr uint32_t kModelNodeMaxCount = 128;
// Characters of a model file name, its end included.
inline constexpr uint32_t kModelNodeNameChars = 64;

// Offsets in a model node of the file.
namespace mdl_node {
inline constexpr uint32_t kKind = 0x04;  // low 4 bits: 0 a model part, else an attachment point
inline constexpr uint32_t kAngles = 0x08;
inline constexpr uint32_t kChildCount = 0x14;
inline constexpr uint32_t kChildren = 0x18;
inline constexpr uint32_t kName = 0x38;  // 16-bit text ending with 0, model parts only
}  // namespace mdl_node

// A node of a type's model tree: a model part becomes a scene node when an
// object is built; an attachment point is where a child object is mounted.
struct ObjectModelNode {
    uint32_t kind;        // 0 model part, else attachment point
    NodeAngles angles;    // relative to the parent
    uint32_t childCount;  // at most kModelNodeChildSlots
    ObjectModelNode* children[kModelNodeChildSlots];  // null for an empty slot
    ModelFile* model;     // model parts: the registered model shown
    bool ownsModel;       // this node loaded the model (the first type to name it)
    char16_t name[kModelNodeNameChars];  // model parts: the model's file name, extension "spr"
};

// A destruction effect slot of a type.
struct ObjectTypeEffectSlot {
    uint32_t effectId;    // 0 = none
    EffectType* effect;   // resolved at registration
    int32_t delay;        // ticks
};

// The type of an object, field by field as the "mdl" record holds it (the
// record's offset beside each). Ids that name other types are kept and
// resolved into the pointer beside them at registration.
struct ObjectType {
    uint32_t length;               // 0x00
    uint32_t nameText;             // 0x04: text 0x4f + n of string table 0x18
    uint32_t id;                   // 0x08
    int32_t topSpeed;              // 0x0c
    int32_t headingRate;           // 0x10
    int32_t pitchRate;             // 0x14 (and class values)
    int32_t acceleration;          // 0x18: 0 = cannot move
    int32_t headingAcceleration;   // 0x1c
    int32_t pitchAcceleration;     // 0x20
    int32_t limits[2];             // 0x24, 0x28: pitch or travel limits; 0x24 the slope limit of drives
    uint32_t shotId;               // 0x2c
    ShotType* shot;
    int32_t reloadTicks;           // 0x30: 0 = does not fire
    int32_t gunValues[3];          // 0x34: barrel spin, recoil ticks, recoil distance
    int32_t bodyRecoilTicks;       // 0x40
    int32_t bodyRecoilStep;        // 0x44
    uint32_t sightRadius;          // 0x48: while powered
    uint32_t objectClass;          // 0x4c: 0..23
    int32_t aimHeight;             // 0x50
    int32_t placementHeight;       // 0x54
    uint32_t waterEffectId;        // 0x58
    EffectType* waterEffect;
    uint32_t armourClass;          // 0x5c: 0..7
    int32_t maxHitPoints;          // 0x60
    ObjectModelNode* rootNode;     // 0x64: none = no model
    uint32_t flags;                // 0x68: kObjType...
    uint32_t word6c;               // 0x6c: carried, not read here
    int32_t topHeight;             // 0x70
    int32_t remainsTypeId;         // 0x74: unit type of the remains, -1 none
    int32_t soundVolume;           // 0x78
    int32_t soundRange;            // 0x7c
    ObjectTypeEffectSlot destructionEffects[8];  // 0x80
    int32_t classValues[4];        // 0xc0..0xcc
    int32_t samples[3];            // 0xd0: running, start, turning (0xd8 also firing)
    int32_t footprintRadius;       // 0xdc
    uint32_t opaqueE0[32];         // 0xe0..0x15c: carried as they stand
    int32_t videoMessages[2];      // 0x160
    int32_t emitterShotId;         // 0x168: -1 none
    ShotType* emitterShot;
    int32_t emitterShotInterval[2];    // 0x16c: base, random part
    uint32_t emitterEffectId;          // 0x174
    EffectType* emitterEffect;
    int32_t emitterEffectInterval[2];  // 0x178
    int32_t productionTime;        // 0x180
    int32_t price;                 // 0x184
    int32_t productionEnergy;      // 0x188
    int32_t energyDemand;          // 0x18c: while working
    uint32_t recycleEffectId;      // 0x190
    EffectType* recycleEffect;
    int32_t waterDamageFactor;     // 0x194
    int32_t waterDepthThreshold;   // 0x198
    int32_t buildRadius;           // 0x19c
    int32_t collisionRadius;       // 0x1a0
    uint32_t sightRadiusUnpowered; // 0x1a4
    int32_t buildRadius2;          // 0x1a8
    int32_t workingSample;         // 0x1ac
    uint32_t receivedCount;        // 0x1b0: units of this kind the local player received
    int32_t repairPerStep;         // 0x1b4
    int32_t trackAnimations[2];    // 0x1b8
    uint32_t requiredTech;         // 0x1c0: 0..255
    uint32_t grantedTech;          // 0x1c4
    uint32_t animateWhileResearching;  // 0x1c8
    uint32_t opaque1CC[27];        // 0x1cc..0x234: carried as they stand
    uint32_t upgradeIds[6];        // 0x238
    int32_t smokeHealthPercent;    // 0x250
    uint32_t smokeEffectId;        // 0x254
    EffectType* smokeEffect;
    int32_t smokeInterval[2];      // 0x258
    int32_t sizeClass;             // 0x260: 0..7, -1 none
    int32_t terrainClass;          // 0x264: -1 none
    int32_t slopeLimit;            // 0x268
    int32_t classSamples[3];       // 0x26c..0x274
    uint32_t siteRule;             // 0x278: 0..4
    uint32_t detectRadius;         // 0x27c

    // Memory only: the nodes of the model tree (rootNode is the first).
    ObjectModelNode* nodes;
    uint32_t nodeCount;
};

// ObjectType flags (0x68).
inline constexpr uint32_t kObjTypeEmittersInOrder = 0x1;
inline constexpr uint32_t kObjTypeHiddenUnseen = 0x10;     // node flag 0x10
inline constexpr uint32_t kObjTypeFirstPass = 0x20;        // node flag 0x200; no ground flattening
inline constexpr uint32_t kObjTypeNoShadow = 0x40;         // else node flag 0x100
inline constexpr uint32_t kObjTypeChildrenDemand = 0x80;   // children count in the energy demand
inline constexpr uint32_t kObjTypeNoPick = 0x100;          // node flag 0x2000

// The rules applied at registration.
inline constexpr std::array<int32_t, 8> SizeClassRadii{1000, 1250, 1500, 1600, 1920, 2240, 2600, 4100};
inline constexpr std::array<int32_t, 17> TerrainClassTable{0,      0x2cec, 0x2904, 0x2904, 0x2904, 0x36b0,
                                                           0x3a98, 0x3c8c, 0x1f4,  0x1f4,  0x1f4,  0x2904,
                                                           0x2904, 0x2904, 0x30d4, 0x34bc, 0x38a4};

// ---- Registry ----------------------------------------------------------------------

// 768 pointers in load order, null = empty.
extern std::array<ObjectType*, kObjTypeTableSlots> ObjectTypeTable;

// The shot and effect types the object types name, found by id; each gives
// null for an id it does not know. Filled by the shot and effect units; the
// default knows none.
struct ObjectTypeLinks {
    Slot<ShotType*(uint32_t id)> shotTypeById;
    Slot<EffectType*(uint32_t id)> effectTypeById;
};
extern ObjectTypeLinks objectTypeLinks;

// Checks magic and version (else kErrObjTypeFile, nothing registered), then
// the whole file (damaged: kErrObjTypeFile, nothing registered), then
// registers the records one after the other; the first failure stops the
// load and is returned (the records before it stay registered).
Result<> objTypeLoad(std::span<const uint8_t> file);
// The registered type of the id, or kErrObjTypeUnknown with the id as decimal
// text in error line 0.
Result<ObjectType*> objTypeById(uint32_t id);
// The same without an error: none for an unknown id.
ObjectType* objTypeFind(uint32_t id);

struct ObjectTypeCosts {
    int32_t productionTime;
    int32_t price;
    int32_t productionEnergy;
};
Result<ObjectTypeCosts> objTypeCosts(uint32_t id);

// A type file's model by its file name (its extension becomes "spr" in
// place; nameChars characters at most, the end included): the registered
// model of the same id, or the file loaded and registered, owned = true; the
// images loaded stay until objTypeForgetAll. The loader's or model check's
// error, with the file name set.
Result<ModelFile*> objTypeLoadModel(char16_t* name, uint32_t nameChars, bool& owned);

// Empties ObjectTypeTable and frees every type record and every model image
// the types loaded. The model list refers to those images, so it is emptied
// first (modelForgetAll).
void objTypeForgetAll();

// ---- Per-class tables --------------------------------------------------------------

inline constexpr std::array<uint32_t, kObjectClassCount> ClassEnergyPriority{
    0, 0, 0, 0, 0x100, 0x300, 0x400, 0x500, 0x600, 0x700, 0x200, 0x1200,
    0, 0x800, 0x1000, 0, 0, 0, 0, 0, 0, 0, 0x800, 0x100};
inline constexpr std::array<uint32_t, kObjectClassCount> ClassTargetPriority{
    0, 0x800, 0x1000, 0x1000, 0x200, 0, 0, 0, 0, 0, 0x180, 0x100,
    0, 0x80, 0x400, 0x380, 0x300, 0x1000, 0x1800, 0x1000, 0x100, 0x1000, 0xc0, 0x40};
inline constexpr std::array<uint32_t, kObjectClassCount> ClassPickKind{
    0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 0, 1, 0, 1, 0, 0, 0, 2, 2, 2, 0, 0, 1, 1};
inline constexpr std::array<uint32_t, kObjectClassCount> ClassSightBits{
    0x88, 0xc0, 0xc0, 0xc0, 0x90, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x90,
    0x88, 0x90, 0x90, 0x90, 0x90, 0xc0, 0xa0, 0xc0, 0x90, 0xc0, 0x90, 0x90};

// ---- Class methods -----------------------------------------------------------------

// The eleven operations, one table each, indexed by class. Every slot starts
// with the routine that does nothing: no thinking, no sound, nothing of its
// own to convert, nothing to do when added, removed or placed, every
// position and placement allowed (placement result 0), no footprint. The
// class behaviours install their routines over these.
//
// A class word that refers to a unit or an object holds that record's pool
// offset (unitOffset, objOffset) in memory as well, so only what a class
// keeps beyond that needs its own save conversion.
template <class Signature>
using ClassMethodTable = std::array<Slot<Signature>, kObjectClassCount>;

struct ObjectClassMethods {
    ClassMethodTable<void(ObjectRecord* object, ViewRecord* view)> clsThink;
    ClassMethodTable<void(ObjectRecord* object, ViewRecord* view)> clsUpdateSound;
    ClassMethodTable<void(ObjectRecord* object)> clsToOffsets;
    ClassMethodTable<void(ObjectRecord* object)> clsFromOffsets;
    ClassMethodTable<void(ObjectRecord* object, const ObjectType* type)> clsOnAdded;
    ClassMethodTable<void(ObjectRecord* object, const ObjectType* type)> clsOnRemoved;
    // True when the object may stand where its node is.
    ClassMethodTable<bool(ObjectRecord* object, ViewRecord* view)> clsCheckPosition;
    // A value (0, or the part of the margin used) when a new object of the
    // type may be placed there; nothing when refused.
    ClassMethodTable<std::optional<int32_t>(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                            int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                            uint32_t flags)>
        clsCheckPlacement;
    ClassMethodTable<void(ObjectRecord* object, ViewRecord* view)> clsOnPlaced;
    ClassMethodTable<void(ObjectRecord* object)> clsMarkFootprint;
    ClassMethodTable<void(ObjectRecord* object)> clsUnmarkFootprint;
};
extern ObjectClassMethods objectClassMethods;

// The empty defaults, one for each slot; a think routine every class has of
// its own, so the think slot's fill does nothing.
void clsNoAction(ObjectRecord* object, ViewRecord* view);
void clsDefaultSound(ObjectRecord* object, ViewRecord* view);
void clsDefaultToOffsets(ObjectRecord* object);
void clsDefaultFromOffsets(ObjectRecord* object);
void clsDefaultOnAdded(ObjectRecord* object, const ObjectType* type);
void clsDefaultOnRemoved(ObjectRecord* object, const ObjectType* type);
void clsDefaultOnPlaced(ObjectRecord* object, ViewRecord* view);
void clsDefaultMarkFootprint(ObjectRecord* object);
void clsDefaultUnmarkFootprint(ObjectRecord* object);
bool clsDefaultCheckPosition(ObjectRecord* object, ViewRecord* view);
std::optional<int32_t> clsDefaultCheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type,
                                                int32_t x, int32_t y, int32_t groundHeight, Angle16 heading,
                                                int32_t margin, uint32_t flags);
