/*
 * Owns the fixed table of units and takes each one from creation to removal and through the saved
 * game. A slot is free while its node is null: unitCreate claims the first such slot, builds the
 * object tree, places it and sums its attributes, and unitDestroy clears every reference it can
 * reach before giving the slot back. Work that belongs to other modules goes through unitRoutines,
 * whose defaults do little or nothing. For saving, pointers become offsets counted from 1, and
 * loading checks all of them before the table is changed. The table must be allocated before units
 * are created or loaded.
 */
#include "world/units.h"

#include <algorithm>
#include <memory>

#include "display/display_services.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/shots.h"
#include "world/unit_types.h"

namespace {
// The table is in the heap: when the heap goes there is none.
MemShutdownReset heapReset{[] { unitTable = {}; }};


// Placeholders for slots that have not been filled. They let the code below call through
// unitRoutines without a test, whatever has been installed.
void noTechs(const UnitType*, uint32_t) {}
void noCell(UnitRecord*, ViewRecord*) {}
void noAttributes(UnitRecord*, ObjectRecord*) {}
std::array<int32_t, 2> noHealth(const ObjectRecord*) { return {0, 4096}; }
std::array<int32_t, 2> noEnergy(const ObjectRecord*) { return {0, 0}; }
void noUnitRefs(UnitRecord*) {}
void noPanels() {}
void noEffectRefs(SceneNode*, UnitRecord*) {}
bool nothingQueued(const UnitType*, uint32_t) { return false; }

// Deeper trees than a part tree can make come only from a damaged saved
// game; the walks stop there.
constexpr uint32_t kTreeMaxDepth = 2 * kUnitPartMaxDepth;
constexpr uint32_t kProducedUnitWord = 0x6c;  // class 13: the unit being produced, as a unit offset
constexpr uint32_t kUnitFactoryClass = 13;
constexpr uint32_t kConstructionProducerClass = 11;
constexpr uint32_t kProducedTypeWord = 0x60;      // producers: the unit type id being made
constexpr uint32_t kProductionStateWord = 0xb8;   // classes 11 and 13: 1 while producing

// Offset 0 means no reference and passes. Otherwise the offset less 1 must fall on the start of a
// record inside the table: with 100-byte records and a count of 3, 201 is record 2, while 150 lies
// inside a record and 301 is past the end.
bool validOffset(uint32_t offset, uint32_t recordBytes, uint32_t count) {
    if (offset == 0) return true;
    const uint32_t at = offset - 1;
    return at % recordBytes == 0 && at / recordBytes < count;
}

// Visits an object before its children and reads its slots after the visit, so a visitor must not
// free the object it is given. The attachment count is capped because it may exceed the slots
// there are.
template <class Visit>
void forEachObject(ObjectRecord* object, Visit&& visit, uint32_t depth = 0) {
    if (object == nullptr || depth >= kTreeMaxDepth) return;
    visit(*object);
    for (uint32_t s = 0; s < std::min(object->attachmentCount, kObjectAttachmentSlots); ++s) {
        forEachObject(object->slots[s].child, visit, depth + 1);
    }
}

// The same walk over the parts of a type instead of the objects of a living unit.
template <class Visit>
void forEachPart(const UnitPart* part, Visit&& visit, uint32_t depth = 0) {
    if (part == nullptr || depth >= kUnitPartMaxDepth) return;
    visit(*part);
    for (uint32_t c = 0; c < std::min(part->childCount, kUnitPartChildSlots); ++c) {
        forEachPart(part->children[c], visit, depth + 1);
    }
}

// Energy demand of a part for the variant this player would get. Children count when their
// parent's type carries kObjTypeChildrenDemand: a parent of 10 with children of 3 and 4 gives 17
// with the flag and 10 without it. An unknown type gives 0 and cuts off its whole branch.
int32_t partsDemand(const UnitPart* part, uint32_t player, uint32_t depth) {
    if (part == nullptr || depth >= kUnitPartMaxDepth) return 0;
    const ObjectType* type = objTypeFind(unitPartVariantId(part, player));
    if (type == nullptr) return 0;
    uint32_t sum = static_cast<uint32_t>(type->energyDemand);
    if ((type->flags & kObjTypeChildrenDemand) != 0) {
        for (uint32_t c = 0; c < std::min(part->childCount, kUnitPartChildSlots); ++c) {
            sum += static_cast<uint32_t>(partsDemand(part->children[c], player, depth + 1));
        }
    }
    return static_cast<int32_t>(sum);
}

// Hangs the child objects onto an object that is already built, slot by slot and then downwards.
// On an error it returns at once and leaves what it has attached, so the caller must remove the
// tree from its lead.
Result<> buildParts(uint32_t player, const PaletteFile* palette, TextureSet* textures, ObjectRecord* object,
                    const UnitPart* part, ViewRecord* view, uint32_t depth) {
    if (depth >= kUnitPartMaxDepth) return {};
    for (uint32_t i = 0; i < std::min(part->childCount, kUnitPartChildSlots); ++i) {
        const UnitPart* childPart = part->children[i];
        if (childPart == nullptr) continue;
        Result<ObjectRecord*> child =
            objBuildChild(view, object, unitPartVariantId(childPart, player), i, textures, palette);
        if (!child) return failWith(child.error());
        // No error and no object: the slot stays empty, and the parts below it are skipped as they
        // have nothing to be mounted on.
        if (*child == nullptr) continue;
        if (Result<> built = buildParts(player, palette, textures, *child, childPart, view, depth + 1); !built) {
            return built;
        }
    }
    return {};
}

// Textures and palette are set on each node separately, so the walk has to reach the children as
// well as the root.
void setLook(SceneNode* node, TextureSet* textures, const PaletteFile* palette, uint32_t depth) {
    if (node == nullptr || depth >= kSceneTreeMaxDepth) return;
    node->textures = textures;
    node->palette = palette;
    for (uint32_t c = 0; c < std::min(node->childCount, kSceneNodeChildSlots); ++c) {
        setLook(node->children[c], textures, palette, depth + 1);
    }
}

}  // namespace

