// The small worlds the saved-section targets restore into, built by the
// pools' own code and stored by their own writers: shared by the targets
// and the seed maker, so that the seeds are those worlds' sections.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "world/effects.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/saved_sections.h"
#include "world/shots.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace section_worlds {

// ---- Effects and shots ---------------------------------------------------------------

inline constexpr uint32_t kEffectShotNodes = 32;

// One effect type and one shot type (id 1 each), loaded once per program.
inline void loadEffectShotTypes() {
    std::vector<uint8_t> typeFile(0x200 + kEffectTypeBytes, 0);
    std::memcpy(typeFile.data(), "eff", 3);
    storeLe32(typeFile.data() + 0x0c, kEffectTypeVersion);
    storeLe32(typeFile.data() + 0xb0, 1);
    storeLe32(typeFile.data() + 0x200 + 0x08, 1);
    storeLe32(typeFile.data() + 0x200 + 0x0c, 1);
    if (!effectTypeLoad(typeFile).has_value()) __builtin_trap();
    std::vector<uint8_t> shotFile(0x200 + kShotTypeBytes, 0);
    std::memcpy(shotFile.data(), "sht", 3);
    storeLe32(shotFile.data() + 0x0c, kShotTypeVersion);
    storeLe32(shotFile.data() + 0xb0, 1);
    storeLe32(shotFile.data() + 0x200 + 0x08, 1);
    storeLe32(shotFile.data() + 0x200 + 0xd0, 5);
    storeLe32(shotFile.data() + 0x200 + 0x1dc, 1);
    if (!shotTypeLoad(shotFile).has_value()) __builtin_trap();
}

// A pool of 32 nodes in which the first eight are effect nodes (even) and
// shot nodes (odd) owning records of the two pools.
struct EffectShotWorld {
    std::vector<SceneNode> nodes = std::vector<SceneNode>(kEffectShotNodes);
    ViewRecord view{};
};

inline void buildEffectShotWorld(EffectShotWorld& w) {
    viewSetNodePool(&w.view, w.nodes.data(), kEffectShotNodes);
    if (!effectPoolAllocBlock().has_value() || !shotPoolAllocBlock().has_value()) __builtin_trap();
    for (uint32_t i = 0; i < 8; ++i) {
        SceneNode& node = w.nodes[i];
        node.flags = kNodeAllocated;
        node.view = &w.view;
        if (i % 2 == 0) {
            node.kind = kNodeKindEffect;
            node.owner = &effectPool.effects[i];
            effectPool.effects[i] = EffectRecord{.type = EffectTypeTable[0], .node = &node, .framesLeft = 1};
        } else {
            node.kind = kNodeKindShot;
            node.owner = &shotPool.shots[i];
            shotPool.shots[i] = ShotRecord{.type = ShotTypeTable[0], .node = &node, .life = 3};
        }
    }
}

// The pool's section as its writer stores it.
inline std::vector<uint8_t> storedEffectShotSection(EffectShotWorld& w, bool shots) {
    std::vector<uint8_t> section(shots ? kShotPoolStoredBytes : kEffectPoolStoredBytes);
    if (shots ? !shotToOffsets(&w.view, section) : !effectToOffsets(&w.view, section)) __builtin_trap();
    return section;
}

// ---- Nodes, units and objects --------------------------------------------------------

inline constexpr uint32_t kUnitObjectNodes = 64;
inline constexpr uint32_t kUnitObjectUnits = 4;

inline ShotType* worldShot = nullptr;
inline ShotType* anyShot(uint32_t) { return worldShot; }

// Four units, each a lead and a mounted child, each targeting the next, and
// their three sections as the writers store them.
struct UnitObjectWorld {
    std::vector<SceneNode> nodes = std::vector<SceneNode>(kUnitObjectNodes);
    ViewRecord view{};
    UnitType unitType{};
    ShotType shotType{};
    std::vector<uint8_t> storedNodes = std::vector<uint8_t>(kUnitObjectNodes * kStoredNodeBytes);
    std::vector<uint8_t> storedUnits = std::vector<uint8_t>(kUnitTableStoredBytes);
    std::vector<uint8_t> storedObjects = std::vector<uint8_t>(kObjectPoolStoredBytes);
};

