// Effects: short-lived animated models in the world (explosions, smoke,
// splashes, debris, the dust of a building site, selection markers). Each is
// an EffectRecord of a pool of 4096 with its own scene node (kind 2),
// described by an EffectType read from an "eff" type file. An effect plays
// its frames, fades in and out, may carry a light and a sound, may spawn a
// child effect or fire shots, may rise or fall over, and at a set time may
// act on its owner (remove an object, dig a crater, turn a builder into its
// building).
//
// An "eff" file is untrusted: the header and every record are checked before
// the first record is registered; a damaged file is refused whole with
// kErrEffectTypeFile.
//
// In memory an effect's references are pointers. Stored ("effect.hex"),
// every effect is 0x40 bytes of little-endian words at fixed offsets: its
// type as the type's id, its node as a node offset, its owner by owner kind
// (an object or unit as its pool offset; a ground-hit entry of a shot type
// as that type's table slot * 32 + ground kind + 1); the age word of the
// first record is stored inverted.
//
// Main thread only; lockstep simulation (first free record in pool order,
// integer arithmetic, random headings from the game's current generator).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"

struct ModelFile;
struct PaletteFile;
struct ShotType;
struct SoundEmitter;
struct TextureSet;
struct ViewRecord;

inline constexpr uint32_t kEffectTypeVersion = 0x00040007;
inline constexpr uint32_t kEffectTypeBytes = 0xc0;
inline constexpr uint32_t kEffectTypeFirstRecord = 0x200;
inline constexpr uint32_t kEffectTypeSlots = 256;
inline constexpr uint32_t kEffectPoolCount = 4096;
inline constexpr uint32_t kStoredEffectBytes = 0x40;
inline constexpr uint32_t kEffectPoolStoredBytes = kEffectPoolCount * kStoredEffectBytes;
static_assert(kEffectPoolStoredBytes == 0x40000);
// Characters of a type's model file name (68 bytes), its end included.
inline constexpr uint32_t kEffectModelNameChars = 34;

inline constexpr ErrorNumber kErrEffectPoolFull = 0x14;    // no free record, no pool or no free node
inline constexpr ErrorNumber kErrEffectTypeFile = 0x47;    // not an "eff" file of this version, or damaged
inline constexpr ErrorNumber kErrEffectTypeUnknown = 0x48; // no registered effect type of that id
inline constexpr ErrorNumber kErrEffectTypeFull = 0x49;    // all 256 slots in use
inline constexpr ErrorNumber kErrEffectTypeDuplicate = 0x4e;
inline constexpr ErrorNumber kErrEffectShotUnknown = 0x44; // a shot id that names no shot type
inline constexpr ErrorNumber kErrEffectSectionSize = 5;
inline constexpr ErrorNumber kErrEffectSectionDamaged = 6;

// Effect kinds.
inline constexpr uint32_t kEffectPlainWithChild = 0;
inline constexpr uint32_t kEffectShooting = 1;
inline constexpr uint32_t kEffectRising = 2;
inline constexpr uint32_t kEffectPlain = 3;
inline constexpr uint32_t kEffectFalling = 4;

// EffectType flags (0x30).
inline constexpr uint32_t kEffectRandomHeading = 0x1;
inline constexpr uint32_t kEffectUnitLook = 0x2;  // player 0's unit look instead of the effect sheet

// Owner kinds of an effect.
inline constexpr uint32_t kEffectOwnerNone = 0;
inline constexpr uint32_t kEffectOwnerObject = 1;
inline constexpr uint32_t kEffectOwnerGroundHit = 2;
inline constexpr uint32_t kEffectOwnerUnit = 3;

// The builder class whose setup effect turns its unit into the building.
inline constexpr uint32_t kBuilderSetupClass = 18;

