// The player records: set-up, stored form, technologies, lists, groups,
// attack alerts and the building panels. The economy step and the opponent
// schedule are in economy.cpp, diplomacy and score in diplomacy.cpp.
#include "world/players.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/player_walk.h"
#include "world/unit_types.h"

namespace {
// The statistics block is in the heap: when it goes there is none.
MemShutdownReset heapReset{[] { playerWorld.statistics = nullptr; }};


void noMessage(const PlayerVideoMessage&) {}
void noFigures(const PlayerStockFigures&) {}
const char16_t* noLevelName() { return nullptr; }
void nothing() {}
uint32_t noParticipants(uint32_t) { return 0; }
void noReassign(uint32_t, uint32_t) {}
uint32_t noParticipantCount() { return 0; }
ObjectRecord** noOpenObject(uint32_t) { return nullptr; }
void noAiTick(uint32_t) {}
void noUpgrades(UnitRecord*, uint32_t) {}
void noYield(ObjectRecord*, int32_t) {}

// Wraps an out-of-range number instead of rejecting it, so 9 becomes 1 and every index stays
// inside the records. The mask works only because kPlayerCount, 8, is a power of two.
void clampPlayer(uint32_t& player) { player &= kPlayerCount - 1; }

// A player of the level, still playing or defeated: its units may stand on
// the map, so its look is loaded.
bool playerPresent(uint32_t player) {
    // Here the number is checked and not wrapped: player 8 is not present. The range test must
    // stay in front, as it guards the index.
    return player < kPlayerCount && playerWorld.PlayerStates[player] != kPlayerAbsent;
}
uint32_t playerColourNumber(uint32_t player) {
    clampPlayer(player);
    return playerWorld.records[player].colour;
}

}  // namespace

constinit PlayerWorld playerWorld{};
constinit const TechRecord* levelTechRecords = nullptr;


// Every slot starts with a callable default, so the code below calls them without a null test.
// constinit has them in place before any dynamic initialisation runs.
constinit PlayerRoutines playerRoutines{
    .queueVideoMessage = noMessage,
    .showStocks = noFigures,
    .levelName = noLevelName,
    .refreshProductionPopups = nothing,
    .refreshAllPopups = nothing,
    .refreshPlayerList = nothing,
    .participantsCommanding = noParticipants,
    .participantsReassign = noReassign,
    .participantCount = noParticipantCount,
    .participantOpenObject = noOpenObject,
    .aiTick = noAiTick,
    .unitApplyUpgrades = noUpgrades,
    .extractorRecordYield = noYield,
};

// ---- Game set-up ---------------------------------------------------------------------------

Result<> playerInitAll() {
    // The new buffer is taken before anything is changed, so when memory runs out the old buffer
    // and records stay as they were.
    Result<void*> block = memoryServices.memAlloc(kStatBufferBytes);
    if (!block) return failWith(block.error());
    if (playerWorld.statistics != nullptr) (void)memoryServices.memFree(playerWorld.statistics);
    playerWorld.statistics = static_cast<uint8_t*>(*block);
    memOnShutdown(heapReset);
    std::memset(playerWorld.statistics, 0, kStatBufferBytes);
    // Must follow the memset, which would wipe the end mark.
    storeLe32(playerWorld.statistics + kStatBufferBytes - 4, 0xffffffffu);

    // From here only the matrix, the records and the clock are set; PlayerStates, highestPlayer
    // and the other world words keep their values.
    playerWorld.AttackMatrix = {};
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        r = PlayerRecord{};
        // Bit 0 and the player's own bit: player 3 starts with 0b1001, a friend of itself and of
        // player 0.
        r.allianceMask = (1u << p) | 1u;
        // Technology 0 is known from the start. A requiredTech of 0 is therefore met, and a
        // followUp or grantedTech of 0 makes playerGrantTech return at once.
        r.techs[0] = 1;
        // The nibble f (kRelSelf) is rotated to the player's own place and all others are 1
        // (kRelNeutral): player 2 gets 0x11111f11.
        r.relations = std::rotl(0x1111111fu, static_cast<int>(4 * p));
        r.alert1Pos = {kAlertNoPosition, 0};
        r.alert2Pos = {kAlertNoPosition, 0};
        r.alarmSteps = kStartAlarmSteps;
        r.energyBase = kStartEnergy;
        r.energyCapacity = kStartEnergy;
        r.capacityA = kStartCapacity;
        r.capacityB = kStartCapacity;
        r.incomeWeight = kIncomeWeightOne;
    }
    simClock.gameClock.store(0);
    return {};
}

