/*
 * Turns the player's stocks, energy figures and the AI lists into wishes, each handed to aiAddWish
 * with a type or technology and a range. The unit wishes share one path: aiBestType rates the
 * producible types through aiRateType against a profile, and the winner becomes the wish. The
 * terrain and extra choices score a small fixed set of types and also report how many are owned or
 * planned, which the callers use to cut the range. The lists must have been built for the same
 * player, because queries such as aiTypeOwnedOrPlanned and aiCountBuilt take no player.
 * aiDepositSiteValue is more than a query, since it can reach aiBuildAtSite on its way.
 */
#include "ai/ai_economy.h"

#include "ai/ai_level.h"
#include "ai/ai_lists.h"
#include "ai/ai_placement.h"
#include "ai/ai_wishes.h"
#include "platform/services.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/unit_types.h"

namespace {

constexpr uint32_t kEnergyBuilding = 310;
constexpr uint32_t kBasicBuilding = 301;
constexpr uint32_t kBasicUnit = 50;
constexpr uint32_t kTechBasicUnit = 11;
constexpr uint32_t kTechArmy = 1;
// Compared with >, so the unit wishes stop at eleven own units, not at ten.
constexpr uint32_t kMaxArmy = 10;

// Weights for the three shares computed in aiChooseTerrainType. The digits in the field names are
// bit positions within the top byte of a path cell's flags: bits 4 to 6, bits 1 to 3, and bit 0.
struct TerrainWeights {
    uint32_t type;
    int32_t w46;
    int32_t w13;
    int32_t w0;
};
// The weights of 302 to 305 add up to 256 in each row, so their scores have the same ceiling of
// 25600 before the random part. The order matters: aiChooseTerrainType relies on 302 coming first.
constexpr TerrainWeights kTerrainTypes[5] = {
    {302, 256, 0, 0}, {303, 240, 16, 0}, {304, 0, 176, 80}, {305, 0, 0, 256}, {306, 0, 0, 0}};

bool playerKnows(uint32_t player, uint32_t tech) { return playerKnowsTech(player, tech); }

// Lowers a base range as more producers stand: the full base with none built, half with three. A
// base of 100 gives 300 / 3 = 100, then 300 / 6 = 50.
uint32_t thirds(int32_t base, uint32_t producerType) {
    return aiDivU(3u * static_cast<uint32_t>(base), aiCountBuilt(producerType) + 3u);
}

}  // namespace

// The result is the reverse of what the name suggests: true means the demand would exceed the
// limit, so callers give up on true. The limit is the smaller of supply and capacity. With incomeB
// 10, energyBase 160 and capacity 480 the limit is min(20, 30) = 20; used 200 plus missing 40 is
// 15, so n = 4 still fits (19) and n = 6 does not (21).
bool aiEnergyRoom(int32_t n, uint32_t player) {
    const PlayerRecord& r = playerWorld.records[player];
    const int32_t supply = aiAdd(r.incomeB, r.energyBase >> 4);
    const int32_t capacity = r.energyCapacity >> 4;
    const int32_t limit = supply < capacity ? supply : capacity;
    const int32_t demand = aiAdd(aiAdd(r.energyUsed, r.energyMissing) >> 4, n);
    return demand > limit;
}

// Wishes for the energy building only while supply exceeds capacity, that is, while energy comes
// in that cannot be held. The range grows with that surplus and with demand relative to capacity.
// One planned building blocks another wish.
void aiWishEconomy(uint32_t player) {
    if (!aiTypeOwnedOrPlanned(kAiProducerA) || aiTypePlanned(kEnergyBuilding)) return;
    const PlayerRecord& r = playerWorld.records[player];
    const int32_t a = aiSub(aiAdd(r.energyBase >> 4, r.incomeB), r.energyCapacity >> 4);
    if (a <= 0) return;
    int32_t c = aiAdd(r.energyUsed, r.energyMissing) >> 4;
    // Keeps the product below from becoming zero when the player uses no energy at all.
    if (c < 1) c = 1;
    const int32_t b = r.energyCapacity >> 4;
    const int32_t divisor = aiParam(0x4c);
    // Without an energy capacity or a divisor there is no range to give.
    if (b == 0 || divisor == 0) return;
    // The products are formed in 64 bits and only the final result is cut to 32. The first
    // division truncates before the parameter is applied: a = 6, c = 10, b = 12 gives 5, while a =
    // 1 with the same values gives 0.
    const int64_t range = aiDiv64(aiDiv64(static_cast<int64_t>(a) * c, b) * aiParam(0x00), divisor);
    aiAddWish(kEnergyBuilding, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(range))), 1);
}

