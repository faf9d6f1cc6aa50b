// This machine's outgoing game commands.
//
// In a network game no input handler changes the world itself: it posts a
// command here, the lockstep exchange takes one command per turn into the
// slot it sends (or, on the host, into the host's own slot), and every
// machine runs the turn's commands alike. A burst of input therefore spreads
// over several turns, one command a turn, oldest first; the queue holds 16,
// and a command posted while it is full is lost without a report.
//
// In a single-player game the same input handlers run the command's handler
// at once with the local player instead; `cmdIssue` makes that choice.
//
// Threads: posting and the queued test run on the main thread inside input
// dispatch, taking runs inside the simulation tick or inside the closing
// statistics' tick, which also runs on the timer thread. Every one of these
// holds the game lock, so the queue has no lock of its own, and none of its
// routines may be called without the game lock held.
#pragma once

#include <array>
#include <cstdint>

#include "session/game_command.h"

inline constexpr uint32_t kGameCommandQueueLength = 16;

struct GameCommandQueue {
    std::array<GameCommand, kGameCommandQueueLength> entries{};  // oldest first
    uint32_t count = 0;                                          // 0..16
};

extern GameCommandQueue gameCommandQueue;

// Appends {(number << 8) | localPlayerIndex, first, second, third}. A full
// queue drops the command. It does not look at netMode: only a network game
// posts.
void cmdPost(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third);

// Moves the oldest queued command into the slot's command and the rest up by
// one. With nothing queued only the slot's code word becomes 0 (an empty
// command); its argument words keep what they held.
void cmdPop(CommandSlot& slot);

// True when, in a network game, a command of this number from the local
// player is queued with value as its first, second or third argument; always
// false in a single-player game.
bool cmdIsQueued(GameCommandNumber number, uint32_t value);

// Issues a command of the local player the way every input handler does: in
// a network game (netMode & 3) it is posted; in a single-player game its
// handler runs at once with (localPlayerIndex, first, second, third).
void cmdIssue(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third);

// Forgets every queued command. A session start calls it, so that nothing
// posted in an earlier game reaches the next one.
void cmdQueueClear();