// The pointer is cleared after the release, so a second call does nothing and playerInitAll will
// not free the block again.
void playerFreeWorkBuffers() {
    if (playerWorld.statistics != nullptr) (void)memoryServices.memFree(playerWorld.statistics);
    playerWorld.statistics = nullptr;
}

Result<> playerLoadState(std::span<const uint8_t> daten, std::span<const uint8_t> stat,
                         std::optional<std::span<const uint8_t>> oldunit) {
    // All three sizes are checked before the first write, since the copies below trust them.
    if (daten.size() != kPlayerSectionBytes || stat.size() != kStatBufferBytes ||
        (oldunit.has_value() && oldunit->size() != kCarrySectionBytes)) {
        return failWith(kErrPlayerSectionSize);
    }
    // The last step that can fail. It stands before the first change, so a failure leaves the
    // running game whole.
    Result<void*> block = memoryServices.memAlloc(kStatBufferBytes);
    if (!block) return failWith(block.error());
    playerWorld.AttackMatrix = {};
    // The lists stay empty until playerFromOffsets resolves them.
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        PlayerRecord& r = playerWorld.records[p];
        r = PlayerRecord{};
        // This also loads queueCount and pendingCount as stored, while the list entries are still
        // null. Until playerFromOffsets has run, a count above 0 does not mean that there are
        // types to read.
        playerLoadPlainFields(daten.subspan(p * kStoredPlayerBytes).first<kStoredPlayerBytes>(), r);
    }
    // The lists need the unit types and units, which are resolved later, so the bytes are copied
    // here and the caller's span need not outlive the call.
    std::copy(daten.begin(), daten.end(), playerWorld.restoredSection.begin());
    // The world words follow the eight records, at 8 * 0x740 = 0x3a00.
    const uint8_t* g = daten.data() + kPlayerCount * kStoredPlayerBytes;
    playerWorld.highestPlayer = loadLe32(g + stored_player::kGlobalHighestPlayer);
    std::memcpy(playerWorld.PlayerStates.data(), g + stored_player::kGlobalPlayerStates, kPlayerCount);
    simClock.TickCount = loadLe32(g + stored_player::kGlobalTickCount);
    playerWorld.sessionWord = loadLe32(g + stored_player::kGlobalSessionWord);
    simClock.gameClock.store(loadLe32(g + stored_player::kGlobalGameClock));
    playerWorld.opponentStrength = static_cast<int32_t>(loadLe32(g + stored_player::kGlobalOpponentStrength));
    playerWorld.gameOptionBits = loadLe32(g + stored_player::kGlobalOptionBits);

    if (playerWorld.statistics != nullptr) (void)memoryServices.memFree(playerWorld.statistics);
    playerWorld.statistics = static_cast<uint8_t*>(*block);
    std::memcpy(playerWorld.statistics, stat.data(), kStatBufferBytes);

    // The section is a count word, then 0x4000 bytes of units, then 0x100 bytes of players.
    if (oldunit.has_value()) {
        playerWorld.carryCount = loadLe32(oldunit->data());
        std::memcpy(playerWorld.carryUnits.data(), oldunit->data() + 4, kCarryUnitBytes);
        std::memcpy(playerWorld.carryPlayers.data(), oldunit->data() + 4 + kCarryUnitBytes, kCarryPlayerBytes);
    } else {
        // Cleared explicitly, or the carry-over of an earlier game would remain.
        playerWorld.carryCount = 0;
        playerWorld.carryUnits.fill(0);
        playerWorld.carryPlayers.fill(0);
    }
    return {};
}

// ---- Stored form ---------------------------------------------------------------------------

