// Shots: everything a weapon fires. Each is a ShotRecord of a pool of 4096
// with its own scene node (kind 1), described by a ShotType read from an
// "sht" type file. Four flight kinds: a beam that reaches its full length at
// once, a ballistic shell under gravity, a missile that climbs and dives on
// its target, and a straight flyer that accelerates and may home in. Every
// step a flying shot casts a ray of one step against unit parts, the ground
// and the water surface; the nearest hit ends it with an impact effect, and
// for a part with damage (through shotRoutines). Also the aiming geometry of
// the weapons (angles, reach, line of fire) and firing from a model's
// muzzle points.
//
// An "sht" file is untrusted: the header and every record are checked before
// the first record is registered; a damaged file is refused whole with
// kErrShotTypeFile.
//
// Stored ("shot.hex"), every shot is 0x40 bytes of little-endian words at
// fixed offsets: type as id, node as node offset, target object and shooting
// unit as pool offsets; the trail word of the first record is stored
// inverted.
//
// Main thread only; lockstep simulation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine3d/fixed_math.h"
#include "engine3d/scene_node.h"
#include "platform/result.h"
#include "platform/slot.h"
#include "world/object_types.h"  // kArmourClasses

struct EffectType;
struct ModelFile;
struct ObjectRecord;
struct PaletteFile;
struct TextureSet;
struct UnitRecord;
struct ViewRecord;

inline constexpr uint32_t kShotTypeVersion = 0x00060006;
inline constexpr uint32_t kShotTypeBytes = 0x2e0;
inline constexpr uint32_t kShotTypeFirstRecord = 0x200;
inline constexpr uint32_t kShotTypeSlots = 256;
inline constexpr uint32_t kShotPoolCount = 4096;
inline constexpr uint32_t kStoredShotBytes = 0x40;
inline constexpr uint32_t kShotPoolStoredBytes = kShotPoolCount * kStoredShotBytes;
static_assert(kShotPoolStoredBytes == 0x40000);
inline constexpr uint32_t kGroundKinds = 31;
inline constexpr uint32_t kShotModelNameChars = 34;
// Crater textures name one of the terrain texture sets below this.
inline constexpr int32_t kCraterTextureSets = 26;  // kMapGroundSetCount

inline constexpr ErrorNumber kErrShotPoolFull = 0x14;
inline constexpr ErrorNumber kErrShotTypeFile = 0x43;      // not an "sht" file of this version, or damaged
inline constexpr ErrorNumber kErrShotTypeUnknown = 0x44;
inline constexpr ErrorNumber kErrShotTypeFull = 0x45;
inline constexpr ErrorNumber kErrShotCraterTexture = 0x46;
inline constexpr ErrorNumber kErrShotTypeDuplicate = 0x4d;
inline constexpr ErrorNumber kErrShotEffectUnknown = 0x48;
inline constexpr ErrorNumber kErrShotSectionSize = 5;
inline constexpr ErrorNumber kErrShotSectionDamaged = 6;

// Flight kinds.
inline constexpr uint32_t kShotBeam = 0;
inline constexpr uint32_t kShotBallistic = 1;
inline constexpr uint32_t kShotMissile = 2;
inline constexpr uint32_t kShotFlyer = 3;

inline constexpr int32_t kShotUnlimitedSpeed = 0x7fffffff;
// ShotRecord flags.
inline constexpr uint32_t kShotImpactShown = 0x1;

// The parameters of a ground hit of one ground kind; an impact effect's
// owner (owner kind 2) points at one.
struct ShotGroundHit {
    int32_t craterDepth;    // 0xe0 + 4k
    int32_t craterRadius;   // 0x160 + 4k: 0 or less = no crater
    int32_t craterTexture;  // 0x1e0 + 4k: below 0 = none
};

