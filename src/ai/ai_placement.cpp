/*
 * Turns the computer player's pending constructions into buildings, at most one per
 * aiPlaceBuildings call. That call walks the pending list and hands each entry, by type id, to a
 * routine that searches a site list; the routine creates the building through createBuilding.
 * Creation ends in aiRemovePending, which raises placedCount, and this counter is how the walk
 * learns that it can stop. Second-store types first ask aiTryBuildNear whether a chain could reach
 * a deposit, which aiBuildAtSite answers by raising temporary stores and removing them while
 * ProbeKeeper holds the prior state.
 */
#include "ai/ai_placement.h"

#include <cstring>
#include <vector>

#include "ai/ai_schedule.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/services.h"
#include "world/effects.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/site_connectivity.h"
#include "world/unit_types.h"
#include "world/unit_think.h"
#include "world/units.h"

namespace {

// The placing routines return nothing, so this counter is their only success signal.
// aiPlaceBuildings clears it before the walk, and aiRemovePending raises it.
uint32_t placedCount = 0;

// Creates the building at the site and counts it placed.
bool createBuilding(uint32_t typeId, uint32_t player, ViewRecord* view, int32_t x, int32_t y, int32_t heading) {
    // A failed creation leaves the player's pending entry and the counters untouched, so the
    // construction stays pending.
    Result<UnitRecord*> made = unitCreate(view, typeId, player, x, y, heading, kUnitCreateGrantTechs);
    if (!made) return false;
    UnitRecord* unit = *made;
    SceneNode* node = unit->node;
    node->colour = 0;
    modelUpdate(*node);
    unitPlace(view, unit);
    const ObjectRecord* lead = unit->lead;
    if (lead->type != nullptr) {
        (void)effectSpawn(view, lead->type->recycleEffect, node->world.t[0], node->world.t[1], node->world.t[2],
                          node->angles.roll, node->angles.elevation, node->angles.heading, nullptr, 0);
    }
    // Done only once the unit exists, since this drops the player's pending entry and counts the
    // building.
    aiRemovePending(typeId, player);
    return true;
}

// ---- Keeping the probe's world as it was ------------------------------------------------

// The probe's units take the first free slots of the unit table, the object
// pool and the node pool; those slots, the player records (class methods
// may raise capacities as objects are added) and the node pool's active
// list head are kept and put back, so the world is byte for byte as before.
class ProbeKeeper {
public:
    // Must run before the first temporary unit is created, because a slot counts as free by its
    // contents at this moment. The three counts have to cover everything the probe may allocate; a
    // slot beyond them would not be put back.
    ProbeKeeper(ViewRecord* view, uint32_t units, uint32_t objects, uint32_t nodes) : view_(view) {
        keepFree(unitTable.units, kUnitTableCount, units, units_,
                 [](const UnitRecord& u) { return u.node == nullptr; });
        keepFree(objectPool.objects, kObjectPoolCount, objects, objects_,
                 [](const ObjectRecord& o) { return o.node == nullptr; });
        keepFree(view->nodeArray, view->nodeCount, nodes, nodes_,
                 [](const SceneNode& n) { return (n.flags & kNodeAllocated) == 0; });
        keep(&playerWorld.records, sizeof playerWorld.records, records_);
        head_ = view->activeHead;
    }
    // Writes raw bytes over the slots, so the temporary units must already be destroyed when this
    // runs.
    ~ProbeKeeper() {
        restore(unitTable.units, units_);
        restore(objectPool.objects, objects_);
        restore(view_->nodeArray, nodes_);
        std::memcpy(static_cast<void*>(&playerWorld.records), records_.data(), records_.size());
        view_->activeHead = head_;
        // The old head was in use and so is not among the kept free slots. Nodes linked in ahead
        // of it may have changed its back link, and a list head has no predecessor.
        if (head_ != nullptr) head_->prev = nullptr;
    }
    ProbeKeeper(const ProbeKeeper&) = delete;
    ProbeKeeper& operator=(const ProbeKeeper&) = delete;

private:
    // Byte image of one table slot and where it belongs.
    struct Kept {
        uint32_t index;
        std::vector<uint8_t> bytes;
    };
    static void keep(const void* at, size_t size, std::vector<uint8_t>& out) {
        out.resize(size);
        std::memcpy(out.data(), at, size);
    }
    // Takes free slots in ascending index order until enough are kept or the table ends. A null
    // table keeps nothing, so restore has nothing to write to it either.
    template <class Record, class Free>
    static void keepFree(Record* table, uint32_t size, uint32_t want, std::vector<Kept>& out, Free isFree) {
        if (table == nullptr) return;
        for (uint32_t i = 0; i < size && out.size() < want; ++i) {
            if (!isFree(table[i])) continue;
            out.push_back({i, {}});
            keep(&table[i], sizeof(Record), out.back().bytes);
        }
    }
    template <class Record>
    static void restore(Record* table, const std::vector<Kept>& kept) {
        for (const Kept& k : kept) std::memcpy(static_cast<void*>(&table[k.index]), k.bytes.data(), sizeof(Record));
    }
    // Not owned; the view must outlive the keeper.
    ViewRecord* view_;
    std::vector<Kept> units_;
    std::vector<Kept> objects_;
    std::vector<Kept> nodes_;
    std::vector<uint8_t> records_;
    SceneNode* head_;
};

// Longest chain the probe tries. It limits the estimate in aiTryBuildNear and the build loop, and
// it scales the keeper's slot counts, so the three stay in step.
constexpr uint32_t kChainLength = 4;

}  // namespace