namespace {

// The plain words of the record, 0x000..0x0dc and 0x6e0..0x73c, in order.
template <class Record, class Visit>
void forPlainWords(Record& r, Visit visit) {
    // Storing and loading share this one table, so their offsets cannot drift apart. Signed fields
    // are passed as uint32_t references, which the aliasing rules allow for the same integer type
    // of other signedness; a field of another size or kind must not be added this way.
    auto w = [&](uint32_t offset, auto& field) { visit(offset, reinterpret_cast<uint32_t&>(field)); };
    w(0x000, r.stockA);
    w(0x004, r.capacityA);
    w(0x008, r.incomeA);
    w(0x00c, r.gatheredA);
    w(0x010, r.stockB);
    w(0x014, r.capacityB);
    w(0x018, r.incomeB);
    w(0x01c, r.gatheredB);
    w(0x020, r.energyBase);
    w(0x024, r.energyCapacity);
    w(0x028, r.energyUsed);
    w(0x02c, r.energyMissing);
    w(0x030, r.pendingCount);
    w(0x034, r.queueCount);
    w(0x038, r.colour);
    w(0x03c, r.allianceMask);
    w(0x040, r.relations);
    w(0x044, r.reserved44);
    w(0x048, r.incomeWeight);
    w(0x04c, r.alarmSteps);
    w(0x050, r.alert1Pos.x);
    w(0x054, r.alert1Pos.y);
    w(0x058, r.alert1Countdown);
    w(0x05c, r.alert2Pos.x);
    w(0x060, r.alert2Pos.y);
    w(0x064, r.alert2Countdown);
    w(0x068, r.overloadTimer);
    w(0x06c, r.shortageTimer);
    w(0x070, r.aiBaseFlags);
    w(0x074, r.maxEnemyStrength);
    // The reserved words travel too, so their contents survive saving and loading.
    for (uint32_t i = 0; i < 4; ++i) w(0x078 + 4 * i, r.reserved78[i]);
    w(0x088, r.economyRating);
    w(0x08c, r.armyValue);
    w(0x090, r.economyScore);
    w(0x094, r.militaryScore);
    w(0x098, r.exploredPercent);
    w(0x09c, r.techScore);
    w(0x0a0, r.gatheredAShown);
    w(0x0a4, r.gatheredBShown);
    w(0x0a8, r.unitsProduced);
    w(0x0ac, r.buildingsBuilt);
    w(0x0b0, r.unitsLost);
    w(0x0b4, r.buildingsLost);
    w(0x0b8, r.unitsDestroyed);
    w(0x0bc, r.buildingsDestroyed);
    for (uint32_t i = 0; i < 6; ++i) w(0x0c0 + 4 * i, r.aiParkedWishes[i]);
    w(0x0d8, r.aiParkedCount);
    w(0x0dc, r.aiWishesParked);
    // The words between 0x0e0 and 0x6e0 are left out: they are the pointer lists, which need
    // translating to ids and offsets.
    for (uint32_t i = 0; i < 8; ++i) w(stored_player::kTechs + 4 * i, r.techs[i]);
    for (uint32_t i = 0; i < 8; ++i) w(stored_player::kIncidentTick + 4 * i, r.incidentTick[i]);
    for (uint32_t i = 0; i < 8; ++i) w(stored_player::kEnemyStrength + 4 * i, r.enemyStrength[i]);
}

// A null type is stored as 0, an id playerFindUnitType never resolves. A null entry within the
// count therefore empties its whole list on loading.
uint32_t typeId(const UnitType* type) { return type != nullptr ? type->id : 0; }

}  // namespace