// Adds at most one wish, for the first deposit in list order that suits this producer type and
// passes the placement check. The wish carries the type and not the cell, so the site found here
// only proves that some place exists.
void aiWishProducers(int32_t base, uint32_t type, uint32_t player, ViewRecord* view) {
    AiLists* l = aiLists();
    if (l == nullptr || l->depositSites.count == 0 || aiTypePlanned(type)) return;
    for (const AiDepositSite& s : l->depositSites.all()) {
        if (s.producerType != type) continue;
        const AiCellPlace at = aiCellPlace(view, s.cell);
        if (!aiCheckPlacement(view, player, type, at.x, at.y, at.heading, 0, kAiPlaceOnlyBuildings)) continue;
        int32_t range = static_cast<int32_t>(thirds(base, type));
        const PlayerRecord& r = playerWorld.records[player];
        const int32_t income = aiMul(r.incomeB, 16);
        // Producer B becomes more urgent with energy demand, where missing energy counts double,
        // and less urgent with income. Without income the range stays unscaled instead of falling
        // to the 0 that aiDiv gives for a zero divisor.
        if (type == kAiProducerB && income != 0) {
            range = aiDiv(aiMul(range, aiAdd(aiMul(2, r.energyMissing), r.energyUsed)), income);
        }
        aiAddWish(type, range, 1);
        return;
    }
}

// Store A is judged by its free room alone. Store B can get two wishes in one call: one for low
// room and one from the deposit loop, which runs whether or not the first was added.
void aiWishStores(int32_t limit, uint32_t type, uint32_t player, ViewRecord* view) {
    if (aiTypePlanned(type)) return;
    const PlayerRecord& r = playerWorld.records[player];
    if (type == kAiStoreA) {
        if (!aiTypeOwnedOrPlanned(kAiProducerA)) return;
        const uint32_t cap = static_cast<uint32_t>(r.capacityA);
        if (cap == 0 || cap >= static_cast<uint32_t>(aiParam(0x50))) return;
        const uint32_t room = cap - static_cast<uint32_t>(r.stockA);
        // A completely full store is four times as urgent as one that is merely short of room.
        const int32_t range = room == 0 ? aiMul(limit, 4) : limit;
        if (room < static_cast<uint32_t>(aiParam(0x58))) aiAddWish(kAiStoreA, range, 1);
        return;
    }
    if (type != kAiStoreB) return;
    const uint32_t cap = static_cast<uint32_t>(r.capacityB);
    // The parameter at 0x54 caps the total capacity worth building up to, and the one at 0x5c is
    // the free room below which another store is wanted.
    if (aiTypeOwnedOrPlanned(kAiProducerB) && cap != 0 && cap < static_cast<uint32_t>(aiParam(0x54)) &&
        cap - static_cast<uint32_t>(r.stockB) < static_cast<uint32_t>(aiParam(0x5c))) {
        aiAddWish(kAiStoreB, limit, 1);
    }
    AiLists* l = aiLists();
    if (l == nullptr) return;
    for (uint32_t i = 0; i < l->depositSites.count && i < l->depositSites.capacity; ++i) {
        // Copied by value, so no reference into the list is held across aiTryBuildNear.
        const AiDepositSite s = l->depositSites.items[i];
        if (!aiTryBuildNear(s.producerType, s.cell, player, view)) continue;
        const int32_t base = aiParam(s.producerType == kAiProducerA ? 0x14 : 0x18);
        aiAddWish(kAiStoreB, static_cast<int32_t>(thirds(base, s.producerType)), 1);
        return;
    }
}

