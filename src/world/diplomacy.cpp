// Diplomatic relations between the players, the union of two players,
// technology sharing between allies, and the score values.
#include <algorithm>
#include <bit>

#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "platform/services.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "platform/wrapping.h"

namespace {

// Keeps the mutual relations of the players and derives the score values. Relations sit in the
// player records, one 4-bit value per other player, so the two sides of a pair can hold different
// values, as with an offer and its receipt. playerSetRelation is where they are written, together
// with the alliance masks and the incident ticks, and a relation of united merges the two players
// at once. Technology sharing and the pending test read these relations back. Scores are
// recomputed from the record's counters, the map and the units, and stored in the same record.
constexpr uint32_t kUnionRandomBit = 0x2000;

// Folds a player number into range instead of rejecting it, which works only while kPlayerCount is
// a power of two.
uint32_t p8(uint32_t player) { return player & (kPlayerCount - 1); }

// Replaces the 4 bits for player q and leaves the others alone: for q = 2 the shift is 8, so bits
// 8 to 11 change. The value is cut to 4 bits so it cannot spill into a neighbour's.
void setNibble(uint32_t& word, uint32_t q, uint32_t value) {
    const uint32_t shift = 4 * p8(q);
    word = (word & ~(0xfu << shift)) | ((value & 0xfu) << shift);
}


// A pact is not enough. A union still under offer keeps sharing, on the offering and on the
// receiving side.
bool sharesTechs(uint32_t relation) {
    return relation == kRelAlliance || relation == kRelUnionOffered || relation == kRelUnionReceived;
}

// The lowest technology the first knows and the second does not.
std::optional<uint32_t> firstMissing(const PlayerRecord& has, const PlayerRecord& lacks) {
    for (uint32_t i = 0; i < kTechCount / 32; ++i) {
        // Whole words are compared, and the lowest set bit of the first differing word wins: bit 3
        // of word 1 is technology 35.
        const uint32_t bits = has.techs[i] & ~lacks.techs[i];
        if (bits != 0) return i * 32 + static_cast<uint32_t>(std::countr_zero(bits));
    }
    return std::nullopt;
}

// Merges g, the player who goes, into r, the one who remains. Both numbers must be in range and
// different, which playerSetRelation ensures; with equal numbers the player would be marked absent
// and its stocks doubled.
void unite(uint32_t a, uint32_t b, ViewRecord* view) {
    const bool aCommanded = playerRoutines.participantsCommanding(a) != 0;
    const bool bCommanded = playerRoutines.participantsCommanding(b) != 0;
    bool aRemains = false;
    if (aCommanded == bCommanded) {
        // A random number is drawn only when both or neither are commanded, so this condition must
        // come out the same on every machine of a lockstep game, or their random sequences part.
        aRemains = (randomServices.randNext() & kUnionRandomBit) != 0;
    } else {
        aRemains = aCommanded;
    }
    const uint32_t r = aRemains ? a : b;
    const uint32_t g = aRemains ? b : a;

    if (view != nullptr) {
        if (view->localPlayerIndex == g) view->localPlayerIndex = r;
        if (static_cast<uint32_t>(view->playerNumber) == g) view->playerNumber = static_cast<int32_t>(r);
    }
    playerForEachActiveUnit(view, [&](UnitRecord& unit, ObjectRecord&) {
        if (unit.owner != g) return;
        unit.owner = r;
        nodeSetPlayerLook(unit.node, UnitLookTable[r].textures, UnitLookTable[r].palette);
    });
    playerRoutines.participantsReassign(g, r);
    if (view != nullptr && view->map != nullptr) {
        const MapRecordView map = MapRecordView::of(view->map);
        const uint32_t cells = map.cellCount();
        for (uint32_t i = 0; i < cells; ++i) {
            const MapCell cell = map.cell(i);
            // The remaining player keeps the union of what both had seen, bit by bit.
            cell.setVisibility(r, static_cast<uint8_t>(cell.visibility(r) | cell.visibility(g)));
        }
    }
    playerWorld.PlayerStates[g] = kPlayerAbsent;

    PlayerRecord& keep = playerWorld.records[r];
    const PlayerRecord& gone = playerWorld.records[g];
    // Stocks and counters add with wrapping. The record of the player who goes is only read, so
    // its old values stay behind in an absent slot.
    keep.stockA = wrapAdd(keep.stockA, gone.stockA);
    keep.stockB = wrapAdd(keep.stockB, gone.stockB);
    keep.capacityA = wrapAdd(keep.capacityA, gone.capacityA);
    keep.capacityB = wrapAdd(keep.capacityB, gone.capacityB);
    keep.energyBase = wrapAdd(keep.energyBase, gone.energyBase);
    keep.energyCapacity = wrapAdd(keep.energyCapacity, gone.energyCapacity);
    keep.gatheredA = wrapAdd(keep.gatheredA, gone.gatheredA);
    keep.gatheredB = wrapAdd(keep.gatheredB, gone.gatheredB);
    keep.unitsProduced = wrapAdd(keep.unitsProduced, gone.unitsProduced);
    keep.buildingsBuilt = wrapAdd(keep.buildingsBuilt, gone.buildingsBuilt);
    keep.unitsLost = wrapAdd(keep.unitsLost, gone.unitsLost);
    keep.buildingsLost = wrapAdd(keep.buildingsLost, gone.buildingsLost);
    keep.unitsDestroyed = wrapAdd(keep.unitsDestroyed, gone.unitsDestroyed);
    keep.buildingsDestroyed = wrapAdd(keep.buildingsDestroyed, gone.buildingsDestroyed);
    for (uint32_t i = 0; i < kTechCount / 32; ++i) keep.techs[i] |= gone.techs[i];
    // The count is capped before it is used as a bound for reading. Entries are appended behind
    // those of the remaining player, and what no longer fits in the list is dropped.
    const uint32_t pending = std::min(gone.pendingCount, kPlayerListEntries);
    for (uint32_t i = 0; i < pending && keep.pendingCount < kPlayerListEntries; ++i) {
        keep.pending[keep.pendingCount++] = gone.pending[i];
    }
    const uint32_t queued = std::min(gone.queueCount, kPlayerListEntries);
    for (uint32_t i = 0; i < queued && keep.queueCount < kPlayerListEntries; ++i) {
        keep.productionQueue[keep.queueCount++] = gone.productionQueue[i];
    }
    playerRoutines.refreshAllPopups();
}

}  // namespace