// Writes one record in stored form: the plain words through forPlainWords, then the two type lists
// as ids and the groups as unit offsets.
void playerStoreFields(const PlayerRecord& record, std::span<uint8_t, kStoredPlayerBytes> out) {
    // Zeroed first because list entries past the count are not written below; stale bytes of the
    // buffer would otherwise end up in the section.
    std::fill(out.begin(), out.end(), uint8_t{0});
    // The visitor takes its words as non-const references, so it works on a copy of the const
    // record.
    PlayerRecord copy = record;
    forPlainWords(copy, [&](uint32_t offset, uint32_t& word) { storeLe32(out.data() + offset, word); });
    // Bounded by the array size and not by the count alone, so a count above 64 cannot read past
    // the lists.
    for (uint32_t i = 0; i < kPlayerListEntries; ++i) {
        if (i < record.queueCount) {
            storeLe32(out.data() + stored_player::kProductionQueue + 4 * i, typeId(record.productionQueue[i]));
        }
        if (i < record.pendingCount) storeLe32(out.data() + stored_player::kPending + 4 * i, typeId(record.pending[i]));
    }
    // Groups have no count, so all 32 slots are written and each unit keeps its place: slot 5 of
    // group index 1 lands at 0x2e0 + 4 * (32 + 5) = 0x374.
    for (uint32_t g = 0; g < kPlayerGroups; ++g) {
        for (uint32_t i = 0; i < kPlayerGroupUnits; ++i) {
            storeLe32(out.data() + stored_player::kGroups + 4 * (g * kPlayerGroupUnits + i),
                      unitOffset(record.groups[g][i]));
        }
    }
}

// The counts are taken over unchecked; loadTypeList is what bounds them.
void playerLoadPlainFields(std::span<const uint8_t, kStoredPlayerBytes> in, PlayerRecord& record) {
    forPlainWords(record, [&](uint32_t offset, uint32_t& word) { word = loadLe32(in.data() + offset); });
}

Result<uint32_t> playerToOffsets(std::span<uint8_t> section) {
    // A longer section is accepted here and its tail left alone, but playerFromOffsets wants the
    // exact size. Only the returned number of bytes may be handed back to it.
    if (section.size() < kPlayerSectionBytes) return failWith(kErrPlayerSectionSize);
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        playerStoreFields(playerWorld.records[p], section.subspan(p * kStoredPlayerBytes).first<kStoredPlayerBytes>());
    }
    uint8_t* g = section.data() + kPlayerCount * kStoredPlayerBytes;
    std::memset(g, 0, kStoredPlayerGlobalsBytes);
    storeLe32(g + stored_player::kGlobalHighestPlayer, playerWorld.highestPlayer);
    std::memcpy(g + stored_player::kGlobalPlayerStates, playerWorld.PlayerStates.data(), kPlayerCount);
    storeLe32(g + stored_player::kGlobalTickCount, simClock.TickCount);
    storeLe32(g + stored_player::kGlobalSessionWord, playerWorld.sessionWord);
    storeLe32(g + stored_player::kGlobalGameClock, simClock.gameClock.load());
    storeLe32(g + stored_player::kGlobalOpponentStrength, static_cast<uint32_t>(playerWorld.opponentStrength));
    storeLe32(g + stored_player::kGlobalOptionBits, playerWorld.gameOptionBits);
    return kPlayerSectionBytes;
}

namespace {

// A stored list back into pointers; the count becomes 0 when it is above 64
// or one of its ids is unknown.
void loadTypeList(const uint8_t* words, uint32_t& count, const UnitType* (&list)[kPlayerListEntries]) {
    // Cleared first, so that the slots past the count are null even when the record held a longer
    // list before.
    std::fill(std::begin(list), std::end(list), nullptr);
    if (count > kPlayerListEntries) {
        count = 0;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const UnitType* type = playerFindUnitType(loadLe32(words + 4 * i));
        if (type == nullptr) {
            // One unknown id drops the entries already resolved as well, so a list is either
            // complete or empty and never has holes.
            std::fill(std::begin(list), std::end(list), nullptr);
            count = 0;
            return;
        }
        list[i] = type;
    }
}

}  // namespace

Result<> playerFromOffsets(std::span<const uint8_t> section) {
    if (section.size() != kPlayerSectionBytes) return failWith(kErrPlayerSectionSize);
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        const auto in = section.subspan(p * kStoredPlayerBytes).first<kStoredPlayerBytes>();
        PlayerRecord& r = playerWorld.records[p];
        // Must come before loadTypeList, which takes the stored counts from the record. Changes
        // made to the plain fields since playerLoadState are overwritten.
        playerLoadPlainFields(in, r);
        loadTypeList(in.data() + stored_player::kProductionQueue, r.queueCount, r.productionQueue);
        loadTypeList(in.data() + stored_player::kPending, r.pendingCount, r.pending);
        for (uint32_t g = 0; g < kPlayerGroups; ++g) {
            for (uint32_t i = 0; i < kPlayerGroupUnits; ++i) {
                const uint32_t offset = loadLe32(in.data() + stored_player::kGroups + 4 * (g * kPlayerGroupUnits + i));
                UnitRecord* unit = unitFromOffset(offset);
                // A unit record without a node is treated like no unit, so a group never gets back
                // a unit that has no place in the scene.
                r.groups[g][i] = unit != nullptr && unit->node != nullptr ? unit : nullptr;
            }
        }
    }
    return {};
}

