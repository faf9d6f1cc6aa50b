/*
 * Loads the shot types, gives each fired shot a pool slot and a scene node, and steps it until it
 * hits or its life runs out. Firing goes through shotSpawn, which aims the shot and fills record
 * and node; from then on shotThink runs shotStep, which picks the beam or the flight step. Record
 * and node point at each other, and a slot with a null node is free. shotInstall hooks these
 * functions into the node, object and save code, so both the type load and the pool allocation
 * call it first. Saving stores pointers as offsets, and restoring relies on the nodes being back
 * already.
 */
#include "world/shots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "display/display_services.h"
#include "engine3d/device3d_services.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/object_picking.h"
#include "engine3d/ray_trace.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/effects.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/positional_sound.h"
#include "world/units.h"
#include "world/type_file.h"
#include "world/unit_orders.h"

namespace {
// The pool and the types are in the heap: when it goes both are empty.
MemShutdownReset heapReset{[] {
    // The heap blocks vanish with the heap, so the pointers are only cleared here and not freed
    // one by one.
    shotPool = {};
    ShotTypeTable.fill(nullptr);
}};

// The ballistic aim needs the fourth power of a 32-bit speed, up to about 2^124, which 64 bits
// cannot hold.
__extension__ using Int128 = __int128;

// shotCheckTextures bounds a crater texture by the first constant and then indexes the ground sets
// with it, so the two must stay equal.
static_assert(kCraterTextureSets == kMapGroundSetCount);

constexpr int32_t kVisibilityRadius = 0x1000;
constexpr uint32_t kLightPointGroup = 4;
constexpr uint32_t kMuzzleGroup = 2;
// Index 0 of this group is where the launch effect appears, index 1 where the trail effect does.
constexpr uint32_t kEffectPointGroup = 3;
constexpr uint32_t kAutoTargetClass = 21;
constexpr int32_t kAutoTargetNear = 0x1000;
// How far, either way, the ground hit may lie from the aimed distance when the order is to fire at
// the ground.
constexpr int32_t kGroundTolerance = 0x400;

Vec3 nodePos(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }
void setNodePos(SceneNode& node, const Vec3& at) {
    node.world.t[0] = at.x;
    node.world.t[1] = at.y;
    node.world.t[2] = at.z;
}

std::optional<RayPartHit> pickParts(ViewRecord* view, const Vec3& from, int32_t length, Angle16 heading,
                                    Angle16 elevation, const SceneNode* skip) {
    // Without a view there is nothing to strike. Mind the argument order below: the object picker
    // takes elevation before heading, while the ground trace takes heading first.
    if (view == nullptr) return std::nullopt;
    const std::optional<PickRayHit> hit =
        pickRayObjects(from.x, from.y, from.z, length, elevation, heading, kNodeKindUnitPart, skip, *view);
    if (!hit) return std::nullopt;
    return RayPartHit{hit->distance, hit->node};
}
std::optional<RayGroundHit> traceMapGround(ViewRecord* view, const Vec3& from, int32_t length, Angle16 heading,
                                           Angle16 elevation) {
    const MapRecord* map = modelWorldRoutines.viewMap(view);
    if (map == nullptr) return std::nullopt;
    const std::optional<RayHit> hit = mapTraceRayGround(map, from.x, from.y, from.z, length, heading, elevation);
    if (!hit) return std::nullopt;
    return RayGroundHit{hit->distance, hit->groundTexture};
}
void noHit(ViewRecord*, ShotRecord*, SceneNode*) {}
void noAreaDamage(ViewRecord*, SceneNode*, int32_t, uint32_t, Angle16) {}
// With this default no candidate beats the starting best score of 0, so combatFireAuto keeps the
// aim it was given.
int32_t scoreZero(UnitRecord*, UnitRecord*, int32_t, int32_t, int32_t, int32_t) { return 0; }

void setNumberLine(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    errSetArgLine(0, text);
}

int32_t sword(const uint8_t* at) { return static_cast<int32_t>(loadLe32(at)); }

// Products of speed and life are formed in 64 bits and pinned to the 32-bit limits here, so a very
// long reach stays long instead of turning negative.
int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Going through unsigned makes negative angles wrap as well: -1 becomes 0xffff and 0x12000 becomes
// 0x2000.
Angle16 wrap16(int64_t a) { return static_cast<Angle16>(static_cast<uint64_t>(a) & 0xffff); }

// ---- Records of the file ------------------------------------------------------------

bool readRecord(const uint8_t* r, ShotType& t) {
    // Fields are read at fixed byte offsets, so the layout of ShotType in memory does not matter.
    // The fields are filled even when the record is refused; the return value alone says whether
    // they may be used.
    t.kind = loadLe32(r + 0x00);
    t.word04 = loadLe32(r + 0x04);
    t.id = loadLe32(r + 0x08);
    t.speed = sword(r + 0x0c);
    t.waterEffectId = loadLe32(r + 0x10);
    // Each ground kind has one entry in four separate tables of the record. Kind 2, for example,
    // takes its effect id from 0x1c and its crater depth from 0xe8.
    for (uint32_t k = 0; k < kGroundKinds; ++k) {
        t.groundEffectIds[k] = loadLe32(r + 0x14 + 4 * k);
        t.groundHits[k].craterDepth = sword(r + 0xe0 + 4 * k);
        t.groundHits[k].craterRadius = sword(r + 0x160 + 4 * k);
        t.groundHits[k].craterTexture = sword(r + 0x1e0 + 4 * k);
    }
    for (uint32_t c = 0; c < kArmourClasses; ++c) {
        t.partEffectIds[c] = loadLe32(r + 0x90 + 4 * c);
        t.damage[c] = sword(r + 0xb0 + 4 * c);
    }
    t.life = sword(r + 0xd0);
    t.launchEffectId = loadLe32(r + 0xd4);
    t.spin = sword(r + 0xd8);
    t.gravity = sword(r + 0xdc);
    t.frameTime = sword(r + 0x15c);
    t.frameCount = sword(r + 0x1dc);
    t.lightColour = loadLe32(r + 0x25c);
    t.lightFadeIn = sword(r + 0x260);
    t.lightFadeOut = sword(r + 0x264);
    t.trailEffectId = loadLe32(r + 0x268);
    t.trailInterval = sword(r + 0x26c);
    t.accelerationSteps = sword(r + 0x270);
    t.climbSteps = sword(r + 0x274);
    t.pitchOffset = sword(r + 0x278);
    t.reach = sword(r + 0x27c);
    t.sample = loadLe32(r + 0x280);
    t.colour = loadLe32(r + 0x284);
    t.soundVolume = loadLe32(r + 0x288);
    t.soundRange = loadLe32(r + 0x28c);
    t.turnRate = sword(r + 0x290);
    // Becomes true at the first zero character. Everything after it is stored as zero, and a name
    // that fills the field without a terminator makes the record invalid.
    bool ended = false;
    for (uint32_t i = 0; i < kShotModelNameChars; ++i) {
        const char16_t c = ended ? u'\0' : static_cast<char16_t>(r[0x29c + 2 * i] | r[0x29d + 2 * i] << 8);
        if (c == 0) ended = true;
        t.modelName[i] = c;
    }
    // A life or frame count below 1 would never end or wrap; the
    // acceleration steps divide; a ballistic shot needs gravity.
    return ended && t.kind <= kShotFlyer && t.life >= 1 && t.frameCount >= 1 && t.frameTime >= 0 &&
           t.accelerationSteps >= 0 && t.speed >= 0 && (t.kind != kShotBallistic || t.gravity > 0);
}

// Replaces the effect table's error with the shot file's own. A null effect that comes back
// without an error is accepted, and castRays then lets shots of this type pass through that
// surface.
Result<EffectType*> resolveEffect(uint32_t id) {
    Result<EffectType*> effect = effectTypeById(id);
    if (!effect) return failWith(kErrShotEffectUnknown);
    return effect;
}

// Turns the stored ids into pointers and stops at the first unknown one. The caller passes a local
// copy, so a half-linked type does not reach the table.
Result<> resolveEffects(ShotType& t) {
    Result<EffectType*> e = resolveEffect(t.waterEffectId);
    if (!e) return failWith(e.error());
    t.waterEffect = *e;
    for (uint32_t k = 0; k < kGroundKinds; ++k) {
        if (!(e = resolveEffect(t.groundEffectIds[k]))) return failWith(e.error());
        t.groundEffects[k] = *e;
    }
    for (uint32_t c = 0; c < kArmourClasses; ++c) {
        if (!(e = resolveEffect(t.partEffectIds[c]))) return failWith(e.error());
        t.partEffects[c] = *e;
    }
    if (!(e = resolveEffect(t.launchEffectId))) return failWith(e.error());
    t.launchEffect = *e;
    if (!(e = resolveEffect(t.trailEffectId))) return failWith(e.error());
    t.trailEffect = *e;
    return {};
}

// Reads the record again, links it and puts it in the first empty slot. The return value of
// readRecord is dropped here because shotTypeLoad gives the same function to the file reader as
// the record check.
Result<> shotTypeAdd(const uint8_t* record) {
    ShotType fields{};
    (void)readRecord(record, fields);
    // Ids must be unique, since shotTypeSlot returns the first match and a second type with the
    // same id could not be found.
    if (shotTypeSlot(fields.id) != nullptr) {
        setNumberLine(fields.id);
        return failWith(kErrShotTypeDuplicate);
    }
    uint32_t slot = 0;
    while (slot < kShotTypeSlots && ShotTypeTable[slot] != nullptr) ++slot;
    if (slot == kShotTypeSlots) {
        setNumberLine(kShotTypeSlots);
        return failWith(kErrShotTypeFull);
    }
    if (Result<> linked = resolveEffects(fields); !linked) return linked;
    // An empty name is allowed: the model pointer stays null, and shotSpawn then gives the node a
    // radius of 0 and no named points.
    if (fields.modelName[0] != 0) {
        Result<ModelFile*> model = objTypeLoadModel(fields.modelName, kShotModelNameChars, fields.ownsModel);
        if (!model) return failWith(model.error());
        fields.model = *model;
    }
    Result<void*> block = memoryServices.memAlloc(sizeof(ShotType));
    if (!block) return failWith(block.error());
    // The slot is filled last, once the effects, the model and the memory are there, so a failed
    // load leaves no partial type in the table.
    ShotTypeTable[slot] = new (*block) ShotType(fields);
    memOnShutdown(heapReset);
    return {};
}

// The lookup for the object types. Unlike shotTypeById it answers an unknown id with null and
// leaves the error text alone.
ShotType* linkedShot(uint32_t id) {
    ShotType** slot = shotTypeSlot(id);
    return slot != nullptr ? *slot : nullptr;
}

// ---- Node pool links -------------------------------------------------------------------

struct PreviousNodeSave {
    // The routines that were installed before the shots' own. Each hook below handles nodes of the
    // shot kind and passes other kinds on to these, so the chain must not be broken.
    decltype(nodeSaveRoutines.ownerToOffset)::Routine ownerToOffset = nullptr;
    decltype(nodeSaveRoutines.ownerFromOffset)::Routine ownerFromOffset = nullptr;
    decltype(nodeSaveRoutines.nodeRestoreLook)::Routine nodeRestoreLook = nullptr;
};
// A non-null ownerToOffset in here also tells shotInstall that the hooks are already in place.
PreviousNodeSave previousNodeSave;
decltype(objectPoolRoutines.shotForgetObject)::Routine previousForgetObject = nullptr;

uint32_t shotOwnerToOffset(uint32_t kind, const void* owner) {
    if (kind != kNodeKindShot) return previousNodeSave.ownerToOffset(kind, owner);
    return shotOffset(static_cast<const ShotRecord*>(owner));
}

Result<void*> shotOwnerFromOffset(uint32_t kind, uint32_t offset) {
    if (kind != kNodeKindShot) return previousNodeSave.ownerFromOffset(kind, offset);
    // A shot node may be stored without an owner; that is not damage, and shotThink later ignores
    // such a node.
    if (offset == 0) return nullptr;
    ShotRecord* shot = shotFromOffset(offset);
    if (shot == nullptr) return failWith(kErrShotSectionDamaged);
    return shot;
}

void shotRestoreLook(SceneNode& node, uint32_t storedTextures) {
    if (node.kind != kNodeKindShot) {
        previousNodeSave.nodeRestoreLook(node, storedTextures);
        return;
    }
    // Texture sheet and palette come from the pool that is loaded now, not from the stored texture
    // word. The named points are taken from the model again, as they are pointers into its own
    // storage.
    node.textures = shotPool.sheet;
    node.palette = shotPool.palette;
    if (node.model != nullptr) {
        node.namedPoints = node.model->namedPoints.data();
        node.namedPointCount = static_cast<uint32_t>(node.model->namedPoints.size());
    }
}

void forgetObject(SceneNode* node, ObjectRecord* removed) {
    // The earlier hook runs first for every node; afterwards a shot that was homing on the removed
    // object loses its target. It then flies on without steering, and a climbing missile ends when
    // its turn-over step comes.
    previousForgetObject(node, removed);
    if (node->kind != kNodeKindShot || node->owner == nullptr) return;
    auto* shot = static_cast<ShotRecord*>(node->owner);
    if (shot->target == removed) shot->target = nullptr;
}

// ---- Flight ----------------------------------------------------------------------------

uint32_t localPlayer(const ViewRecord* view) { return view != nullptr ? view->localPlayerIndex : 0; }

const ObjectRecord* partObject(const SceneNode* part) {
    return part != nullptr && part->kind == kNodeKindUnitPart ? static_cast<const ObjectRecord*>(part->owner)
                                                              : nullptr;
}

uint32_t armourClassOf(const SceneNode* part) {
    const ObjectRecord* object = partObject(part);
    // Classes beyond the damage table use its last entry, and a part without an object or type
    // counts as class 0, so the result can index the effect and damage tables directly.
    return object != nullptr && object->type != nullptr ? std::min(object->type->armourClass, kArmourClasses - 1) : 0;
}

// The shooting unit while its slot still holds it.
const UnitRecord* liveShooter(const ShotRecord& shot) {
    // The shot keeps a plain pointer into the unit table, so a null node is the sign that the slot
    // has been emptied since the shot was fired.
    return shot.shooter != nullptr && shot.shooter->node != nullptr ? shot.shooter : nullptr;
}

const SceneNode* shooterLeadNode(const ShotRecord& shot) {
    const UnitRecord* unit = liveShooter(shot);
    return unit != nullptr ? unit->node : nullptr;
}

// The three rays; which one is nearest (with its no-hit rules).
enum class HitKind { None, Part, Ground, Water };
struct Hit {
    // The starting values mean that nothing was struck, so callers must look at the kind before
    // they use the distance.
    HitKind kind = HitKind::None;
    int32_t distance = 0;
    SceneNode* part = nullptr;
    uint32_t groundKind = 0;
};

// Casts up to three rays along the same line and keeps the nearest hit that this type has an
// effect for. Equal distances favour the part over the ground and the ground over the water: a
// part and ground both at 500 give Part.
Hit castRays(ViewRecord* view, const ShotType& type, const Vec3& from, int32_t length, Angle16 heading,
             Angle16 elevation, const SceneNode* skip) {
    std::optional<RayPartHit> part = shotRoutines.pickRayObjects(view, from, length, heading, elevation, skip);
    // A part without an effect for its armour class is dropped, but the ground or water behind it
    // still counts.
    if (part && type.partEffects[armourClassOf(part->part)] == nullptr) part.reset();
    std::optional<RayGroundHit> ground = shotRoutines.traceGround(view, from, length, heading, elevation);
    if (ground && (ground->groundKind >= kGroundKinds || type.groundEffects[ground->groundKind] == nullptr)) {
        ground.reset();
    }
    std::optional<int32_t> water;
    if (type.waterEffect != nullptr) {
        if (const MapRecord* map = modelWorldRoutines.viewMap(view); map != nullptr) {
            water = viewCameraRoutines.mapTraceRaySurface(map, from.x, from.y, from.z, length, heading, elevation);
        }
    }
    // A missing hit takes the largest 64-bit distance, so it loses every comparison with a real
    // one.
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
    const int64_t dp = part ? part->distance : kFar;
    const int64_t dg = ground ? ground->distance : kFar;
    const int64_t dw = water ? *water : kFar;
    Hit hit;
    if (water && dw < dg && dw < dp) {
        hit.kind = HitKind::Water;
        hit.distance = *water;
    } else if (ground && dg < dp) {
        hit.kind = HitKind::Ground;
        hit.distance = ground->distance;
        hit.groundKind = ground->groundKind;
    } else if (part) {
        hit.kind = HitKind::Part;
        hit.distance = part->distance;
        hit.part = part->part;
    }
    return hit;
}

// Places the light at the model's light point, or at the node's own position when the model has
// none. It has to run after the node was updated, or the light would trail behind.
void moveLight(SceneNode& node) {
    if (node.light == nullptr) return;
    const ModelNamedPoint* point = modelPointFind(node, kLightPointGroup, 0);
    const Vec3 at = point != nullptr ? modelPointToWorld(node, *point) : nodePos(node);
    node.light->x = at.x;
    node.light->y = at.y;
    node.light->z = at.z;
}

// Gives the node back and frees the slot. The light is detached first so that it can fade out on
// its own after the node is gone. The shot's type pointer stays set, but the node must not be
// touched after this call.
void endShot(ShotRecord& shot) {
    SceneNode* node = shot.node;
    lightFadeOut(node->light, shot.type->lightFadeOut);
    node->light = nullptr;
    nodeFree(node);
    shot.node = nullptr;
}

// The vector function takes elevation before heading, the reverse of this function's own order.
Vec3 along(const Vec3& from, Angle16 heading, Angle16 elevation, int32_t distance) {
    const Vec3 d = vecFromAngles(elevation, heading, distance);
    return {from.x + d.x, from.y + d.y, from.z + d.z};
}

// A shooter that has since been lost counts as player 0.
uint32_t shooterPlayer(const ShotRecord& shot) {
    const UnitRecord* unit = liveShooter(shot);
    return unit != nullptr ? unit->owner : 0;
}

// The crater data goes along as a pointer into the type, with an owner tag that says so. Elevation
// 0x4000 points the effect straight up.
void spawnGroundEffect(ViewRecord* view, ShotType& type, const Vec3& at, uint32_t groundKind) {
    (void)effectSpawn(view, type.groundEffects[groundKind], at.x, at.y, at.z, 0, 0x4000, 0,
                      &type.groundHits[groundKind], kEffectOwnerGroundHit);
}

// The impact of a flying shot; the shot has ended.
void impact(ViewRecord* view, ShotRecord& shot, const Hit& hit, Angle16 heading, Angle16 elevation) {
    ShotType& type = *shot.type;
    // Taken while the shot still has its node, because the cases below free it before they spawn
    // the effect.
    const Vec3 at = along(nodePos(*shot.node), heading, elevation, hit.distance);
    switch (hit.kind) {
    case HitKind::Part: {
        // The hit routine gets the shot while it is still whole. It may end the shot itself, which
        // is why the node is tested again after it.
        shotRoutines.combatOnHit(view, &shot, hit.part);
        // Armour class and player are read before the area damage is dealt, because that call may
        // destroy the struck part or the shooter.
        const uint32_t armour = armourClassOf(hit.part);
        const uint32_t player = shooterPlayer(shot);
        if (shot.node != nullptr) {
            lightFadeOut(shot.node->light, type.lightFadeOut);
            // Cleared so that endShot does not start a second fade of the same light.
            shot.node->light = nullptr;
        }
        (void)effectSpawn(view, type.partEffects[armour], at.x, at.y, at.z, wrap16(int64_t{heading} + 0x8000),
                          -elevation, 0, nullptr, kEffectOwnerNone);
        if (shot.node != nullptr) endShot(shot);
        // Damage comes last, when the shot has already left the pool and the scene, so whatever it
        // sets off no longer meets this shot.
        shotRoutines.combatAreaDamage(view, hit.part, type.damage[armour], player, heading);
        break;
    }
    case HitKind::Water:
        // Ending the shot first also returns its node to the pool before the effect is spawned.
        endShot(shot);
        (void)effectSpawn(view, type.waterEffect, at.x, at.y, at.z, 0, 0x4000, 0, nullptr, kEffectOwnerNone);
        break;
    case HitKind::Ground:
        endShot(shot);
        spawnGroundEffect(view, type, at, hit.groundKind);
        break;
    case HitKind::None: break;
    }
}

// The aim point of a homing shot at its target.
Vec3 aimPoint(const ObjectRecord& target) {
    // An aircraft is aimed at by the node in its first child slot, as the
    // orders and the target scoring do.
    const SceneNode* node = target.node;
    if (target.type != nullptr && target.type->objectClass == kAutoTargetClass && node->childCount > 0 &&
        node->children[0] != nullptr) {
        node = node->children[0];
    }
    Vec3 at = nodePos(*node);
    // The height comes from the target's own type even when the position was taken from its child
    // node.
    if (target.type != nullptr) at.z += target.type->aimHeight;
    return at;
}

void beamStep(ViewRecord* view, ShotRecord& shot) {
    ShotType& type = *shot.type;
    SceneNode& node = *shot.node;
    // A beam does not travel: it spans its whole reach at once. Life 20 and speed 300 give a
    // length of 6000, and a hit shortens the drawn part to the hit distance.
    const int32_t length = saturate(int64_t{type.life} * shot.speed);
    node.stretch = length;
    // For shots, angles.roll holds the direction of flight, while angles.heading is turned by the
    // spin. The pitch offset tilts the model only, so it is taken off before the ray is cast.
    const Angle16 heading = node.angles.roll;
    const Angle16 elevation = node.angles.elevation - shot.pitchOffset;
    const Hit hit = castRays(view, type, nodePos(node), length, heading, elevation, shooterLeadNode(shot));
    if (hit.kind != HitKind::None && hit.distance <= length) {
        node.stretch = hit.distance;
        // A beam strikes again on each step, so the flag limits the impact effect to the first hit
        // while the damage goes on. A later hit on something else shows no new effect either.
        const bool first = (shot.flags & kShotImpactShown) == 0;
        shot.flags |= kShotImpactShown;
        const Vec3 at = along(nodePos(node), heading, elevation, hit.distance);
        if (hit.kind == HitKind::Part) {
            shotRoutines.combatOnHit(view, &shot, hit.part);
            const uint32_t armour = armourClassOf(hit.part);
            if (first) {
                (void)effectSpawn(view, type.partEffects[armour], at.x, at.y, at.z,
                                  wrap16(int64_t{heading} + 0x8000), -elevation, 0, nullptr, kEffectOwnerNone);
            }
            // The type's damage is spread over its life: damage 300 and life 10 give 30 a step.
            // The division truncates, so a damage smaller than the life gives 0.
            shotRoutines.combatAreaDamage(view, hit.part, type.damage[armour] / type.life, shooterPlayer(shot),
                                          heading);
        } else if (first && hit.kind == HitKind::Water) {
            (void)effectSpawn(view, type.waterEffect, at.x, at.y, at.z, 0, 0x4000, 0, nullptr, kEffectOwnerNone);
        } else if (first && hit.kind == HitKind::Ground) {
            spawnGroundEffect(view, type, at, hit.groundKind);
        }
    }
    // The hit routine may have ended the shot, and its node must then be left alone.
    if (shot.node == nullptr) return;
    node.angles.heading = wrap16(int64_t{node.angles.heading} + type.spin);
    node.flags |= kNodeChanged;
    modelUpdateNode(node);
}

// Speed of an accelerating shot after t of T steps: ((t^2 / T) v) / T.
int32_t acceleratedSpeed(const ShotType& type, int32_t age, bool cubic) {
    // The steps must not be 0; the callers test that. With T = 8 and v = 400, step 4 gives 16 / 8
    // = 2 and then 2 * 400 / 8 = 100, a quarter of full speed. The cubic form gives 2 * 4 / 8 = 1
    // and a speed of 50. From step T on, the result is v itself.
    const int64_t big = type.accelerationSteps;
    const int64_t t = std::min<int64_t>(age, big);
    int64_t f = t * t / big;
    if (cubic) f = f * t / big;
    return saturate(f * type.speed / big);
}

bool flightStep(ViewRecord* view, ShotRecord& shot) {
    ShotType& type = *shot.type;
    SceneNode& node = *shot.node;
    Angle16 heading = node.angles.roll;
    Angle16 elevation = node.angles.elevation - shot.pitchOffset;
    // The ray is exactly as long as this step's move, so a fast shot cannot jump over a thin
    // target. The speed worked out further down applies from the next step on.
    const int32_t length = shot.speed;
    const Hit hit = castRays(view, type, nodePos(node), length, heading, elevation, shooterLeadNode(shot));
    if (hit.kind != HitKind::None && hit.distance <= length) {
        impact(view, shot, hit, heading, elevation);
        // False tells shotThink that the shot is gone and must not be stepped again.
        return false;
    }
    setNodePos(node, along(nodePos(node), heading, elevation, length));
    // Steering needs a turn rate and a target that still has a node. A shot that loses its target
    // keeps its last direction.
    if (type.turnRate != 0 && shot.target != nullptr && shot.target->node != nullptr) {
        const Vec3 aim = aimPoint(*shot.target);
        const HeadingElevation want =
            vecAngles(aim.x - node.world.t[0], aim.y - node.world.t[1], aim.z - node.world.t[2]);
        // The cast to 16 bits picks the shorter way round: from 0xff00 to 0x0100 it gives +0x200
        // rather than -0xfe00. The turn is then limited to the type's rate per step.
        const int32_t dh = std::clamp<int32_t>(static_cast<int16_t>(want.heading - node.angles.roll), -type.turnRate,
                                               type.turnRate);
        const int32_t de = std::clamp<int32_t>(want.elevation - node.angles.elevation, -type.turnRate, type.turnRate);
        node.angles.roll = wrap16(int64_t{node.angles.roll} + dh);
        node.angles.elevation += de;
    }
    node.angles.heading = wrap16(int64_t{node.angles.heading} + type.spin);
    switch (type.kind) {
    case kShotFlyer:
        if (type.accelerationSteps != 0) {
            shot.speed = acceleratedSpeed(type, shot.age, false);
            if (type.pitchOffset != 0) {
                // The extra pitch fades evenly to 0 over twice the acceleration steps. With 10
                // steps and an offset of 1024, age 10 leaves 10 * 1024 / 10 / 2 = 512, and from
                // age 20 on nothing is left.
                const int64_t left = std::max<int64_t>(0, 2 * int64_t{type.accelerationSteps} - shot.age);
                const auto wanted = static_cast<int32_t>((left * type.pitchOffset / type.accelerationSteps) >> 1);
                const int32_t diff = wanted - shot.pitchOffset;
                // The same difference goes into the offset and the elevation. Flight uses
                // elevation minus offset, so the nose drops while the path stays as it was.
                shot.pitchOffset += diff;
                node.angles.elevation += diff;
            }
        }
        break;
    case kShotBallistic: {
        // Gravity acts after the move. Speed and both angles are then worked out again from the
        // velocity, so the model follows the arc.
        shot.velocity.z -= type.gravity;
        const Polar3 polar = vecPolarOf(shot.velocity);
        shot.speed = saturate(polar.length);
        node.angles.roll = polar.heading;
        node.angles.elevation = polar.elevation + shot.pitchOffset;
        break;
    }
    case kShotMissile:
        // The sign of the elevation tells the two halves apart: zero or above is the climb, below
        // zero the fall.
        if (node.angles.elevation >= 0) {
            if (type.accelerationSteps != 0) shot.speed = acceleratedSpeed(type, shot.age, true);
            // The turn-over happens on exactly this step. The age is at least 1 here, so a climb
            // of 0 steps would not match.
            if (shot.age == type.climbSteps) {
                if (shot.target == nullptr || shot.target->node == nullptr) {
                    endShot(shot);
                    return false;
                }
                // The missile is moved straight over its target, keeps its height and points down.
                // It keeps the speed it had reached, since only the climb changes it.
                node.world.t[0] = shot.target->node->world.t[0];
                node.world.t[1] = shot.target->node->world.t[1];
                node.angles.elevation = -node.angles.elevation;
            }
        } else if (shot.target != nullptr && shot.target->node != nullptr) {
            // While falling it stays above a moving target. If the target is lost, it comes down
            // where it last was.
            node.world.t[0] = shot.target->node->world.t[0];
            node.world.t[1] = shot.target->node->world.t[1];
        }
        break;
    default: break;
    }
    // The node is updated before the light is moved, because the light point's place is worked out
    // from the node.
    node.flags |= kNodeChanged;
    modelUpdateNode(node);
    moveLight(node);
    modelUpdateBlockMasks(node, 0);
    return true;
}

// The owner rule of the line of fire: may the weapon's shot strike the part?
bool partAllowed(const SceneNode* part, const UnitRecord* unit, const ShotType& type) {
    // Parts without a unit, and weapons without one, do not block the shot. The weapon's ordered
    // target is allowed whoever owns it.
    const ObjectRecord* object = partObject(part);
    const UnitRecord* struck = object != nullptr ? object->unit : nullptr;
    if (struck == nullptr || unit == nullptr) return true;
    if (unit->targetUnit != nullptr && struck == unit->targetUnit) return true;
    // A negative first damage value marks a shot meant for its own side: it may strike units of
    // the same owner only, while other shots may strike only those of another owner.
    return type.damage[0] >= 0 ? struck->owner != unit->owner : struck->owner == unit->owner;
}

int32_t leadFootprint(const UnitRecord* unit) {
    return unit != nullptr && unit->lead != nullptr && unit->lead->type != nullptr ? unit->lead->type->footprintRadius
                                                                                    : 0;
}

bool rangeAllows(const ShotType& type, const UnitRecord* unit, int64_t distance) {
    int64_t needed = distance;
    if (unit != nullptr && unit->targetUnit != nullptr) {
        // Half the target's footprint is taken off, as its edge is enough. Distance 1000 and
        // footprint 300 give (2000 - 300) / 2 = 850.
        needed = (2 * distance - leadFootprint(unit->targetUnit)) >> 1;
    }
    // 0xaaa / 0x1000 is about two thirds, the share of the acceleration steps lost against flying
    // at full speed. With 12 steps, life 40 and speed 100 this is (-8 + 39) * 100 = 3100. The 1 is
    // taken off because shotStep ends the shot on its last life step without moving it.
    const int64_t reach =
        int64_t{type.speed} * (((int64_t{type.accelerationSteps} * -0xaaa) >> 12) + type.life - 1);
    return reach >= needed;
}

bool shotSlotFree(uint32_t i) { return shotPool.shots[i].node == nullptr; }

}  // namespace