bool playerIsAllied(uint32_t a, uint32_t b) {
    return (playerWorld.records[p8(a)].allianceMask >> p8(b) & 1u) == 0;
}

uint32_t playerRelation(uint32_t p, uint32_t q) {
    return playerWorld.records[p8(p)].relations >> (4 * p8(q)) & 0xfu;
}

// Looks only at p's side of the pair: true for the player who made the offer, not for the one who
// received it.
bool playerProposalPending(uint32_t p, uint32_t q) {
    const uint32_t relation = playerRelation(p, q);
    if (relation != kRelPactOffered && relation != kRelAllianceOffered && relation != kRelUnionOffered) return false;
    // The signed difference survives a wrap of the tick counter: an offer at 0xfffffff0 seen at
    // tick 0x10 is 0x20 ticks old. An age of exactly kProposalTicks still counts.
    const auto age = static_cast<int32_t>(simClock.TickCount - playerWorld.records[p8(p)].incidentTick[p8(q)]);
    return age <= static_cast<int32_t>(kProposalTicks);
}

void playerSetRelation(uint32_t textA, uint32_t textB, uint32_t relationAB, uint32_t relationBA, uint32_t a,
                       uint32_t b, ViewRecord* view) {
    a = p8(a);
    b = p8(b);
    // Queued before a union can change localPlayerIndex, so the local player gets the text meant
    // for the side it had until now.
    if (view != nullptr) {
        if (view->localPlayerIndex == b) {
            playerRoutines.queueVideoMessage(PlayerVideoMessage{.film = kFilmRelationBase + textB, .priority = 2});
        } else if (view->localPlayerIndex == a) {
            playerRoutines.queueVideoMessage(PlayerVideoMessage{.film = kFilmRelationBase + textA, .priority = 2});
        }
    }
    PlayerRecord& ra = playerWorld.records[a];
    PlayerRecord& rb = playerWorld.records[b];
    setNibble(ra.relations, b, relationAB);
    setNibble(rb.relations, a, relationBA);
    // relationBA alone decides the mask for both directions, so the two masks stay symmetric even
    // when relationAB differs. The test relies on the numeric order of the relation values.
    if (relationBA >= kRelPact) {
        ra.allianceMask |= 1u << b;
        rb.allianceMask |= 1u << a;
    } else {
        ra.allianceMask &= ~(1u << b);
        rb.allianceMask &= ~(1u << a);
    }
    // Restarts the age of the pair on both sides; playerProposalPending measures an offer from
    // here.
    ra.incidentTick[b] = simClock.TickCount;
    rb.incidentTick[a] = simClock.TickCount;
    if (relationBA == kRelUnited && a != b) unite(a, b, view);
    playerRoutines.refreshPlayerList();
}