const UnitType* playerFindUnitType(uint32_t id) {
    // 0 stands for no type in the stored lists, so it is refused before the table is searched.
    if (id == 0) return nullptr;
    for (const UnitType* type : UnitTypeTable) {
        if (type != nullptr && type->id == id) return type;
    }
    return nullptr;
}

// Only playerLoadState fills this section. Called in a game that was not loaded, it would replace
// the records' start values with zeros or with an older save.
Result<> playerFromOffsets() { return playerFromOffsets(playerWorld.restoredSection); }

// ---- Technologies --------------------------------------------------------------------------

bool playerKnowsTech(uint32_t player, uint32_t tech) {
    clampPlayer(player);
    tech &= kTechCount - 1;
    // One bit per technology: number 70 is bit 6 of word 2.
    return (playerWorld.records[player].techs[tech / 32] >> (tech % 32) & 1u) != 0;
}

bool playerCanResearch(uint32_t player, uint32_t tech) {
    clampPlayer(player);
    tech &= kTechCount - 1;
    if (playerKnowsTech(player, tech)) return false;
    if (levelTechRecords != nullptr) {
        const TechRecord& record = levelTechRecords[tech];
        for (uint32_t i = 0; i < kTechCount / 32; ++i) {
            // The mask keeps the prerequisites that are still missing: needed 0b110 with known
            // 0b010 leaves 0b100, so the answer is no.
            if ((record.prerequisites[i] & ~playerWorld.records[player].techs[i]) != 0) return false;
        }
    }
    bool researching = false;
    playerForEachActiveUnit(unitTable.view, [&](const UnitRecord& unit, const ObjectRecord& root) {
        // research[0] is compared only while the object's research flag is set. The walk has no
        // early exit and visits the remaining units even after a match.
        if (unit.owner == player && (root.flags & kObjResearching) != 0 && root.research[0] == tech) researching = true;
    });
    return !researching;
}

void playerGrantTech(int32_t x, int32_t y, uint32_t tech, uint32_t player) {
    clampPlayer(player);
    tech &= kTechCount - 1;
    // This ends the recursion below, also when follow-ups form a circle. It works because the bit
    // is set before the follow-up is granted.
    if (playerKnowsTech(player, tech)) return;
    PlayerRecord& r = playerWorld.records[player];
    r.techs[tech / 32] |= 1u << (tech % 32);
    const ViewRecord* view = tickSession.view;
    // No film is queued while the start barrier flag is set; without session flags the barrier
    // counts as down.
    const bool barrierDown =
        tickSession.sessionFlags == nullptr || (*tickSession.sessionFlags & kSessionFlagStartBarrier) == 0;
    const bool local = view != nullptr && view->localPlayerIndex == player;
    if (barrierDown && local && levelTechRecords != nullptr) {
        PlayerVideoMessage message{.film = levelTechRecords[tech].messageFilm, .priority = 5};
        // The position 0, 0 means no place. Follow-ups and unitGrantTypeTechs pass it, so their
        // films come without coordinates.
        if (x != 0 || y != 0) {
            message.positioned = true;
            message.x = x;
            message.y = y;
            message.kind = 2;
        }
        playerRoutines.queueVideoMessage(message);
    }
    // Every grant sets one more bit, so a chain of follow-ups ends within
    // 256 grants.
    if (levelTechRecords != nullptr) playerGrantTech(0, 0, levelTechRecords[tech].followUp, player);
    // Runs after the recursion, when the bits of the whole chain are set. Each grant makes its own
    // walk: a chain of three new technologies calls unitApplyUpgrades three times for each of the
    // player's units.
    playerForEachActiveUnit(unitTable.view, [player](UnitRecord& unit, ObjectRecord&) {
        if (unit.owner == player) playerRoutines.unitApplyUpgrades(&unit, player);
    });
    if (local) playerRoutines.refreshProductionPopups();
}