// Tells whether a deposit is still out of reach, and tries to build when it is close. The gap is
// counted in steps of parameter 0x70: with a step of 100, a gap of 250 is 3 steps, so
// aiBuildAtSite is called and true is returned only if it fails. More than 4 steps returns true
// without an attempt; no gap, or no answer from the placement check, returns false.
bool aiTryDepositSite(uint32_t type, uint32_t cell, uint32_t player, ViewRecord* view) {
    const AiCellPlace at = aiCellPlace(view, cell);
    const std::optional<int32_t> gap = aiCheckPlacement(view, player, type, at.x, at.y, at.heading, aiParam(0x144),
                                                        kAiPlaceNoBuilders | kAiPlaceReportGap);
    if (!gap) return false;
    // A zero step parameter yields UINT32_MAX for a non-zero gap, which the test for more than 4
    // steps handles as too far.
    const uint32_t n = aiCeilDivU(static_cast<uint32_t>(*gap), static_cast<uint32_t>(aiParam(0x70)));
    if (n == 0) return false;
    if (n > 4) return true;
    return !aiBuildAtSite(type, cell, player, view);
}

// Takes the first out-of-reach deposit that lies far enough from hostile objects and buildings.
// When it returns false, range is left as the caller set it.
bool aiDepositSiteValue(uint32_t player, ViewRecord* view, int32_t& range) {
    AiLists* l = aiLists();
    if (l == nullptr) return false;
    const int32_t least = aiParam(0x164);
    for (uint32_t i = 0; i < l->depositSites.count && i < l->depositSites.capacity; ++i) {
        const AiDepositSite s = l->depositSites.items[i];
        if (!aiTryDepositSite(s.producerType, s.cell, player, view)) continue;
        const AiCellPlace at = aiCellPlace(view, s.cell);
        if (aiDistToHostiles(at.x, at.y) < least || aiDistToHostileBuildings(at.x, at.y) < least) continue;
        const bool a = s.producerType == kAiProducerA;
        const uint32_t base = 3u * static_cast<uint32_t>(aiParam(a ? 0x04 : 0x08));
        // Half of what thirds would give for the same base, apart from rounding: a parameter of
        // 200 gives 600 / 6 = 100 with none built and 600 / 12 = 50 with three.
        int32_t r = static_cast<int32_t>(aiDivU(base, 2u * aiCountBuilt(s.producerType) + 6u));
        const PlayerRecord& p = playerWorld.records[player];
        const int32_t stock = aiMul(p.stockB, 256);
        // The same demand scaling as in aiWishProducers, but measured against the stock of B
        // instead of its income.
        if (!a && stock != 0) r = aiDiv(aiMul(r, aiAdd(aiMul(2, p.energyMissing), p.energyUsed)), stock);
        range = r;
        return true;
    }
    return false;
}

// Works through a chain one link per call: first the basic building, then technology 11 if it is
// unknown, then the basic unit. Once that unit is owned or planned the routine does nothing. The
// cheap tests come before aiDepositSiteValue because that call can start construction.
void aiWishBasics(uint32_t player, ViewRecord* view) {
    if (aiUnitOwnedOrPlanned(kBasicUnit)) return;
    int32_t range = 0;
    if (!aiTypeOwnedOrPlanned(kBasicBuilding)) {
        if (aiDepositSiteValue(player, view, range)) aiAddWish(kBasicBuilding, range, kAiWishUnit);
        return;
    }
    if (!unitTypeIsBuildable(kBasicUnit)) return;
    if (!aiDepositSiteValue(player, view, range)) return;
    if (playerKnows(player, kTechBasicUnit)) {
        aiAddWish(kBasicUnit, range, kAiWishUnit);
    } else {
        aiAddWish(kTechBasicUnit, range, kAiWishResearch);
    }
}