// A refusal and a failed test both come back empty. Callers must test for presence, not for the
// number: a granted placement with value 0 is still a yes.
std::optional<int32_t> aiCheckPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x, int32_t y,
                                        int32_t heading, int32_t margin, uint32_t flags) {
    if (view == nullptr) return std::nullopt;
    const Result<std::optional<int32_t>> tested =
        unitCheckPlacement(view, player, typeId, x, y, heading, margin, flags);
    return tested ? *tested : std::nullopt;
}

uint32_t aiPlacedCount() { return placedCount; }

// The counters rise even if no pending entry matches. Only the first match is removed, so a type
// bought twice stays pending once more.
void aiRemovePending(uint32_t typeId, uint32_t player) {
    ++placedCount;
    PlayerRecord& record = playerWorld.records[player];
    record.buildingsBuilt = aiAdd(record.buildingsBuilt, 1);
    const uint32_t n = record.pendingCount < kPlayerListEntries ? record.pendingCount : kPlayerListEntries;
    for (uint32_t i = 0; i < n; ++i) {
        if (record.pending[i] == nullptr || record.pending[i]->id != typeId) continue;
        // Closes the gap and keeps the order: removing B from A, B, C copies C into slot 1, then
        // clears slot 2 and sets the count to 2.
        for (uint32_t j = i; j + 1 < n; ++j) record.pending[j] = record.pending[j + 1];
        record.pending[n - 1] = nullptr;
        record.pendingCount = n - 1;
        return;
    }
}

// List order is the priority. An entry that finds no site leaves the counter at zero and the walk
// goes on to the next one. False also means that the lists do not exist.
bool aiPlaceBuildings(uint32_t player, ViewRecord* view) {
    placedCount = 0;
    if (aiLists() == nullptr) return false;
    // The pending list of the step: placing one ends the call, so the list
    // never changes under the walk.
    const uint32_t n = aiLists()->pending.count;
    for (uint32_t i = 0; i < n && i < aiLists()->pending.capacity; ++i) {
        const uint32_t id = aiLists()->pending.items[i].typeId;
        if (id == kAiHeadquarters) {
            // The headquarters waits as long as the first producer type is planned.
            if (!aiTypePlanned(kAiProducerA)) aiPlaceBuilding(id, player, view);
        } else if (id == kAiProducerA || id == kAiProducerB) {
            aiPlaceOnDeposit(id, player, view);
        } else if (id == kAiStoreA) {
            aiPlaceBuilding(id, player, view);
        } else if (id == kAiStoreB) {
            // The range test follows the named ids, so those keep their own rule whatever their
            // numbers are.
            aiPlaceStoreType(id, player, view);
        } else if (id >= kAiFirstAlertType) {
            aiPlaceFactory(id, player, view);
        } else if (unitTypeById(id)) {
            aiPlaceBuilding(id, player, view);
        }
        if (placedCount != 0) return true;
    }
    return false;
}

// Takes the first deposit in list order that is meant for this type and passes the test; distance
// plays no part.
void aiPlaceOnDeposit(uint32_t typeId, uint32_t player, ViewRecord* view) {
    if (aiLists() == nullptr) return;
    for (const AiDepositSite& s : aiLists()->depositSites.all()) {
        if (s.producerType != typeId) continue;
        const AiCellPlace at = aiCellPlace(view, s.cell);
        if (!aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, 0, 0)) continue;
        createBuilding(typeId, player, view, at.x, at.y, at.heading);
        return;
    }
}