// Starts without a block, which is what the null tests on unitTable.units rely on.
constinit UnitTable unitTable{};

constinit std::array<UnitLook, kPlayerCount> UnitLookTable{};

constinit UnitRoutines unitRoutines{
    .unitGrantTypeTechs = noTechs,
    .unitUpdateCell = noCell,
    .unitSumAttributes = noAttributes,
    .objHealth = noHealth,
    .objEnergyDemand = noEnergy,
    .selectionForget = noUnitRefs,
    .playerForgetUnit = noUnitRefs,
    .panelsRefresh = noPanels,
    .effectForgetUnit = noEffectRefs,
    .productionQueued = nothingQueued,
};

// ---- Stored form ------------------------------------------------------------------------

void unitStoreFields(const UnitRecord& u, const StoredUnitRefs& refs, std::span<uint8_t, kStoredUnitBytes> out) {
    namespace su = stored_unit;
    uint8_t* b = out.data();
    // Values are written in little-endian order at fixed offsets, so the stored form does not
    // depend on the layout of UnitRecord or on the machine.
    auto put = [&](uint32_t offset, uint32_t value) { storeLe32(b + offset, value); };
    auto putSigned = [&](uint32_t offset, int32_t value) { put(offset, static_cast<uint32_t>(value)); };
    auto putPoint = [&](uint32_t offset, WorldPoint p) {
        putSigned(offset, p.x);
        putSigned(offset + 4, p.y);
    };
    // The pointers cannot be stored as they are, so the caller passes them already turned into
    // offsets.
    put(su::kLead, refs.lead);
    put(su::kNode, refs.node);
    put(su::kCategory, u.category);
    put(su::kOwner, u.owner);
    // The reserved words are carried through unchanged, so a saved game that is loaded and stored
    // again keeps them.
    put(su::kReserved10, u.reserved10[0]);
    put(su::kReserved10 + 4, u.reserved10[1]);
    put(su::kOrderFlags, u.orderFlags);
    put(su::kTargetUnit, refs.targetUnit);
    putSigned(su::kTargetPoint, u.targetPoint.x);
    putSigned(su::kTargetPoint + 4, u.targetPoint.y);
    putSigned(su::kTargetPoint + 8, u.targetPoint.z);
    put(su::kAttackMode, u.attackMode);
    putSigned(su::kRetargetTimer, u.retargetTimer);
    putSigned(su::kRecoilHeading, u.recoilHeading);
    putSigned(su::kRecoilTicks, u.recoilTicks);
    putSigned(su::kRecoilStep, u.recoilStep);
    put(su::kReserved40, u.reserved40);
    put(su::kSightRadius, u.sightRadius);
    putSigned(su::kTopHeight, u.topHeight);
    putSigned(su::kReach, u.reach);
    put(su::kSeenBy, u.seenBy);
    put(su::kKnownBy, u.knownBy);
    putPoint(su::kNextWaypoint, u.nextWaypoint);
    putPoint(su::kFormationOffset, u.formationOffset);
    putPoint(su::kFootprintAt, u.footprintAt);
    putPoint(su::kPathFrom, u.pathFrom);
    putPoint(su::kHomePoint, u.homePoint);
    for (uint32_t i = 0; i < 3; ++i) putSigned(su::kAiRatings + 4 * i, u.aiRatings[i]);
    putSigned(su::kAiCounter, u.aiCounter);
    put(su::kDetectRadius, u.detectRadius);
    put(su::kAiGroupFlags, u.aiGroupFlags);
    put(su::kAiTarget, refs.aiTarget);
    put(su::kSightMark, u.sightMark);
    put(su::kTypeId, u.typeId);
    putSigned(su::kPathRetry, u.pathRetry);
    put(su::kWaypointCount, u.waypointCount);
    for (uint32_t i = 0; i < 3; ++i) put(su::kReservedAC + 4 * i, u.reservedAC[i]);
    putPoint(su::kGoal, u.goal);
    for (uint32_t i = 0; i < 8; ++i) putPoint(su::kWaypoints + 8 * i, u.waypoints[i]);
    for (uint32_t i = 0; i < 8; ++i) putSigned(su::kAttack + 4 * i, u.attack[i]);
}

