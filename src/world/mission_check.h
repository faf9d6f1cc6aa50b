// The mission check: every 20th tick the level's 64 conditions are tested
// against the world and its 16 outcomes fire, putting players out and
// deciding the game.
//
// The records live in the level header copy, so a saved game keeps the
// fulfilled bits, the countdowns and which outcomes have fired. They come
// from a file: a condition whose player word is beyond 0..7, whose type is
// unknown or whose expression is malformed is not fulfilled; an outcome
// naming a condition beyond the table never fires, one striking a player
// beyond 0..7 counts as striking a player who is not playing.
//
// The end film: the check names "flm\ende0000.flm" for a won game and
// "flm\ende0001.flm" for a lost one; the end sequence replaces it by the
// campaign mission's own film while a campaign runs.
//
// Main thread, inside the game lock (the tick runs it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/slot.h"

inline constexpr uint32_t kMissionCheckPeriod = 20;

// sessionFlags bits the check sets.
inline constexpr uint32_t kMissionFlagMapRevealed = 0x8;
inline constexpr uint32_t kMissionFlagSideOut = 0x100;
inline constexpr uint32_t kMissionFlagGameOver = 0x800;

// Outcome states.
inline constexpr uint8_t kOutcomeArmed = 1;
inline constexpr uint8_t kOutcomeFired = 3;

// What the game's end hands to the session. Session start resets it.
struct MissionState {
    int32_t result = -1;  // the deciding outcome's result code
    uint32_t won = 0;     // 1 won, 0 lost, for the local player
    std::u16string endFilm;  // empty: no end film
};
extern MissionState missionState;

// The session's words the check changes, registered by the session start
// (a null word: nothing is set), and the panel's reaction to the local
// player being put out while the game goes on (its orders are disabled).
struct MissionRoutines {
    uint32_t* sessionFlags = nullptr;
    Slot<void()> localOrdersOff;
};
extern MissionRoutines missionRoutines;

// Back to a session's start: no result, not won, no film.
void missionReset();

// One pass over the conditions and outcomes of the level header copy
// (nothing without one).
void missionCheck();