// The type of an effect, field by field as the "eff" record holds it (the
// record's offset beside each).
struct EffectType {
    uint32_t kind;              // 0x00: kEffect...
    uint32_t word04;            // 0x04: not read
    uint32_t id;                // 0x08
    int32_t frameCount;         // 0x0c: at least 1
    int32_t childDelay;         // 0x10: frames; 0 = no child
    uint32_t childId;           // 0x14
    int32_t shotInterval;       // 0x18: frames; 0 = no shots
    uint32_t shotId;            // 0x1c
    int32_t riseSpeed;          // 0x20: kind 2
    int32_t ownerDelay;         // 0x24: kinds 1 and 4
    int32_t frameTime;          // 0x28: 1/16 tick
    uint32_t sample;            // 0x2c: level sample number, 0 = silent
    uint32_t flags;             // 0x30
    uint32_t lightColour;       // 0x34: top byte * 256 = radius
    int32_t lightFadeIn;        // 0x38
    int32_t lightFadeOut;       // 0x3c
    int32_t lightOnDelay;       // 0x40: frames, 0 = with the effect
    int32_t lightOffDelay;      // 0x44: frames
    uint32_t unused48[2];       // 0x48
    int32_t fadeInTicks;        // 0x50
    int32_t fadeOutTicks;       // 0x54
    int32_t tiltAcceleration;   // 0x58: kind 4
    int32_t alphaLoss;          // 0x5c: kind 4, per tick on the ground
    uint32_t colour;            // 0x60: per channel, 0xff unchanged
    int32_t scaleStart;         // 0x64: 0x1000 = 1
    int32_t scaleEnd;           // 0x68
    uint32_t soundVolume;       // 0x6c
    uint32_t soundRange;        // 0x70
    ModelFile* model;           // 0x74: run time
    bool ownsModel;             // 0x78: run time
    char16_t modelName[kEffectModelNameChars];  // 0x7c, extension "spr"

    // Resolved by effectResolveIds.
    EffectType* child;
    ShotType* shot;
};

// 256 registered types in load order, null = empty.
extern std::array<EffectType*, kEffectTypeSlots> EffectTypeTable;

struct EffectRecord {
    EffectType* type;           // 0x00
    SceneNode* node;            // 0x04: kind 2; none = free record
    int32_t framesLeft;         // 0x08
    int32_t childCountdown;     // 0x0c
    int32_t shotCountdown;      // 0x10
    uint32_t nextMuzzle;        // 0x14
    int32_t frameTimer;         // 0x18: 1/16 tick
    void* owner;                // 0x1c: by owner kind
    int32_t ownerCountdown;     // 0x20
    uint32_t ownerKind;         // 0x24
    int32_t lightOnCountdown;   // 0x28
    int32_t lightOffCountdown;  // 0x2c
    uint32_t unused30;          // 0x30
    uint32_t visibilityMask;    // 0x34
    uint32_t colour;            // 0x38: RGB and the current alpha on top
    int32_t age;                // 0x3c: ticks
};

struct EffectPool {
    EffectRecord* effects = nullptr;  // kEffectPoolCount, or none
    TextureSet* sheet = nullptr;      // the effect sheet
    PaletteFile* palette = nullptr;
};
extern EffectPool effectPool;

// ---- Stored form --------------------------------------------------------------------

namespace stored_effect {
inline constexpr uint32_t kType = 0x00;
inline constexpr uint32_t kNode = 0x04;
inline constexpr uint32_t kFramesLeft = 0x08;
inline constexpr uint32_t kChildCountdown = 0x0c;
inline constexpr uint32_t kShotCountdown = 0x10;
inline constexpr uint32_t kNextMuzzle = 0x14;
inline constexpr uint32_t kFrameTimer = 0x18;
inline constexpr uint32_t kOwner = 0x1c;
inline constexpr uint32_t kOwnerCountdown = 0x20;
inline constexpr uint32_t kOwnerKind = 0x24;
inline constexpr uint32_t kLightOn = 0x28;
inline constexpr uint32_t kLightOff = 0x2c;
inline constexpr uint32_t kUnused30 = 0x30;
inline constexpr uint32_t kVisibility = 0x34;
inline constexpr uint32_t kColour = 0x38;
inline constexpr uint32_t kAge = 0x3c;
}  // namespace stored_effect
static_assert(stored_effect::kAge + 4 == kStoredEffectBytes);

// An effect's stored offset (0 for none): its index * 0x40 + 1.
uint32_t effectOffset(const EffectRecord* effect);
// The effect of a stored offset: none for 0 or an offset that names no record.
EffectRecord* effectFromOffset(uint32_t offset);

// ---- Routines of other units --------------------------------------------------------