// Reads back what unitStoreFields wrote. The pointer members of u are left alone and their offsets
// returned, since they can be resolved after checking. No value is tested here; unitFromOffsets
// does that. A field added to one of the two functions must be added to the other at the same
// offset.
StoredUnitRefs unitLoadFields(std::span<const uint8_t, kStoredUnitBytes> in, UnitRecord& u) {
    namespace su = stored_unit;
    const uint8_t* b = in.data();
    auto get = [&](uint32_t offset) { return loadLe32(b + offset); };
    auto getSigned = [&](uint32_t offset) { return static_cast<int32_t>(get(offset)); };
    auto getPoint = [&](uint32_t offset) { return WorldPoint{getSigned(offset), getSigned(offset + 4)}; };
    StoredUnitRefs refs;
    refs.lead = get(su::kLead);
    refs.node = get(su::kNode);
    u.category = get(su::kCategory);
    u.owner = get(su::kOwner);
    u.reserved10[0] = get(su::kReserved10);
    u.reserved10[1] = get(su::kReserved10 + 4);
    u.orderFlags = get(su::kOrderFlags);
    refs.targetUnit = get(su::kTargetUnit);
    u.targetPoint = {getSigned(su::kTargetPoint), getSigned(su::kTargetPoint + 4), getSigned(su::kTargetPoint + 8)};
    u.attackMode = get(su::kAttackMode);
    u.retargetTimer = getSigned(su::kRetargetTimer);
    u.recoilHeading = getSigned(su::kRecoilHeading);
    u.recoilTicks = getSigned(su::kRecoilTicks);
    u.recoilStep = getSigned(su::kRecoilStep);
    u.reserved40 = get(su::kReserved40);
    u.sightRadius = get(su::kSightRadius);
    u.topHeight = getSigned(su::kTopHeight);
    u.reach = getSigned(su::kReach);
    u.seenBy = get(su::kSeenBy);
    u.knownBy = get(su::kKnownBy);
    u.nextWaypoint = getPoint(su::kNextWaypoint);
    u.formationOffset = getPoint(su::kFormationOffset);
    u.footprintAt = getPoint(su::kFootprintAt);
    u.pathFrom = getPoint(su::kPathFrom);
    u.homePoint = getPoint(su::kHomePoint);
    for (uint32_t i = 0; i < 3; ++i) u.aiRatings[i] = getSigned(su::kAiRatings + 4 * i);
    u.aiCounter = getSigned(su::kAiCounter);
    u.detectRadius = get(su::kDetectRadius);
    u.aiGroupFlags = get(su::kAiGroupFlags);
    refs.aiTarget = get(su::kAiTarget);
    u.sightMark = get(su::kSightMark);
    u.typeId = get(su::kTypeId);
    u.pathRetry = getSigned(su::kPathRetry);
    u.waypointCount = get(su::kWaypointCount);
    for (uint32_t i = 0; i < 3; ++i) u.reservedAC[i] = get(su::kReservedAC + 4 * i);
    u.goal = getPoint(su::kGoal);
    for (uint32_t i = 0; i < 8; ++i) u.waypoints[i] = getPoint(su::kWaypoints + 8 * i);
    for (uint32_t i = 0; i < 8; ++i) u.attack[i] = getSigned(su::kAttack + 4 * i);
    return refs;
}