// Adds a base, mobility, toughness, speed and weapon value, then the type's own aptitudes. A
// missing part or a failed object type lookup makes the whole rating 0, which aiBestType never
// picks.
int32_t aiRateType(const AiRatingProfile& p, uint32_t player, const UnitType* type) {
    if (type == nullptr || type->rootPart == nullptr) return 0;
    const Result<ObjectType*> lead = unitPartObjectType(type->rootPart, player);
    if (!lead) return 0;
    const ObjectType* l = *lead;
    const AiLevelTables& t = aiLevelTables;
    // The guard and attack profiles pair a base of -4096 with a mobility bonus of 4096. A lead
    // part without acceleration therefore starts at -4096, which becomes -393216 after the factors
    // 8 and 12, while a mobile one starts at 0.
    int32_t s = p[14];
    if (l->acceleration != 0) s = aiAdd(s, p[13]);
    // Hit points count relative to the toughest buildable lead part of the same armour class: 100
    // of 200 with a weight of 512 adds 256.
    s = aiAdd(s, aiDiv(aiMul(l->maxHitPoints, p[8]), t.maxHitPoints[l->armourClass]));
    // A level without a moving buildable type has no speed to compare with.
    s = aiAdd(s, aiDiv(aiMul(l->topSpeed, p[9]), t.maxSpeed));
    s = aiMul(s, 8);
    const PlayerRecord& r = playerWorld.records[player];
    const UnitPart* root = type->rootPart;
    for (uint32_t c = 0; c < 2 && c < root->childCount && c < kUnitPartChildSlots; ++c) {
        const UnitPart* child = root->children[c];
        if (child == nullptr) return 0;
        const Result<ObjectType*> weapon = unitPartObjectType(child, player);
        if (!weapon) return 0;
        const ObjectType* w = *weapon;
        // A part that cannot shoot adds nothing but does not spoil the rating, unlike a missing
        // part. Without any recorded enemy strength no weapon counts.
        if (w->reloadTicks == 0 || r.maxEnemyStrength == 0 || w->shot == nullptr) continue;
        for (uint32_t k = 0; k < kArmourClasses; ++k) {
            // Damage per tick against each armour class, weighted by how much of that class the
            // enemy fields and by how tough it is. Damage 40, weight 512 and reload 30 give 682;
            // an enemy share of 1 in 4 gives 170; 170 * 1024 / 500 hit points adds 348.
            int32_t v = aiDiv(aiMul(w->shot->damage[k], p[k]), w->reloadTicks);
            v = aiDiv(aiMul(v, r.enemyStrength[k]), r.maxEnemyStrength);
            const int64_t scaled = aiDiv64(static_cast<int64_t>(v) * 1024, t.maxHitPoints[k]);
            s = aiAdd(s, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(scaled))));
        }
    }
    int32_t rating = aiMul(12, s);
    // The aptitudes are stored in another order than the profile's weights: index 1 is defend, 2
    // is attack and 0 is guard. aiControlCombatUnit reads them in the same order.
    rating = aiAdd(rating, aiMul(p[10], type->aiRatings[1]));
    rating = aiAdd(rating, aiMul(p[11], type->aiRatings[2]));
    rating = aiAdd(rating, aiMul(p[12], type->aiRatings[0]));
    return rating;
}

const UnitType* aiBestType(const AiRatingProfile& profile, uint32_t player) {
    AiLists* l = aiLists();
    if (l == nullptr) return nullptr;
    const UnitType* best = nullptr;
    int32_t bestRating = 0;
    for (const UnitType* type : l->producibleTypes.all()) {
        const int32_t r = aiRateType(profile, player, type);
        if (r > bestRating) {
            bestRating = r;
            best = type;
        }
    }
    return best;
}

