/*
 * Decides when a player is beaten and when the game ends. On each pass missionCheck evaluates the
 * condition records in the kept level header, then looks for an armed outcome whose condition
 * holds; at most one takes effect per pass. Flags, countdowns and fired marks are written back
 * into that header, which carries them from pass to pass. An outcome either ends the game through
 * endGame or destroys the player's units and lets the others play on.
 */
#include "world/mission_check.h"

#include <array>
#include <span>

#include "engine3d/view_window.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "world/class_methods.h"
#include "world/condition_eval.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/units.h"

MissionState missionState;
namespace {
void ordersStay() {}
}  // namespace

// The order hook has a default that does nothing and is called untested, while sessionFlags may be
// null and is tested in setSessionFlags.
MissionRoutines missionRoutines{.sessionFlags = nullptr, .localOrdersOff = ordersStay};

namespace {

constexpr uint32_t kRelAllied = 4;
constexpr uint32_t kRelFullAlliance = 8;
constexpr uint32_t kFirstPlayer = 1;
constexpr uint32_t kLastPlayer = 7;

void setSessionFlags(uint32_t bits) {
    if (missionRoutines.sessionFlags != nullptr) *missionRoutines.sessionFlags |= bits;
}

bool validPlayer(uint32_t p) { return p < kPlayerCount; }
bool playing(uint32_t p) { return validPlayer(p) && playerWorld.PlayerStates[p] == kPlayerPlaying; }

bool isBuilding(const ObjectRecord& lead) {
    return lead.type != nullptr && clsIsBuildingClass(lead.type->objectClass);
}

// Counts of one player's units on the active list.
struct UnitCounts {
    uint32_t units = 0;
    uint32_t buildings = 0;
    uint32_t ofType = 0;
};
// One walk gives all three counts. Callers that do not need ofType pass type 0 and ignore that
// field.
UnitCounts countUnits(const ViewRecord* view, uint32_t player, uint32_t typeId) {
    UnitCounts c;
    playerForEachActiveUnit(view, [&](const UnitRecord& unit, const ObjectRecord& lead) {
        if (unit.owner != player) return;
        ++c.units;
        if (isBuilding(lead)) ++c.buildings;
        if (unit.typeId == typeId) ++c.ofType;
    });
    return c;
}

uint32_t exploredPercent(const ViewRecord* view, uint32_t player) {
    if (view == nullptr || view->map == nullptr) return 0;
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    const uint32_t cells = map.cellCount();
    if (cells == 0) return 0;
    uint64_t seen = 0;
    // A cell counts if any bit of the mask 0xf9 is set; bits 0x02 and 0x04 alone do not count.
    for (uint32_t i = 0; i < cells; ++i) seen += (map.cell(i).visibility(player) & 0xf9u) != 0 ? 1 : 0;
    // Rounds down, so 199 of 200 cells give 99 and only a fully seen map reaches 100. The 64-bit
    // product cannot overflow.
    return static_cast<uint32_t>(seen * 100 / cells);
}

bool evaluate(uint8_t* record, const ViewRecord* view, std::span<const bool, kMissionConditions> flags) {
    const MissionConditionRecord c =
        missionConditionRead(std::span<const uint8_t, kMissionConditionBytes>(record, kMissionConditionBytes));
    const uint32_t p = c.player;
    const auto v = static_cast<int32_t>(c.value);
    switch (c.type) {
    case 1: return validPlayer(p) && countUnits(view, p, 0).units == 0;
    case 2: return validPlayer(p) && countUnits(view, p, 0).buildings == 0;
    case 3: return validPlayer(p) && countUnits(view, p, c.typeId).ofType == 0;
    case 4: {
        // The value word holds the first player here.
        const uint32_t first = c.value;
        if (!validPlayer(first) || !validPlayer(p)) return false;
        // Holds when the two are fully allied, and also when either of them is no longer playing.
        return !playing(first) || !playing(p) || playerRelation(first, p) >= kRelFullAlliance;
    }
    case 5: return validPlayer(p) && playerWorld.records[p].stockA >= v;
    case 6: return validPlayer(p) && playerWorld.records[p].stockB >= v;
    case 7: return validPlayer(p) && playerWorld.records[p].incomeB >= v;
    // A value of zero or less never holds, which also keeps the cast to unsigned from turning it
    // into a huge count.
    case 8: return validPlayer(p) && v > 0 && countUnits(view, p, c.typeId).ofType >= static_cast<uint32_t>(v);
    case 9: return validPlayer(p) && static_cast<int64_t>(exploredPercent(view, p)) >= v;
    case 10: {
        // The countdown is kept in the record; it runs with the game speed.
        // Taken in 64 bits: a value next to the lowest must not wrap round.
        int64_t left = int64_t{v} - int64_t{tickGameSpeed()};
        // Stops at zero, so the condition stays true once reached. A value of 10 at speed 4 goes
        // 6, 2, 0 and holds on the third pass.
        if (left <= 0) left = 0;
        storeLe32(record + 8, static_cast<uint32_t>(left));
        return left == 0;
    }
    case 11: return validPlayer(p) && playerWorld.records[p].capacityA <= kStartCapacity;
    case 12: {
        if (!validPlayer(p)) return false;
        const UnitCounts n = countUnits(view, p, 0);
        // True when no unit other than buildings is left, and so also for a player with no units
        // at all.
        return n.units == n.buildings;
    }
    // An expression that cannot be evaluated counts as false.
    case 13: return conditionEvalExpression(c.expression, flags).value_or(false);
    default: return false;
    }
}

// The game ends with the outcome for the local player.
void endGame(const MissionOutcomeRecord& o, uint32_t local) {
    const bool won = o.won == 1;
    if (local == o.player) {
        missionState.won = won ? 1 : 0;
    } else if (validPlayer(local) && (playerWorld.PlayerStates[local] == kPlayerPlaying ||
                                      playerWorld.PlayerStates[local] == kPlayerJustDefeated)) {
        const bool allied = validPlayer(o.player) && playerRelation(local, o.player) >= kRelAllied;
        // An ally shares the outcome and everyone else gets the opposite: if the named player
        // loses, a local player not allied to them wins.
        missionState.won = (allied ? won : !won) ? 1 : 0;
    } else {
        // A local player already out of the game, or with no valid number, does not win.
        missionState.won = 0;
    }
    missionState.result = o.result;
    missionState.endFilm = missionState.won == 1 ? u"flm\\ende0000.flm" : u"flm\\ende0001.flm";
    setSessionFlags(kMissionFlagGameOver);
}

// Looks at each pair of players once. With one player left, or none, there is no pair and the
// result is false.
bool unalliedPairRemains() {
    for (uint32_t i = kFirstPlayer; i <= kLastPlayer; ++i) {
        for (uint32_t j = i + 1; j <= kLastPlayer; ++j) {
            if (playing(i) && playing(j) && playerRelation(j, i) < kRelFullAlliance) return true;
        }
    }
    return false;
}

}  // namespace