constinit std::array<ShotType*, kShotTypeSlots> ShotTypeTable{};
constinit ShotPool shotPool{};

constinit ShotRoutines shotRoutines{
    .pickRayObjects = pickParts,
    .traceGround = traceMapGround,
    .combatOnHit = noHit,
    .combatAreaDamage = noAreaDamage,
    .targetScore = scoreZero,
};

// Slot 0 has offset 1, so 0 is free to mean no shot. The pointer must be null or point into the
// pool.
uint32_t shotOffset(const ShotRecord* shot) {
    if (shot == nullptr || shotPool.shots == nullptr) return 0;
    return static_cast<uint32_t>(shot - shotPool.shots) * kStoredShotBytes + 1;
}

ShotRecord* shotFromOffset(uint32_t offset) {
    // The inverse of shotOffset. An offset that falls between two records or past the pool gives
    // null, and the callers turn that into an error for a damaged section.
    if (offset == 0 || shotPool.shots == nullptr || (offset - 1) % kStoredShotBytes != 0) return nullptr;
    const uint32_t index = (offset - 1) / kStoredShotBytes;
    return index < kShotPoolCount ? &shotPool.shots[index] : nullptr;
}

// ---- Types -------------------------------------------------------------------------------

Result<> shotTypeLoad(std::span<const uint8_t> file) {
    // Hooked up before any record is read, so that the object types can look up shots by id once
    // they are loaded.
    shotInstall();
    const TypeFileForm form{fileMagic("sht"), kShotTypeVersion, kShotTypeFirstRecord, kShotTypeBytes, kErrShotTypeFile};
    // The first callback reads into a throwaway record and only judges it; the second is the one
    // that changes the table.
    return typeFileFixedRecords(
        file, form,
        [](const uint8_t* record) {
            ShotType fields{};
            return readRecord(record, fields);
        },
        shotTypeAdd);
}

