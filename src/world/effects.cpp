/*
 * Runs the timed visual effects of the scene from a fixed pool, each one a record tied to a scene
 * node. Types are read from a file into a table, and their child and shot ids are turned into
 * pointers once all are present. Spawning claims a free record and a node; the node's think method
 * then steps the effect until its frames run out or it has faded. A record is free exactly when
 * its node pointer is null, and a live record and its node point at each other. Saving replaces
 * pointers by ids and offsets, and loading expects the nodes, objects, units and types to be back
 * already.
 */
#include "world/effects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "display/display_services.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/area_ops.h"
#include "world/fog_of_war.h"
#include "world/game_clock.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/positional_sound.h"
#include "world/play_census.h"
#include "world/shots.h"
#include "world/units.h"
#include "world/type_file.h"

namespace {
// The pool and the types are in the heap: when it goes both are empty.
MemShutdownReset heapReset{[] {
    effectPool = {};
    EffectTypeTable.fill(nullptr);
}};

SoundEmitter* noSample(uint32_t) { return nullptr; }
// Without a view the mask is 0, so no player sees the place.
uint32_t mapVisibilityMask(ViewRecord* view, int32_t x, int32_t y, int32_t radius) {
    return view != nullptr ? areaVisibilityMask(view->map, x, y, static_cast<uint32_t>(radius)) : 0;
}
std::array<uint32_t, 2> maskState(uint32_t player, uint32_t mask) {
    // The same mask is passed for both visibility arguments. The first result carries the node
    // flags, the second the mask to keep.
    const VisibilityState state = playerVisibilityState(kNodeHiddenUnseen, mask, mask, player);
    return {state.state, state.combined};
}
bool viewKnows(ViewRecord* view, int32_t x, int32_t y) { return areaIsKnown(view, x, y); }
// Depth and radius change places between this routine and areaCrater. The census counts a crater
// only when areaCrater reports success.
void mapCrater(ViewRecord* view, int32_t x, int32_t y, int32_t depth, int32_t radius, int32_t texture) {
    if (view != nullptr && view->map != nullptr && areaCrater(view->map, x, y, radius, depth, texture))
        censusCrater(x, y, radius, depth);
}
void noProgress() {}

constexpr int32_t kVisibilityRadius = 0x1000;
// Groups of named points in a model: where the light sits, where shots leave and where child
// effects appear.
constexpr uint32_t kLightPointGroup = 4;
constexpr uint32_t kMuzzleGroup = 2;
constexpr uint32_t kEffectPointGroup = 3;

void setNumberLine(uint32_t value) {
    // Room for the ten digits of the largest 32-bit number and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    errSetArgLine(0, text);
}

// Reads the word as signed, so negative speeds and delays survive.
int32_t sword(const uint8_t* at) { return static_cast<int32_t>(loadLe32(at)); }

// ---- Records of the file ------------------------------------------------------------

// A record's fields; false for values the simulation cannot run with.
bool readRecord(const uint8_t* r, EffectType& t) {
    // All words are little endian at fixed offsets. Every field is filled in even when the record
    // is rejected, so the caller must look at the result before using them.
    t.kind = loadLe32(r + 0x00);
    t.word04 = loadLe32(r + 0x04);
    t.id = loadLe32(r + 0x08);
    t.frameCount = sword(r + 0x0c);
    t.childDelay = sword(r + 0x10);
    t.childId = loadLe32(r + 0x14);
    t.shotInterval = sword(r + 0x18);
    t.shotId = loadLe32(r + 0x1c);
    t.riseSpeed = sword(r + 0x20);
    t.ownerDelay = sword(r + 0x24);
    t.frameTime = sword(r + 0x28);
    t.sample = loadLe32(r + 0x2c);
    t.flags = loadLe32(r + 0x30);
    t.lightColour = loadLe32(r + 0x34);
    t.lightFadeIn = sword(r + 0x38);
    t.lightFadeOut = sword(r + 0x3c);
    t.lightOnDelay = sword(r + 0x40);
    t.lightOffDelay = sword(r + 0x44);
    t.unused48[0] = loadLe32(r + 0x48);
    t.unused48[1] = loadLe32(r + 0x4c);
    t.fadeInTicks = sword(r + 0x50);
    t.fadeOutTicks = sword(r + 0x54);
    t.tiltAcceleration = sword(r + 0x58);
    t.alphaLoss = sword(r + 0x5c);
    t.colour = loadLe32(r + 0x60);
    t.scaleStart = sword(r + 0x64);
    t.scaleEnd = sword(r + 0x68);
    t.soundVolume = loadLe32(r + 0x6c);
    t.soundRange = loadLe32(r + 0x70);
    bool ended = false;
    // Once a zero is met the rest of the name is filled with zeros, so leftover characters behind
    // it do not enter the type.
    for (uint32_t i = 0; i < kEffectModelNameChars; ++i) {
        const char16_t c = ended ? u'\0' : static_cast<char16_t>(r[0x7c + 2 * i] | r[0x7d + 2 * i] << 8);
        if (c == 0) ended = true;
        t.modelName[i] = c;
    }
    // A name must end within its field; a frame count below 1 would never
    // end the effect; fade and frame times are lengths.
    return ended && t.kind <= kEffectFalling && t.frameCount >= 1 && t.frameTime >= 0 && t.fadeInTicks >= 0 &&
           t.fadeOutTicks >= 0;
}

Result<> effectTypeAdd(const uint8_t* record) {
    // Built on the stack first, so a failure further down leaves the table as it was.
    EffectType fields{};
    (void)readRecord(record, fields);
    // Lookups go by id and stop at the first match, so a second type with the same id could not be
    // reached.
    if (effectTypeSlot(fields.id) != nullptr) {
        // The number must be set before failing, as it fills the argument line of the error
        // message.
        setNumberLine(fields.id);
        return failWith(kErrEffectTypeDuplicate);
    }
    uint32_t slot = 0;
    while (slot < kEffectTypeSlots && EffectTypeTable[slot] != nullptr) ++slot;
    if (slot == kEffectTypeSlots) {
        setNumberLine(kEffectTypeSlots);
        return failWith(kErrEffectTypeFull);
    }
    // An empty name is allowed and leaves the type without a model.
    if (fields.modelName[0] != 0) {
        Result<ModelFile*> model = objTypeLoadModel(fields.modelName, kEffectModelNameChars, fields.ownsModel);
        if (!model) return failWith(model.error());
        fields.model = *model;
    }
    Result<void*> block = memoryServices.memAlloc(sizeof(EffectType));
    if (!block) return failWith(block.error());
    // The type lives in its own heap block, which the table owns until effectPoolFree or the
    // heap's shutdown.
    EffectTypeTable[slot] = new (*block) EffectType(fields);
    memOnShutdown(heapReset);
    return {};
}

// The lookup handed to the object types. An unknown id gives null here, while effectTypeById
// reports an error.
EffectType* linkedEffect(uint32_t id) {
    EffectType** slot = effectTypeSlot(id);
    return slot != nullptr ? *slot : nullptr;
}

// ---- Effects -------------------------------------------------------------------------

uint32_t localPlayer(const ViewRecord* view) { return view != nullptr ? view->localPlayerIndex : 0; }

Vec3 nodePosition(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

// Picks between the first entry of the unit look table and the effects' own sheet. The named
// points are borrowed from the model, so the model must outlive the node.
void setNodeLook(SceneNode& node, const EffectType& type) {
    if ((type.flags & kEffectUnitLook) != 0) {
        node.textures = UnitLookTable[0].textures;
        node.palette = UnitLookTable[0].palette;
    } else {
        node.textures = effectPool.sheet;
        node.palette = effectPool.palette;
    }
    node.model = type.model;
    if (type.model != nullptr) {
        node.namedPoints = type.model->namedPoints.data();
        node.namedPointCount = static_cast<uint32_t>(type.model->namedPoints.size());
    } else {
        node.namedPoints = nullptr;
        node.namedPointCount = 0;
    }
}

// The light of the type at the model's light point, when it has one.
void lightUp(SceneNode& node, const EffectType& type) {
    // Many effects need no light: a model without a point in this group leaves node.light null.
    const ModelNamedPoint* point = modelPointFind(node, kLightPointGroup, 0);
    if (point == nullptr) return;
    const Vec3 at = modelPointToWorld(node, *point);
    // The top byte of the light colour is its strength, scaled by 256: 0x80 gives 32768.
    node.light = lightAdd(at.x, at.y, at.z, type.lightColour, static_cast<int32_t>((type.lightColour >> 24) * 256),
                          type.lightFadeIn);
}

void moveLight(SceneNode& node) {
    if (node.light == nullptr) return;
    const ModelNamedPoint* point = modelPointFind(node, kLightPointGroup, 0);
    // Falls back to the node's own position when the model has no light point.
    const Vec3 at = point != nullptr ? modelPointToWorld(node, *point) : nodePosition(node);
    node.light->x = at.x;
    node.light->y = at.y;
    node.light->z = at.z;
}

// Ends the effect and frees both node and record. The light is handed over to fade by itself and
// detached before the node goes back to its pool. Callers must not touch the node afterwards.
void endEffect(EffectRecord& effect) {
    SceneNode* node = effect.node;
    lightFadeOut(node->light, effect.type->lightFadeOut);
    node->light = nullptr;
    nodeFree(node);
    // This is what marks the record as free for effectSpawn.
    effect.node = nullptr;
}

int32_t totalTicks(const EffectType& type) {
    // Each step advances the frame timer by 16, so 10 frames of 50 last 500 / 16 = 31 steps. The
    // product is formed in 64 bits to avoid overflow.
    return static_cast<int32_t>(int64_t{type.frameCount} * type.frameTime / 16);
}

uint32_t withAlpha(uint32_t colour, int32_t alpha) {
    return (colour & 0x00ffffffu) | static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

void colourNode(SceneNode& node, const EffectRecord& effect) {
    // Out of sight the node gets alpha 0. The effect's own colour is left alone, so its fading
    // goes on unseen.
    node.colour = (node.flags & kNodeInSight) != 0 ? effectModulate(effect.colour, effect.type->colour) : 0x00ffffffu;
}

Vec3 effectPoint(const SceneNode& node) {
    const ModelNamedPoint* point = modelPointFind(node, kEffectPointGroup, 0);
    return point != nullptr ? modelPointToWorld(node, *point) : nodePosition(node);
}

void spawnChild(ViewRecord* view, EffectRecord& effect) {
    // Called once per passed frame. A delay of 3 spawns on the third call and not again, as the
    // count goes on below 0. A delay of 0 becomes -1 at once and spawns nothing.
    if (--effect.childCountdown != 0) return;
    const SceneNode& node = *effect.node;
    const Vec3 at = effectPoint(node);
    (void)effectSpawn(view, effect.type->child, at.x, at.y, at.z, node.angles.roll, node.angles.elevation,
                      node.angles.heading, nullptr, kEffectOwnerNone);
}

void fireFromMuzzle(ViewRecord* view, EffectRecord& effect) {
    // Unlike the child's countdown this one is reloaded, so shots repeat. An interval of 0 drops
    // to -1 at the first call and does not fire.
    if (--effect.shotCountdown != 0) return;
    effect.shotCountdown = effect.type->shotInterval;
    // The muzzle number advances with each shot that falls due, even if nothing is fired. Each
    // muzzle is thus used once, in order, and the numbers stop mattering at 16.
    const uint32_t index = effect.nextMuzzle++;
    const SceneNode& node = *effect.node;
    if (index >= 16) return;
    const ModelNamedPoint* point = modelPointFind(node, kMuzzleGroup, index);
    if (point == nullptr || effect.type->shot == nullptr) return;
    const Vec3 p = modelPointToWorld(node, *point);
    const Vec3 c = nodePosition(node);
    // The target is the node's centre mirrored at the muzzle, which sends the shot outwards:
    // centre 100 and muzzle 130 give 160.
    const Vec3 toward{p.x + (p.x - c.x), p.y + (p.y - c.y), p.z + (p.z - c.z)};
    (void)shotSpawn(view, effect.type->shot, p, toward, nullptr, nullptr);
}

// Carries out what the effect was covering for: removes an object, leaves a crater or swaps a
// unit. effectStep calls it in the step where the owner countdown reaches 0. The owner may be null
// by then, because the forget hooks clear it when the object or unit goes first.
void ownerAction(ViewRecord* view, EffectRecord& effect) {
    switch (effect.ownerKind) {
    case kEffectOwnerObject:
        if (effect.owner != nullptr) {
            auto* object = static_cast<ObjectRecord*>(effect.owner);
            // Cleared before the removal, so the effect holds no pointer to an object that is
            // gone.
            effect.owner = nullptr;
            objRemoveTree(object, view);
        }
        break;
    case kEffectOwnerGroundHit: {
        // Points into a shot type's table and is only read. A radius of 0 or less means no crater.
        const auto* hit = static_cast<const ShotGroundHit*>(effect.owner);
        if (hit != nullptr && hit->craterRadius > 0) {
            const Vec3 at = nodePosition(*effect.node);
            effectRoutines.areaCrater(view, at.x, at.y, hit->craterDepth, hit->craterRadius, hit->craterTexture);
        }
        break;
    }
    case kEffectOwnerUnit: {
        auto* unit = static_cast<UnitRecord*>(effect.owner);
        // Each pointer on the way to the class is checked, and a lead of any other class leaves
        // the unit as it is.
        if (unit == nullptr || unit->lead == nullptr || unit->lead->type == nullptr ||
            unit->lead->type->objectClass != kBuilderSetupClass) {
            break;
        }
        ObjectRecord* oldLead = unit->lead;
        const Vec3 at = nodePosition(*effect.node);
        // The old lead's type names the new unit in its first class value. The new unit takes over
        // the owner, the effect's position and the effect's heading.
        Result<UnitRecord*> built =
            unitCreate(view, static_cast<uint32_t>(oldLead->type->classValues[0]), unit->owner, at.x, at.y,
                       effect.node->angles.heading, kUnitCreateReceived | kUnitCreateGrantTechs);
        // If the new unit cannot be made, the old one stays in the game.
        if (!built) break;
        ObjectRecord* newLead = (*built)->lead;
        // Damage carries over in proportion: 150 of 200 points become 450 when the new maximum is
        // 600. The old maximum is checked because it is the divisor.
        const int32_t oldMax = oldLead->type->maxHitPoints;
        if (newLead != nullptr && newLead->type != nullptr && oldMax > 0) {
            newLead->hitPoints =
                static_cast<int32_t>(int64_t{oldLead->hitPoints} * newLead->type->maxHitPoints / oldMax);
        }
        // The old unit goes last, since its owner and hit points were still needed above.
        effect.owner = nullptr;
        unitDestroy(unit, view);
        break;
    }
    default:
        break;
    }
}

// ---- Node pool links -------------------------------------------------------------------

struct PreviousNodeSave {
    // The routines that were in place before effectInstall hooked in. They get every node kind
    // other than effects. A non-null ownerToOffset also tells effectInstall that the hooks are
    // already set.
    decltype(nodeSaveRoutines.ownerToOffset)::Routine ownerToOffset = nullptr;
    decltype(nodeSaveRoutines.ownerFromOffset)::Routine ownerFromOffset = nullptr;
    decltype(nodeSaveRoutines.nodeRestoreLook)::Routine nodeRestoreLook = nullptr;
};
PreviousNodeSave previousNodeSave;
decltype(objectPoolRoutines.effectForgetObject)::Routine previousForgetObject = nullptr;
decltype(unitRoutines.effectForgetUnit)::Routine previousForgetUnit = nullptr;

uint32_t effectOwnerToOffset(uint32_t kind, const void* owner) {
    if (kind != kNodeKindEffect) return previousNodeSave.ownerToOffset(kind, owner);
    return effectOffset(static_cast<const EffectRecord*>(owner));
}

Result<void*> effectOwnerFromOffset(uint32_t kind, uint32_t offset) {
    if (kind != kNodeKindEffect) return previousNodeSave.ownerFromOffset(kind, offset);
    // Offset 0 stands for no owner and is a valid answer, not an error.
    if (offset == 0) return nullptr;
    EffectRecord* effect = effectFromOffset(offset);
    if (effect == nullptr) return failWith(kErrEffectSectionDamaged);
    return effect;
}

void effectRestoreLook(SceneNode& node, uint32_t storedTextures) {
    if (node.kind != kNodeKindEffect) {
        previousNodeSave.nodeRestoreLook(node, storedTextures);
        return;
    }
    // Every effect node gets the effects' sheet here. effectFromOffsets later corrects those whose
    // type asks for the unit look, as the type is not known from the node alone.
    node.textures = effectPool.sheet;
    node.palette = effectPool.palette;
    if (node.model != nullptr) {
        node.namedPoints = node.model->namedPoints.data();
        node.namedPointCount = static_cast<uint32_t>(node.model->namedPoints.size());
    }
}

void forgetObject(SceneNode* node, ObjectRecord* removed) {
    // The earlier routine runs for every node, whatever its kind, before the effect's own owner is
    // looked at.
    previousForgetObject(node, removed);
    if (node->kind != kNodeKindEffect || node->owner == nullptr) return;
    auto* effect = static_cast<EffectRecord*>(node->owner);
    // owner is an untyped pointer, so the kind must match before the addresses are compared. The
    // effect itself keeps running, and its owner action then finds nothing to do.
    if (effect->ownerKind == kEffectOwnerObject && effect->owner == removed) effect->owner = nullptr;
}

void forgetUnit(SceneNode* node, UnitRecord* unit) {
    previousForgetUnit(node, unit);
    if (node->kind != kNodeKindEffect || node->owner == nullptr) return;
    auto* effect = static_cast<EffectRecord*>(node->owner);
    if (effect->ownerKind == kEffectOwnerUnit && effect->owner == unit) effect->owner = nullptr;
}

// ---- Stored owners -------------------------------------------------------------------

uint32_t groundHitToOffset(const void* owner) {
    // The pointer is identified by comparing it with the address of each entry in the shot types.
    // Slot 2 and ground kind 3 give 2 * 32 + 3 + 1 = 68; the 1 keeps 0 free for no entry.
    for (uint32_t slot = 0; slot < kShotTypeSlots; ++slot) {
        const ShotType* type = ShotTypeTable[slot];
        if (type == nullptr) continue;
        for (uint32_t k = 0; k < kGroundKinds; ++k) {
            if (owner == &type->groundHits[k]) return slot * 32 + k + 1;
        }
    }
    return 0;
}

const ShotGroundHit* groundHitFromOffset(uint32_t offset) {
    if (offset == 0) return nullptr;
    // Undoes the packing: 68 - 1 = 67 gives slot 2 and kind 3. Numbers that name a missing type or
    // kind give null, which the loader treats as damage.
    const uint32_t slot = (offset - 1) / 32;
    const uint32_t k = (offset - 1) % 32;
    if (slot >= kShotTypeSlots || k >= kGroundKinds || ShotTypeTable[slot] == nullptr) return nullptr;
    return &ShotTypeTable[slot]->groundHits[k];
}

uint32_t ownerToOffset(const EffectRecord& e) {
    switch (e.ownerKind) {
    case kEffectOwnerObject: return objOffset(static_cast<const ObjectRecord*>(e.owner));
    case kEffectOwnerUnit: return unitOffset(static_cast<const UnitRecord*>(e.owner));
    case kEffectOwnerGroundHit: return groundHitToOffset(e.owner);
    default: return 0;
    }
}

}  // namespace

constinit std::array<EffectType*, kEffectTypeSlots> EffectTypeTable{};
constinit EffectPool effectPool{};

// Working defaults, so that effects can run before other modules put in their own routines: no
// samples, map-based visibility and craters, and no progress display.
constinit EffectRoutines effectRoutines{
    .levelSample = noSample,
    .areaVisibilityMask = mapVisibilityMask,
    .playerVisibilityState = maskState,
    .areaIsKnown = viewKnows,
    .areaCrater = mapCrater,
    .loadProgressStep = noProgress,
};

// Multiplies the red, green and blue parts and keeps the alpha of a; the alpha of b is ignored, so
// the arguments are not interchangeable. Each part is widened to 12 bits first: 255 becomes 4095,
// and 4095 * 4095 >> 16 is 255 again, so white leaves the other colour unchanged.
uint32_t effectModulate(uint32_t a, uint32_t b) {
    uint32_t out = a & 0xff000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xff;
        const uint32_t cb = (b >> shift) & 0xff;
        out |= ((((ca * 257) >> 4) * ((cb * 257) >> 4)) >> 16) << shift;
    }
    return out;
}

uint32_t effectOffset(const EffectRecord* effect) {
    if (effect == nullptr || effectPool.effects == nullptr) return 0;
    // The stride is the stored record size, not the size in memory, so saved offsets do not depend
    // on the layout of EffectRecord. The added 1 keeps 0 for null.
    return static_cast<uint32_t>(effect - effectPool.effects) * kStoredEffectBytes + 1;
}

EffectRecord* effectFromOffset(uint32_t offset) {
    // Only offsets that hit the start of a record are accepted. Whether that record is in use is
    // not checked.
    if (offset == 0 || effectPool.effects == nullptr || (offset - 1) % kStoredEffectBytes != 0) return nullptr;
    const uint32_t index = (offset - 1) / kStoredEffectBytes;
    return index < kEffectPoolCount ? &effectPool.effects[index] : nullptr;
}

// ---- Types -----------------------------------------------------------------------------

Result<> effectTypeLoad(std::span<const uint8_t> file) {
    effectInstall();
    const TypeFileForm form{fileMagic("eff"), kEffectTypeVersion, kEffectTypeFirstRecord, kEffectTypeBytes, kErrEffectTypeFile};
    return typeFileFixedRecords(
        file, form,
        [](const uint8_t* record) {
            // Filled and thrown away: this callback only judges the record, while effectTypeAdd
            // reads it again to store it.
            EffectType fields{};
            return readRecord(record, fields);
        },
        effectTypeAdd);
}

// Gives the address of the table entry rather than the type. Null means the id is unknown; an
// entry that is found is never null itself.
EffectType** effectTypeSlot(uint32_t id) {
    for (EffectType*& type : EffectTypeTable) {
        if (type != nullptr && type->id == id) return &type;
    }
    return nullptr;
}

Result<EffectType*> effectTypeById(uint32_t id) {
    // Id 0 means no effect and succeeds with null, so callers must tell a null result from an
    // error.
    if (id == 0) return nullptr;
    if (EffectType** slot = effectTypeSlot(id); slot != nullptr) return *slot;
    setNumberLine(id);
    return failWith(kErrEffectTypeUnknown);
}

// Runs after all effect and shot types are loaded, because a type may name a child that comes
// later in the file. It can be run again, as the old pointers are cleared first.
Result<> effectResolveIds() {
    for (EffectType* type : EffectTypeTable) {
        if (type == nullptr) continue;
        type->child = nullptr;
        type->shot = nullptr;
        // Without a delay the child would not be spawned, so its id is not even looked up and may
        // be unknown.
        if (type->childDelay != 0) {
            Result<EffectType*> child = effectTypeById(type->childId);
            if (!child) return failWith(child.error());
            type->child = *child;
        }
        if (type->shotInterval != 0 && type->shotId != 0) {
            Result<ShotType*> shot = shotTypeById(type->shotId);
            if (!shot) return failWith(kErrEffectShotUnknown);
            type->shot = *shot;
        }
    }
    return {};
}

void effectInstall() {
    objectTypeLinks.effectTypeById.set(linkedEffect);
    // A second round of hooks would store these routines as their own predecessors, and each would
    // then call itself without end. The link above is simply set again.
    if (previousNodeSave.ownerToOffset != nullptr) return;
    nodeKindMethods.think[kNodeKindEffect].set(effectThink);
    nodeKindMethods.visibility[kNodeKindEffect].set(effectUpdateVisibility);
    previousNodeSave.ownerToOffset = nodeSaveRoutines.ownerToOffset.hook(effectOwnerToOffset);
    previousNodeSave.ownerFromOffset = nodeSaveRoutines.ownerFromOffset.hook(effectOwnerFromOffset);
    previousNodeSave.nodeRestoreLook = nodeSaveRoutines.nodeRestoreLook.hook(effectRestoreLook);
    previousForgetObject = objectPoolRoutines.effectForgetObject.hook(forgetObject);
    previousForgetUnit = unitRoutines.effectForgetUnit.hook(forgetUnit);
}

// ---- Pool ---------------------------------------------------------------------------------

Result<> fxSheetLoad(const char16_t* sheetName, TextureSet*& sheet, PaletteFile*& palette) {
    char16_t name[kPathChars]{};
    // Leaves room for a dot, the extension and the terminator; a longer name is cut. The array
    // starts as zeros, so the copy is terminated.
    for (uint32_t i = 0; i + 6 < kPathChars && sheetName[i] != 0; ++i) name[i] = sheetName[i];
    fileSetExtension(name, fileExtension("gfx"));
    Result<SpriteSet*> sprites = displayServices.spriteLoad(name);
    if (!sprites) return failWith(sprites.error());
    Result<TextureSet*> textures = device3DServices.dev3dCreateTextureSet(*sprites);
    if (!textures) {
        // The sprites still belong to this function here. Once the texture set exists they are
        // released through it, as fxSheetFree does.
        displayServices.spriteFree(*sprites);
        return failWith(textures.error());
    }
    effectRoutines.loadProgressStep();
    fileSetExtension(name, fileExtension("pal"));
    Result<PaletteFile*> colours = displayServices.palLoad(name);
    if (!colours) {
        TextureSet* loaded = *textures;
        PaletteFile* none = nullptr;
        // Releases texture set and sprites together; the null palette is skipped.
        fxSheetFree(loaded, none);
        return failWith(colours.error());
    }
    effectRoutines.loadProgressStep();
    // The outputs are written only when both parts are loaded, so a failure leaves the caller's
    // pointers as they were.
    sheet = *textures;
    palette = *colours;
    return {};
}

void fxSheetFree(TextureSet*& sheet, PaletteFile*& palette) {
    if (sheet != nullptr) {
        // Freeing the texture set hands back the sprites it was made from, and these must be freed
        // as well. Either argument may be null, and both are null afterwards, so a second call
        // does nothing.
        if (SpriteSet* sprites = device3DServices.dev3dFreeTextureSet(sheet); sprites != nullptr) {
            displayServices.spriteFree(sprites);
        }
    }
    if (palette != nullptr) displayServices.palFree(palette);
    sheet = nullptr;
    palette = nullptr;
}

Result<> effectPoolAlloc(const char16_t* sheetName) {
    // The look comes first; if it fails, the block of records is not touched.
    if (Result<> look = fxSheetLoad(sheetName, effectPool.sheet, effectPool.palette); !look) return look;
    return effectPoolAllocBlock();
}

Result<> effectPoolAllocBlock() {
    effectInstall();
    // An existing block is used again, so repeated calls do not allocate twice.
    if (effectPool.effects == nullptr) {
        Result<void*> block = memoryServices.memAlloc(kEffectPoolCount * sizeof(EffectRecord));
        if (!block) return failWith(block.error());
        effectPool.effects = static_cast<EffectRecord*>(*block);
        memOnShutdown(heapReset);
    }
    // Zeroing sets each node pointer to null, which makes every record free.
    std::memset(static_cast<void*>(effectPool.effects), 0, kEffectPoolCount * sizeof(EffectRecord));
    return {};
}

// Releases the records, the look and the types, and leaves pool and table empty. Pointers to types
// held elsewhere are invalid afterwards.
void effectPoolFree() {
    if (effectPool.effects != nullptr) (void)memoryServices.memFree(effectPool.effects);
    fxSheetFree(effectPool.sheet, effectPool.palette);
    effectPool = {};
    for (EffectType*& type : EffectTypeTable) {
        if (type != nullptr) (void)memoryServices.memFree(type);
        type = nullptr;
    }
}

// ---- Effects ---------------------------------------------------------------------------------

Result<EffectRecord*> effectSpawn(ViewRecord* view, EffectType* type, int32_t x, int32_t y, int32_t z, Angle16 a,
                                  Angle16 b, Angle16 c, void* owner, uint32_t ownerKind) {
    // No type is not an error, so a caller can pass a child pointer without testing it. The result
    // then holds null.
    if (type == nullptr) return nullptr;
    if (effectPool.effects == nullptr) return failWith(kErrEffectPoolFull);
    EffectRecord* effect = nullptr;
    // Takes the first record without a node, so low slots are reused first.
    for (uint32_t i = 0; i < kEffectPoolCount && effect == nullptr; ++i) {
        if (effectPool.effects[i].node == nullptr) effect = &effectPool.effects[i];
    }
    if (effect == nullptr) return failWith(kErrEffectPoolFull);
    // The node is fetched before the record is written; if there is none, the record stays free.
    // Both shortages are reported as a full pool.
    Result<SceneNode*> allocated = nodeAlloc(view);
    if (!allocated) return failWith(kErrEffectPoolFull);
    SceneNode& node = **allocated;
    nodeLink(&node);
    censusEffectSpawned(type->id);

    *effect = EffectRecord{};
    effect->type = type;
    effect->node = &node;
    node.kind = kNodeKindEffect;
    node.owner = effect;
    node.stretch = 0;
    node.world.t[0] = x;
    node.world.t[1] = y;
    node.world.t[2] = z;
    // Replaces the heading the caller passed. A random number is drawn only for types with this
    // flag.
    if ((type->flags & kEffectRandomHeading) != 0) c = static_cast<Angle16>(randomServices.randNext() & 0xffff);
    node.angles = {a, b, c};
    node.parentOffset = {};
    node.parentAngles = {};
    setNodeLook(node, *type);
    node.radius = type->model != nullptr ? type->model->radius : 0;
    node.partMask = 0xffffffffu;
    node.flags |= kNodeScaled | kNodeChanged;
    // A scale of 0x1000 at both ends needs no scaling, and effectStep then leaves node.scale
    // alone.
    if (type->scaleStart == 0x1000 && type->scaleEnd == 0x1000) node.flags &= ~static_cast<uint32_t>(kNodeScaled);
    node.textureShift = 0;
    node.reserved60 = 0;
    node.light = nullptr;
    node.parent = nullptr;
    node.childCount = 0;
    // The node comes from a pool, so links from its last use must not remain.
    for (SceneNode*& child : node.children) child = nullptr;
    node.scale = type->scaleStart;

    effect->framesLeft = type->frameCount;
    effect->childCountdown = type->childDelay;
    effect->shotCountdown = type->shotInterval;
    effect->owner = owner;
    effect->ownerKind = ownerKind;
    effect->ownerCountdown = type->ownerDelay;
    effect->lightOnCountdown = type->lightOnDelay;
    effect->lightOffCountdown = type->lightOffDelay;
    // Alpha starts at 0, so the effect cannot be seen until its first step sets a real value.
    effect->colour = 0x00ffffffu;

    // The node is brought up to date before lightUp asks for the world position of one of its
    // points.
    modelUpdateNode(node);
    // With a delay of 0 the light is lit at once. The countdown in effectStep then starts at 0 and
    // goes negative, so it does not light it a second time.
    if (type->lightOnDelay == 0) lightUp(node, *type);

    const std::array<uint32_t, 2> seen = effectRoutines.playerVisibilityState(
        localPlayer(view), effectRoutines.areaVisibilityMask(view, x, y, kVisibilityRadius));
    effect->visibilityMask = seen[1];
    node.flags |= (seen[0] & (kNodeInSight | kNodeKnown)) | kNodeHiddenUnseen;
    node.colour = 0x00ffffffu;

    // The sound is limited to places the viewer knows, so it does not give away what happens
    // elsewhere.
    if (type->sample != 0 && effectRoutines.areaIsKnown(view, x, y)) {
        cuePlayAt(effectRoutines.levelSample(type->sample), Vec3{x, y, z}, type->soundVolume, type->soundRange);
    }
    return effect;
}

// One step of an effect's life: frame timer, light, fading, scale, then the behaviour of its kind
// and the owner action. Returns false once the effect has ended; record and node must not be used
// after that.
bool effectStep(ViewRecord* view, EffectRecord& effect) {
    const EffectType& type = *effect.type;
    SceneNode& node = *effect.node;
    bool framePassed = false;
    // The remainder is carried over, so uneven frame times average out. With a frame time of 40
    // the timer reaches 48 in step 3 and keeps 8, then 40 in step 5: two frames in five steps. At
    // most one frame passes per step.
    effect.frameTimer += 16;
    if (effect.frameTimer >= type.frameTime) {
        effect.frameTimer -= type.frameTime;
        framePassed = true;
        // Ending here skips the owner action below. In a shooting effect, which counts the owner
        // delay in frames, the delay must therefore be smaller than the frame count.
        if (--effect.framesLeft <= 0) {
            endEffect(effect);
            return false;
        }
    }
    if (framePassed) {
        node.textureShift += 1;
        // Both light countdowns run in frames, not steps, and act only at the moment they reach 0.
        if (--effect.lightOnCountdown == 0 && node.light == nullptr) lightUp(node, type);
        if (--effect.lightOffCountdown == 0 && node.light != nullptr) {
            lightFadeOut(node.light, type.lightFadeOut);
            node.light = nullptr;
        }
    }
    const int32_t total = totalTicks(type);
    if (type.kind != kEffectFalling) {
        int32_t alpha = 255;
        // With a fade-in of 20, age 5 gives 5 * 255 / 20 = 63. A fade-in of 0 does not reach the
        // division, as the age is not below 0. Where both fades overlap, the fade-in wins.
        if (effect.age < type.fadeInTicks) {
            alpha = static_cast<int32_t>(int64_t{effect.age} * 255 / type.fadeInTicks);
        } else if (type.fadeOutTicks > 0 && effect.age > total - type.fadeOutTicks) {
            // With 100 steps in total and a fade-out of 20, age 90 gives 10 * 255 / 20 = 127. The
            // result may leave the byte range; withAlpha clamps it.
            alpha = static_cast<int32_t>((int64_t{total} - effect.age) * 255 / type.fadeOutTicks);
        }
        effect.colour = withAlpha(effect.colour, alpha);
        colourNode(node, effect);
    }
    if ((node.flags & kNodeScaled) != 0) {
        // Linear over the whole life: from 0x1000 to 0x2000, age 50 of 100 gives 0x1800. An effect
        // too short to have one full step takes the end scale at once.
        node.scale = total > 0 ? static_cast<int32_t>(type.scaleStart + (int64_t{type.scaleEnd} - type.scaleStart) *
                                                                             effect.age / total)
                               : type.scaleEnd;
    }
    // Colour and scale above used the age before this increment, so the first step shows age 0.
    // The falling case below already works with the new age.
    effect.age += 1;

    // The owner action runs when its countdown reaches 0 here, not while it
    // stays there.
    const int32_t ownerCountdown = effect.ownerCountdown;
    // Only two kinds count the owner delay down: shooting effects once per frame, falling ones
    // once per step. For the others the owner action does not come due.
    switch (type.kind) {
    case kEffectPlainWithChild:
        if (framePassed) spawnChild(view, effect);
        break;
    case kEffectShooting:
        if (framePassed) {
            fireFromMuzzle(view, effect);
            spawnChild(view, effect);
            effect.ownerCountdown -= 1;
        }
        break;
    case kEffectRising: {
        const Vec3 step = vecFromAngles(node.angles.elevation, node.angles.roll, type.riseSpeed);
        node.world.t[0] += step.x;
        node.world.t[1] += step.y;
        node.world.t[2] += step.z;
        // Turns the direction of flight towards 0x4000, a quarter turn, by a 64th of the
        // difference each step: 0 becomes 256, then 508.
        node.angles.elevation = (node.angles.elevation * 63 + 0x4000) >> 6;
        node.flags |= kNodeChanged;
        modelUpdateNode(node);
        // Comes after the node update, since the light's position is worked out from the moved
        // node.
        moveLight(node);
        break;
    }
    case kEffectFalling: {
        const MapRecord* map = modelWorldRoutines.viewMap(view);
        const std::optional<HeightNormal> ground =
            map != nullptr ? modelWorldRoutines.mapGroundHeightNormalAt(map, node.world.t[0], node.world.t[1])
                           : std::nullopt;
        // Without a map or ground height nothing happens in this step, and the owner countdown
        // waits too.
        if (!ground) break;
        // The ground normal arrives as two 16-bit angles in one word, the upper half signed.
        const Vec3 n = vecUnitFromAngles(static_cast<int16_t>(ground->normal >> 16), ground->normal & 0xffff);
        // The tilt grows with the square of the age and is taken off the already tilted angle, so
        // the fall gathers speed. At age 10 with an acceleration of 4 this step turns by 400.
        const int64_t tilt = int64_t{effect.age} * effect.age * type.tiltAcceleration;
        const auto elevation = static_cast<Angle16>(node.angles.elevation - tilt);
        const Vec3 d = vecUnitFromAngles(elevation, node.angles.roll);
        const int64_t dot = (int64_t{n.x} * d.x + int64_t{n.y} * d.y + int64_t{n.z} * d.z) >> 28;
        // A product that is not negative means the effect's direction still points away from the
        // ground: the new angle is taken and the colour stays opaque. Otherwise it has reached the
        // ground, the angle is kept and the fading begins.
        if (dot >= 0) {
            node.angles.elevation = elevation;
            effect.colour = 0xffffffffu;
        } else {
            const int32_t alpha = static_cast<int32_t>(effect.colour >> 24);
            // Checked before subtracting, so the effect is shown once at alpha 0 and ends in the
            // following step. A loss of 50 takes 255 to 0 in six steps.
            if (alpha == 0) {
                endEffect(effect);
                return false;
            }
            effect.colour = withAlpha(effect.colour, std::max(0, alpha - type.alphaLoss));
        }
        colourNode(node, effect);
        node.flags |= kNodeChanged;
        modelUpdateNode(node);
        effect.ownerCountdown -= 1;
        break;
    }
    default:
        break;
    }
    if (effect.ownerCountdown == 0 && ownerCountdown != 0) {
        ownerAction(view, effect);
    }
    return effect.node != nullptr;
}

void effectThink(ViewRecord* view, SceneNode* node) {
    auto* effect = static_cast<EffectRecord*>(node->owner);
    // Guards against a node whose record is empty or has been given to another node.
    if (effect == nullptr || effect->node != node || effect->type == nullptr) return;
    // Game speed means more steps per call, not longer ones, so countdowns and fades pass through
    // the same values at each speed.
    const uint32_t steps = tickGameSpeed();
    for (uint32_t i = 0; i < steps; ++i) {
        // The node has been freed when this is false, so the remaining steps must not run.
        if (!effectStep(view, *effect)) return;
    }
}

void effectUpdateVisibility(ViewRecord* view, SceneNode* node) {
    auto* effect = static_cast<EffectRecord*>(node->owner);
    if (effect == nullptr || effect->node != node || effect->type == nullptr) return;
    // Worked out for the present position, because rising effects move away from where they were
    // spawned.
    const std::array<uint32_t, 2> seen = effectRoutines.playerVisibilityState(
        localPlayer(view),
        effectRoutines.areaVisibilityMask(view, node->world.t[0], node->world.t[1], kVisibilityRadius));
    // Both flags are cleared first, as the new state is only added and could not take an old flag
    // away.
    node->flags &= ~static_cast<uint32_t>(kNodeInSight | kNodeKnown);
    node->flags |= seen[0] & (kNodeInSight | kNodeKnown);
    effect->visibilityMask = seen[1];
    modelApplyFogColour(*node);
    // If the fog colour leaves the node visible, the effect's own colour replaces it, with the
    // alpha of its current fade. A fog colour with alpha 0 stays and hides the node.
    if ((node->colour >> 24) != 0) node->colour = effectModulate(effect->colour, effect->type->colour);
}

// ---- The saved game -------------------------------------------------------------------------

Result<uint32_t> effectToOffsets(const ViewRecord* view, std::span<uint8_t> section) {
    // A larger buffer is accepted here, while effectFromOffsets insists on the exact size, so the
    // caller must store just the returned number of bytes.
    if (section.size() < kEffectPoolStoredBytes || effectPool.effects == nullptr) {
        return failWith(kErrEffectSectionSize);
    }
    // Free records are skipped below and stay zero. A node word of 0 is how the loader recognises
    // them.
    std::memset(section.data(), 0, kEffectPoolStoredBytes);
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        const EffectRecord& e = effectPool.effects[i];
        if (e.node == nullptr) continue;
        uint8_t* out = section.data() + i * kStoredEffectBytes;
        namespace s = stored_effect;
        // The type is stored by id, because its address and table slot may differ when the game is
        // loaded.
        storeLe32(out + s::kType, e.type != nullptr ? e.type->id : 0);
        storeLe32(out + s::kNode, nodeOffset(view, e.node));
        storeLe32(out + s::kFramesLeft, static_cast<uint32_t>(e.framesLeft));
        storeLe32(out + s::kChildCountdown, static_cast<uint32_t>(e.childCountdown));
        storeLe32(out + s::kShotCountdown, static_cast<uint32_t>(e.shotCountdown));
        storeLe32(out + s::kNextMuzzle, e.nextMuzzle);
        storeLe32(out + s::kFrameTimer, static_cast<uint32_t>(e.frameTimer));
        storeLe32(out + s::kOwner, ownerToOffset(e));
        storeLe32(out + s::kOwnerCountdown, static_cast<uint32_t>(e.ownerCountdown));
        storeLe32(out + s::kOwnerKind, e.ownerKind);
        storeLe32(out + s::kLightOn, static_cast<uint32_t>(e.lightOnCountdown));
        storeLe32(out + s::kLightOff, static_cast<uint32_t>(e.lightOffCountdown));
        storeLe32(out + s::kUnused30, e.unused30);
        storeLe32(out + s::kVisibility, e.visibilityMask);
        storeLe32(out + s::kColour, e.colour);
        storeLe32(out + s::kAge, static_cast<uint32_t>(e.age));
    }
    // The age word of record 0 is stored inverted, whether the record is in use or not. word() in
    // effectFromOffsets turns it back, so the two must change together.
    storeLe32(section.data() + stored_effect::kAge, ~loadLe32(section.data() + stored_effect::kAge));
    return kEffectPoolStoredBytes;
}