// Unit 0 gives 1 and unit 3 gives 3 * kStoredUnitBytes + 1. The added 1 keeps 0 free to mean no
// unit. The step is the stored record size, not the size of UnitRecord in memory.
uint32_t unitOffset(const UnitRecord* unit) {
    if (unit == nullptr || unitTable.units == nullptr) return 0;
    return static_cast<uint32_t>(unit - unitTable.units) * kStoredUnitBytes + 1;
}

UnitRecord* unitFromOffset(uint32_t offset) {
    // An offset between two records or past the table gives null, just like 0, so a caller that
    // must tell damage from no reference has to use validOffset first.
    if (offset == 0 || unitTable.units == nullptr || !validOffset(offset, kStoredUnitBytes, kUnitTableCount)) {
        return nullptr;
    }
    return &unitTable.units[(offset - 1) / kStoredUnitBytes];
}

// ---- Table --------------------------------------------------------------------------------

Result<> unitTableAllocBlock(ViewRecord* view) {
    if (unitTable.units != nullptr) (void)memoryServices.memFree(unitTable.units);
    // Emptied before the allocation, so a failure leaves no table instead of a pointer to the
    // freed block.
    unitTable = {};
    Result<void*> block = memoryServices.memAlloc(kUnitTableCount * sizeof(UnitRecord));
    if (!block) return failWith(block.error());
    unitTable.units = static_cast<UnitRecord*>(*block);
    memOnShutdown(heapReset);
    // The block is raw memory; value construction makes every node null, which marks all slots
    // free.
    std::uninitialized_value_construct_n(unitTable.units, kUnitTableCount);
    unitTable.view = view;
    return {};
}

void unitTableFree() {
    if (unitTable.units != nullptr) (void)memoryServices.memFree(unitTable.units);
    unitTable = {};
    for (UnitType* type : UnitTypeTable) {
        if (type == nullptr) continue;
        // Portraits have to go before unitTypeForgetAll, which frees the records holding the only
        // pointers this function uses to reach them.
        if (type->smallPortrait != nullptr) displayServices.spriteFreeCopy(type->smallPortrait);
        if (type->largePortrait != nullptr) displayServices.spriteFreeCopy(type->largePortrait);
        type->smallPortrait = nullptr;
        type->largePortrait = nullptr;
    }
    unitFreeLooks();
    unitTypeForgetAll();
}

// ---- Units ---------------------------------------------------------------------------------