void unitGrantTypeTechs(const UnitType* type, uint32_t player) {
    if (type == nullptr) return;
    // Several parts may grant the same technology; the repeats end at the known test in
    // playerGrantTech. Parts whose variant has no object type are passed over.
    for (uint32_t i = 0; i < type->partCount; ++i) {
        const ObjectType* objectType = objTypeFind(unitPartVariantId(&type->parts[i], player));
        if (objectType != nullptr) playerGrantTech(0, 0, objectType->grantedTech, player);
    }
}

// ---- Lists ---------------------------------------------------------------------------------

Result<> playerQueueProduction(uint32_t player, const UnitType* type) {
    clampPlayer(player);
    PlayerRecord& r = playerWorld.records[player];
    // The count is also the index of the next free slot, so at 64 the write would land behind the
    // array.
    if (r.queueCount >= kPlayerListEntries) return failWith(kErrPlayerListFull);
    r.productionQueue[r.queueCount++] = type;
    return {};
}

Result<> playerAddPending(uint32_t player, const UnitType* type) {
    clampPlayer(player);
    PlayerRecord& r = playerWorld.records[player];
    // The same bound as for the production queue, but with a count of its own: one list may be
    // full while the other still takes entries.
    if (r.pendingCount >= kPlayerListEntries) return failWith(kErrPlayerListFull);
    r.pending[r.pendingCount++] = type;
    return {};
}

bool playerProductionQueued(const UnitType* type, uint32_t player) {
    clampPlayer(player);
    const PlayerRecord& r = playerWorld.records[player];
    // The count can be a raw stored word between playerLoadState and playerFromOffsets, so it is
    // bounded before it is used as the end of the search.
    const uint32_t count = std::min(r.queueCount, kPlayerListEntries);
    return std::find(r.productionQueue, r.productionQueue + count, type) != r.productionQueue + count;
}

// ---- Unit groups, alerts, panels ------------------------------------------------------------

void playerForgetUnit(UnitRecord* unit) {
    if (unit == nullptr) return;
    // Every player's groups are searched, not just the owner's, so no group keeps a pointer to the
    // unit. Its slots become null in place and the others do not move.
    for (PlayerRecord& r : playerWorld.records) {
        for (auto& group : r.groups) {
            std::replace(std::begin(group), std::end(group), unit, static_cast<UnitRecord*>(nullptr));
        }
    }
}

std::optional<uint32_t> playerUnitGroupOf(const UnitRecord* unit) {
    if (unit == nullptr) return std::nullopt;
    const PlayerRecord& r = playerWorld.records[unit->owner & (kPlayerCount - 1)];
    for (uint32_t g = 0; g < kPlayerGroups; ++g) {
        // A unit may stand in several groups; the lowest one is reported, counted from 1.
        if (std::find(std::begin(r.groups[g]), std::end(r.groups[g]), unit) != std::end(r.groups[g])) return g + 1;
    }
    return std::nullopt;
}

