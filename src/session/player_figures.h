// What the session gives the world's players and takes from them: the game
// speed the economy step multiplies by, and the figures of the statistics
// tables and history graph (PlayerGauges) read from the player records and
// the statistics buffer.
#pragma once

#include <cstdint>

#include "session/player_gauges.h"

// Registers gameSpeed as the tick's game speed (read within 1..5) and
// fills the three slots of playerGaugeRoutines.
void sessionInstallPlayerFigures();

// The table's figures of side 1..7: its PlayerStates entry, colour number,
// economy and military score, and the ten counters from exploredPercent to
// buildingsDestroyed. No participant names (the lobby has none to give).
PlayerGaugeSide sessionPlayerSide(uint32_t side);
// The history's length in ticks: TickCount, at most the 4096 records the
// buffer holds.
uint32_t sessionHistoryLength();
// Record `record` of side 1..7: economyRating and armyValue; zero beyond
// the buffer or without one.
HistoryPair sessionHistoryPair(uint32_t record, uint32_t side);