// Works only while no alert countdown runs, the reverse of aiPlaceFactory. The site with the
// lowest score wins, where the score is the distance to the headquarters plus a random amount.
void aiPlaceBuilding(uint32_t typeId, uint32_t player, ViewRecord* view) {
    const Result<UnitType*> type = unitTypeById(typeId);
    if (aiLists() == nullptr || !type || playerWorld.records[player].alert1Countdown != 0) return;
    const ObjectType* lead = aiLeadObjectType(*type);
    if (lead == nullptr) return;
    const int32_t radius = lead->footprintRadius;
    const ObjectRecord* hq = aiLists()->headquarters;
    const AiPoint h = hq != nullptr ? aiNodePoint(hq->node) : AiPoint{0, 0};
    int32_t best = kAiFar;
    std::optional<AiCellPlace> site;
    for (const uint32_t cell : aiLists()->buildingSites.all()) {
        const AiCellPlace at = aiCellPlace(view, cell);
        // Without a headquarters the plain coordinate sum takes the place of the distance.
        int32_t d = hq != nullptr ? aiManhattan(at.x, at.y, h.x, h.y) : aiAdd(at.x, at.y);
        // Adds 0 to 0xffff, so a nearer site can lose: 0x3000 with a draw of 0xf000 scores
        // 0x12000, while 0x8000 with 0x1000 scores 0x9000. One number is drawn per cell before any
        // test can skip it; moving the draw would shift the random sequence that the lockstep
        // simulation depends on.
        d = aiAdd(d, static_cast<int32_t>(randomServices.randNext() & 0xffffu));
        if (d >= best) continue;
        if (!aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, 0, kAiPlaceNoBuilders)) continue;
        // This call takes y before x.
        if (!pathCheckSite(radius, at.y, at.x)) continue;
        best = d;
        site = at;
    }
    if (site) createBuilding(typeId, player, view, site->x, site->y, site->heading);
}

// Needs a running alert. Looks for a site near the alert position and near hostiles, yet at least
// 0x2000 away from the player's own buildings.
void aiPlaceFactory(uint32_t typeId, uint32_t player, ViewRecord* view) {
    const PlayerRecord& record = playerWorld.records[player];
    if (aiLists() == nullptr || record.alert1Countdown == 0) return;
    const WorldPoint alert = record.alert1Pos;
    int32_t best = kAiFar;
    std::optional<AiCellPlace> site;
    for (const uint32_t cell : aiLists()->compactSites.all()) {
        const AiCellPlace at = aiCellPlace(view, cell);
        const int32_t d = aiManhattan(at.x, at.y, alert.x, alert.y);
        // The score only adds to this distance, so a site already at or past the best cannot win
        // and skips the longer tests.
        if (d >= best) continue;
        if (aiDistToOwnBuildings(at.x, at.y) < 0x2000) continue;
        int32_t score = 0;
        const int32_t h = aiDistToHostileBuildings(at.x, at.y);
        // With a hostile building known, the site must lie within 0x5000 of it, and that distance
        // counts four times: 0x4000 to the alert and 0x3000 to the building score 0x10000.
        // Otherwise any hostile within 0x8000 serves, counted twice, and the same distances score
        // 0xa000.
        if (h != kAiFar) {
            if (h > 0x5000) continue;
            score = aiAdd(d, aiMul(4, h));
        } else {
            const int32_t o = aiDistToHostiles(at.x, at.y);
            if (o > 0x8000) continue;
            score = aiAdd(d, aiMul(2, o));
        }
        if (score >= best) continue;
        if (!aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, 0, kAiPlaceNoBuilders)) continue;
        best = score;
        site = at;
    }
    if (site) createBuilding(typeId, player, view, site->x, site->y, site->heading);
}

// Tries the deposits of the first producer type, then those of the second, and falls back to an
// ordinary building site if no chain leads anywhere. Only one store is placed per call, even if
// the chain needs several.
void aiPlaceStoreType(uint32_t typeId, uint32_t player, ViewRecord* view) {
    if (aiLists() == nullptr) return;
    for (const uint32_t producer : {kAiProducerA, kAiProducerB}) {
        for (uint32_t i = 0; i < aiLists()->depositSites.count && i < aiLists()->depositSites.capacity; ++i) {
            const AiDepositSite s = aiLists()->depositSites.items[i];
            if (s.producerType != producer) continue;
            if (!aiTryBuildNear(producer, s.cell, player, view)) continue;
            const AiCellPlace at = aiCellPlace(view, s.cell);
            // Repeats the probe's first search with the same target, so for the probed store type
            // this is where the chain began.
            const std::optional<AiPoint> spot = aiSiteAllowedFor(at.y, at.x, typeId, player, view);
            if (!spot) continue;
            createBuilding(typeId, player, view, spot->x, spot->y, 0);
            return;
        }
    }
    aiPlaceBuilding(typeId, player, view);
}