// Wishes for the best type by the factory profile, once technology 1 is known and 4 more units of
// energy demand would fit.
void aiWishFactoryUnits(uint32_t player, ViewRecord*) {
    AiLists* l = aiLists();
    if (l == nullptr || l->producibleTypes.count == 0 || aiEnergyRoom(4, player) || !playerKnows(player, kTechArmy)) {
        return;
    }
    const UnitType* best = aiBestType(kAiFactoryProfile, player);
    if (best == nullptr) return;
    // Starts at 1, so the division below is always defined. Each pending entry of types 340 to 379
    // thins the range: a parameter of 1200 with two such entries gives 400, then 800 during an
    // alert or 300 without one.
    uint32_t n = 1;
    for (const AiObjectEntry& e : l->pending.all()) {
        n += e.typeId >= kAiFirstAlertType && e.typeId <= kAiLastCountedType ? 1 : 0;
    }
    uint32_t range = static_cast<uint32_t>(aiParam(0x24)) / n;
    range = playerWorld.records[player].alert1Countdown != 0 ? range * 2u : range * 3u / 4u;
    // The army limit holds back units only; a best type with a building id is still wished for.
    if (best->id < kAiFirstBuildingId && l->ownUnits.count > kMaxArmy) return;
    aiAddWish(best->id, static_cast<int32_t>(range), 1);
}

void aiWishGuards(uint32_t player, ViewRecord*) {
    AiLists* l = aiLists();
    if (l == nullptr || l->guardSites.count == 0 || l->producibleTypes.count == 0 || l->ownUnits.count > kMaxArmy) {
        return;
    }
    const UnitType* best = aiBestType(kAiGuardProfile, player);
    if (best == nullptr) return;
    const int32_t units = static_cast<int32_t>(l->ownUnits.count);
    // Guards matter most while little is explored and the army is small. With 40 percent explored,
    // a parameter of 320 and 4 units, 60 * 320 / 160 gives 120; known attack targets halve that to
    // 60.
    int32_t range = aiDiv(aiMul(aiSub(100, playerWorld.records[player].exploredPercent), aiParam(0x28)),
                          aiMul(units + 1, 32));
    if (l->attackTargets.count != 0) range = static_cast<int32_t>(static_cast<uint32_t>(range) >> 1);
    aiAddWish(best->id, range, 1);
}

void aiWishAttackers(uint32_t player, ViewRecord*) {
    AiLists* l = aiLists();
    if (l == nullptr || l->attackTargets.count == 0 || l->producibleTypes.count == 0 || l->ownUnits.count > kMaxArmy) {
        return;
    }
    const UnitType* best = aiBestType(kAiAttackProfile, player);
    if (best == nullptr) return;
    aiAddWish(best->id, aiParam(0x2c), 1);
}

// Scores each candidate by the terrain plus a random part of up to 16383, so the terrain favours a
// type without fixing the choice. Owned or planned types are only counted, and unbuildable ones
// are skipped.
AiChoice aiChooseTerrainType(uint32_t) {
    uint32_t n0 = 0;
    uint32_t n13 = 0;
    uint32_t n46 = 0;
    const uint32_t cells = pathGrid.cells != nullptr ? pathGrid.cellCount() : 0;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t f = pathGrid.cells[i].flags;
        // Each counter holds the cells where its whole group of bits is clear; one set bit in the
        // group excludes the cell.
        n0 += (f & 0x01000000u) == 0 ? 1 : 0;
        n13 += (f & 0x0e000000u) == 0 ? 1 : 0;
        n46 += (f & 0x70000000u) == 0 ? 1 : 0;
    }
    // Shares of an empty grid are 0.
    const int32_t s0 = static_cast<int32_t>(aiDivU(n0 * 100u, cells));
    const int32_t s13 = static_cast<int32_t>(aiDivU(n13 * 100u, cells));
    const int32_t s46 = static_cast<int32_t>(aiDivU(n46 * 100u, cells));
    uint32_t r = randomServices.randNext();
    AiChoice choice{0, 0};
    uint32_t best = 0;
    for (const TerrainWeights& t : kTerrainTypes) {
        if (aiTypeOwnedOrPlanned(t.type)) {
            ++choice.owned;
            continue;
        }
        if (!unitTypeIsBuildable(t.type)) continue;
        uint32_t score = static_cast<uint32_t>(aiAdd(aiAdd(aiMul(s46, t.w46), aiMul(s13, t.w13)), aiMul(s0, t.w0))) +
                         (r & 0x3fffu);
        // One draw serves all the candidates, and rotating it gives the next one different low
        // bits. Drawing again here would shift the random sequence that the lockstep simulation
        // shares.
        r = aiRotateRight(r, 5);
        if (t.type == 306) score = 0;
        // 302 is accepted even with a score of 0, which is harmless only because it is first and
        // has no earlier winner to replace. 306 scores 0 and cannot pass the strict comparison, so
        // it only adds to the owned count.
        if (t.type == 302 || score > best) {
            best = score;
            choice.type = t.type;
        }
    }
    return choice;
}

