/*
 * Keeps one wish list in the shared block and turns it into orders. aiAddWish collects and merges
 * entries; aiBuyWishes sorts them, walks down from the highest priority within the player's
 * stockA, and asks aiProducerExists before aiOrderWish acts. The list belongs to no player, so it
 * must be cleared or restored before another player's wishes go in. Finding a producer relies on
 * the ownBuildings list of the current classification.
 */
#include "ai/ai_wishes.h"

#include "ai/ai_lists.h"
#include "platform/services.h"
#include "session/game_command.h"
#include "world/building_classes.h"
#include "world/object_walks.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/unit_types.h"

namespace {

// Entries of the block from this index on are leftovers; clearing the list resets only this count.
uint32_t wishCount = 0;
uint32_t servedProducers = 0;

constexpr uint32_t kNoResearchBuilding = kObjUnpowered | kObjDestroyed | kObjResearchWaiting;  // 0x89
constexpr uint32_t kNotIdle = kNoResearchBuilding | kObjResearching;                          // 0xc9

AiWish* wishBuffer() { return static_cast<AiWish*>(aiBuffers.wishList); }

bool listsTech(const ObjectType* type, uint32_t tech) {
    for (uint32_t k = 1; k <= 28; ++k) {
        if (aiResearchSlot(type, k) == tech) return true;
    }
    return false;
}

// The own building that can start the research now, in list order.
AiObjectEntry* researchBuilding(uint32_t tech) {
    if (aiLists() == nullptr) return nullptr;
    for (AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        // aiOrderWish empties the entry of a building it gave research to, so null entries are
        // expected in the middle of the list.
        if (b.object == nullptr || b.object->type == nullptr) continue;
        if ((b.object->flags & kNoResearchBuilding) != 0) continue;
        if (listsTech(b.object->type, tech)) return &b;
    }
    return nullptr;
}

// stateWord selects the class word that must be 0 for the building to count as idle. kinds is a
// mask of which one bit must match, and 0 accepts any building of the class. The caller must have
// checked that aiLists() is not null.
bool idleProducer(uint32_t objectClass, uint32_t stateWord, uint32_t kinds) {
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        ObjectRecord* o = b.object;
        if (o == nullptr || o->type == nullptr || o->type->objectClass != objectClass) continue;
        if ((o->flags & kNotIdle) != 0 || objClassWord(*o, stateWord) != 0) continue;
        if (kinds != 0 && (static_cast<uint32_t>(o->type->classValues[1]) & kinds) == 0) continue;
        // An airfield takes a new aircraft only into a free slot: one whose
        // slots are all held would leave the order in the queue for ever,
        // where it counts as a unit of the army that never comes.
        if (objectClass == 22 && static_cast<int32_t>(objClassWord(*o, kAirfieldCount)) >= o->type->classValues[1]) continue;
        return true;
    }
    return false;
}

}  // namespace

std::span<AiWish> aiWishes() {
    if (wishBuffer() == nullptr) return {};
    return {wishBuffer(), wishCount < kAiWishCapacity ? wishCount : kAiWishCapacity};
}

uint32_t aiServedProducers() { return servedProducers; }

void aiClearWishes() { wishCount = 0; }

void aiAddWish(uint32_t id, int32_t range, uint32_t kind) {
    // Drawn before any early return, so a call uses up one number even when it adds nothing;
    // otherwise later draws from the shared generator would shift.
    const uint32_t r = randomServices.randNext();
    const uint32_t span = static_cast<uint32_t>(range);
    if (span <= 1) return;
    AiWish* list = wishBuffer();
    if (list == nullptr) return;
    // The priority lies between 5 and just under 6 times the range: a range of 10 gives 50 to 59,
    // so the range outweighs the luck of the draw.
    const uint32_t priority = r % span + 5u * span;
    const uint32_t key = id & 0xffffu;
    for (uint32_t i = wishCount; i-- > 0;) {
        if (list[i].kind() == (kind & 0xfu) && list[i].id() == key) {
            // A repeated wish raises the count in the upper half and leaves the id alone.
            // Priorities add up, so 52 and 57 become 109, and the shift by 4 spares the kind bits.
            // This works on a full list too.
            list[i].what += 0x10000u;
            list[i].head += priority << 4;
            return;
        }
    }
    if (wishCount >= kAiWishCapacity) return;
    list[wishCount++] = {(priority << 4) | (kind & 0xfu), key | 0x10000u};
}

void aiSortWishes() {
    std::span<AiWish> list = aiWishes();
    if (list.size() < 2) return;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            // Highest head first. The kind sits in the low bits and so settles equal priorities:
            // research before buildings, buildings before units.
            if (static_cast<int32_t>(list[j].head) > static_cast<int32_t>(list[i].head)) {
                const AiWish t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
        }
    }
}

