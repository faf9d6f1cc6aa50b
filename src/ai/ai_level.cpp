/*
 * Prepares the per-level tables that serve as divisors and lookup sets, and decides when a player
 * has lost. aiInitLevel scans the unit types and technologies once. aiCheckCapitulation then asks
 * aiHasBase, which reads the current lists, so these must already describe the player passed in.
 */
#include "ai/ai_level.h"

#include "ai/ai_lists.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"

AiLevelTables aiLevelTables{};

// Fills a local copy and assigns it whole at the end, so nothing from the previous level survives.
void aiInitLevel() {
    AiLevelTables t{};
    // Starting at 1 keeps these usable as divisors for armour classes that no buildable type has.
    for (int32_t& hp : t.maxHitPoints) hp = 1;
    t.maxSpeed = 0;
    for (const UnitType* type : UnitTypeTable) {
        if (type == nullptr || (type->flags & kUnitTypeBuildable) == 0) continue;
        const ObjectType* lead = aiLeadObjectType(type);
        if (lead == nullptr) continue;
        // The type loader refuses armour classes above 7.
        int32_t& hp = t.maxHitPoints[lead->armourClass];
        if (lead->maxHitPoints > hp) hp = lead->maxHitPoints;
        if (lead->acceleration != 0 && lead->topSpeed > t.maxSpeed) t.maxSpeed = lead->topSpeed;
    }
    if (levelTechRecords != nullptr) {
        for (uint32_t i = 0; i < kTechCount; ++i) {
            // Technology 37 lands in word 1, bit 5.
            const uint32_t bit = 1u << (i % 32);
            if (levelTechRecords[i].kind == 2) t.kind2Techs[i / 32] |= bit;
            if (levelTechRecords[i].kind == 3) t.kind3Techs[i / 32] |= bit;
        }
    }
    aiLevelTables = t;
}

// One standing building with an id below 340 is enough. Otherwise two of types 340 to 379 suffice,
// or three when armed units are added in: one such building and two armed units count as a base.
// Entries without an object are only planned and do not count.
bool aiHasBase() {
    const AiLists* l = aiLists();
    if (l == nullptr) return false;
    uint32_t counted = 0;
    for (const AiObjectEntry& b : l->ownBuildings.all()) {
        if (b.object == nullptr) continue;
        if (b.typeId < kAiFirstAlertType) return true;
        if (b.typeId <= kAiLastCountedType) ++counted;
    }
    if (counted >= 2) return true;
    for (const AiObjectEntry& u : l->ownUnits.all()) {
        const ObjectRecord* o = u.object;
        if (o == nullptr) continue;
        const bool armed = (o->attachmentCount >= 1 && o->slots[0].child != nullptr) ||
                           (o->attachmentCount >= 2 && o->slots[1].child != nullptr);
        if (armed) ++counted;
    }
    return counted >= 3;
}

void aiCheckCapitulation(uint32_t player) {
    if (aiLists() == nullptr || player >= kPlayerCount) return;
    PlayerRecord& record = playerWorld.records[player];
    if (aiHasBase()) {
        // This flag keeps a player who has not yet had a base from being destroyed at the start.
        record.aiBaseFlags |= kAiHadBase;
        return;
    }
    if ((record.aiBaseFlags & kAiHadBase) == 0) return;
    ViewRecord* view = tickSession.view;
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        if (b.object != nullptr && b.object->unit != nullptr) unitSelfDestruct(b.object->unit, view);
    }
    for (const AiObjectEntry& u : aiLists()->ownUnits.all()) {
        if (u.object != nullptr && u.object->unit != nullptr) unitSelfDestruct(u.object->unit, view);
    }
}