// What effects (and shots) ask of the level, the fog of war and the
// terrain. The defaults: no level samples (the level load installs its
// list), the fog of war's areaVisibilityMask, playerVisibilityState and
// areaIsKnown on the view's map and local player, areaCrater on the view's
// map, and no loading progress shown.
struct EffectRoutines {
    // The loaded emitter of the level's sample number, or none.
    Slot<SoundEmitter*(uint32_t sample)> levelSample;
    // The visibility mask of the cells within radius of (x, y).
    Slot<uint32_t(ViewRecord* view, int32_t x, int32_t y, int32_t radius)> areaVisibilityMask;
    // The node flag (kNodeInSight, kNodeKnown or 0) the mask gives the
    // player, and the combined mask the record keeps.
    Slot<std::array<uint32_t, 2>(uint32_t player, uint32_t mask)> playerVisibilityState;
    // The view's local player knows the cell of (x, y).
    Slot<bool(ViewRecord* view, int32_t x, int32_t y)> areaIsKnown;
    Slot<void(ViewRecord* view, int32_t x, int32_t y, int32_t depth, int32_t radius, int32_t texture)> areaCrater;
    Slot<void()> loadProgressStep;
};
extern EffectRoutines effectRoutines;

// ---- Types ---------------------------------------------------------------------------

// Checks magic, version and every record (kErrEffectTypeFile, nothing
// registered), then registers the records in order; the first failure stops
// (the records before it stay registered).
Result<> effectTypeLoad(std::span<const uint8_t> file);
// The registered type of the id: none with success for id 0; an unknown id
// fails with kErrEffectTypeUnknown and its decimal text in error line 0.
Result<EffectType*> effectTypeById(uint32_t id);
// The slot of the registered type of the id, or none.
EffectType** effectTypeSlot(uint32_t id);
// The child and shot ids of every type become pointers (kErrEffectTypeUnknown,
// kErrEffectShotUnknown with the id in error line 0).
Result<> effectResolveIds();
// Fills objectTypeLinks.effectTypeById, and once the node pool's kind-2 rows,
// its save conversion and the unit and object pool hooks (the loads and the
// pool allocation call it).
void effectInstall();

// ---- Pool -----------------------------------------------------------------------------

// Loads the effect sheet (<name>.gfx as a texture set, <name>.pal as the
// palette, a loading progress step after each), then allocates the zeroed
// pool. Errors of the loaders or the memory manager are passed on; what was
// loaded stays for effectPoolFree.
Result<> effectPoolAlloc(const char16_t* sheetName);

// The look of the effect or shot pool: the sheet "<base>.gfx" as a texture
// set and its palette "<base>.pal" (a load progress step after each). A
// failure keeps nothing of this call. Freeing takes what is there.
Result<> fxSheetLoad(const char16_t* sheetName, TextureSet*& sheet, PaletteFile*& palette);
void fxSheetFree(TextureSet*& sheet, PaletteFile*& palette);
// The zeroed pool alone.
Result<> effectPoolAllocBlock();
// Frees the pool, sheet and palette and empties the type table (the model
// images the types loaded go with the object types' images).
void effectPoolFree();

// Starts an effect of the type at (x, y, z) with node angles (a, b, c); a
// null type spawns nothing and gives none. kErrEffectPoolFull without a free
// record, a pool or a free node.
Result<EffectRecord*> effectSpawn(ViewRecord* view, EffectType* type, int32_t x, int32_t y, int32_t z, Angle16 a,
                                  Angle16 b, Angle16 c, void* owner, uint32_t ownerKind);
// The node kind routines; effectThink runs tickGameSpeed() steps.
void effectThink(ViewRecord* view, SceneNode* node);
void effectUpdateVisibility(ViewRecord* view, SceneNode* node);
// One step of the effect (effectThink runs gameSpeed of them); false when
// the effect has ended.
bool effectStep(ViewRecord* view, EffectRecord& effect);
// Per channel of RGB, ((a * 257 >> 4) * (b * 257 >> 4)) >> 16; a's alpha kept.
uint32_t effectModulate(uint32_t a, uint32_t b);

// ---- The saved game ---------------------------------------------------------------------

// The pool in stored form into the section (at least kEffectPoolStoredBytes);
// returns the bytes written. Free records are zero.
Result<uint32_t> effectToOffsets(const ViewRecord* view, std::span<uint8_t> section);
// The pool back from a section of exactly kEffectPoolStoredBytes, after the
// node, object and unit pools: every record with a node gets its node, owner
// and type; a type no longer registered frees the record (and its node). The
// whole section is checked first; a bad one leaves the pool as it was.
Result<> effectFromOffsets(ViewRecord* view, std::span<const uint8_t> section);