// Returns the address of the table slot rather than the type, so null means an unknown id and a
// result is never a pointer to an empty slot.
ShotType** shotTypeSlot(uint32_t id) {
    for (ShotType*& type : ShotTypeTable) {
        if (type != nullptr && type->id == id) return &type;
    }
    return nullptr;
}

Result<ShotType*> shotTypeById(uint32_t id) {
    if (ShotType** slot = shotTypeSlot(id); slot != nullptr) return *slot;
    setNumberLine(id);
    return failWith(kErrShotTypeUnknown);
}

Result<> shotCheckTextures() {
    for (uint32_t slot = 0; slot < kShotTypeSlots; ++slot) {
        const ShotType* type = ShotTypeTable[slot];
        if (type == nullptr) continue;
        for (const ShotGroundHit& hit : type->groundHits) {
            const int32_t set = hit.craterTexture;
            // A negative set number means that this ground kind gets no crater texture, so there
            // is nothing to check.
            if (set < 0) continue;
            if (set >= kCraterTextureSets ||
                terrainGraphics.groundTextureSets[static_cast<uint32_t>(set)] == nullptr) {
                // The number in the message is the slot in the type table, not the type's id.
                setNumberLine(slot);
                return failWith(kErrShotCraterTexture);
            }
        }
    }
    return {};
}