// Rebuilds the pool in two passes: the first only checks, the second writes. Damage found in the
// first pass therefore leaves the current effects untouched. Nodes must be restored beforehand
// with their owners already pointing at these records.
Result<> effectFromOffsets(ViewRecord* view, std::span<const uint8_t> section) {
    if (section.size() != kEffectPoolStoredBytes || effectPool.effects == nullptr || view == nullptr) {
        return failWith(kErrEffectSectionSize);
    }
    namespace s = stored_effect;
    const auto word = [&](uint32_t i, uint32_t field) {
        const uint32_t value = loadLe32(section.data() + i * kStoredEffectBytes + field);
        return i == 0 && field == s::kAge ? ~value : value;
    };
    const auto nodeAt = [&](uint32_t offset) -> SceneNode* {
        // An offset that is not at the start of a node, or lies past the view's nodes, gives null
        // and is reported as damage.
        if (offset == 0 || (offset - 1) % kStoredNodeBytes != 0) return nullptr;
        const uint32_t index = (offset - 1) / kStoredNodeBytes;
        return index < view->nodeCount ? &view->nodeArray[index] : nullptr;
    };
    // Checked whole first.
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        const uint32_t nodeWord = word(i, s::kNode);
        if (nodeWord == 0) continue;
        SceneNode* node = nodeAt(nodeWord);
        // The link must hold in both directions: the node has to be in use, be an effect node and
        // name this very record as its owner.
        if (node == nullptr || (node->flags & kNodeAllocated) == 0 || node->kind != kNodeKindEffect ||
            node->owner != &effectPool.effects[i]) {
            return failWith(kErrEffectSectionDamaged);
        }
        const uint32_t owner = word(i, s::kOwner);
        switch (word(i, s::kOwnerKind)) {
        case kEffectOwnerNone: break;
        case kEffectOwnerObject:
            // Owner 0 is fine for every kind: the object or unit may have gone before the game was
            // saved.
            if (owner != 0 && objFromOffset(owner) == nullptr) return failWith(kErrEffectSectionDamaged);
            break;
        case kEffectOwnerUnit:
            if (owner != 0 && unitFromOffset(owner) == nullptr) return failWith(kErrEffectSectionDamaged);
            break;
        case kEffectOwnerGroundHit:
            if (owner != 0 && groundHitFromOffset(owner) == nullptr) return failWith(kErrEffectSectionDamaged);
            break;
        default: return failWith(kErrEffectSectionDamaged);
        }
    }
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        EffectRecord& e = effectPool.effects[i];
        // Each record is emptied first, so effects from before the load do not survive in slots
        // the file leaves free.
        e = EffectRecord{};
        const uint32_t nodeWord = word(i, s::kNode);
        if (nodeWord == 0) continue;
        SceneNode* node = nodeAt(nodeWord);
        EffectType** type = effectTypeSlot(word(i, s::kType));
        // An unknown type is not treated as damage. Only this effect is dropped: its node is cut
        // loose and freed, and the record stays empty.
        if (type == nullptr) {
            node->owner = nullptr;
            nodeFree(node);
            continue;
        }
        e.type = *type;
        e.node = node;
        e.framesLeft = static_cast<int32_t>(word(i, s::kFramesLeft));
        e.childCountdown = static_cast<int32_t>(word(i, s::kChildCountdown));
        e.shotCountdown = static_cast<int32_t>(word(i, s::kShotCountdown));
        e.nextMuzzle = word(i, s::kNextMuzzle);
        e.frameTimer = static_cast<int32_t>(word(i, s::kFrameTimer));
        e.ownerCountdown = static_cast<int32_t>(word(i, s::kOwnerCountdown));
        e.ownerKind = word(i, s::kOwnerKind);
        const uint32_t owner = word(i, s::kOwner);
        switch (e.ownerKind) {
        case kEffectOwnerObject: e.owner = objFromOffset(owner); break;
        case kEffectOwnerUnit: e.owner = unitFromOffset(owner); break;
        // The cast is needed because owner is a plain untyped pointer; ownerAction reads it as
        // const again.
        case kEffectOwnerGroundHit: e.owner = const_cast<ShotGroundHit*>(groundHitFromOffset(owner)); break;
        default: e.owner = nullptr; break;
        }
        e.lightOnCountdown = static_cast<int32_t>(word(i, s::kLightOn));
        e.lightOffCountdown = static_cast<int32_t>(word(i, s::kLightOff));
        e.unused30 = word(i, s::kUnused30);
        e.visibilityMask = word(i, s::kVisibility);
        e.colour = word(i, s::kColour);
        e.age = static_cast<int32_t>(word(i, s::kAge));
        // effectRestoreLook gave each effect node the effects' sheet. Now that the type is known,
        // those with the unit look get theirs back.
        if ((e.type->flags & kEffectUnitLook) != 0) {
            node->textures = UnitLookTable[0].textures;
            node->palette = UnitLookTable[0].palette;
        }
    }
    return {};
}