// With technology 1 known this wishes for a terrain type, otherwise for the basic building. The
// energy test comes before aiChooseTerrainType, so a player short of energy draws no random
// number.
void aiWishDefence(uint32_t player, ViewRecord*) {
    if (!aiTypeOwnedOrPlanned(kAiProducerA)) return;
    if (playerKnows(player, kTechArmy)) {
        if (aiEnergyRoom(aiParam(0x44), player)) return;
        const AiChoice c = aiChooseTerrainType(player);
        if (c.type == 0) return;
        uint32_t range = static_cast<uint32_t>(aiParam(0x20));
        // A first owned type halves the range and further ones shrink it more: 600 becomes 300
        // with one and 100 with three.
        if (c.owned != 0) range /= 2u * c.owned;
        aiAddWish(c.type, static_cast<int32_t>(range), 1);
        return;
    }
    if (!aiTypeOwnedOrPlanned(kBasicBuilding) && !aiEnergyRoom(aiParam(0x40), player)) {
        aiAddWish(kBasicBuilding, aiParam(0x1c), 1);
    }
}

// Picks among types 321 to 323 by how well each suits the enemy's strength in armour classes 2 to
// 4, with a random part of up to 127.
AiChoice aiChooseExtraType(uint32_t player) {
    const PlayerRecord& p = playerWorld.records[player];
    const uint32_t e2 = static_cast<uint32_t>(p.enemyStrength[2]);
    const uint32_t e3 = static_cast<uint32_t>(p.enemyStrength[3]);
    const uint32_t e4 = static_cast<uint32_t>(p.enemyStrength[4]);
    const uint32_t t = e2 + e3 + e4 + 1u;
    // A mean of three parameters weighted by enemy strength. The added ones let every parameter
    // count even against an absent enemy. Strengths 7, 0, 0 with parameters 80, 40, 40 give (640 +
    // 40 + 40) / 8 = 90.
    auto score = [&](uint32_t offset) {
        const uint32_t sum = (e2 + 1u) * static_cast<uint32_t>(aiParam(offset)) +
                             (e3 + 1u) * static_cast<uint32_t>(aiParam(offset + 4)) +
                             (e4 + 1u) * static_cast<uint32_t>(aiParam(offset + 8));
        return aiDivU(sum, t);
    };
    uint32_t scores[3] = {score(0x1d0), score(0x1e0), score(0x1f0)};
    const uint32_t r = randomServices.randNext();
    // The three random parts come from separate bits of one draw: bits 0 to 6, 19 to 25 and 7 to
    // 13.
    scores[0] += r & 0x7fu;
    scores[1] += aiRotateRight(r, 19) & 0x7fu;
    scores[2] += aiRotateRight(r, 7) & 0x7fu;
    AiChoice choice{0, 0};
    uint32_t best = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t type = 321 + i;
        if (aiTypeOwnedOrPlanned(type)) {
            ++choice.owned;
            continue;
        }
        if (!unitTypeIsBuildable(type)) continue;
        if (scores[i] > best) {
            best = scores[i];
            choice.type = type;
        }
    }
    return choice;
}

// Follows the same pattern as the terrain branch of aiWishDefence, including the range cut by
// owned types, but needs no technology.
void aiWishExtras(uint32_t player, ViewRecord*) {
    if (!aiTypeOwnedOrPlanned(kAiProducerA) || aiEnergyRoom(aiParam(0x40), player)) return;
    const AiChoice c = aiChooseExtraType(player);
    if (c.type == 0) return;
    uint32_t range = static_cast<uint32_t>(aiParam(0x30));
    if (c.owned != 0) range /= 2u * c.owned;
    aiAddWish(c.type, static_cast<int32_t>(range), 1);
}