void shotInstall() {
    objectTypeLinks.shotTypeById.set(linkedShot);
    // The orders lead a moving target by the shot's flight.
    orderRoutines.shotSpeed.set(shotSpeed);
    orderRoutines.shotDrop.set(shotDrop);
    // Later calls stop here. Hooking twice would store the shots' own functions as the previous
    // ones, and they would then call themselves without end.
    if (previousNodeSave.ownerToOffset != nullptr) return;
    nodeKindMethods.think[kNodeKindShot].set(shotThink);
    nodeKindMethods.visibility[kNodeKindShot].set(shotUpdateVisibility);
    nodeKindMethods.sound[kNodeKindShot].set(shotPlaySounds);
    previousNodeSave.ownerToOffset = nodeSaveRoutines.ownerToOffset.hook(shotOwnerToOffset);
    previousNodeSave.ownerFromOffset = nodeSaveRoutines.ownerFromOffset.hook(shotOwnerFromOffset);
    previousNodeSave.nodeRestoreLook = nodeSaveRoutines.nodeRestoreLook.hook(shotRestoreLook);
    previousForgetObject = objectPoolRoutines.shotForgetObject.hook(forgetObject);
}

Result<> shotPoolAlloc(const char16_t* sheetName) {
    // The look is loaded first, so if it fails the shot block is neither allocated nor cleared.
    if (Result<> look = fxSheetLoad(sheetName, shotPool.sheet, shotPool.palette); !look) return look;
    return shotPoolAllocBlock();
}