// Allies swap one technology for one per call: a pair is skipped unless each side knows something
// the other lacks. Both picks are made before either grant, so a grant cannot influence the
// choice. Slot 0 takes no part.
void playerShareTechs() {
    for (uint32_t a = 1; a < kPlayerCount; ++a) {
        for (uint32_t b = a + 1; b < kPlayerCount; ++b) {
            if (!sharesTechs(playerRelation(b, a))) continue;
            const std::optional<uint32_t> toB = firstMissing(playerWorld.records[a], playerWorld.records[b]);
            if (!toB) continue;
            const std::optional<uint32_t> toA = firstMissing(playerWorld.records[b], playerWorld.records[a]);
            if (!toA) continue;
            playerGrantTech(0, 0, *toA, a);
            playerGrantTech(0, 0, *toB, b);
        }
    }
    playerRoutines.refreshPlayerList();
}

void playerComputeScore(uint32_t player, const ViewRecord* view) {
    player = p8(player);
    PlayerRecord& r = playerWorld.records[player];

    uint32_t explored = 0;
    if (view != nullptr && view->map != nullptr) {
        const ConstMapRecordView map = ConstMapRecordView::of(view->map);
        const uint32_t cells = map.cellCount();
        uint32_t seen = 0;
        // A cell counts as explored when any of the upper five visibility bits is set; the lower
        // three alone do not count.
        for (uint32_t i = 0; i < cells; ++i) seen += (map.cell(i).visibility(player) & 0xf8) != 0 ? 1 : 0;
        if (cells != 0) explored = static_cast<uint32_t>(static_cast<uint64_t>(seen) * 100 / cells);
    }
    r.exploredPercent = static_cast<int32_t>(explored);

    int32_t known = 0;
    for (uint32_t word : r.techs) known += std::popcount(word);
    // The first five technologies score nothing: 12 known give 7, and 4 known give 0.
    r.techScore = std::max(known - 5, 0);

    r.gatheredAShown = r.gatheredA >> 4;
    r.gatheredBShown = r.gatheredB >> 4;
    // In units of 0x1000, each explored percent is worth 1 point and each scored technology 10: 3
    // technologies and 40 percent give 70 before the gathered goods are added.
    const uint32_t economy = 16u * static_cast<uint32_t>(r.gatheredAShown) +
                             8u * static_cast<uint32_t>(r.gatheredBShown) +
                             0xa000u * static_cast<uint32_t>(r.techScore) + 0x1000u * explored;
    r.economyScore = static_cast<int32_t>(economy) >> 12;

    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    // Unsigned arithmetic lets an overflow wrap, and the cast brings the sign back: 5 lost units
    // and nothing else give -50.
    r.militaryScore = static_cast<int32_t>(20u * u(r.unitsProduced) + 40u * u(r.buildingsBuilt) - 10u * u(r.unitsLost) -
                                           20u * u(r.buildingsLost) + 20u * u(r.unitsDestroyed) +
                                           40u * u(r.buildingsDestroyed));

    uint32_t army = 0;
    playerForEachActiveUnit(view, [&](const UnitRecord& unit, const ObjectRecord&) {
        if (unit.owner != player) return;
        const UnitType* type = playerFindUnitType(unit.typeId);
        if (type != nullptr) army += static_cast<uint32_t>(type->price);
    });
    r.armyValue = static_cast<int32_t>(army);

    // Uses the explored percent and technology score set above, so it must come after them; either
    // one at 0 makes the rating 0. Incomes of 10 and 8 give 14, and with 40 percent and 3
    // technologies 14 * 40 * 3 / 8 = 210.
    const uint32_t income = static_cast<uint32_t>(r.incomeB / 2) + static_cast<uint32_t>(r.incomeA);
    r.economyRating = static_cast<int32_t>(income * explored * static_cast<uint32_t>(r.techScore) / 8u);
}