Result<> unitBuildParts(uint32_t player, const PaletteFile* palette, TextureSet* textures, ObjectRecord* object,
                        const UnitPart* part, ViewRecord* view) {
    return buildParts(player, palette, textures, object, part, view, 0);
}

// Returns a unit that is linked, placed and has its attributes, or an error with the slot free
// again. Technologies granted and the received count are not taken back on a failure.
Result<UnitRecord*> unitCreate(ViewRecord* view, uint32_t typeId, uint32_t player, int32_t x, int32_t y,
                               Angle16 heading, uint32_t flags) {
    if (unitTable.units == nullptr) return failWith(kErrUnitTableFull);
    UnitRecord* unit = nullptr;
    for (uint32_t i = 0; i < kUnitTableCount && unit == nullptr; ++i) {
        // The node is the mark of a used slot, so the lowest free slot is taken. The choice
        // depends on the table alone and comes out the same on machines whose tables agree.
        if (unitTable.units[i].node == nullptr) unit = &unitTable.units[i];
    }
    if (unit == nullptr) return failWith(kErrUnitTableFull);
    // Looked up before the slot is touched, so an unknown type changes nothing.
    Result<UnitType*> found = unitTypeById(typeId);
    if (!found) return failWith(found.error());
    const UnitType* type = *found;
    if (type->rootPart == nullptr) return failWith(kErrObjTypeUnknown);

    if ((flags & kUnitCreateReceived) != 0 && player == view->localPlayerIndex) {
        if (ObjectType* root = objTypeFind(unitPartVariantId(type->rootPart, player)); root != nullptr) {
            ++root->receivedCount;
        }
    }
    // The number indexes UnitLookTable below, so one that is too large becomes the last player.
    player = std::min(player, kPlayerCount - 1);
    // Comes before the variants are chosen, so the new unit can already use a variant whose
    // technology is granted here.
    if ((flags & kUnitCreateGrantTechs) != 0) unitRoutines.unitGrantTypeTechs(type, player);

    // A slot starts from nothing, whatever a unit before left in it: a saved
    // game holds free slots as zeros, and a new unit must not inherit queued
    // way points or targets.
    *unit = UnitRecord{};
    unit->typeId = typeId;
    unit->owner = player;
    const UnitLook look = UnitLookTable[player];
    for (uint32_t i = 0; i < 3; ++i) unit->aiRatings[i] = type->aiRatings[i];
    unit->goal = {x, y};
    unit->category = type->category;

    Result<ObjectRecord*> lead =
        objBuildTree(view, unitPartVariantId(type->rootPart, player), unit, look.textures, look.palette);
    // The node is still null at this point, so the slot counts as free without any clearing.
    if (!lead) return failWith(lead.error());
    unit->lead = *lead;
    SceneNode* node = unit->lead->node;
    // From here on the slot counts as used.
    unit->node = node;
    node->world.t[0] = x;
    node->world.t[1] = y;
    // The height is provisional; the placement call below works from the ground at x and y.
    node->world.t[2] = 0;
    // The model turns about its up axis by the first angle; with the
    // heading there too the unit faces the way it was given.
    node->angles = {heading, 0x4000, heading};
    unit->pathRetry = 0;
    unit->pathFrom = {x, y};
    unit->homePoint = {x, y};
    unit->waypoints[0] = {x, y};  // the first slot of the queue, at 0xc0
    unit->nextWaypoint = {x, y};

    if (Result<> parts = unitBuildParts(player, look.palette, look.textures, unit->lead, type->rootPart, view);
        !parts) {
        // Nothing of a unit that could not be built stays behind.
        ObjectRecord* built = unit->lead;
        // The links are cut before the tree is removed, and the clearing below resets the node,
        // which frees the slot.
        unit->lead = nullptr;
        objRemoveTree(built, view);
        *unit = UnitRecord{};
        return failWith(parts.error());
    }

    const ObjectType* leadType = unit->lead->type;
    // Linked after the whole tree stands, so the active list does not hold a half-built unit and
    // the failure path above has nothing to unlink.
    nodeLink(node);
    modelUpdateRadius(*node);
    (void)ModelPlacementTable[leadType->siteRule](view, *node, x, y, leadType->placementHeight);
    // The order matters from here: the placement settles the position, the model is updated from
    // it, and unitUpdateCell then reads the node's world position for the cells under the unit.
    // The fog colour comes after that, as it follows from the visibility flags.
    modelUpdate(*node);
    unit->sightMark = ClassSightBits[leadType->objectClass];
    modelUpdateBlockMasks(*node, leadType->footprintRadius);
    unitRoutines.unitUpdateCell(unit, view);
    modelApplyFogColour(*node);
    // Sums over the finished tree, so it has to come after the child parts are attached.
    unitComputeAttributes(unit);
    return unit;
}