Result<> shotPoolAllocBlock() {
    shotInstall();
    // An existing block is kept and only cleared again, so this can be called for each new level.
    if (shotPool.shots == nullptr) {
        Result<void*> block = memoryServices.memAlloc(kShotPoolCount * sizeof(ShotRecord));
        if (!block) return failWith(block.error());
        shotPool.shots = static_cast<ShotRecord*>(*block);
        memOnShutdown(heapReset);
    }
    // All zero means that every node pointer is null, which makes each slot free. Nodes of shots
    // still in flight are not given back here, so the scene must be emptied separately.
    std::memset(static_cast<void*>(shotPool.shots), 0, kShotPoolCount * sizeof(ShotRecord));
    return {};
}

// Releases the pool, the sheet and the types. Pool and table are set to empty afterwards, so a
// second call finds no shots or types to free.
void shotPoolFree() {
    if (shotPool.shots != nullptr) (void)memoryServices.memFree(shotPool.shots);
    fxSheetFree(shotPool.sheet, shotPool.palette);
    shotPool = {};
    for (ShotType*& type : ShotTypeTable) {
        if (type != nullptr) (void)memoryServices.memFree(type);
        type = nullptr;
    }
}

// ---- Aiming ---------------------------------------------------------------------------------

ShotAim shotAimAngles(const ShotType* type, const Vec3& s, const Vec3& t) {
    const int32_t dx = t.x - s.x;
    const int32_t dy = t.y - s.y;
    const int32_t dz = t.z - s.z;
    switch (type->kind) {
    // A missile goes straight up whatever the target is; flightStep brings it over the target
    // later.
    case kShotMissile: return {0, 0x4000, true};
    case kShotBallistic: {
        const Polar2 flat = vec2Polar(dx, dy);
        const Int128 v = type->speed;
        const Int128 g = type->gravity;
        const Int128 r = flat.length;
        const Int128 v2 = v * v;
        // The term under the root of the throwing formula, tan = (v^2 - root) / (g * r). With v =
        // 100, g = 10, r = 600 and level ground it is 10^8 - 3.6 * 10^7 = 6.4 * 10^7, so the root
        // is 8000 and the tangent 2000 / 6000. At r = 1200 it is negative, which means out of
        // reach.
        Int128 d = (v2 - 2 * g * dz) * v2 - (g * r) * (g * r);
        const bool reachable = d >= 0;
        // Out of reach, the root is taken as 0. The caller still gets a usable angle, together
        // with the flag that says it will fall short.
        if (d < 0) d = 0;
        const auto limit = static_cast<Int128>(std::numeric_limits<uint64_t>::max());
        const Int128 q = fixSqrt64(static_cast<uint64_t>(std::min(d, limit)));
        // Both signs of the root hit the target. The flat arc is used near the shooter's own
        // height, and the steep one from a difference of 0x1000 up or down.
        Int128 arc = (dz <= -0x1000 || dz >= 0x1000) ? v2 + q : v2 - q;
        Int128 x = g * r;
        // Halving both numbers keeps their ratio, and so the angle, while bringing them into the
        // 32-bit range of the arctangent.
        while (arc > 0x3fffffff || arc < -0x3fffffff || x > 0x3fffffff) {
            arc /= 2;
            x /= 2;
        }
        return {flat.angle, angAtan2(static_cast<int32_t>(arc), static_cast<int32_t>(x)), reachable};
    }
    default: {
        const HeadingElevation he = vecAngles(dx, dy, dz);
        // The pitch offset raises the nose at launch but not past straight up. flightStep takes it
        // off again to get the direction of flight.
        return {he.heading, std::min(he.elevation + type->pitchOffset, 0x4000), true};
    }
    }
}

int32_t shotRange(const ShotType* type) {
    switch (type->kind) {
    case kShotBallistic:
        // On level ground a throw carries v^2 / g, and an eighth is added on top. Speed 100 and
        // gravity 10 give 1000 * 9 / 8 = 1125.
        return type->gravity > 0 ? saturate(int64_t{type->speed} * type->speed / type->gravity * 9 / 8)
                                 : kShotUnlimitedSpeed;
    case kShotMissile: return type->reach;
    default:
        // Acceleration costs about two thirds of its steps. With 12 steps, life 40 and speed 100
        // the range is (-8 + 40) * 100 = 3200.
        return saturate((((int64_t{type->accelerationSteps} * -0xaaa) >> 12) + type->life) * type->speed);
    }
}