struct ShotType {
    uint32_t kind;              // 0x00
    uint32_t word04;            // 0x04: not read
    uint32_t id;                // 0x08
    int32_t speed;              // 0x0c: per step (top speed of kinds 2 and 3)
    uint32_t waterEffectId;     // 0x10
    uint32_t groundEffectIds[kGroundKinds];   // 0x14
    uint32_t partEffectIds[kArmourClasses];   // 0x90
    int32_t damage[kArmourClasses];           // 0xb0: negative repairs
    int32_t life;               // 0xd0: steps, at least 1
    uint32_t launchEffectId;    // 0xd4
    int32_t spin;               // 0xd8
    int32_t gravity;            // 0xdc
    ShotGroundHit groundHits[kGroundKinds];   // 0xe0, 0x160, 0x1e0
    int32_t frameTime;          // 0x15c: 1/16 step
    int32_t frameCount;         // 0x1dc: at least 1
    uint32_t lightColour;       // 0x25c
    int32_t lightFadeIn;        // 0x260
    int32_t lightFadeOut;       // 0x264
    uint32_t trailEffectId;     // 0x268
    int32_t trailInterval;      // 0x26c
    int32_t accelerationSteps;  // 0x270: T, 0 = full speed at once
    int32_t climbSteps;         // 0x274
    int32_t pitchOffset;        // 0x278
    int32_t reach;              // 0x27c
    uint32_t sample;            // 0x280
    uint32_t colour;            // 0x284
    uint32_t soundVolume;       // 0x288
    uint32_t soundRange;        // 0x28c
    int32_t turnRate;           // 0x290: 0 = not homing
    ModelFile* model;           // 0x294: run time
    bool ownsModel;             // 0x298: run time
    char16_t modelName[kShotModelNameChars];  // 0x29c

    // Resolved at registration; none where the id is 0.
    EffectType* waterEffect;
    EffectType* groundEffects[kGroundKinds];
    EffectType* partEffects[kArmourClasses];
    EffectType* launchEffect;
    EffectType* trailEffect;
};

extern std::array<ShotType*, kShotTypeSlots> ShotTypeTable;

struct ShotRecord {
    ShotType* type;          // 0x00
    int32_t speed;           // 0x04: current step length
    uint32_t visibilityMask; // 0x08
    int32_t frameTimer;      // 0x0c
    SceneNode* node;         // 0x10: kind 1; none = free record
    ObjectRecord* target;    // 0x14
    int32_t pitchOffset;     // 0x18
    uint32_t flags;          // 0x1c
    int32_t age;             // 0x20
    int32_t life;            // 0x24
    UnitRecord* shooter;     // 0x28
    Vec3 velocity;           // 0x2c
    int32_t frameIndex;      // 0x38
    int32_t trailCountdown;  // 0x3c
};

struct ShotPool {
    ShotRecord* shots = nullptr;
    TextureSet* sheet = nullptr;
    PaletteFile* palette = nullptr;
};
extern ShotPool shotPool;

namespace stored_shot {
inline constexpr uint32_t kType = 0x00;
inline constexpr uint32_t kSpeed = 0x04;
inline constexpr uint32_t kVisibility = 0x08;
inline constexpr uint32_t kFrameTimer = 0x0c;
inline constexpr uint32_t kNode = 0x10;
inline constexpr uint32_t kTarget = 0x14;
inline constexpr uint32_t kPitchOffset = 0x18;
inline constexpr uint32_t kFlags = 0x1c;
inline constexpr uint32_t kAge = 0x20;
inline constexpr uint32_t kLife = 0x24;
inline constexpr uint32_t kShooter = 0x28;
inline constexpr uint32_t kVelocity = 0x2c;
inline constexpr uint32_t kFrameIndex = 0x38;
inline constexpr uint32_t kTrail = 0x3c;
}  // namespace stored_shot
static_assert(stored_shot::kTrail + 4 == kStoredShotBytes);

uint32_t shotOffset(const ShotRecord* shot);
ShotRecord* shotFromOffset(uint32_t offset);

// ---- Routines of other units --------------------------------------------------------