// Notes where the owner was last attacked and, when the owner is the local player, queues a
// message unless a recent one nearby already covers it.
void playerAlertAttack(ObjectRecord* victim, ViewRecord* view) {
    if (victim == nullptr || victim->unit == nullptr) return;
    UnitRecord* unit = victim->unit;
    const ObjectRecord* lead = unit->lead;
    if (lead == nullptr || lead->node == nullptr || lead->type == nullptr) return;
    const uint32_t owner = unit->owner & (kPlayerCount - 1);
    PlayerRecord& r = playerWorld.records[owner];
    // A lead without acceleration counts as a building. The two kinds have separate positions and
    // countdowns, so an attack on a unit does not silence the alert for a building.
    const bool immobile = lead->type->acceleration == 0;
    WorldPoint& pos = immobile ? r.alert1Pos : r.alert2Pos;
    int32_t& countdown = immobile ? r.alert1Countdown : r.alert2Countdown;
    const int32_t x = lead->node->world.t[0];
    const int32_t y = lead->node->world.t[1];
    // Subtracted as unsigned words, since signed overflow would be undefined; the distance wraps
    // at 32 bits instead.
    const uint32_t dx = static_cast<uint32_t>(pos.x) - static_cast<uint32_t>(x);
    const uint32_t dy = static_cast<uint32_t>(pos.y) - static_cast<uint32_t>(y);
    const auto absolute = [](uint32_t v) { return static_cast<int32_t>(v) < 0 ? 0u - v : v; };
    // The sum of both axis distances, not the straight line: 0x8000 and 0x5000 apart gives 0xd000.
    const auto d = static_cast<int32_t>(absolute(dx) + absolute(dy));
    // Saved before the restart, because the test below needs the steps that were left.
    const int32_t old = countdown;
    // Every hit restarts the countdown and moves the position, with or without a message. A steady
    // attack therefore stays silent after its first message.
    countdown = kAlertSteps;
    pos = {x, y};
    // The countdown must have fallen from 150 below 50. Then a hit more than 0xc000 away reports
    // again; a closer one does so only at 0. With 49 left, a distance of 0xd000 gives a message
    // and exactly 0xc000 does not.
    if (old < 50 && (d > 0xc000 || old == 0) && view != nullptr && view->localPlayerIndex == owner) {
        playerRoutines.queueVideoMessage(PlayerVideoMessage{
            .film = immobile ? kFilmAttackBuilding : kFilmAttackUnit,
            .priority = immobile ? 8u : 7u,
            .positioned = true,
            .x = x,
            .y = y,
            .heading = static_cast<int32_t>(view->camera.yaw),
            .pitch = view->camera.pitch,
            .extra = 0,
            .kind = 3,
        });
    }
}

void playerNoteHit() {}

bool playerObjectOpenElsewhere(const ObjectRecord* object, uint32_t participant) {
    const uint32_t count = playerRoutines.participantCount();
    for (uint32_t i = 0; i < count; ++i) {
        // The asking participant's own open panel is no obstacle.
        if (i == participant) continue;
        ObjectRecord** open = playerRoutines.participantOpenObject(i);
        if (open != nullptr && *open == object) return true;
    }
    return false;
}

void playerCloseObjectPanels(const ObjectRecord* object) {
    const uint32_t count = playerRoutines.participantCount();
    for (uint32_t i = 0; i < count; ++i) {
        ObjectRecord** open = playerRoutines.participantOpenObject(i);
        // The slot returns the address of the participant's field, so the null is written straight
        // into it. The object itself is only compared, never read.
        if (open != nullptr && *open == object) *open = nullptr;
    }
}

// ---- Installation ------------------------------------------------------------------------------

namespace {

// A missing type counts as not known, while a requiredTech of 0 is always met after playerInitAll.
bool typeTechKnown(const ObjectType* type, uint32_t player) {
    return type != nullptr && playerKnowsTech(player, type->requiredTech);
}
void closePanels(ObjectRecord* object) { playerCloseObjectPanels(object); }
// The tick's slots take no arguments, so these wrappers fetch the view from tickSession at each
// call and follow it when it changes.
void tickPlayer() { playerTick(tickSession.view); }
void tickShowStocks() { playerShowStocks(tickSession.view); }
void tickAi() { aiSchedule(tickSession.view); }

}  // namespace

void playerInstallRoutines() {
    tickWorkRoutines.playerTick.set(tickPlayer);
    tickWorkRoutines.playerShowStocks.set(tickShowStocks);
    tickWorkRoutines.playerShareTechs.set(playerShareTechs);
    tickWorkRoutines.aiSchedule.set(tickAi);
    unitRoutines.playerForgetUnit.set(playerForgetUnit);
    unitRoutines.productionQueued.set(playerProductionQueued);
    unitRoutines.unitGrantTypeTechs.set(unitGrantTypeTechs);
    unitTypeRoutines.objTypeTechKnown.set(typeTechKnown);
    objectPoolRoutines.buildPanelForget.set(closePanels);
    // These two differ outside 0 to 7: for player 8 playerPresent says no, while
    // playerColourNumber wraps and gives the colour of player 0.
    unitLookRoutines.playerInPlay.set(playerPresent);
    unitLookRoutines.playerColour.set(playerColourNumber);
}