// Factories remember the unit they are making as an offset in their class data and not as a
// pointer, so clearing pointers would miss it. An offset left behind would name whatever unit
// takes the slot next.
void objForgetUnit(ObjectRecord* object, const UnitRecord* unit) {
    const uint32_t offset = unitOffset(unit);
    if (offset == 0) return;
    forEachObject(object, [&](ObjectRecord& o) {
        if (o.type == nullptr || o.type->objectClass != kUnitFactoryClass) return;
        // A reference into the object's own data, so the assignment below changes the factory
        // itself.
        uint32_t& produced = objClassWord(o, kProducedUnitWord);
        if (produced == offset) produced = 0;
    });
}

// Called by nodeForEach for one node at a time with the departing unit as the argument. What has
// to be cleared depends on the kind of node; kinds not handled here are left alone.
void unitForgetRefs(void* argument, SceneNode* node) {
    auto* unit = static_cast<UnitRecord*>(argument);
    if (node->kind == kNodeKindEffect) {
        unitRoutines.effectForgetUnit(node, unit);
        return;
    }
    if (node->kind == kNodeKindShot) {
        // The slot may soon hold another player's unit: a shot in flight
        // must not pass kill credit or grudges to it.
        if (auto* shot = static_cast<ShotRecord*>(node->owner); shot != nullptr && shot->shooter == unit) {
            shot->shooter = nullptr;
        }
        return;
    }
    if (node->kind != kNodeKindUnitPart) return;
    auto* object = static_cast<ObjectRecord*>(node->owner);
    if (object == nullptr) return;
    objForgetUnit(object, unit);
    UnitRecord* other = object->unit;
    if (other == nullptr) return;
    // The computer player's target is a plain pointer without a mode flag, so it is cleared on its
    // own.
    if (other->aiTarget == unit) other->aiTarget = nullptr;
    // targetUnit counts as a target while kAttackUnit is set. The target bits go together with the
    // pointer, or the unit would stay in attack mode with a null target.
    if ((other->attackMode & kAttackUnit) != 0 && other->targetUnit == unit) {
        other->targetUnit = nullptr;
        other->attackMode &= ~kAttackTargetBits;
    }
}

// Takes the unit apart in a fixed order: objects first, then every reference to the record, and
// the slot last. The record itself stays in the table, so a pointer kept elsewhere does not dangle
// but may later name another unit.
void unitDestroy(UnitRecord* unit, ViewRecord* view) {
    if (ObjectRecord* lead = unit->lead; lead != nullptr) {
        // Cleared first, so that code reached from the removal does not find a lead that is being
        // taken apart.
        unit->lead = nullptr;
        objRemoveTree(lead, view);
    }
    unitRoutines.selectionForget(unit);
    if (view->hoverUnit == unit) view->hoverUnit = nullptr;
    // Needs the unit's address, from which the offset held by factories is also derived.
    nodeForEach(view, unitForgetRefs, unit);
    unitRoutines.playerForgetUnit(unit);
    // This frees the slot. Done any earlier, a new unit could claim it while others still point to
    // the old one.
    unit->node = nullptr;
    unitRoutines.panelsRefresh();
}