void missionReset() {
    // The value until endGame stores the result of an outcome.
    missionState.result = -1;
    missionState.won = 0;
    missionState.endFilm.clear();
}

void missionCheck() {
    uint8_t* header = levelState.headerCopy.get();
    if (header == nullptr || levelState.headerCopyBytes < lev::kOutcomes + kMissionOutcomes * kMissionOutcomeBytes) {
        return;
    }
    ViewRecord* view = tickSession.view;
    const uint32_t local = view != nullptr ? static_cast<uint32_t>(view->playerNumber) : 0;

    // The just-defeated state lasts until the next pass, which turns it into defeated before
    // anything is evaluated.
    for (uint32_t p = kFirstPlayer; p <= kLastPlayer; ++p) {
        if (playerWorld.PlayerStates[p] == kPlayerJustDefeated) playerWorld.PlayerStates[p] = kPlayerDefeated;
    }

    // The flags as the records hold them; each is replaced as its condition
    // is evaluated, so an expression sees this pass below it and the last
    // pass above it.
    std::array<bool, kMissionConditions> flags{};
    for (uint32_t k = 0; k < kMissionConditions; ++k) flags[k] = (header[lev::kConditions + k * 16] & 1u) != 0;
    for (uint32_t k = 0; k < kMissionConditions; ++k) {
        uint8_t* record = header + lev::kConditions + k * kMissionConditionBytes;
        record[0] &= 0xfeu;
        // Cleared before the evaluation, so an expression that names its own condition reads false
        // instead of its last result.
        flags[k] = false;
        const bool f = evaluate(record, view, flags);
        flags[k] = f;
        if (f) record[0] |= 1u;
    }

    for (uint32_t i = 0; i < kMissionOutcomes; ++i) {
        uint8_t* bytes = header + lev::kOutcomes + i * kMissionOutcomeBytes;
        const MissionOutcomeRecord o =
            missionOutcomeRead(std::span<const uint8_t, kMissionOutcomeBytes>(bytes, kMissionOutcomeBytes));
        if (o.state != kOutcomeArmed || o.condition >= kMissionConditions || !flags[o.condition]) continue;
        // Marked before the player is checked, so an outcome for a player already out is used up
        // and the search goes on.
        bytes[0] = kOutcomeFired;
        const uint32_t p = o.player;
        if (!playing(p)) continue;
        // Set before the alliance test below, so this player no longer counts as playing there.
        playerWorld.PlayerStates[p] = kPlayerJustDefeated;
        if (o.kind == 1) {
            endGame(o, local);
            return;
        }
        // Collected first: a unit destroying itself may leave the list.
        std::array<UnitRecord*, kUnitTableCount> units{};
        uint32_t count = 0;
        playerForEachActiveUnit(view, [&](UnitRecord& unit, ObjectRecord&) {
            if (unit.owner == p && count < units.size()) units[count++] = &unit;
        });
        for (uint32_t u = 0; u < count; ++u) unitSelfDestruct(units[u], view);
        playerWorld.records[p].queueCount = 0;
        playerWorld.records[p].pendingCount = 0;
        if (p == local) setSessionFlags(kMissionFlagMapRevealed | kMissionFlagSideOut);
        // While two players without a full alliance remain, the game goes on; further outcomes
        // wait for the next pass.
        if (unalliedPairRemains()) {
            if (p == local) missionRoutines.localOrdersOff();
            return;
        }
        endGame(o, local);
        return;
    }
}