int32_t shotSpeed(const ShotType* type) {
    // A beam arrives at once and a homing shot corrects itself, so neither needs the orders to aim
    // ahead of a moving target.
    if (type->kind == kShotBeam || type->turnRate != 0) return kShotUnlimitedSpeed;
    return type->speed;
}

int32_t shotDrop(const ShotType* type) {
    if (type->kind != kShotFlyer || type->turnRate != 0) return 0;
    // The steps an accelerating shot loses, as 0xab / 0x100 is about two thirds: 12 steps give
    // 2052 >> 8 = 8. The result counts steps and not height.
    return (type->accelerationSteps * 0xab) >> 8;
}

// Tells whether a shot fired now would reach the target without striking something it must not. It
// changes nothing and uses the same replaceable ray routines as the flight.
bool shotLineOfFire(ObjectRecord* weapon, ViewRecord* view, const Vec3& target) {
    if (weapon == nullptr || weapon->type == nullptr || weapon->type->shot == nullptr || weapon->node == nullptr) {
        return false;
    }
    const ShotType& type = *weapon->type->shot;
    const int32_t lowest = weapon->type->limits[0];
    const int32_t highest = weapon->type->limits[1];
    const UnitRecord* unit = weapon->unit;
    // The weapon's own unit is left out of the rays, since the muzzle usually lies within its
    // body.
    const SceneNode* skip = unit != nullptr ? unit->node : nullptr;
    const Vec3 start = nodePos(*weapon->node);
    // A missile climbs first and then falls on its target, so nothing in between matters.
    if (type.kind == kShotMissile) return true;
    if (type.kind == kShotBallistic) {
        const ShotAim aim = shotAimAngles(&type, start, target);
        if (!aim.reachable || aim.elevation < lowest || aim.elevation > highest) return false;
        const auto flat = static_cast<int32_t>(vec2Length(target.x - start.x, target.y - start.y));
        // For a thrown shot only the straight line along the launch direction is tested, over the
        // flat distance to the target. The arc itself and the ground are not followed.
        const std::optional<RayPartHit> part =
            shotRoutines.pickRayObjects(view, start, flat, aim.heading, aim.elevation, skip);
        return !part || partAllowed(part->part, unit, type);
    }
    const Polar3 polar = vecPolar(target.x - start.x, target.y - start.y, target.z - start.z);
    // The barrel's elevation limits bind only shots that cannot steer; a homing one may leave at
    // another angle and turn.
    if (type.turnRate == 0 && (polar.elevation < lowest || polar.elevation > highest)) return false;
    const int32_t length = saturate(int64_t{type.speed} * type.life);
    const std::optional<RayGroundHit> ground =
        shotRoutines.traceGround(view, start, length, polar.heading, polar.elevation);
    const std::optional<RayPartHit> part =
        shotRoutines.pickRayObjects(view, start, length, polar.heading, polar.elevation, skip);
    // Only the nearer of the two hits decides, and a tie goes to the part. An allowed part still
    // has to be within range.
    if (part && (!ground || part->distance <= ground->distance)) {
        if (!partAllowed(part->part, unit, type)) return false;
        return rangeAllows(type, unit, polar.length);
    }
    if (ground) {
        // Ground struck before any part blocks a shot at a unit. When the order is for a place,
        // striking the ground is the aim, and it only has to happen near the right distance.
        if (unit != nullptr && unit->targetUnit != nullptr) return false;
        return std::abs(int64_t{ground->distance} - int64_t{polar.length}) <= kGroundTolerance;
    }
    return rangeAllows(type, unit, polar.length);
}

// ---- Firing -----------------------------------------------------------------------------------

Result<ShotRecord*> shotSpawn(ViewRecord* view, ShotType* type, const Vec3& s, const Vec3& t, UnitRecord* shooter,
                              ObjectRecord* targetObject) {
    if (type == nullptr || shotPool.shots == nullptr) return failWith(kErrShotPoolFull);
    ShotRecord* shot = nullptr;
    // Takes the first free slot, so the order of the pool says nothing about the age of the shots.
    for (uint32_t i = 0; i < kShotPoolCount && shot == nullptr; ++i) {
        if (shotSlotFree(i)) shot = &shotPool.shots[i];
    }
    if (shot == nullptr) return failWith(kErrShotPoolFull);
    // The node is obtained before the slot is written, so a failure here leaves the slot free. A
    // missing type, a full pool and a lack of nodes all give the same error.
    Result<SceneNode*> allocated = nodeAlloc(view);
    if (!allocated) return failWith(kErrShotPoolFull);
    SceneNode& node = **allocated;
    nodeLink(&node);
    node.kind = kNodeKindShot;
    node.owner = shot;
    setNodePos(node, s);

    *shot = ShotRecord{};
    shot->type = type;
    shot->node = &node;
    shot->life = type->life;
    // An accelerating shot starts at rest. Its first step therefore covers no ground and only sets
    // the speed for the second.
    shot->speed = type->accelerationSteps != 0 ? 0 : type->speed;
    shot->shooter = shooter;
    shot->target = targetObject;
    shot->pitchOffset = type->pitchOffset;
    // A full timer makes the first step move on to the next frame straight away.
    shot->frameTimer = type->frameTime;
    shot->trailCountdown = type->trailInterval;

    const ShotAim aim = shotAimAngles(type, s, t);
    node.angles = {aim.heading, aim.elevation, aim.heading};
    shot->velocity = vecFromAngles(aim.elevation, aim.heading, shot->speed);
    // Half a step of gravity is added because flightStep takes off a whole one after each move. A
    // rise of 1000 with gravity 100 is stored as 1050 and becomes 950 after the first step.
    if (type->kind == kShotBallistic) shot->velocity.z += type->gravity / 2;

    node.stretch = 0;
    node.textures = shotPool.sheet;
    node.palette = shotPool.palette;
    node.model = type->model;
    node.radius = type->model != nullptr ? type->model->radius : 0;
    node.namedPoints = type->model != nullptr ? type->model->namedPoints.data() : nullptr;
    node.namedPointCount = type->model != nullptr ? static_cast<uint32_t>(type->model->namedPoints.size()) : 0;
    node.textureShift = 0;
    node.reserved60 = 0;
    // The node may have served something else before, so the fields are set one by one, including
    // those a shot has no use for.
    node.partMask = 0xffffffffu;
    node.flags |= kNodeChanged;
    node.parent = nullptr;
    node.childCount = 0;
    for (SceneNode*& child : node.children) child = nullptr;
    node.parentOffset = {};
    node.parentAngles = {};
    node.light = nullptr;
    node.scale = 0x1000;
    // The node must be up to date before the light and effect points below are turned into world
    // positions.
    modelUpdateNode(node);

    if (const ModelNamedPoint* point = modelPointFind(node, kLightPointGroup, 0); point != nullptr) {
        const Vec3 at = modelPointToWorld(node, *point);
        // The top byte of the colour is the light's strength, scaled by 256: 0x80 becomes 0x8000.
        // Models without a light point give no light.
        node.light = lightAdd(at.x, at.y, at.z, type->lightColour,
                              static_cast<int32_t>((type->lightColour >> 24) * 256), type->lightFadeIn);
    }
    const std::array<uint32_t, 2> seen = effectRoutines.playerVisibilityState(
        localPlayer(view), effectRoutines.areaVisibilityMask(view, s.x, s.y, kVisibilityRadius));
    shot->visibilityMask = seen[1];
    // Sight is worked out at launch already, so that the shot is right on its first picture and
    // not only after the next visibility update.
    node.flags |= (seen[0] & (kNodeInSight | kNodeKnown)) | kNodeHiddenUnseen;
    node.colour = effectModulate(modelFogColour(node), type->colour);
    modelUpdateBlockMasks(node, 0);

    if (const ModelNamedPoint* point = modelPointFind(node, kEffectPointGroup, 0); point != nullptr) {
        const Vec3 at = modelPointToWorld(node, *point);
        (void)effectSpawn(view, type->launchEffect, at.x, at.y, at.z, node.angles.roll, node.angles.elevation,
                          node.angles.heading, nullptr, kEffectOwnerNone);
    }
    return shot;
}

