/*
 * Copies figures from the live player records and the statistics buffer into the structs that the
 * gauges draw. sessionInstallPlayerFigures has to run first, as it puts the three readers into
 * playerGaugeRoutines. Nothing is cached here, so a call sees the world as it stands.
 */
#include "session/player_figures.h"

#include <algorithm>

#include "platform/le_bytes.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/players.h"

namespace {


}  // namespace

PlayerGaugeSide sessionPlayerSide(uint32_t side) {
    PlayerGaugeSide out;
    if (side >= kPlayerCount) return out;
    const PlayerRecord& r = playerWorld.records[side];
    out.state = playerWorld.PlayerStates[side];
    out.colour = r.colour;
    out.scoreA = r.economyScore;
    out.scoreB = r.militaryScore;
    // The order is the table's counter numbering: row kind 8 + i shows entry i, so a swap here
    // puts figures under the wrong labels.
    const int32_t counters[kGaugeCounters] = {r.exploredPercent, r.techScore,      r.gatheredAShown, r.gatheredBShown,
                                              r.unitsProduced,   r.buildingsBuilt, r.unitsLost,      r.buildingsLost,
                                              r.unitsDestroyed,  r.buildingsDestroyed};
    for (uint32_t i = 0; i < kGaugeCounters; ++i) out.counters[i] = counters[i];
    return out;
}

uint32_t sessionHistoryLength() { return std::min(simClock.TickCount, kStatRecords * kStatTicksPerRecord); }

HistoryPair sessionHistoryPair(uint32_t record, uint32_t side) {
    if (playerWorld.statistics == nullptr || record >= kStatRecords || side < 1 || side >= kPlayerCount) return {};
    // Sides are packed from side 1 at 8 bytes each, so side 3 sits at bytes 16 to 23 of its
    // record.
    const uint8_t* at = playerWorld.statistics + record * kStatRecordBytes + (side - 1) * 8;
    return {static_cast<int32_t>(loadLe32(at)), static_cast<int32_t>(loadLe32(at + 4))};
}

void sessionInstallPlayerFigures() {
    tickSession.gameSpeed = &gameSpeed;
    playerGaugeRoutines.side.set(sessionPlayerSide);
    playerGaugeRoutines.historyLength.set(sessionHistoryLength);
    playerGaugeRoutines.historyPair.set(sessionHistoryPair);
}