// A part struck by a ray, and how far along.
struct RayPartHit {
    int32_t distance;
    SceneNode* part;  // a unit part node; its owner is the ObjectRecord
};
// A ground hit and the ground kind there.
struct RayGroundHit {
    int32_t distance;
    uint32_t groundKind;
};

// What the shots ask of picking, the terrain tracing, damage and target
// choice. The defaults: parts are picked with pickRayObjects over the
// view's unit part nodes, the ground is traced on the view's map with
// mapTraceRayGround (its ground texture index is the ground kind), damage
// does nothing until the damage unit installs its routines, and every
// candidate scores 0 until the target choice installs its own.
struct ShotRoutines {
    Slot<std::optional<RayPartHit>(ViewRecord* view, const Vec3& from, int32_t length, Angle16 heading,
                                   Angle16 elevation, const SceneNode* skip)>
        pickRayObjects;
    Slot<std::optional<RayGroundHit>(ViewRecord* view, const Vec3& from, int32_t length, Angle16 heading,
                                     Angle16 elevation)>
        traceGround;
    Slot<void(ViewRecord* view, ShotRecord* shot, SceneNode* part)> combatOnHit;
    Slot<void(ViewRecord* view, SceneNode* part, int32_t damage, uint32_t player, Angle16 heading)> combatAreaDamage;
    Slot<int32_t(UnitRecord* firer, UnitRecord* candidate, int32_t a, int32_t b, int32_t c, int32_t best)> targetScore;
};
extern ShotRoutines shotRoutines;

// ---- Types ----------------------------------------------------------------------------

// Checks magic, version and every record (kErrShotTypeFile, nothing
// registered), then registers them in order; the first failure stops. The
// effect types must be registered before.
Result<> shotTypeLoad(std::span<const uint8_t> file);
Result<ShotType*> shotTypeById(uint32_t id);
ShotType** shotTypeSlot(uint32_t id);
// Every crater texture of every type is below 0, or below 26 and names a
// loaded ground texture set of the map (terrainGraphics); else the type's
// slot number in error line 0 and kErrShotCraterTexture.
Result<> shotCheckTextures();
// Fills objectTypeLinks.shotTypeById, and once the node pool's kind-1 rows,
// its save conversion and the object pool hook (the loads and the pool
// allocation call it).
void shotInstall();

Result<> shotPoolAlloc(const char16_t* sheetName);
Result<> shotPoolAllocBlock();
void shotPoolFree();

// ---- Aiming ---------------------------------------------------------------------------

struct ShotAim {
    Angle16 heading;
    Angle16 elevation;
    bool reachable;  // kind 1: the discriminant was not negative
};
ShotAim shotAimAngles(const ShotType* type, const Vec3& start, const Vec3& target);
int32_t shotRange(const ShotType* type);
int32_t shotSpeed(const ShotType* type);
int32_t shotDrop(const ShotType* type);
bool shotLineOfFire(ObjectRecord* weapon, ViewRecord* view, const Vec3& target);

// ---- Firing -----------------------------------------------------------------------------

Result<ShotRecord*> shotSpawn(ViewRecord* view, ShotType* type, const Vec3& start, const Vec3& target,
                              UnitRecord* shooter, ObjectRecord* targetObject);
Result<> combatFire(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type,
                    const Vec3& target, ObjectRecord* targetObject);
Result<> combatFireAlt(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type,
                       uint32_t muzzle, const Vec3& target, ObjectRecord* targetObject);
Result<> combatFireAuto(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type,
                        uint32_t muzzle, const Vec3& target, ObjectRecord* targetObject);

// Runs tickGameSpeed() steps.
void shotThink(ViewRecord* view, SceneNode* node);
// One step; false when the shot has ended.
bool shotStep(ViewRecord* view, ShotRecord& shot);
void shotUpdateVisibility(ViewRecord* view, SceneNode* node);
void shotPlaySounds(ViewRecord* view, SceneNode* node);

Result<uint32_t> shotToOffsets(const ViewRecord* view, std::span<uint8_t> section);
Result<> shotFromOffsets(ViewRecord* view, std::span<const uint8_t> section);