namespace {

UnitRecord* weaponUnit(const SceneNode* weaponNode) {
    const ObjectRecord* object = partObject(weaponNode);
    return object != nullptr ? object->unit : nullptr;
}

const ModelNamedPoint* muzzle(const SceneNode& node, uint32_t index) {
    return modelPointFind(node, kMuzzleGroup, index);
}

}  // namespace

Result<> combatFire(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type, const Vec3& t,
                    ObjectRecord* targetObject) {
    // Brings the weapon's nodes up to date first, as the muzzle positions are read from them
    // below.
    modelUpdate(*weaponNode);
    UnitRecord* unit = weaponUnit(weaponNode);
    for (uint32_t i = 0; i < modelNode->namedPointCount; ++i) {
        const ModelNamedPoint& entry = modelNode->namedPoints[i];
        // The upper bits of a key are the point's group, the low four its index. Each muzzle of
        // the model fires one shot.
        if ((entry.key >> 4) != kMuzzleGroup) continue;
        const Vec3 p = modelPointToWorld(*modelNode, entry);
        const Vec3 c = nodePos(*modelNode);
        // The aim point is moved by the muzzle's own offset from the model, so shots from several
        // barrels fly side by side. A muzzle 50 to the side aims 50 to the side; the height is
        // left alone.
        const Vec3 aim{t.x + p.x - c.x, t.y + p.y - c.y, t.z};
        if (Result<ShotRecord*> shot = shotSpawn(view, type, p, aim, unit, targetObject); !shot) {
            // Shots already fired from earlier muzzles stay in flight when a later one fails.
            return failWith(shot.error());
        }
    }
    return {};
}

Result<> combatFireAlt(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type,
                       uint32_t index, const Vec3& t, ObjectRecord* targetObject) {
    modelUpdate(*weaponNode);
    const ModelNamedPoint* point = muzzle(*modelNode, index);
    // The model has no muzzle with this index. The error is the same as for a full pool, so
    // callers cannot tell the two apart.
    if (point == nullptr) return failWith(kErrShotPoolFull);
    const Vec3 p = modelPointToWorld(*modelNode, *point);
    // Here the shot goes to the given point itself, without the sideways shift that combatFire
    // applies.
    Result<ShotRecord*> shot = shotSpawn(view, type, p, t, weaponUnit(weaponNode), targetObject);
    if (!shot) return failWith(shot.error());
    return {};
}

Result<> combatFireAuto(ViewRecord* view, SceneNode* modelNode, SceneNode* weaponNode, ShotType* type,
                        uint32_t index, const Vec3& t, ObjectRecord* targetObject) {
    UnitRecord* firer = weaponUnit(weaponNode);
    SceneNode* best = nullptr;
    int32_t bestScore = 0;
    // Looks through the active nodes for the best enemy unit. A weapon without a unit skips the
    // search and fires at the point it was given.
    for (SceneNode* node = view->activeHead; node != nullptr && firer != nullptr; node = node->next) {
        if (node == weaponNode || node->kind != kNodeKindUnitPart) continue;
        const ObjectRecord* lead = partObject(node);
        UnitRecord* candidate = lead != nullptr ? lead->unit : nullptr;
        // Only the node a unit itself points to counts, so a unit made of several parts is scored
        // once.
        if (candidate == nullptr || candidate->node != node || candidate->lead == nullptr) continue;
        if ((candidate->lead->flags & kObjDestroyed) != 0) continue;
        if (candidate->owner == 0 || candidate->owner == firer->owner) continue;
        // The firer's reach is overwritten for each candidate before the scoring, and keeps the
        // last one's footprint afterwards.
        firer->reach = leadFootprint(candidate);
        const int32_t score = shotRoutines.targetScore(firer, candidate, -1, -1, 1, bestScore);
        // Strictly greater, so the first of several equal candidates wins and a score of 0 or less
        // is never chosen.
        if (score > bestScore) {
            bestScore = score;
            best = node;
        }
    }
    modelUpdate(*weaponNode);
    const ModelNamedPoint* point = muzzle(*modelNode, index);
    if (point == nullptr) return failWith(kErrShotPoolFull);
    const Vec3 p = modelPointToWorld(*modelNode, *point);
    Vec3 aim{t.x + p.x - modelNode->world.t[0], t.y + p.y - modelNode->world.t[1], t.z};
    if (best != nullptr) {
        const ObjectRecord* lead = partObject(best);
        // The chosen unit replaces the aim only if it stands close to the ordered point, less its
        // footprint. A distance of 4352 and a footprint of 512 leave 3840, which is within 0x1000
        // (4096).
        const int64_t near = int64_t{vec2Length(best->world.t[0] - t.x, best->world.t[1] - t.y)} -
                             leadFootprint(lead->unit);
        if (near <= kAutoTargetNear) aim = nodePos(*best);
    }
    // Only the aim point changes; a homing shot still follows the target object the caller passed.
    Result<ShotRecord*> shot = shotSpawn(view, type, p, aim, firer, targetObject);
    if (!shot) return failWith(shot.error());
    return {};
}

// ---- Think -----------------------------------------------------------------------------------

bool shotStep(ViewRecord* view, ShotRecord& shot) {
    ShotType& type = *shot.type;
    SceneNode& node = *shot.node;
    shot.age += 1;
    // Each step adds 16 to the timer and moves on by one frame at most. With a frame time of 40,
    // starting from 0, the third step reaches 48, changes the frame and leaves 8.
    shot.frameTimer += 16;
    if (shot.frameTimer >= type.frameTime) {
        shot.frameTimer -= type.frameTime;
        shot.frameIndex += 1;
        node.textureShift += 1;
        if (shot.frameIndex >= type.frameCount) {
            // The texture shift goes back by the same amount as the frame index, so the two keep
            // their distance through each loop.
            shot.frameIndex -= type.frameCount;
            node.textureShift -= type.frameCount;
        }
    }
    // Life is counted down before the move, so a shot with life 1 ends on its first step without
    // flying.
    if (--shot.life <= 0) {
        endShot(shot);
        return false;
    }
    // Tested for exactly 0, so a type with a trail interval of 0 goes straight to -1 and leaves no
    // trail.
    if (--shot.trailCountdown == 0) {
        shot.trailCountdown = type.trailInterval;
        if (const ModelNamedPoint* point = modelPointFind(node, kEffectPointGroup, 1); point != nullptr) {
            const Vec3 at = modelPointToWorld(node, *point);
            (void)effectSpawn(view, type.trailEffect, at.x, at.y, at.z, 0, 0x4000, 0, nullptr, kEffectOwnerNone);
        }
    }
    if (type.kind == kShotBeam) {
        beamStep(view, shot);
        return shot.node != nullptr;
    }
    return flightStep(view, shot);
}

void shotThink(ViewRecord* view, SceneNode* node) {
    auto* shot = static_cast<ShotRecord*>(node->owner);
    // The link must hold in both directions. A node whose shot has gone or whose slot serves
    // another node is passed over.
    if (shot == nullptr || shot->node != node || shot->type == nullptr) return;
    // A faster game runs more whole steps in a tick rather than longer ones, so hits and homing do
    // not depend on the game speed.
    const uint32_t steps = tickGameSpeed();
    for (uint32_t i = 0; i < steps; ++i) {
        // The node has been freed at this point, so no further step may run.
        if (!shotStep(view, *shot)) return;
    }
}