// Marks the objects and removes nothing, so the unit still exists when this returns. Objects
// already destroyed keep their flags as they are, which makes a second call harmless.
void unitSelfDestruct(UnitRecord* unit, ViewRecord*) {
    forEachObject(unit->lead, [](ObjectRecord& o) {
        if ((o.flags & kObjDestroyed) == 0) o.flags |= kObjDestroyed | kObjRecycling | kObjNoRepair;
    });
}

// Looks in two places: the queue behind productionQueued, then the producers at work among the
// player's units on the active list. Without a view only the queue can answer.
bool playerTypeInProduction(const UnitType* type, uint32_t player) {
    if (unitRoutines.productionQueued(type, player)) return true;
    if (unitTable.view == nullptr) return false;
    for (SceneNode* node = unitTable.view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->owner != player) continue;
        bool producing = false;
        // The producer may be a part mounted deep in the unit, so the whole tree is searched and
        // not just the lead.
        forEachObject(lead, [&](ObjectRecord& o) {
            if (o.type == nullptr) return;
            if (o.type->objectClass != kConstructionProducerClass && o.type->objectClass != kUnitFactoryClass) return;
            // The state is tested along with the type, since a type id alone does not show that
            // production is running.
            if (objClassWord(o, kProductionStateWord) == 1 && objClassWord(o, kProducedTypeWord) == type->id) {
                producing = true;
            }
        });
        if (producing) return true;
    }
    return false;
}

// ---- Aggregates ----------------------------------------------------------------------------

int32_t unitTypeHitPoints(const UnitType* type, uint32_t player) {
    // Summed unsigned so that an overflow wraps in a defined way and gives the same result on
    // every machine.
    uint32_t sum = 0;
    // Full strength of a new unit, from the variants this player would get; unitHitPoints below
    // gives what a living unit has left.
    forEachPart(type->rootPart, [&](const UnitPart& part) {
        if (const ObjectType* t = objTypeFind(unitPartVariantId(&part, player)); t != nullptr) {
            sum += static_cast<uint32_t>(t->maxHitPoints);
        }
    });
    return static_cast<int32_t>(sum);
}

int32_t unitHitPoints(const UnitRecord* unit) {
    uint32_t sum = 0;
    forEachObject(unit->lead, [&](const ObjectRecord& o) { sum += static_cast<uint32_t>(o.hitPoints); });
    return static_cast<int32_t>(sum);
}

// The pair comes from the object module for the lead. Until that slot is filled the default
// answers 0 and 4096.
std::array<int32_t, 2> unitHealth(const UnitRecord* unit) { return unitRoutines.objHealth(unit->lead); }
std::array<int32_t, 2> unitHealthRatio(const UnitRecord* unit) { return unitRoutines.objHealth(unit->lead); }
// The first number of the same pair that unitEnergyBalance returns whole.
int32_t unitEnergySupplied(const UnitRecord* unit) { return unitRoutines.objEnergyDemand(unit->lead)[0]; }
std::array<int32_t, 2> unitEnergyBalance(const UnitRecord* unit) {
    return unitRoutines.objEnergyDemand(unit->lead);
}

// Works from the type's parts alone, so a demand can be shown or tested before any unit exists.
int32_t unitTypeEnergyDemand(const UnitType* type, uint32_t player) { return partsDemand(type->rootPart, player, 0); }

// The fields are zeroed first because unitSumAttributes builds them up from the objects; without
// the reset a second call would start from the old totals. Call it again whenever the tree
// changes.
void unitComputeAttributes(UnitRecord* unit) {
    unit->sightRadius = 0;
    unit->topHeight = 0;
    unit->reach = 0;
    unit->detectRadius = 0;
    std::fill(std::begin(unit->attack), std::end(unit->attack), 0);
    unitRoutines.unitSumAttributes(unit, unit->lead);
}

void unitNoteShot(UnitRecord* unit, int32_t ticks, int32_t step, Angle16 heading) {
    // A shot without ticks or without a step gives no recoil and leaves one that is still running
    // undisturbed.
    if (ticks == 0 || step == 0) return;
    unit->recoilTicks = ticks;
    unit->recoilStep = step;
    unit->recoilHeading = heading;
}