inline SceneNode* partNode(ViewRecord& view, ObjectRecord& owner) {
    SceneNode* node = *nodeAlloc(&view);
    node->kind = kNodeKindUnitPart;
    node->owner = &owner;
    nodeLink(node);
    return node;
}

inline void buildUnitObjectWorld(UnitObjectWorld& w) {
    memInit();
    worldShot = &w.shotType;
    objectTypeLinks.shotTypeById.set(anyShot);
    viewSetNodePool(&w.view, w.nodes.data(), kUnitObjectNodes);
    (void)objPoolAlloc();
    (void)unitTableAllocBlock(&w.view);
    std::vector<uint8_t> mdl(0x200 + kObjTypeMinRecordBytes, 0);
    std::memcpy(mdl.data(), "mdl", 3);
    storeLe32(mdl.data() + 0x0c, kObjTypeMagicVersion);
    storeLe32(mdl.data() + 0xb0, 1);
    storeLe32(mdl.data() + 0x200, kObjTypeMinRecordBytes);
    storeLe32(mdl.data() + 0x208, 1);
    storeLe32(mdl.data() + 0x200 + 0x168, 0xffffffffu);
    (void)objTypeLoad(mdl);
    w.unitType.id = 1;
    UnitTypeTable[0] = &w.unitType;

    ObjectType* type = objTypeFind(1);
    for (uint32_t u = 0; u < kUnitObjectUnits; ++u) {
        UnitRecord& unit = unitTable.units[u];
        ObjectRecord& lead = objectPool.objects[2 * u];
        ObjectRecord& child = objectPool.objects[2 * u + 1];
        lead.type = child.type = type;
        lead.unit = child.unit = &unit;
        lead.hitPoints = child.hitPoints = 100;
        lead.node = partNode(w.view, lead);
        child.node = partNode(w.view, child);
        child.node->parent = lead.node;
        lead.node->children[0] = child.node;
        lead.node->childCount = 1;
        lead.slots[0].child = &child;
        lead.slots[0].parentNode = lead.node;
        lead.node->world.t[0] = static_cast<int32_t>(0x1000 * u);
        unit.lead = &lead;
        unit.node = lead.node;
        unit.owner = u + 1;
        unit.typeId = 1;
        unit.seenBy = 0xffffffffu;
        unit.attackMode = kAttackUnit;
        unit.targetUnit = &unitTable.units[(u + 1) % kUnitObjectUnits];
        unit.waypointCount = 2;
        unit.orderFlags = kOrderMoving | kOrderQueued;
    }
    (void)nodeToOffsets(&w.view, w.storedNodes);
    (void)unitToOffsets(w.storedUnits);
    (void)objToOffsets(&w.view, w.storedObjects);
    if (!savedSectionsCheck(&w.view, {w.storedNodes, w.storedUnits, w.storedObjects})) __builtin_trap();
}

// ---- Players -------------------------------------------------------------------------

inline constexpr uint32_t kKnownUnitTypeId = 7;

// The players of a new game with one registered unit type (id 7) and four
// used units (which the groups may name).
struct PartyWorld {
    ViewRecord view{};
    UnitType knownType{};
};

inline void buildPartyWorld(PartyWorld& w) {
    memInit();
    (void)objPoolAlloc();
    (void)unitTableAllocBlock(&w.view);
    w.knownType.id = kKnownUnitTypeId;
    UnitTypeTable[0] = &w.knownType;
    (void)playerInitAll();
    for (uint32_t i = 0; i < 4; ++i) unitTable.units[i].node = reinterpret_cast<SceneNode*>(&w.view);
}

// The section of the world with lists in use: production queues and
// pending lists of the known type, and groups of the used units.
inline std::vector<uint8_t> storedPlayerSection(PartyWorld& w) {
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        r.queueCount = p % 4;
        for (uint32_t i = 0; i < r.queueCount; ++i) r.productionQueue[i] = &w.knownType;
        r.pendingCount = p % 3;
        for (uint32_t i = 0; i < r.pendingCount; ++i) r.pending[i] = &w.knownType;
        r.groups[p % kPlayerGroups][0] = &unitTable.units[p % 4];
        r.groups[(p + 1) % kPlayerGroups][1] = &unitTable.units[(p + 1) % 4];
    }
    std::vector<uint8_t> section(kPlayerSectionBytes);
    if (!playerToOffsets(section).has_value()) __builtin_trap();
    playerWorld.records = {};
    return section;
}

}  // namespace section_worlds