void shotUpdateVisibility(ViewRecord* view, SceneNode* node) {
    auto* shot = static_cast<ShotRecord*>(node->owner);
    if (shot == nullptr || shot->node != node || shot->type == nullptr) return;
    const Vec3 at = nodePos(*node);
    uint32_t mask = effectRoutines.areaVisibilityMask(view, at.x, at.y, kVisibilityRadius);
    // A beam can reach from dark into seen ground, so its middle and end are tested along with its
    // start, and seeing one of them is enough.
    if (shot->type->kind == kShotBeam && node->stretch != 0) {
        const Vec3 half = along(at, node->angles.roll, node->angles.elevation, node->stretch / 2);
        const Vec3 end = along(at, node->angles.roll, node->angles.elevation, node->stretch);
        mask |= effectRoutines.areaVisibilityMask(view, half.x, half.y, kVisibilityRadius);
        mask |= effectRoutines.areaVisibilityMask(view, end.x, end.y, kVisibilityRadius);
    }
    const std::array<uint32_t, 2> seen = effectRoutines.playerVisibilityState(localPlayer(view), mask);
    // Both bits are cleared first, because the shot may have moved out of sight since the last
    // update.
    node->flags &= ~static_cast<uint32_t>(kNodeInSight | kNodeKnown);
    node->flags |= seen[0] & (kNodeInSight | kNodeKnown);
    shot->visibilityMask = seen[1];
    modelApplyFogColour(*node);
    // The fog colour is written into the node just before, so the type's tint is multiplied onto a
    // fresh value and does not build up from tick to tick.
    node->colour = effectModulate(node->colour, shot->type->colour);
}

void shotPlaySounds(ViewRecord* view, SceneNode* node) {
    auto* shot = static_cast<ShotRecord*>(node->owner);
    if (shot == nullptr || shot->node != node || shot->type == nullptr) return;
    const ShotType& type = *shot->type;
    const Vec3 at = nodePos(*node);
    // A shot over ground the player does not know stays silent.
    if (!effectRoutines.areaIsKnown(view, at.x, at.y)) return;
    cueFeedEmitter(effectRoutines.levelSample(type.sample), at, type.soundVolume, type.soundRange);
}

// ---- The saved game -------------------------------------------------------------------------

Result<uint32_t> shotToOffsets(const ViewRecord* view, std::span<uint8_t> section) {
    if (section.size() < kShotPoolStoredBytes || shotPool.shots == nullptr) return failWith(kErrShotSectionSize);
    // Free slots are skipped below, so they are stored as zeros, and their zero node word marks
    // them as free for the reader.
    std::memset(section.data(), 0, kShotPoolStoredBytes);
    namespace s = stored_shot;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        const ShotRecord& r = shotPool.shots[i];
        if (r.node == nullptr) continue;
        uint8_t* out = section.data() + i * kStoredShotBytes;
        storeLe32(out + s::kType, r.type != nullptr ? r.type->id : 0);
        storeLe32(out + s::kSpeed, static_cast<uint32_t>(r.speed));
        storeLe32(out + s::kVisibility, r.visibilityMask);
        storeLe32(out + s::kFrameTimer, static_cast<uint32_t>(r.frameTimer));
        storeLe32(out + s::kNode, nodeOffset(view, r.node));
        storeLe32(out + s::kTarget, objOffset(r.target));
        storeLe32(out + s::kPitchOffset, static_cast<uint32_t>(r.pitchOffset));
        storeLe32(out + s::kFlags, r.flags);
        storeLe32(out + s::kAge, static_cast<uint32_t>(r.age));
        storeLe32(out + s::kLife, static_cast<uint32_t>(r.life));
        storeLe32(out + s::kShooter, unitOffset(r.shooter));
        storeLe32(out + s::kVelocity + 0, static_cast<uint32_t>(r.velocity.x));
        storeLe32(out + s::kVelocity + 4, static_cast<uint32_t>(r.velocity.y));
        storeLe32(out + s::kVelocity + 8, static_cast<uint32_t>(r.velocity.z));
        storeLe32(out + s::kFrameIndex, static_cast<uint32_t>(r.frameIndex));
        storeLe32(out + s::kTrail, static_cast<uint32_t>(r.trailCountdown));
    }
    // The trail word of slot 0 is stored inverted, even when the slot is free. The reader turns it
    // back in its word function, so the two must change together.
    storeLe32(section.data() + stored_shot::kTrail, ~loadLe32(section.data() + stored_shot::kTrail));
    return kShotPoolStoredBytes;
}

Result<> shotFromOffsets(ViewRecord* view, std::span<const uint8_t> section) {
    if (section.size() != kShotPoolStoredBytes || shotPool.shots == nullptr || view == nullptr) {
        return failWith(kErrShotSectionSize);
    }
    namespace s = stored_shot;
    // Reads one field of one record and undoes the inversion for slot 0, so the rest of the
    // function need not know about it.
    const auto word = [&](uint32_t i, uint32_t field) {
        const uint32_t value = loadLe32(section.data() + i * kStoredShotBytes + field);
        return i == 0 && field == s::kTrail ? ~value : value;
    };
    const auto nodeAt = [&](uint32_t offset) -> SceneNode* {
        if (offset == 0 || (offset - 1) % kStoredNodeBytes != 0) return nullptr;
        const uint32_t index = (offset - 1) / kStoredNodeBytes;
        return index < view->nodeCount ? &view->nodeArray[index] : nullptr;
    };
    // The first pass only checks, so a damaged section is refused before the pool is changed.
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        const uint32_t nodeWord = word(i, s::kNode);
        if (nodeWord == 0) continue;
        SceneNode* node = nodeAt(nodeWord);
        // The nodes must be restored before this runs: their owner pointers already lead to shot
        // slots, and each shot must find itself there. This also rules out two shots sharing a
        // node.
        if (node == nullptr || (node->flags & kNodeAllocated) == 0 || node->kind != kNodeKindShot ||
            node->owner != &shotPool.shots[i]) {
            return failWith(kErrShotSectionDamaged);
        }
        const uint32_t target = word(i, s::kTarget);
        const uint32_t shooter = word(i, s::kShooter);
        // An offset that is not 0 but leads nowhere is damage, while 0 simply means no target or
        // no shooter.
        if ((target != 0 && objFromOffset(target) == nullptr) || (shooter != 0 && unitFromOffset(shooter) == nullptr)) {
            return failWith(kErrShotSectionDamaged);
        }
    }
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        ShotRecord& r = shotPool.shots[i];
        // Clears the slot first, so free records and shots that are dropped below leave nothing of
        // the old game behind.
        r = ShotRecord{};
        const uint32_t nodeWord = word(i, s::kNode);
        if (nodeWord == 0) continue;
        SceneNode* node = nodeAt(nodeWord);
        ShotType** type = shotTypeSlot(word(i, s::kType));
        // A shot whose type is no longer loaded is dropped instead of failing the whole load. The
        // owner is cleared before the node is freed, so that nothing leads back to the empty slot.
        if (type == nullptr) {
            node->owner = nullptr;
            nodeFree(node);
            continue;
        }
        r.type = *type;
        r.node = node;
        r.speed = static_cast<int32_t>(word(i, s::kSpeed));
        r.visibilityMask = word(i, s::kVisibility);
        r.frameTimer = static_cast<int32_t>(word(i, s::kFrameTimer));
        r.target = objFromOffset(word(i, s::kTarget));
        r.pitchOffset = static_cast<int32_t>(word(i, s::kPitchOffset));
        r.flags = word(i, s::kFlags);
        r.age = static_cast<int32_t>(word(i, s::kAge));
        r.life = static_cast<int32_t>(word(i, s::kLife));
        r.shooter = unitFromOffset(word(i, s::kShooter));
        r.velocity = {static_cast<int32_t>(word(i, s::kVelocity)), static_cast<int32_t>(word(i, s::kVelocity + 4)),
                      static_cast<int32_t>(word(i, s::kVelocity + 8))};
        r.frameIndex = static_cast<int32_t>(word(i, s::kFrameIndex));
        r.trailCountdown = static_cast<int32_t>(word(i, s::kTrail));
    }
    return {};
}