uint32_t aiWishCost(const AiWish& wish) {
    if (wish.kind() == kAiWishResearch) {
        if (levelTechRecords == nullptr || wish.id() >= kTechCount) return kAiUnknownCost;
        return static_cast<uint32_t>(levelTechRecords[wish.id()].cost);
    }
    const Result<UnitType*> type = unitTypeById(wish.id());
    // An id without a type gets a price meant to be out of reach, which ends the purchase loop
    // when the budget is below it.
    if (!type) return kAiUnknownCost;
    return static_cast<uint32_t>((*type)->price);
}

bool aiProducerExists(const AiWish& wish, uint32_t player) {
    if (aiLists() == nullptr) return false;
    if (wish.kind() == kAiWishResearch) {
        if (!playerCanResearch(player, wish.id())) return false;
        return researchBuilding(wish.id()) != nullptr;
    }
    const Result<UnitType*> type = unitTypeById(wish.id());
    if (!type) return false;
    const uint32_t f = (*type)->flags;
    // One shared flag bit with a type already ordered in this purchase is enough to refuse the
    // wish, so a producer kind is not given two orders at once.
    if (aiLists()->ownBuildings.count == 0 || (f & servedProducers) != 0) return false;
    if ((f & 0x10u) != 0) return idleProducer(11, 0xb8, 0);
    if ((f & 0x08u) != 0) return idleProducer(22, 0xac, 0);
    // The mask 0xee contains 0x08, so the test above has to come first. Flags of 0x22 arrive here
    // and need a class 13 building whose classValues[1] has 0x20 or 0x02.
    if ((f & 0xeeu) != 0) return idleProducer(13, 0xb8, f & 0xeeu);
    return false;
}

void aiOrderWish(const AiWish& wish, uint32_t player) {
    if (wish.kind() == kAiWishResearch) {
        AiObjectEntry* b = researchBuilding(wish.id());
        if (b == nullptr) return;
        objStartResearch(b->object, wish.id());
        // Takes the building out of the list, so the next research wish of this purchase must find
        // another one.
        b->object = nullptr;
        return;
    }
    if (GameCommandHandler* order = cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdOrderUnits));
        order != nullptr) {
        // Orders a single unit, whatever the wish's merged count; the count is not read here.
        order(-1, player, wish.id(), 1);
    }
    if (const Result<UnitType*> type = unitTypeById(wish.id()); type) servedProducers |= (*type)->flags;
}

bool aiBuyWishes(uint32_t player) {
    servedProducers = 0;
    std::span<AiWish> list = aiWishes();
    bool nothingOrdered = !list.empty();
    // Sorting swaps entries inside the block, so the span taken above sees the new order.
    aiSortWishes();
    uint32_t budget = static_cast<uint32_t>(playerWorld.records[player].stockA);
    for (const AiWish& wish : list) {
        const uint32_t cost = aiWishCost(wish);
        // Stops instead of skipping, so cheaper wishes further down cannot eat the money a more
        // important one is waiting for.
        if (cost > budget) break;
        // The price is set aside even if no producer is free. With 1000 in stock and prices of
        // 600, 300 and 200, 100 is left after two wishes and the third ends the loop, whether or
        // not the first was ordered. The stock itself is not changed here.
        budget -= cost;
        if (aiProducerExists(wish, player)) {
            aiOrderWish(wish, player);
            nothingOrdered = false;
        }
    }
    return nothingOrdered;
}

void aiParkWishes(uint32_t player) {
    PlayerRecord& record = playerWorld.records[player];
    std::span<AiWish> list = aiWishes();
    const uint32_t n = list.size() < kAiParkedWishes ? static_cast<uint32_t>(list.size()) : kAiParkedWishes;
    record.aiParkedCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        // Two words per wish: the third one lands in elements 4 and 5.
        record.aiParkedWishes[2 * i] = list[i].head;
        record.aiParkedWishes[2 * i + 1] = list[i].what;
    }
}

void aiRestoreWishes(uint32_t player) {
    const PlayerRecord& record = playerWorld.records[player];
    AiWish* list = wishBuffer();
    if (list == nullptr) return;
    // The count comes from a saved game: more than three names entries that
    // were never parked.
    const uint32_t n = record.aiParkedCount < kAiParkedWishes ? record.aiParkedCount : kAiParkedWishes;
    for (uint32_t i = 0; i < n; ++i) list[i] = {record.aiParkedWishes[2 * i], record.aiParkedWishes[2 * i + 1]};
    // Replaces whatever the list held. The record keeps its copy, so the same wishes can be
    // restored again if this attempt orders nothing.
    wishCount = n;
}