void nodeSetPlayerLook(SceneNode* node, TextureSet* textures, const PaletteFile* palette) {
    setLook(node, textures, palette, 0);
}

// ---- The saved game -------------------------------------------------------------------------

Result<uint32_t> unitToOffsets(std::span<uint8_t> section) {
    // The buffer may be larger than needed, and the return value tells how much was filled.
    // Loading is stricter and wants the exact size.
    if (unitTable.units == nullptr || section.size() < kUnitTableStoredBytes) return failWith(kErrUnitSectionSize);
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        const std::span<uint8_t, kStoredUnitBytes> out =
            section.subspan(size_t{i} * kStoredUnitBytes).first<kStoredUnitBytes>();
        const UnitRecord& unit = unitTable.units[i];
        if (unit.node == nullptr) {
            // Written as zeros so that the stored node offset is 0, by which unitFromOffsets knows
            // a free slot, and so that equal games give equal bytes.
            std::fill(out.begin(), out.end(), uint8_t{0});
            continue;
        }
        StoredUnitRefs refs;
        refs.lead = objOffset(unit.lead);
        // Without a view the node offset is 0, and the slot would then read back as free.
        refs.node = unitTable.view != nullptr ? nodeOffset(unitTable.view, unit.node) : 0;
        refs.targetUnit = unitOffset(unit.targetUnit);
        refs.aiTarget = unitOffset(unit.aiTarget);
        unitStoreFields(unit, refs, out);
    }
    return kUnitTableStoredBytes;
}

// Works in two passes. The first reads each used slot into a scratch record and checks it, the
// second fills the table, so a damaged section is refused with the present units untouched.
Result<> unitFromOffsets(std::span<const uint8_t> section) {
    if (unitTable.units == nullptr || unitTable.view == nullptr || section.size() != kUnitTableStoredBytes) {
        return failWith(kErrUnitSectionSize);
    }
    ViewRecord* view = unitTable.view;
    auto storedAt = [&](uint32_t i) { return section.subspan(size_t{i} * kStoredUnitBytes).first<kStoredUnitBytes>(); };
    // The node word alone decides, as in the living table; the other words of a free slot are not
    // looked at.
    auto freeSlot = [&](uint32_t i) { return loadLe32(storedAt(i).data() + stored_unit::kNode) == 0; };
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        if (freeSlot(i)) continue;
        // A throwaway record: the pass needs the owner and the offsets, and the table must not
        // change yet.
        UnitRecord scratch{};
        const StoredUnitRefs refs = unitLoadFields(storedAt(i), scratch);
        // A used unit has a lead and a player; the order code reads both.
        if (refs.lead == 0 || scratch.owner >= kPlayerCount ||
            !validOffset(refs.node, kStoredNodeBytes, view->nodeCount) ||
            !validOffset(refs.lead, kStoredObjectBytes, kObjectPoolCount) ||
            !validOffset(refs.targetUnit, kStoredUnitBytes, kUnitTableCount) ||
            !validOffset(refs.aiTarget, kStoredUnitBytes, kUnitTableCount)) {
            return failWith(kErrUnitSectionDamaged);
        }
    }
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        UnitRecord& unit = unitTable.units[i];
        // Clears what was there before, also in slots that stay free, so no unit of the previous
        // game survives the load.
        unit = UnitRecord{};
        if (freeSlot(i)) continue;
        const StoredUnitRefs refs = unitLoadFields(storedAt(i), unit);
        // The subtraction cannot wrap: a node offset of 0 was skipped as a free slot, and the
        // first pass has checked the rest against the node count.
        unit.node = &view->nodeArray[(refs.node - 1) / kStoredNodeBytes];
        unit.lead = objFromOffset(refs.lead);
        // The target may lie in a slot that this loop has not filled yet. That does no harm,
        // because the address of a slot is fixed and its contents are not read here.
        unit.targetUnit = unitFromOffset(refs.targetUnit);
        unit.aiTarget = unitFromOffset(refs.aiTarget);
    }
    return {};
}