// Takes y before x, unlike the placement test. On equal distances the earlier cell in the list
// stays; the result is empty if no cell passes.
std::optional<AiPoint> aiSiteAllowedFor(int32_t y, int32_t x, uint32_t typeId, uint32_t player, ViewRecord* view) {
    int32_t best = kAiFar;
    std::optional<AiPoint> site;
    if (aiLists() == nullptr) return site;
    for (const uint32_t cell : aiLists()->compactSites.all()) {
        const AiCellPlace at = aiCellPlace(view, cell);
        const int32_t d = aiManhattan(at.x, at.y, x, y);
        if (d >= best) continue;
        if (!aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, 0, kAiPlaceNoBuilders)) continue;
        best = d;
        site = AiPoint{at.x, at.y};
    }
    return site;
}

// Cheap tests come first, since the probe creates real units. The deposit must be placeable with
// the extra margin but not without it, otherwise a chain is either useless or unneeded.
bool aiTryBuildNear(uint32_t typeId, uint32_t cell, uint32_t player, ViewRecord* view) {
    const AiCellPlace at = aiCellPlace(view, cell);
    const std::optional<int32_t> gap = aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, aiParam(0x144),
                                                        kAiPlaceNoBuilders | kAiPlaceReportGap | kAiPlaceOnlyBuildings);
    if (!gap || *gap == 0) return false;
    if (aiCheckPlacement(view, player, typeId, at.x, at.y, at.heading, 0, kAiPlaceOnlyBuildings)) return false;
    // Each store is taken to bridge one reach. If the reach were 0x1000, a gap of 0x3800 would
    // need 4 stores and pass, and 0x4001 would need 5 and fail.
    if (aiCeilDivU(static_cast<uint32_t>(*gap), static_cast<uint32_t>(aiParam(0x70))) > kChainLength) return false;
    return aiBuildAtSite(typeId, cell, player, view);
}

// Ignores the type passed in and always probes with the second store type. The search is greedy:
// each store goes to the allowed site nearest the deposit, until one is within reach, no site or
// unit can be had, or the chain is full.
bool aiBuildAtSite(uint32_t, uint32_t cell, uint32_t player, ViewRecord* view) {
    if (view == nullptr || aiLists() == nullptr) return false;
    const Result<UnitType*> store = unitTypeById(kAiStoreB);
    if (!store) return false;
    // Room to keep for the chain: its units, their objects and nodes.
    uint32_t objects = 0;
    uint32_t nodes = 0;
    // A part may become any of its variants, so the largest node count is reserved, and at least
    // one. Parts whose largest variants have 5 and 2 nodes need 2 objects and 7 nodes per store,
    // hence 8 objects and 28 nodes for four stores.
    for (uint32_t i = 0; i < (*store)->partCount; ++i) {
        uint32_t most = 1;
        for (const uint32_t id : (*store)->parts[i].variants) {
            if (const ObjectType* t = objTypeFind(id); t != nullptr && t->nodeCount > most) most = t->nodeCount;
        }
        objects += 1;
        nodes += most;
    }
    // Has to stand before the first unitCreate. Its destructor runs when the function returns,
    // after the chain is torn down.
    const ProbeKeeper keeper(view, kChainLength, kChainLength * objects, kChainLength * nodes);

    const AiCellPlace target = aiCellPlace(view, cell);
    const int32_t reach = aiParam(0x70);
    UnitRecord* chain[kChainLength] = {};
    uint32_t built = 0;
    bool reached = false;
    // Each temporary store stands in the world, so the placement tests of the
    // next search count its build radius.
    while (built < kChainLength) {
        const std::optional<AiPoint> spot = aiSiteAllowedFor(target.y, target.x, kAiStoreB, player, view);
        if (!spot) break;
        // Created directly rather than through createBuilding, which would count it as placed and
        // take an entry off the player's pending list.
        Result<UnitRecord*> made = unitCreate(view, kAiStoreB, player, spot->x, spot->y, 0, 1);
        if (!made) break;
        chain[built++] = *made;
        // The distance must be strictly below the reach.
        if (aiManhattan(spot->x, spot->y, target.x, target.y) < reach) {
            reached = true;
            break;
        }
    }
    while (built > 0) unitDestroy(chain[--built], view);
    return reached;
}
